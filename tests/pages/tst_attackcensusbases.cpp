// The text question that keeps what was typed, tried from outside: a store
// that refuses again and again never holds the user (Cancel always leaves and
// nothing is written), the refusal's reason is shown whole however long or
// many-lined it is, the label never piles one refusal on another, and a
// refusal whose cause has gone saves once on the next press.
#include "app/pages/staff/StaffPage.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/AppResources.h"
#include "core/platform/Clock.h"
#include "core/records/Records.h"
#include "core/ui/CheckedDialog.h"
#include "core/ui/TextUntilSaved.h"

#include "support/LearnerRows.h"
#include "support/PromptScript.h"
#include "support/SignedInSchool.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

// Tests the save-until-accepted text question at two distances: askTextUntilSaved called directly
// with a lambda standing in for the store, and the payslip reference question reached through
// StaffPage over a real school database. Answers are queued in a PromptScript before the question
// opens, because the call returns only once the asking is over. The recorded requests are then
// read back by position. Each function ending in _data supplies the rows of the test with the same
// name. A further test drives CheckedDialog with a real Escape key to see when it asks about typed
// text.
class TestAttackCensusBases : public QObject, private SignedInSchool
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerAppResources();
        registerRecordMetaTypes();
    }
    void cleanup()
    {
        // Qt Test runs this after each row, and only correctReferenceAgainstAnotherDesk opens a
        // school, so the other rows arrive with nothing to close.
        if (env)
            closeSignedInSchool();
        // Done even when a check ended the row early, so answers left over from a failed row
        // cannot reach the next one.
        Prompt::clearResponder();
    }
    void correctReferenceAgainstAnotherDesk_data();
    void correctReferenceAgainstAnotherDesk();
    void refusedUntilTheUserLeavesOrItSaves_data();
    void refusedUntilTheUserLeavesOrItSaves();
    void anEmptyAnswer_data();
    void anEmptyAnswer();
    void escapeAsksOnlyForWhatWasTyped_data();
    void escapeAsksOnlyForWhatWasTyped();
};

void TestAttackCensusBases::refusedUntilTheUserLeavesOrItSaves_data()
{
    QTest::addColumn<QStringList>("reasons"); // one refusal per press, in order
    QTest::addColumn<bool>("thenSaves");      // after them: pressed again (saved) or cancelled

    // 34 characters repeated 200 times make 6,800. The text ends in a blank, so the exact
    // comparison also notices a trimmed tail.
    const QString longReason = QString(QStringLiteral("the register is closed for audit; ")).repeated(200);
    QTest::newRow("refused once, cause gone, saved once") << QStringList{QStringLiteral("the book is locked")} << true;
    QTest::newRow("refused five times, then cancelled")
        << QStringList(5, QStringLiteral("the book is locked")) << false;
    // Three different reasons show that the label is rebuilt each time: the third asking carries
    // "busy" with no trace of "locked".
    QTest::newRow("refused with changing reasons, then saved")
        << QStringList{QStringLiteral("locked"), QStringLiteral("busy"), QStringLiteral("closed")} << true;
    QTest::newRow("reason with newlines")
        << QStringList{QStringLiteral("first line\nsecond line\n\nthird line")} << false;
    QTest::newRow("very long reason") << QStringList{longReason} << true;
    // QString::arg would fill such markers if the reason were put into a template before a later
    // arg call, so the text must come through unchanged.
    QTest::newRow("reason holding place markers") << QStringList{QStringLiteral("value %1 and %2 and %3")} << true;
    // A reason of blanks and a newline counts as no reason; the test then expects a stock sentence
    // in its place.
    QTest::newRow("blank reason still said") << QStringList{QStringLiteral("  \n ")} << false;
    QTest::newRow("cancelled at once") << QStringList{} << false;
}

void TestAttackCensusBases::refusedUntilTheUserLeavesOrItSaves()
{
    QFETCH(QStringList, reasons);
    QFETCH(bool, thenSaves);
    const QString typed = QStringLiteral("QKR8ZT51LM");
    TextToSave question;
    question.title = QStringLiteral("Mark Salary Paid");
    question.label = QStringLiteral("Payment reference:");
    // Differs from the typed text on purpose: the repeated question must show what was typed, and
    // equal texts would hide a fall back to the proposal.
    question.proposed = QStringLiteral("EFT-001");
    question.refusalTitle = QStringLiteral("Not Saved");

    PromptScript prompts;
    // Every refusal uses up two answers: the text given to the question, then OK on the box that
    // tells the refusal.
    for (int i = 0; i < reasons.size(); ++i) {
        prompts.choose(typed);
        prompts.press(QMessageBox::Ok);
    }
    if (thenSaves)
        prompts.choose(typed);
    else
        prompts.cancel();

    int presses = 0;
    QStringList written;
    const bool saved = askTextUntilSaved(nullptr, question, [&](const QString &text, QString *error) {
        // Counts from zero, so the press number is also the index of its reason. With three
        // reasons, presses 0, 1 and 2 are refused and press 3 writes.
        const int press = presses++;
        if (press < reasons.size()) {
            *error = reasons.at(press);
            return false;
        }
        written << text;
        return true;
    });

    QCOMPARE(saved, thenSaves);
    // Nothing pending and nothing unexpected together mean the dialogs matched the script exactly,
    // with no answer left unused and no extra box.
    QCOMPARE(prompts.pending(), 0);
    QCOMPARE(prompts.unexpected(), 0);
    QCOMPARE(presses, int(reasons.size()) + (thenSaves ? 1 : 0));
    QCOMPARE(written, thenSaves ? QStringList{typed} : QStringList{});

    const QList<PromptRequest> asked = prompts.requests();
    // A question and a refusal box for each reason, plus the closing question: three reasons give
    // 7 requests, none gives 1.
    QCOMPARE(asked.size(), 2 * int(reasons.size()) + 1);
    QCOMPARE(asked.first().value, question.proposed);
    QCOMPARE(asked.first().text, question.label);
    for (int i = 0; i < reasons.size(); ++i) {
        const QString reason = reasons.at(i).trimmed().isEmpty() ? QStringLiteral("The entry was not saved.")
                                                                 : reasons.at(i);
        // Request 0 is the first question, so round i has its refusal at 2i+1 and the repeated
        // question at 2i+2; round 1 sits at 3 and 4.
        const PromptRequest said = asked.at(2 * i + 1);
        QCOMPARE(said.title, question.refusalTitle);
        QCOMPARE(said.text, reason);
        const PromptRequest again = asked.at(2 * i + 2);
        QCOMPARE(again.title, question.title);
        QCOMPARE(again.value, typed);
        // Only the latest refusal stands above the label, whole.
        QCOMPARE(again.text, QStringLiteral("Not saved: ") + reason + QStringLiteral("\n\n") + question.label);
    }
}

void TestAttackCensusBases::anEmptyAnswer_data()
{
    // With emptyCancels set, an answer of nothing but blanks leaves without calling the store;
    // without it, the empty text is an answer like any other and is written.
    QTest::addColumn<bool>("emptyCancels");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("saved");

    QTest::newRow("empty, cancels") << true << QString() << false;
    QTest::newRow("blanks, cancels") << true << QStringLiteral("  \t ") << false;
    QTest::newRow("empty, saved as typed") << false << QString() << true;
}

void TestAttackCensusBases::anEmptyAnswer()
{
    QFETCH(bool, emptyCancels);
    QFETCH(QString, typed);
    QFETCH(bool, saved);
    TextToSave question;
    question.title = QStringLiteral("Occurrence Book");
    question.label = QStringLiteral("Report:");
    question.refusalTitle = QStringLiteral("Not Saved");
    question.emptyCancels = emptyCancels;

    PromptScript prompts;
    prompts.choose(typed);
    QStringList written;
    // This store accepts whatever it gets, so a false result can come only from the question
    // treating the answer as a cancel.
    const bool result = askTextUntilSaved(nullptr, question, [&](const QString &text, QString *) {
        written << text;
        return true;
    });
    QCOMPARE(result, saved);
    // One prompt in every row: an empty answer brings neither a refusal box nor a second asking.
    QCOMPARE(prompts.count(), 1);
    QCOMPARE(prompts.unexpected(), 0);
    QCOMPARE(written, saved ? QStringList{typed} : QStringList{});
}

void TestAttackCensusBases::escapeAsksOnlyForWhatWasTyped_data()
{
    QTest::addColumn<QString>("typed");       // what the box holds before the key (null: untouched)
    QTest::addColumn<QString>("how");         // "escape", "cancel" (the form's own Cancel) or "saved"
    QTest::addColumn<int>("answer");          // the answer to the question, when asked
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("open");           // still open afterwards

    // Kept as int because the answer column is int; the test casts it back to a StandardButton.
    const int discard = QMessageBox::Discard;
    const int keep = QMessageBox::Cancel;
    QTest::newRow("nothing typed: closes without asking") << QString() << "escape" << keep << false << false;
    // "Gate pass" is the text the box is built with, so ending on it counts as no change even
    // though the box held something else in between.
    QTest::newRow("typed then undone: closes without asking")
        << QStringLiteral("Gate pass") << "escape" << keep << false << false;
    QTest::newRow("typed, kept editing") << QStringLiteral("Gate pass 2") << "escape" << keep << true << true;
    QTest::newRow("typed, discarded") << QStringLiteral("Gate pass 2") << "escape" << discard << true << false;
    QTest::newRow("typed, the form's Cancel drops at once")
        << QStringLiteral("Gate pass 2") << "cancel" << keep << false << false;
    QTest::newRow("typed and saved: closed, nothing asked")
        << QStringLiteral("Gate pass 2") << "saved" << keep << false << false;
}

void TestAttackCensusBases::escapeAsksOnlyForWhatWasTyped()
{
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, open);
    // Enrolled only while this test runs, so the census of the program's
    // own forms never meets it.
    static const FormCensus::Entry member("attack-census-bases-probe", FormCensus::Kind::SavesNothing,
        "a probe form of the tests");

    CheckedDialog form(member);
    auto *box = new QLineEdit(QStringLiteral("Gate pass"), &form);
    int saves = 0;
    // Runs when the form is accepted, so the counter shows whether a way of closing went through
    // saving.
    form.check = [&] {
        ++saves;
        return true;
    };
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    box->setFocus();
    // A null text means the box is never touched, which differs from typing something and putting
    // it back.
    if (!typed.isNull()) {
        // Set to a changed text first, then to the row's own, so the undone row really passes
        // through an edit before returning to the opening text.
        box->setText(QStringLiteral("Gate pass 2"));
        box->setText(typed);
    }

    PromptScript prompts;
    // Queued only when a question is expected; in the other rows any box that appeared would be
    // counted as unexpected below.
    if (asked)
        prompts.press(QMessageBox::StandardButton(answer));
    if (how == QLatin1String("cancel")) {
        form.reject();
    } else {
        if (how == QLatin1String("saved")) {
            // Saved, the form is gone: no key can reach it any more.
            form.accept();
            QCOMPARE(saves, 1);
        } else {
            // The key goes to the line edit, which does not handle Escape itself, so it travels on
            // to the form as it would for a user.
            QTest::keyClick(box, Qt::Key_Escape);
        }
    }
    QCOMPARE(prompts.count(), asked ? 1 : 0);
    QCOMPARE(prompts.unexpected(), 0);
    QCOMPARE(form.isVisible(), open);
    QCOMPARE(saves, how == QLatin1String("saved") ? 1 : 0);
}

// Ann Achieng's May 2026 payslip, paid under EFT-001; the user corrects the
// reference to QFT7XK2LM9 while another road changes the slip.
void TestAttackCensusBases::correctReferenceAgainstAnotherDesk_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("refusals"); // presses refused before the last answer
    QTest::addColumn<bool>("thenSaves"); // the last answer: Save (true) or Cancel
    QTest::addColumn<QString>("said");  // what each refusal says
    QTest::addColumn<QString>("stored"); // the reference afterwards (empty: no slip)

    QTest::newRow("deleted meanwhile: refused at every press, cancel leaves, nothing made")
        << "DELETE FROM staff_payslips" << 3 << false << "removed by another desk" << QString();
    // One refusal plus a last Save on a deleted slip gives two refused presses, after which the
    // test adds a cancel to get out.
    QTest::newRow("deleted meanwhile: the same text again is refused, never saved")
        << "DELETE FROM staff_payslips" << 1 << true << "removed by another desk" << QString();
    QTest::newRow("reference changed meanwhile: second press corrects once")
        << "UPDATE staff_payslips SET payment_ref = 'MPESA-77'" << 1 << true << "MPESA-77" << "QFT7XK2LM9";
    QTest::newRow("reference changed meanwhile, then cancelled: theirs stands")
        << "UPDATE staff_payslips SET payment_ref = 'MPESA-77'" << 1 << false << "MPESA-77" << "MPESA-77";
}

void TestAttackCensusBases::correctReferenceAgainstAnotherDesk()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, refusals);
    QFETCH(bool, thenSaves);
    QFETCH(QString, said);
    QFETCH(QString, stored);
    // An empty expected reference stands for a slip that is gone, and it switches both the script
    // and the final checks.
    const bool deleted = stored.isEmpty();
    openSignedInSchool(QDateTime(QDate(2026, 5, 12), QTime(9, 0)));
    StaffRow row;
    row.staffNo = QStringLiteral("STF-001");
    row.fullName = QStringLiteral("Ann Achieng");
    const int id = insertStaff(row);
    QVERIFY(id > 0);
    QVERIFY(execSql(QStringLiteral("UPDATE staff SET basic_salary = 30000 WHERE id = ?"), {id}));
    QCOMPARE(DatabaseManager::instance().generateMonthlyPayroll(QStringLiteral("2026-05"), false), 1);
    // No WHERE clause is needed, as the payroll run above was checked to have made exactly one
    // slip.
    QVERIFY(execSql(QStringLiteral("UPDATE staff_payslips SET payment_status = 'PAID', payment_ref = 'EFT-001'")));

    const QString typed = QStringLiteral("QFT7XK2LM9");
    PromptAnswer first = PromptAnswer::chosen(typed);
    // Runs while the question is open, so the change lands after the page has read the slip and
    // before the typed answer is handed back.
    first.act = [&](const PromptRequest &) { QVERIFY(execSql(meanwhile)); };
    prompts->answer(first);
    prompts->press(QMessageBox::Ok);
    // When deleted, a Save pressed last is refused too: the user then leaves.
    const int presses = refusals + (thenSaves && deleted ? 1 : 0);
    // Starts at 1 because the first answer and its OK are queued above, with the write attached to
    // that answer alone.
    for (int i = 1; i < presses; ++i) {
        prompts->choose(typed);
        prompts->press(QMessageBox::Ok);
    }
    if (thenSaves && !deleted)
        prompts->choose(typed);
    else
        prompts->cancel();
    // Marks where this page's prompts begin, so the positions used below do not depend on anything
    // asked earlier.
    const int askedBefore = prompts->count();
    {
        StaffPage page;
        page.showPayrollTab();
        auto *rows = page.findChild<QTableView *>(QStringLiteral("payrollTable"));
        QVERIFY(rows);
        rows->selectRow(0);
        auto *mark = page.findChild<QPushButton *>(QStringLiteral("markPayslipPaidButton"));
        QVERIFY(mark);
        // Does not return until the whole chain of questions and refusals has been answered, so
        // the checks can follow directly.
        mark->click();
    }
    QCOMPARE(prompts->pending(), 0);
    QCOMPARE(prompts->unexpected(), 0);
    const QList<PromptRequest> asked = prompts->requests().mid(askedBefore);
    // The same button serves paid and unpaid slips; the title shows that the correction question
    // was reached.
    QVERIFY2(asked.first().title.contains(QStringLiteral("Correct Disbursement Reference")),
        qPrintable(asked.first().title));
    for (int i = 0; i < presses; ++i)
        QVERIFY2(asked.at(2 * i + 1).text.contains(said), qPrintable(asked.at(2 * i + 1).text));
    // A count of zero after a deletion shows that no press brought the slip back.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM staff_payslips")).toInt(), deleted ? 0 : 1);
    if (!deleted)
        QCOMPARE(scalarOf(QStringLiteral("SELECT payment_ref FROM staff_payslips")).toString(), stored);
}

QTEST_MAIN(TestAttackCensusBases)
#include "tst_attackcensusbases.moc"
