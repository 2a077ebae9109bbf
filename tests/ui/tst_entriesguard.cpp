// A form with typed entries asks before Escape drops them; a form as it was
// opened closes at once.
#include "core/ui/CheckedDialog.h"
#include "support/PromptScript.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

class TestEntriesGuard : public QObject
{
    Q_OBJECT

private slots:
    void escapeAsksOnlyAboutTypedEntries_data();
    void escapeAsksOnlyAboutTypedEntries();
};

void TestEntriesGuard::escapeAsksOnlyAboutTypedEntries_data()
{
    QTest::addColumn<QString>("change"); // what the user does before Escape
    // Kept as an int and cast back to a button in the check. NoButton also means that no press is
    // scripted and no prompt is counted.
    QTest::addColumn<int>("answer");     // the button pressed; NoButton: no question expected
    QTest::addColumn<bool>("open");      // the form is still open afterwards
    QTest::newRow("nothing typed") << "" << int(QMessageBox::NoButton) << false;
    QTest::newRow("text typed, keep editing") << "text" << int(QMessageBox::Cancel) << true;
    QTest::newRow("text typed, discard") << "text" << int(QMessageBox::Discard) << false;
    QTest::newRow("choice changed") << "combo" << int(QMessageBox::Cancel) << true;
    QTest::newRow("number changed") << "spin" << int(QMessageBox::Cancel) << true;
    // The text is changed twice but ends as it began, so what counts is the value at Escape, not
    // that an edit took place.
    QTest::newRow("typed, then put back") << "undo" << int(QMessageBox::NoButton) << false;
}

namespace {
// Built once before main runs and used for the form of every row.
const FormCensus::Entry censusGuardTestForm(
    "entries guard test form", FormCensus::Kind::SavesNothing, "the guard test's own form; it saves nothing");
} // namespace

void TestEntriesGuard::escapeAsksOnlyAboutTypedEntries()
{
    QFETCH(QString, change);
    QFETCH(int, answer);
    QFETCH(bool, open);
    PromptScript prompts;
    CheckedDialog dialog(censusGuardTestForm);
    auto *layout = new QVBoxLayout(&dialog);
    // The field is filled before the form is shown, so a guard that only looked for non-empty
    // fields would wrongly ask in the "nothing typed" row.
    auto *name = new QLineEdit(QStringLiteral("Proposed STF-005"), &dialog);
    auto *grade = new QComboBox(&dialog);
    // The first grade becomes current on filling, so index 1 is a real change later.
    grade->addItems({QStringLiteral("Grade 4"), QStringLiteral("PP1")});
    auto *score = new QSpinBox(&dialog);
    layout->addWidget(name);
    layout->addWidget(grade);
    layout->addWidget(score);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // What the form opened with (a proposed number) is no typed entry.
    if (change == QLatin1String("text") || change == QLatin1String("undo"))
        name->setText(QStringLiteral("Cate Wambui"));
    // Must follow the block above, which has already typed another name for "undo".
    if (change == QLatin1String("undo"))
        name->setText(QStringLiteral("Proposed STF-005"));
    if (change == QLatin1String("combo"))
        grade->setCurrentIndex(1);
    if (change == QLatin1String("spin"))
        score->setValue(7);
    // The answer has to be scripted before Escape: the key is delivered at once, and the question
    // is asked and answered before keyClick returns.
    if (answer != QMessageBox::NoButton)
        prompts.press(QMessageBox::StandardButton(answer));
    QTest::keyClick(&dialog, Qt::Key_Escape);

    // One question at most: a second one after Cancel or Discard would fail here.
    QCOMPARE(prompts.count(), answer == QMessageBox::NoButton ? 0 : 1);
    // The last prompt is read only when there is one; rows without a question skip its wording.
    if (prompts.count() == 1) {
        QCOMPARE(prompts.last().title, QStringLiteral("Discard Entries?"));
        QCOMPARE(
            prompts.last().text, QStringLiteral("This form holds entries that are not saved. Discard them?"));
        QCOMPARE(prompts.last().destructiveButton, QMessageBox::Discard);
    }
    // Only Cancel leaves the form open; Discard, or no question, lets Escape close it.
    QCOMPARE(dialog.isVisible(), open);
    // Kept, the entries are all still there.
    if (open && change == QLatin1String("text"))
        QCOMPARE(name->text(), QStringLiteral("Cate Wambui"));
    QCOMPARE(prompts.unexpected(), 0);
}

QTEST_MAIN(TestEntriesGuard)
#include "tst_entriesguard.moc"
