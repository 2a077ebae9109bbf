#pragma once

#include "core/ui/Prompt.h"

#include <QList>

namespace orvanta::test {

// Answers the program's prompts while it lives: each prompt takes the next
// queued answer and is recorded. A prompt with no answer left is recorded as
// unexpected and answered as cancelled (message boxes: their default button,
// else NoButton), so a test fails instead of hanging on a modal box.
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

    const QList<PromptRequest> &requests() const { return m_requests; }
    PromptRequest last() const { return m_requests.value(m_requests.size() - 1); }
    int count() const { return int(m_requests.size()); }
    int unexpected() const { return m_unexpected; }
    int pending() const { return int(m_answers.size()); }

private:
    QList<PromptAnswer> m_answers;
    QList<PromptRequest> m_requests;
    int m_unexpected = 0;
};

} // namespace orvanta::test
