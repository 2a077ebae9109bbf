#pragma once

#include "support/PromptScript.h"

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest>

#include <algorithm>

namespace orvanta::test {

// Answers the next dialog of `prompts` as a user who presses Escape: with
// `typed`, after typing `text` into the line edit named `field`; then the
// form must ask "Discard Entries?", stay open with the entry kept when told
// to keep editing, and close when told to discard. Without `typed`, Escape
// closes it without a question. `questions` receives how often it asked.
inline void escapeThroughEntriesGuard(
    PromptScript &prompts, const QString &field, const QString &text, bool typed, int *questions)
{
    prompts.act([&prompts, field, text, typed, questions](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        if (typed) {
            dialog->findChild<QLineEdit *>(field)->setText(text);
            prompts.press(QMessageBox::Cancel);
        }
        QTest::keyClick(dialog, Qt::Key_Escape);
        *questions = int(std::count_if(prompts.requests().cbegin(), prompts.requests().cend(),
            [](const PromptRequest &r) { return r.title == QLatin1String("Discard Entries?"); }));
        QCOMPARE(dialog->isVisible(), typed);
        if (!typed)
            return;
        QCOMPARE(dialog->findChild<QLineEdit *>(field)->text(), text);
        prompts.press(QMessageBox::Discard);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
    });
}

} // namespace orvanta::test
