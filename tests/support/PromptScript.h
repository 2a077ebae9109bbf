#pragma once

#include "core/ui/Prompt.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>

namespace orvanta::test {

// Answers the program's prompts while it lives: each prompt takes the next
// queued answer and is recorded. A prompt with no answer left is recorded as
// unexpected and answered as cancelled (message boxes: their default button,
// else NoButton), so a test fails instead of hanging on a modal box.
// The pages of every print preview are printed to a PDF file of the script's
// own, so a test can read what would have been printed.
class PromptScript
{
public:
    PromptScript();
    ~PromptScript();

    PromptScript(const PromptScript &) = delete;
    PromptScript &operator=(const PromptScript &) = delete;

    PromptScript &answer(const PromptAnswer &answer);
    PromptScript &press(QMessageBox::StandardButton button) { return answer(PromptAnswer::pressed(button)); }
    PromptScript &choose(const QString &text) { return answer(PromptAnswer::chosen(text)); }
    PromptScript &cancel() { return answer(PromptAnswer::cancelled()); }
    // Opened by the desktop, printed from the preview, or the dialog accepted.
    PromptScript &accept() { return answer(PromptAnswer::pressed(QMessageBox::Ok)); }
    PromptScript &act(std::function<void(const PromptRequest &)> action)
    {
        return answer(PromptAnswer::acting(std::move(action)));
    }

    const QList<PromptRequest> &requests() const { return m_requests; }
    PromptRequest last() const { return m_requests.value(m_requests.size() - 1); }
    int count() const { return int(m_requests.size()); }
    int unexpected() const { return m_unexpected; }
    int pending() const { return int(m_answers.size()); }
    // The PDF of each print preview, in order.
    const QStringList &previewFiles() const { return m_previewFiles; }

private:
    void printPreviewPages(const PromptRequest &request);

    QTemporaryDir m_dir;
    QStringList m_previewFiles;
    QList<PromptAnswer> m_answers;
    QList<PromptRequest> m_requests;
    int m_unexpected = 0;
};

// What the message box of a request shows a person: the text its label
// renders (markup read as markup where the label takes rich text) and the
// label's format. A test that compares only the request's text misses a box
// that shows its tags as text.
struct ShownBox
{
    Qt::TextFormat format = Qt::PlainText;
    QString text;
};
ShownBox shownBox(const PromptRequest &request);

} // namespace orvanta::test
