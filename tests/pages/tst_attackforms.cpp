// Taken from outside: edit forms driven as a user drives them, offscreen,
// over a school file that another desk writes while the form is open. The
// other desk is a process of its own (python3's sqlite3) on the same file,
// as a second computer on a shared folder is. Each row is one shape of what
// happens meanwhile and what the user does about a refusal; the form must
// write only what its user changed, refuse by name only a field changed on
// both sides to different values, and keep what was typed when it refuses.
#include "app/pages/assessments/AssessmentsPage.h"
#include "app/pages/examstudio/ExamStudioPage.h"
#include "app/pages/finance/FinanceActions.h"
#include "app/pages/finance/FinancePage.h"
#include "app/pages/staff/StaffPage.h"
#include "app/pages/timetable/TimetablePage.h"
#include "app/pages/welfare/CampusWelfarePage.h"
#include "core/database/DatabaseManager.h"
#include "core/engines/SmartTimetableEngine.h"
#include "core/platform/AppResources.h"
#include "core/platform/Clock.h"
#include "core/ui/FormCensus.h"
#include "core/ui/NumberEdit.h"
#include "core/ui/Prompt.h"

#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/ShellFixture.h"
#include "support/StaffRows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include <functional>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Another desk writes the school file: its own process, its own connection.
bool formAttackOtherDesk(const QString &sql)
{
    // No script: no other desk.
    return sql.isEmpty() || otherDeskWrites(sql);
}

// Presses the form's own Save, as a user does.
void formAttackSave(QDialog *dialog)
{
    // Looks for the button box's Save, then its Ok, and only then for a button whose object name
    // starts with "save". The order matters, since a form may hold other buttons with such names
    // beside its box.
    QPushButton *save = nullptr;
    if (auto *box = dialog->findChild<QDialogButtonBox *>()) {
        save = box->button(QDialogButtonBox::Save);
        if (!save)
            save = box->button(QDialogButtonBox::Ok);
    }
    const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (!save && button->objectName().startsWith(QLatin1String("save")))
            save = button;
    }
    // A failed check leaves only this helper. The caller goes on, finds the dialog not accepted
    // and reports the press as not saved.
    QVERIFY(save);
    // The click is handled before it returns, including any box it raises, so the caller can read
    // the dialog's result and the new prompts at once.
    save->click();
}

// One row's course inside the open form: the user's change, what another
// desk does before the first press, and, when that press is refused, what
// the user does (undo or not) and what another desk does before the second.
struct FormAttackCourse
{
    // SQL run after the user's change and before the first press; empty means nobody else writes.
    QString meanwhile;
    // SQL run before the second press, after any undo. It has an effect only when the first press
    // was refused.
    QString between;
    bool undo = false;
    // True by default, so a course written with three values still presses twice after a refusal;
    // tests interested in one press pass false.
    bool pressAgain = true;
};

// What the two presses came to, as the user saw it.
struct FormAttackOutcome
{
    // Both flags start false, so a form that never opened or a write that failed reads as not
    // saved and cannot pass for success.
    bool firstSaved = false;
    bool secondSaved = false;
    QString firstSaid;
    QString secondSaid;
    // Read between the two presses, before any undo. It stays empty when the first press saves.
    QString typedAfterRefusal;
};

// Drives the form `open` shows: `change` types the user's change and
// `typed` reads it back; `putBack` puts the field back as the form opened.
FormAttackOutcome formAttackDrive(const std::function<void()> &open, const FormAttackCourse &course,
    const std::function<void(QDialog *)> &change, const std::function<QString(QDialog *)> &typed,
    const std::function<void(QDialog *)> &putBack)
{
    FormAttackOutcome outcome;
    PromptScript script;
    // Gives the last warning or critical text among the prompts from position `from` on.
    // Information boxes are passed over, so the message of a successful save is not mistaken for a
    // refusal.
    const auto said = [&script](qsizetype from) {
        QString text;
        for (qsizetype i = from; i < script.requests().size(); ++i) {
            const PromptRequest &request = script.requests().at(i);
            if (request.kind == PromptKind::Warning || request.kind == PromptKind::Critical)
                text = request.text;
        }
        return text;
    };
    // The whole course runs inside the answer to the form's own prompt. The dialog is still open
    // and alive there, which is why it can be changed, pressed and read more than once.
    script.act([&](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        // The change is typed before the other desk writes, and the form was filled earlier still,
        // so the form holds old values when it saves.
        change(dialog);
        // If the other desk could not write, the row's premise is missing; stopping leaves the
        // outcome at not saved.
        if (!formAttackOtherDesk(course.meanwhile))
            return;
        // The number of prompts so far, so that said() looks only at what this press brings up.
        qsizetype before = script.requests().size();
        formAttackSave(dialog);
        // The dialog has not been destroyed yet, and an accepted result is the sign that the form
        // let its save through.
        outcome.firstSaved = dialog->result() == QDialog::Accepted;
        outcome.firstSaid = said(before);
        if (outcome.firstSaved)
            return;
        // Taken before putBack, otherwise it would show the undone value and not what survived the
        // refusal.
        outcome.typedAfterRefusal = typed(dialog);
        if (!course.pressAgain)
            return;
        if (course.undo)
            putBack(dialog);
        if (!formAttackOtherDesk(course.between))
            return;
        // Counted afresh, so the first refusal is not reported again as the answer to the second
        // press.
        before = script.requests().size();
        formAttackSave(dialog);
        outcome.secondSaved = dialog->result() == QDialog::Accepted;
        outcome.secondSaid = said(before);
    });
    // Each refusal's box, and whatever a save says after it.
    for (int i = 0; i < 4; ++i)
        script.accept();
    // Blocks until the form is closed, so the references captured by the callback above are still
    // valid whenever it runs.
    open();
    return outcome;
}

QString formAttackValue(const QString &sql)
{
    // Gives an empty string when there is no row, which the tests use as the expected value after
    // a deletion. An empty column looks the same, so those tests also count the rows.
    return scalarOf(sql).toString();
}

// ---- the payslip: Ann Achieng's for May 2026, run without deductions,
// house allowance 5,000.

void formAttackSeedPayslip()
{
    StaffRow row;
    row.staffNo = QStringLiteral("STF-001");
    row.fullName = QStringLiteral("Ann Achieng");
    const int id = insertStaff(row);
    QVERIFY(id > 0);
    QVERIFY(execSql(QStringLiteral("UPDATE staff SET basic_salary = 30000 WHERE id = ?"), {id}));
    // Set before the payroll run, so the slip is made and later shown with the clock standing in
    // May 2026.
    Clock::setFixed(QDateTime(QDate(2026, 5, 12), QTime(9, 0)));
    QCOMPARE(DatabaseManager::instance().generateMonthlyPayroll(QStringLiteral("2026-05"), false), 1);
    // Written straight to the slip after the run, so the starting allowance is a known 5,000
    // whatever the payroll worked out.
    QVERIFY(execSql(QStringLiteral("UPDATE staff_payslips SET house_allowance = 5000")));
}

void formAttackOpenPayslip()
{
    // The page lives on the stack of this function. That is enough because the click below returns
    // only after the form has closed.
    StaffPage page;
    page.showPayrollTab();
    auto *table = page.findChild<QTableView *>(QStringLiteral("payrollTable"));
    QVERIFY(table);
    table->selectRow(0);
    auto *adjust = page.findChild<QPushButton *>(QStringLiteral("adjustPayslipButton"));
    QVERIFY(adjust);
    adjust->click();
}

QDoubleSpinBox *formAttackHouse(QDialog *dialog)
{
    return dialog->findChild<QDoubleSpinBox *>(QStringLiteral("houseAllowanceSpin"));
}

// ---- the discipline case: Chebet's, Open, action "Warned".

void formAttackSeedCase(const QString &status)
{
    const int learner = insertLearner(QStringLiteral("ADM-2026-903"), QStringLiteral("Chebet Kip"));
    QVERIFY(learner > 0);
    // The status is bound as given, so a row can store one that is empty or not in the form's
    // list, which the form itself might not let a user choose.
    QVERIFY(execSql(QStringLiteral("INSERT INTO discipline_records (student_id, incident_date, category, "
                                   "severity, description, action_taken, parent_summoned, status, "
                                   "recorded_by) VALUES (?, '2026-02-03', 'Truancy', 'Grave', "
                                   "'Left school at noon', 'Warned', 0, ?, '')"),
        {learner, status}));
}

void formAttackOpenCase()
{
    CampusWelfarePage page;
    auto *tabs = page.findChild<QTabWidget *>();
    QVERIFY(tabs);
    // The tab is found by its widget's name and not by a number, so moving tabs around does not
    // send the test to the wrong one.
    page.openTab(tabs->indexOf(page.findChild<QWidget *>(QStringLiteral("disciplineTab"))));
    auto *rows = page.findChild<QTableWidget *>(QStringLiteral("disciplineTable"));
    QVERIFY(rows);
    rows->selectRow(0);
    auto *press = page.findChild<QPushButton *>(QStringLiteral("updateCaseStatusButton"));
    QVERIFY(press);
    press->click();
}

// Presses the button of `page` with this caption, as a user does.
void formAttackPress(QWidget *page, const QString &caption)
{
    const QList<QPushButton *> buttons = page->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        // A partial match, and the first button that fits is pressed, so the caption passed in
        // must be distinctive on that page.
        if (button->text().contains(caption)) {
            button->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button \u201c%1\u201d").arg(caption)));
}

} // namespace

// Most tests here follow one pattern: seed a record, let formAttackDrive open its form and run the
// two presses, then compare what the user was told and what the database holds. Two do without
// that driver: the saved paper, because the page itself is the form, and the text question,
// because it closes with each answer and is asked anew. The school and the sign-in are set up for
// every row, so no row sees another's data.
class TestAttackForms : public QObject, private ShellTestBase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void payslipAdjustmentAgainstAnotherDesk_data();
    void payslipAdjustmentAgainstAnotherDesk();

    void disciplineStatusAgainstAnotherDesk_data();
    void disciplineStatusAgainstAnotherDesk();

    void feeLockAgainstAnotherDesk_data();
    void feeLockAgainstAnotherDesk();

    void lessonAgainstAnotherDesk_data();
    void lessonAgainstAnotherDesk();

    void savedPaperAgainstAnotherDesk_data();
    void savedPaperAgainstAnotherDesk();

    void storeItemAgainstAnotherDesk_data();
    void storeItemAgainstAnotherDesk();

    void markAgainstAnotherDesk_data();
    void markAgainstAnotherDesk();

    void aTextQuestionKeepsWhatWasTypedOnARefusal_data();
    void aTextQuestionKeepsWhatWasTypedOnARefusal();
};

void TestAttackForms::initTestCase()
{
    registerAppResources();
    registerRecordMetaTypes();
}

void TestAttackForms::init()
{
    // Runs before each data row, and the sign-in needs the school that the first call starts.
    startShellTest();
    signInAs(QStringLiteral("Principal"));
}

void TestAttackForms::cleanup()
{
    // The responder goes first, so no scripted answer is still in place while the fixture is taken
    // down.
    Prompt::clearResponder();
    finishShellTest();
}

// The user raises the house allowance from 5,000 to 6,000.
void TestAttackForms::payslipAdjustmentAgainstAnotherDesk_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("undo");
    QTest::addColumn<QString>("between");
    QTest::addColumn<bool>("firstSaved");
    QTest::addColumn<bool>("secondSaved");
    // What the refusal names, when the first press is refused.
    QTest::addColumn<QString>("named");
    // Expected values are the column as text, so 6,000 reads "6000" here, while the form's own box
    // is read with two decimals as "6000.00".
    QTest::addColumn<QString>("house");
    QTest::addColumn<QString>("transport");

    // When the first press saves there is no second one, so secondSaved is false in such rows and
    // is not compared.
    QTest::newRow("nothing meanwhile") << QString() << false << QString() << true << false << QString()
                                       << "6000" << "0";
    // Both sides moved 5,000 to the same 6,000, so there is nothing to disagree about and the
    // press must go through.
    QTest::newRow("same field, same value elsewhere")
        << "UPDATE staff_payslips SET house_allowance = 6000" << false << QString() << true << false
        << QString() << "6000" << "0";
    QTest::newRow("another field elsewhere is kept")
        << "UPDATE staff_payslips SET transport_allowance = 4444" << false << QString() << true << false
        << QString() << "6000" << "4444";
    // The first press tells the user that the allowance has moved. Pressing again is then a
    // decision, and 6,000 replaces 7,777.
    QTest::newRow("refused, then the second press writes knowingly")
        << "UPDATE staff_payslips SET house_allowance = 7777" << false << QString() << false << true
        << "house allowance" << "6000" << "0";
    // Putting 5,000 back means the user no longer changes the field, so the other desk's 7,777
    // must stay. Writing the 5,000 on the screen would undo their work.
    QTest::newRow("refused, then undone: what stands is kept")
        << "UPDATE staff_payslips SET house_allowance = 7777" << true << QString() << false << true
        << "house allowance" << "7777" << "0";
    // The user was told about 7,777, not 8,888, so the second press does not count as agreement
    // and is refused as well.
    QTest::newRow("refused, moved again before the second press")
        << "UPDATE staff_payslips SET house_allowance = 7777" << false
        << "UPDATE staff_payslips SET house_allowance = 8888" << false << false << "house allowance"
        << "8888" << "0";
    // The allowance conflict has been answered, and the transport change touches a field this user
    // left alone: 6,000 is written and 4,444 is kept.
    QTest::newRow("refused, another field moved before the second press")
        << "UPDATE staff_payslips SET house_allowance = 7777" << false
        << "UPDATE staff_payslips SET transport_allowance = 4444" << false << true << "house allowance"
        << "6000" << "4444";
    QTest::newRow("deleted meanwhile") << "DELETE FROM staff_payslips" << false << QString() << false << false
                                       << "no longer exists" << QString() << QString();
    // Once paid, the slip refuses both presses and keeps its old 5,000, although the other desk
    // did not touch the allowance.
    QTest::newRow("paid meanwhile")
        << "UPDATE staff_payslips SET payment_status = 'PAID', payment_ref = 'QKR8ZT51LM'" << false
        << QString() << false << false << "paid" << "5000" << "0";
}

void TestAttackForms::payslipAdjustmentAgainstAnotherDesk()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, undo);
    QFETCH(QString, between);
    QFETCH(bool, firstSaved);
    QFETCH(bool, secondSaved);
    QFETCH(QString, named);
    QFETCH(QString, house);
    QFETCH(QString, transport);
    formAttackSeedPayslip();
    // A failed check inside the seeding helper returns from the helper alone, so the test has to
    // look and stop for itself.
    if (QTest::currentTestFailed())
        return;

    // The three values are meanwhile, between and undo; pressAgain keeps its default, so a refused
    // form is pressed a second time.
    const FormAttackOutcome outcome = formAttackDrive(formAttackOpenPayslip, {meanwhile, between, undo},
        [](QDialog *dialog) { formAttackHouse(dialog)->setValue(6000); },
        [](QDialog *dialog) { return QString::number(formAttackHouse(dialog)->value(), 'f', 2); },
        [](QDialog *dialog) { formAttackHouse(dialog)->setValue(5000); });
    QCOMPARE(outcome.firstSaved, firstSaved);
    if (!firstSaved) {
        QVERIFY2(outcome.firstSaid.contains(named), qPrintable(outcome.firstSaid));
        QCOMPARE(outcome.typedAfterRefusal, QStringLiteral("6000.00"));
        // Compared by QVERIFY2 so that a failure prints what the second press said.
        QVERIFY2(outcome.secondSaved == secondSaved, qPrintable(outcome.secondSaid));
    }
    QCOMPARE(formAttackValue(QStringLiteral("SELECT house_allowance FROM staff_payslips")), house);
    QCOMPARE(formAttackValue(QStringLiteral("SELECT transport_allowance FROM staff_payslips")), transport);
    // An empty allowance might also be an empty column, so the count proves that the slip is
    // really gone.
    if (house.isEmpty())
        QCOMPARE(formAttackValue(QStringLiteral("SELECT COUNT(*) FROM staff_payslips")), QStringLiteral("0"));
    // Paid elsewhere, the money that went out keeps its reference.
    if (named == QLatin1String("paid"))
        QCOMPARE(formAttackValue(QStringLiteral("SELECT payment_ref FROM staff_payslips")),
            QStringLiteral("QKR8ZT51LM"));
}

// The desk records "Parents met" as the action taken.
void TestAttackForms::disciplineStatusAgainstAnotherDesk_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("undo");
    // The status chosen after a refusal; empty means the user leaves the combo as it is.
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("firstSaved");
    QTest::addColumn<bool>("secondSaved");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("statusAfter");
    QTest::addColumn<QString>("actionAfter");

    // Only the action was typed, so the status the other side set must survive even though the
    // form still shows "Open".
    QTest::newRow("a phone's status is kept") << "Open"
                                              << "UPDATE discipline_records SET status = 'Suspended'" << false
                                              << QString() << true << false << QString() << "Suspended"
                                              << "Parents met";
    QTest::newRow("same action on both sides")
        << "Open" << "UPDATE discipline_records SET action_taken = 'Parents met'" << false << QString() << true
        << false << QString() << "Open" << "Parents met";
    // The status is not among the form's choices. It must be shown and kept, not replaced by an
    // entry of the list just because the action was saved.
    QTest::newRow("a status off the list, untouched") << "Expelled" << QString() << false << QString() << true
                                                      << false << QString() << "Expelled" << "Parents met";
    // The action goes back to "Warned", the text the form opened with, so the second press has no
    // change to write over "Suspended 3 days".
    QTest::newRow("refused, then undone: the phone's action is kept")
        << "Open" << "UPDATE discipline_records SET action_taken = 'Suspended 3 days'" << true << QString()
        << false << true << "action taken" << "Open" << "Suspended 3 days";
    QTest::newRow("deleted meanwhile") << "Open" << "DELETE FROM discipline_records" << false << QString()
                                       << false << false << "no longer exists" << QString() << QString();
    // A status stored empty is shown empty, not as the list's first entry:
    // the store refuses a case without one, and the user's choice of the
    // first entry is then a change, written.
    QTest::newRow("status stored empty, the user chooses Open")
        << "" << QString() << false << "Open" << false << true << "status" << "Open" << "Parents met";
}

void TestAttackForms::disciplineStatusAgainstAnotherDesk()
{
    QFETCH(QString, stored);
    QFETCH(QString, meanwhile);
    QFETCH(bool, undo);
    QFETCH(QString, status);
    QFETCH(bool, firstSaved);
    QFETCH(bool, secondSaved);
    QFETCH(QString, named);
    QFETCH(QString, statusAfter);
    QFETCH(QString, actionAfter);
    formAttackSeedCase(stored);
    if (QTest::currentTestFailed())
        return;

    QString shownStatus;
    const FormAttackOutcome outcome = formAttackDrive(formAttackOpenCase, {meanwhile, QString(), undo},
        [&shownStatus](QDialog *dialog) {
            // Read before anything is typed, so it records how the form presented the stored
            // status.
            shownStatus = dialog->findChild<QComboBox *>(QStringLiteral("statusCombo"))->currentText();
            dialog->findChild<QLineEdit *>(QStringLiteral("actionEdit"))->setText(QStringLiteral("Parents met"));
        },
        [&status](QDialog *dialog) {
            // After a refusal the user chooses the status asked for.
            if (!status.isEmpty()) {
                // The choice is made in the read-back callback because that is the step which runs
                // between the refusal and the second press.
                auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("statusCombo"));
                combo->setCurrentIndex(combo->findText(status));
            }
            return dialog->findChild<QLineEdit *>(QStringLiteral("actionEdit"))->text();
        },
        [](QDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("actionEdit"))->setText(QStringLiteral("Warned"));
        });
    // The form shows the status as stored.
    QCOMPARE(shownStatus, stored);
    QCOMPARE(outcome.firstSaved, firstSaved);
    if (!firstSaved) {
        QVERIFY2(outcome.firstSaid.contains(named), qPrintable(outcome.firstSaid));
        QCOMPARE(outcome.typedAfterRefusal, QStringLiteral("Parents met"));
        QVERIFY2(outcome.secondSaved == secondSaved, qPrintable(outcome.secondSaid));
    }
    QCOMPARE(formAttackValue(QStringLiteral("SELECT status FROM discipline_records")), statusAfter);
    QCOMPARE(formAttackValue(QStringLiteral("SELECT action_taken FROM discipline_records")), actionAfter);
}

// The threshold stored as 5,000.00 and enforced; the user types one or
// unticks the switch.
void TestAttackForms::feeLockAgainstAnotherDesk_data()
{
    QTest::addColumn<QString>("storedThreshold");
    QTest::addColumn<QString>("meanwhile");
    // Negative numbers are signals and not amounts: -1 leaves the threshold box alone, and -2 also
    // means that the user ticks the switch.
    QTest::addColumn<double>("typed");
    QTest::addColumn<bool>("untick");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("thresholdAfter");
    QTest::addColumn<QString>("enabledAfter");

    // The new value is filled in for each row as text, because the spelling of the number is part
    // of what is tested.
    const QString threshold = QStringLiteral(
        "UPDATE school_settings SET value = '%1' WHERE key = 'fee_lock_threshold'");
    // "20000" and the form's 20000.00 are one amount, so there is no conflict, and the other
    // desk's spelling is left in place.
    QTest::newRow("same threshold elsewhere, spelt otherwise")
        << "5000.00" << threshold.arg(QStringLiteral("20000")) << 20000.0 << false << true << "20000"
        << "1";
    QTest::newRow("same threshold elsewhere, as the form spells it")
        << "5000.00" << threshold.arg(QStringLiteral("20000.00")) << 20000.0 << false << true << "20000.00"
        << "1";
    // 5,000 became 20,000 on one side and 25,000 on the other, a real disagreement, so the stored
    // 20,000 stands.
    QTest::newRow("another threshold elsewhere is refused")
        << "5000.00" << threshold.arg(QStringLiteral("20000.00")) << 25000.0 << false << false << "20000.00"
        << "1";
    // The form still shows 5,000 but the user changed only the switch, so the threshold must not
    // be written back over 20,000.
    QTest::newRow("threshold raised elsewhere, only the switch unticked")
        << "5000.00" << threshold.arg(QStringLiteral("20000.00")) << -1.0 << true << true << "20000.00"
        << "0";
    // The reverse case: the typed 8,000 is saved while the switch, turned off elsewhere, stays at
    // 0 although the form shows it on.
    QTest::newRow("the switch elsewhere, a threshold typed")
        << "5000.00" << QStringLiteral("UPDATE school_settings SET value = '0' WHERE key = 'fee_lock_enabled'")
        << 8000.0 << false << true << "8000.00" << "0";
    // Untouched, the value keeps its one decimal; being shown in a box with its own precision must
    // not cause it to be rewritten.
    QTest::newRow("a threshold past the old box in another precision, untouched")
        << "750000.5" << QString() << -1.0 << true << true << "750000.5" << "0";
    QTest::newRow("the switch stored in another spelling, a threshold typed")
        << "5000.00" << QStringLiteral("UPDATE school_settings SET value = 'true' WHERE key = 'fee_lock_enabled'")
        << 8000.0 << false << true << "8000.00" << "true";
    // Here the user does act on the switch, so it is stored anew as "1", whereas in the row above
    // the same "true" is left as found.
    QTest::newRow("the switch stored in another spelling, the user ticks it")
        << "5000.00" << QString() << -2.0 << false << true << "5000.00" << "1";
    // Text that a number box cannot show must still survive a save that concerns only the switch.
    QTest::newRow("a threshold that is no number, untouched")
        << "five thousand" << QString() << -1.0 << true << true << "five thousand" << "0";
}

void TestAttackForms::feeLockAgainstAnotherDesk()
{
    QFETCH(QString, storedThreshold);
    QFETCH(QString, meanwhile);
    QFETCH(double, typed);
    QFETCH(bool, untick);
    QFETCH(bool, saved);
    QFETCH(QString, thresholdAfter);
    QFETCH(QString, enabledAfter);
    DatabaseManager &db = DatabaseManager::instance();
    db.setSetting(QStringLiteral("fee_lock_threshold"), storedThreshold);
    // A typed threshold of -2: the switch was stored as "true" before the
    // form opened, and the user ticks it.
    const bool tick = typed < -1;
    db.setSetting(QStringLiteral("fee_lock_enabled"), tick ? QStringLiteral("true") : QStringLiteral("1"));

    const FormAttackOutcome outcome = formAttackDrive(
        [] {
            FinancePage page;
            // Called by name through Qt's meta-object system, so the compiler does not check it.
            // If the name stopped matching, no form would open and the outcome would stay at not
            // saved.
            QMetaObject::invokeMethod(&page, "onConfigureFeeLockPolicy");
        },
        {meanwhile, QString(), false, false},
        [&](QDialog *dialog) {
            if (typed >= 0)
                dialog->findChild<QDoubleSpinBox *>(QStringLiteral("feeLockThresholdSpin"))->setValue(typed);
            // One call covers both directions: for an untick row `tick` is false, so the box is
            // cleared, and for the -2 row it is true.
            if (untick || tick)
                dialog->findChild<QCheckBox *>(QStringLiteral("feeLockEnabledCheck"))->setChecked(tick);
        },
        [](QDialog *dialog) {
            // Only needed to satisfy the driver; this test presses once and does not compare the
            // typed value.
            return dialog->findChild<QDoubleSpinBox *>(QStringLiteral("feeLockThresholdSpin"))->text();
        },
        [](QDialog *) {});
    QVERIFY2(outcome.firstSaved == saved, qPrintable(outcome.firstSaid));
    if (!saved)
        QVERIFY2(outcome.firstSaid.contains(QLatin1String("lock threshold")), qPrintable(outcome.firstSaid));
    QCOMPARE(formAttackValue(QStringLiteral("SELECT value FROM school_settings WHERE key = 'fee_lock_threshold'")),
        thresholdAfter);
    QCOMPARE(formAttackValue(QStringLiteral("SELECT value FROM school_settings WHERE key = 'fee_lock_enabled'")),
        enabledAfter);
}

// The user places Mathematics with Ann Achieng in the grade's first lesson
// of Monday; another desk writes the timetable meanwhile ({grade}, {ann},
// {first} and {second} name the grade, Ann's id and Monday's first two
// lessons).
void TestAttackForms::lessonAgainstAnotherDesk_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("subjectAfter");
    QTest::addColumn<int>("lessonsAfter");

    // Filled in two stages: arg puts in the subject and the braced names here, and the test
    // replaces those names once the grade, the teacher's id and the lesson slots are known.
    const QString place = QStringLiteral(
        "INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, teacher_id, room) "
        "VALUES ('{grade}', 'Monday', '%1', '%2', %3, '')");
    // The other desk placed exactly what the user is placing, so the press succeeds and one lesson
    // stands, not two.
    QTest::newRow("the same lesson placed in the cell meanwhile")
        << place.arg(QStringLiteral("{first}"), QStringLiteral("Mathematics"), QStringLiteral("{ann}")) << true
        << "Mathematics" << 1;
    // The cell is now taken by a different subject: the press is refused and Kiswahili stays as
    // the one lesson.
    QTest::newRow("another lesson placed in the cell meanwhile")
        << place.arg(QStringLiteral("{first}"), QStringLiteral("Kiswahili"), QStringLiteral("0")) << false
        << "Kiswahili" << 1;
    // The other lesson is in Monday's second slot, so both stand and the count is 2.
    QTest::newRow("a lesson placed in another cell meanwhile is kept")
        << place.arg(QStringLiteral("{second}"), QStringLiteral("Kiswahili"), QStringLiteral("0")) << true
        << "Mathematics" << 2;
}

void TestAttackForms::lessonAgainstAnotherDesk()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, saved);
    QFETCH(QString, subjectAfter);
    QFETCH(int, lessonsAfter);
    const int ann = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
    QVERIFY(ann > 0);
    // Built before the other desk writes, so the timetable it has read does not contain the new
    // lesson. It is also where the grade's name comes from.
    TimetablePage page;
    const QString grade = page.findChild<QComboBox *>(QStringLiteral("classFilterCombo"))->currentText();
    const QStringList periods = SmartTimetableEngine::periodSlots();
    // Both of the first two slots are used below, and reading a missing one from the list would
    // end the program.
    QVERIFY(periods.size() > 1);
    // Changes the fetched copy of the row's text in place. A row that does not use one of the
    // names is simply left unchanged for it.
    meanwhile.replace(QLatin1String("{grade}"), grade)
        .replace(QLatin1String("{ann}"), QString::number(ann))
        .replace(QLatin1String("{first}"), periods.at(0))
        .replace(QLatin1String("{second}"), periods.at(1));

    const FormAttackOutcome outcome = formAttackDrive(
        [&page] {
            auto *assign = page.findChild<QPushButton *>(QStringLiteral("assignLessonButton"));
            QVERIFY(assign);
            assign->click();
        },
        {meanwhile, QString(), false, false},
        [&](QDialog *dialog) {
            dialog->findChild<QComboBox *>(QStringLiteral("dayCombo"))->setCurrentText(QStringLiteral("Monday"));
            dialog->findChild<QComboBox *>(QStringLiteral("slotCombo"))->setCurrentText(periods.at(0));
            dialog->findChild<QComboBox *>(QStringLiteral("subjectCombo"))
                ->setCurrentText(QStringLiteral("Mathematics"));
            auto *teacher = dialog->findChild<QComboBox *>(QStringLiteral("teacherCombo"));
            // Chosen by the id stored with the entry and not by its text, so the test does not
            // depend on how teachers are written in the list.
            teacher->setCurrentIndex(teacher->findData(ann));
        },
        [](QDialog *dialog) {
            return dialog->findChild<QComboBox *>(QStringLiteral("subjectCombo"))->currentText();
        },
        [](QDialog *) {});
    QVERIFY2(outcome.firstSaved == saved, qPrintable(outcome.firstSaid));
    if (!saved) {
        // The refusal must name the lesson now in the cell, which in the refused row is the one
        // expected afterwards.
        QVERIFY2(outcome.firstSaid.contains(subjectAfter), qPrintable(outcome.firstSaid));
        QCOMPARE(outcome.typedAfterRefusal, QStringLiteral("Mathematics"));
    }
    QCOMPARE(formAttackValue(QStringLiteral("SELECT subject FROM timetable_entries WHERE day_of_week = 'Monday' "
                                            "AND slot_label = '%1'")
                                 .arg(periods.at(0))),
        subjectAfter);
    // The total catches both a duplicate in the same cell and a lesson lost from another.
    QCOMPARE(formAttackValue(QStringLiteral("SELECT COUNT(*) FROM timetable_entries")).toInt(), lessonsAfter);
}

// A saved paper with no examiner, loaded on the exam studio; the user
// renames it "Mid Term Chemistry II" and saves.
void TestAttackForms::savedPaperAgainstAnotherDesk_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("titleAfter");
    QTest::addColumn<QString>("instructionsAfter");

    QTest::newRow("nothing meanwhile: the empty examiner stays empty")
        << QString() << true << QString() << "Mid Term Chemistry II" << "Answer all questions";
    // The user changed only the title, so the instructions still shown by the page must not
    // replace the newer ones.
    QTest::newRow("instructions changed elsewhere are kept")
        << "UPDATE exam_papers SET instructions = 'Answer any three'" << true << QString()
        << "Mid Term Chemistry II" << "Answer any three";
    QTest::newRow("same title elsewhere") << "UPDATE exam_papers SET title = 'Mid Term Chemistry II'" << true
                                          << QString() << "Mid Term Chemistry II" << "Answer all questions";
    // The title moved on both sides to different texts, so the save is refused and the other
    // desk's title remains.
    QTest::newRow("another title elsewhere is refused")
        << "UPDATE exam_papers SET title = 'Chemistry Opener'" << false << "title" << "Chemistry Opener"
        << "Answer all questions";
    QTest::newRow("deleted meanwhile") << "DELETE FROM exam_papers" << false << "no longer exists" << QString()
                                       << QString();
}

void TestAttackForms::savedPaperAgainstAnotherDesk()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, saved);
    QFETCH(QString, named);
    QFETCH(QString, titleAfter);
    QFETCH(QString, instructionsAfter);
    ExamPaperRecord paper;
    paper.paperCode = QStringLiteral("SCH-EXAM-009");
    paper.title = QStringLiteral("Mid Term Chemistry");
    paper.gradeLevel = QStringLiteral("Grade 8");
    paper.subject = QStringLiteral("Integrated Science");
    paper.term = QStringLiteral("Term 1");
    paper.academicYear = QStringLiteral("2025");
    paper.durationMinutes = 90;
    paper.instructions = QStringLiteral("Answer all questions");
    paper.questionsJson = QStringLiteral("[{\"questionNo\":1,\"questionText\":\"Define force.\",\"marks\":3}]");
    // The examiner is deliberately left unset, and the last check makes sure that saving from the
    // page does not fill it in.
    QVERIFY(DatabaseManager::instance().saveExamPaper(paper));

    ExamStudioPage page;
    // In place before the paper is loaded, with no answer queued yet, so a box raised by loading
    // would break the count checked after saving.
    PromptScript script;
    page.findChild<QPushButton *>(QStringLiteral("loadPaperButton"))->click();
    auto *title = page.findChild<QLineEdit *>(QStringLiteral("paperTitleEdit"));
    QVERIFY(title);
    // Proves that the stored paper was loaded, so the new title is an edit of it and not the name
    // of a new paper.
    QCOMPARE(title->text(), QStringLiteral("Mid Term Chemistry"));
    title->setText(QStringLiteral("Mid Term Chemistry II"));
    // Between loading and saving, so the page holds the older paper when the button is pressed.
    QVERIFY(formAttackOtherDesk(meanwhile));
    script.accept();
    page.findChild<QPushButton *>(QStringLiteral("savePaperButton"))->click();
    // Exactly one box in every row, either the confirmation or the refusal, so the last request is
    // the answer to this press.
    QCOMPARE(script.count(), 1);
    const PromptRequest said = script.last();
    QCOMPARE(said.kind == PromptKind::Information, saved);
    if (!saved) {
        QVERIFY2(said.text.contains(named), qPrintable(said.text));
        // The page keeps what was typed.
        QCOMPARE(title->text(), QStringLiteral("Mid Term Chemistry II"));
    }
    QCOMPARE(formAttackValue(QStringLiteral("SELECT title FROM exam_papers")), titleAfter);
    QCOMPARE(formAttackValue(QStringLiteral("SELECT instructions FROM exam_papers")), instructionsAfter);
    if (titleAfter.isEmpty()) {
        QCOMPARE(formAttackValue(QStringLiteral("SELECT COUNT(*) FROM exam_papers")), QStringLiteral("0"));
        // The check below reads columns of the paper, and after a deletion there is none to read.
        return;
    }
    // What the page does not show, or showed its own way, stays as stored.
    QCOMPARE(formAttackValue(QStringLiteral("SELECT examiner_name || '|' || term || '|' || academic_year || '|' || "
                                            "duration_minutes FROM exam_papers")),
        QStringLiteral("|Term 1|2025|90"));
}

// Dry Maize from Unga Millers, 100 bags at 2,500; the user adds " Ltd" to
// the supplier.
void TestAttackForms::storeItemAgainstAnotherDesk_data()
{
    // The seed changes the item before the form opens, so the form shows it; `meanwhile` changes
    // it behind the open form.
    QTest::addColumn<QString>("seed");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("undo");
    QTest::addColumn<bool>("firstSaved");
    QTest::addColumn<bool>("secondSaved");
    QTest::addColumn<QString>("named");
    // supplier|quantity|unit cost after, empty when no item stands.
    QTest::addColumn<QString>("after");

    // The expected text comes from SQLite's own joining, where a whole real number keeps its ".0"
    // and the integer quantity does not.
    QTest::newRow("a cost at the store's bound, untouched")
        << "UPDATE inventory_items SET unit_cost = 100000000" << QString() << false << true << false << QString()
        << "Unga Millers Ltd|100|100000000.0";
    // A value the user did not touch must not block the save or be cut down to the limit:
    // 150,000,000 comes out as it went in.
    QTest::newRow("a cost past the store's bound, untouched")
        << "UPDATE inventory_items SET unit_cost = 150000000" << QString() << false << true << false << QString()
        << "Unga Millers Ltd|100|150000000.0";
    // 2500.125 has three decimals, and a form that wrote back what a two-decimal box shows would
    // lose the last one.
    QTest::newRow("a cost stored with a sub-cent part, untouched")
        << "UPDATE inventory_items SET unit_cost = 2500.125" << QString() << false << true << false << QString()
        << "Unga Millers Ltd|100|2500.125";
    // Forty bags were issued while the form still showed 100; saving the supplier must leave 60.
    QTest::newRow("a phone's stock issue meanwhile is kept")
        << QString() << "UPDATE inventory_items SET quantity_in_stock = 60" << false << true << false << QString()
        << "Unga Millers Ltd|60|2500.0";
    // Back at "Unga Millers" the user has no change left, so the second press is accepted and
    // "Kenya Seed Co" stays.
    QTest::newRow("refused, then undone: the other supplier is kept")
        << QString() << "UPDATE inventory_items SET supplier = 'Kenya Seed Co'" << true << false << true
        << "supplier" << "Kenya Seed Co|100|2500.0";
    QTest::newRow("deleted meanwhile") << QString() << "DELETE FROM inventory_items" << false << false << false
                                       << "no longer exists" << QString();
}

void TestAttackForms::storeItemAgainstAnotherDesk()
{
    QFETCH(QString, seed);
    QFETCH(QString, meanwhile);
    QFETCH(bool, undo);
    QFETCH(bool, firstSaved);
    QFETCH(bool, secondSaved);
    QFETCH(QString, named);
    QFETCH(QString, after);
    DatabaseManager &db = DatabaseManager::instance();
    InventoryItemRecord item;
    item.itemCode = QStringLiteral("STR-0001");
    item.itemName = QStringLiteral("Dry Maize");
    item.unit = QStringLiteral("Bags");
    item.quantityInStock = 100;
    item.unitCost = 2500;
    item.supplier = QStringLiteral("Unga Millers");
    QString error;
    QVERIFY2(db.saveInventoryItem(item, &error), qPrintable(error));
    // Written with plain SQL after the normal save, which lets a row hold costs without passing
    // them through saveInventoryItem.
    if (!seed.isEmpty())
        QVERIFY(execSql(seed));

    const FormAttackOutcome outcome = formAttackDrive(
        [&db] {
            // A copy of the item as it stood on opening. It outlives the call below, which gets
            // its address, and it does not follow the other desk's change.
            const InventoryItemRecord shown = db.inventoryItems().value(0);
            FinanceActions::saveStoreItem(nullptr, &shown, true);
        },
        {meanwhile, QString(), undo},
        [](QDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("supplierEdit"))->setText(QStringLiteral("Unga Millers Ltd"));
        },
        [](QDialog *dialog) { return dialog->findChild<QLineEdit *>(QStringLiteral("supplierEdit"))->text(); },
        [](QDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("supplierEdit"))->setText(QStringLiteral("Unga Millers"));
        });
    QVERIFY2(outcome.firstSaved == firstSaved, qPrintable(outcome.firstSaid));
    if (!firstSaved) {
        QVERIFY2(outcome.firstSaid.contains(named), qPrintable(outcome.firstSaid));
        QCOMPARE(outcome.typedAfterRefusal, QStringLiteral("Unga Millers Ltd"));
        QVERIFY2(outcome.secondSaved == secondSaved, qPrintable(outcome.secondSaid));
    }
    // Joined into one text, so a single comparison covers the edited field and the two that must
    // not move.
    QCOMPARE(formAttackValue(QStringLiteral(
                 "SELECT supplier || '|' || quantity_in_stock || '|' || unit_cost FROM inventory_items")),
        after);
    if (after.isEmpty())
        QCOMPARE(formAttackValue(QStringLiteral("SELECT COUNT(*) FROM inventory_items")), QStringLiteral("0"));
}

// Daudi's mark in Mathematics, Term 1; the user gives the remarks "Keep it
// up".
void TestAttackForms::markAgainstAnotherDesk_data()
{
    QTest::addColumn<QString>("seed");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("undo");
    QTest::addColumn<bool>("firstSaved");
    QTest::addColumn<bool>("secondSaved");
    QTest::addColumn<QString>("named");
    // term|score|remarks after, empty when no mark stands.
    QTest::addColumn<QString>("after");

    // The top score passes through the form unchanged: 100 in, "100.0" out, with only the remarks
    // new.
    QTest::newRow("a score at the box's bound, untouched")
        << "UPDATE assessments SET score = 100" << QString() << false << true << false << QString()
        << "Term 1|100.0|Keep it up";
    // Neither the third decimal nor the small letters may be tidied by a save that was about the
    // remarks.
    QTest::newRow("a score of three decimals and a term in small letters, untouched")
        << "UPDATE assessments SET score = 66.666, term = 'term 3'" << QString() << false << true << false
        << QString() << "term 3|66.666|Keep it up";
    QTest::newRow("same remarks on both sides")
        << QString() << "UPDATE assessments SET teacher_remarks = 'Keep it up'" << false << true << false
        << QString() << "Term 1|58.0|Keep it up";
    // The form still shows 58, but the user typed only remarks, so the newer 61 stays.
    QTest::newRow("a score moved meanwhile is kept")
        << QString() << "UPDATE assessments SET score = 61" << false << true << false << QString()
        << "Term 1|61.0|Keep it up";
    // The remarks were empty when the form opened, so undoing means clearing the field, and "Well
    // done" must not be cleared with it.
    QTest::newRow("refused, then undone: the phone's remarks are kept")
        << QString() << "UPDATE assessments SET teacher_remarks = 'Well done'" << true << false << true
        << "teacher's remarks" << "Term 1|58.0|Well done";
    QTest::newRow("deleted meanwhile") << QString() << "DELETE FROM assessments" << false << false << false
                                       << "no longer exists" << QString();
}

void TestAttackForms::markAgainstAnotherDesk()
{
    QFETCH(QString, seed);
    QFETCH(QString, meanwhile);
    QFETCH(bool, undo);
    QFETCH(bool, firstSaved);
    QFETCH(bool, secondSaved);
    QFETCH(QString, named);
    QFETCH(QString, after);
    const int learner = insertLearner(QStringLiteral("ADM-2026-904"), QStringLiteral("Daudi Kamau"));
    QVERIFY(learner > 0);
    // Inserted with empty remarks and the database's current academic year, so the mark belongs to
    // the year in progress and the user's remark is a change from nothing.
    QVERIFY(execSql(QStringLiteral("INSERT INTO assessments (student_id, curriculum_id, subject, term, "
                                   "academic_year, exam_type, score, rubric_level, points, points_real, "
                                   "competency_summary, teacher_remarks, assessed_at) VALUES (?, 'kenyan_cbc', "
                                   "'Mathematics', 'Term 1', ?, 'End Term', 58, 'ME', 3, 3.0, '', '', "
                                   "'2026-02-03T10:00:00')"),
        {learner, DatabaseManager::instance().currentAcademicYear()}));
    if (!seed.isEmpty())
        QVERIFY(execSql(seed));

    const FormAttackOutcome outcome = formAttackDrive(
        [] {
            AssessmentsPage page;
            auto *table = page.findChild<QTableWidget *>(QStringLiteral("assessmentTable"));
            QVERIFY(table);
            // With exactly one mark listed, selecting row 0 is certain to pick the seeded one.
            QCOMPARE(table->rowCount(), 1);
            table->selectRow(0);
            page.findChild<QPushButton *>(QStringLiteral("editAssessmentButton"))->click();
        },
        {meanwhile, QString(), undo},
        [](QDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("remarksEdit"))->setText(QStringLiteral("Keep it up"));
        },
        [](QDialog *dialog) { return dialog->findChild<QLineEdit *>(QStringLiteral("remarksEdit"))->text(); },
        [](QDialog *dialog) { dialog->findChild<QLineEdit *>(QStringLiteral("remarksEdit"))->setText(QString()); });
    QVERIFY2(outcome.firstSaved == firstSaved, qPrintable(outcome.firstSaid));
    if (!firstSaved) {
        QVERIFY2(outcome.firstSaid.contains(named), qPrintable(outcome.firstSaid));
        QCOMPARE(outcome.typedAfterRefusal, QStringLiteral("Keep it up"));
        QVERIFY2(outcome.secondSaved == secondSaved, qPrintable(outcome.secondSaid));
    }
    // A deleted mark gives no row and so an empty text, which is what that row of the table
    // expects.
    QCOMPARE(formAttackValue(QStringLiteral("SELECT term || '|' || score || '|' || teacher_remarks FROM assessments")),
        after);
}

// Can stand ahead of the last two definitions because the class above already declares them.
QTEST_MAIN(TestAttackForms)
#include "tst_attackforms.moc"

// A text question whose answer is saved closes with its answer: a refusal
// of the store (here a rule another desk put on the table while the
// question was open) is said, the question is asked again holding what was
// typed with the refusal above it, and once the cause is gone the second
// press saves it, once.
void TestAttackForms::aTextQuestionKeepsWhatWasTypedOnARefusal_data()
{
    // The title the question must contain; it also decides whether the slip is seeded as already
    // paid.
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("typed");
    // A SELECT and not a value: the test runs it before the question, again after the refusal, and
    // once more at the end.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("saved");

    QTest::newRow("mark salary paid") << QStringLiteral("Mark Salary Paid") << QStringLiteral("staff_payslips")
                                      << QStringLiteral("QKR8ZT51LM")
                                      << QStringLiteral("SELECT payment_status || ' ' || payment_ref FROM staff_payslips")
                                      << QStringLiteral("PAID QKR8ZT51LM");
    QTest::newRow("correct disbursement reference")
        << QStringLiteral("Correct Disbursement Reference") << QStringLiteral("staff_payslips")
        << QStringLiteral("QFT7XK2LM9")
        << QStringLiteral("SELECT payment_status || ' ' || payment_ref FROM staff_payslips")
        << QStringLiteral("PAID QFT7XK2LM9");
    QTest::newRow("occurrence book") << QStringLiteral("Occurrence Book") << QStringLiteral("teacher_duties")
                                     << QStringLiteral("Gate locked at 17:00; two visitors signed in.")
                                     << QStringLiteral("SELECT occurrence_report FROM teacher_duties")
                                     << QStringLiteral("Gate locked at 17:00; two visitors signed in.");
}

void TestAttackForms::aTextQuestionKeepsWhatWasTypedOnARefusal()
{
    QFETCH(QString, question);
    QFETCH(QString, table);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, saved);
    const bool payroll = table == QLatin1String("staff_payslips");
    if (payroll) {
        formAttackSeedPayslip();
        // The slip has to be paid beforehand, since the same button then asks to correct the
        // reference where it would otherwise ask for the first one.
        if (question.startsWith(QLatin1String("Correct")))
            QVERIFY(execSql(QStringLiteral("UPDATE staff_payslips SET payment_status = 'PAID', "
                                           "payment_ref = 'EFT-2026-05-STF-001'")));
    } else {
        const int ann = insertTeacher(QStringLiteral("STF-001"), QStringLiteral("Ann Achieng"));
        TeacherDutyRecord duty;
        duty.teacherId = ann;
        duty.weekLabel = QStringLiteral("Week 1");
        duty.dutyArea = QStringLiteral("Main Gate");
        QVERIFY(DatabaseManager::instance().saveTeacherDuty(duty));
    }
    if (QTest::currentTestFailed())
        return;
    // Kept to show, when the question returns, that the refused press wrote nothing.
    const QString before = formAttackValue(stored);
    // Goes into a quoted SQL text in the trigger below, so it must not contain an apostrophe.
    const QString refusal = QStringLiteral("the register is closed for audit");

    PromptScript prompts;
    // The first answer: while it was typed another desk closed the table.
    PromptAnswer first = PromptAnswer::chosen(typed);
    // The trigger is made only once the question is open, because the seeding above needs its own
    // updates to work. From then on an UPDATE of the table aborts with this message, which the
    // user must be shown.
    first.act = [&](const PromptRequest &) {
        QVERIFY(formAttackOtherDesk(QStringLiteral("CREATE TRIGGER closed BEFORE UPDATE ON %1 "
                                                   "BEGIN SELECT RAISE(ABORT, '%2'); END;")
                                        .arg(table, refusal)));
    };
    prompts.answer(first);
    // Dismisses the box that tells the refusal; the next queued answer then meets the repeated
    // question.
    prompts.press(QMessageBox::Ok);
    // Asked again: the refusal's cause is gone before the second press.
    PromptAnswer second = PromptAnswer::chosen(typed);
    QString askedAgainWith;
    QString askedAgainSays;
    // Runs when the question is asked again: it notes what the question holds, checks that the
    // store is unchanged and then drops the trigger. All of that comes before the second answer is
    // given, so the second save meets no obstacle.
    second.act = [&](const PromptRequest &request) {
        askedAgainWith = request.value;
        askedAgainSays = request.text;
        QCOMPARE(formAttackValue(stored), before);
        QVERIFY(formAttackOtherDesk(QStringLiteral("DROP TRIGGER closed;")));
    };
    prompts.answer(second);

    if (payroll) {
        StaffPage page;
        page.showPayrollTab();
        auto *rows = page.findChild<QTableView *>(QStringLiteral("payrollTable"));
        QVERIFY(rows);
        rows->selectRow(0);
        auto *mark = page.findChild<QPushButton *>(QStringLiteral("markPayslipPaidButton"));
        QVERIFY(mark);
        mark->click();
    } else {
        TimetablePage page;
        page.showDutyRosterTab();
        auto *rows = page.findChild<QTableWidget *>(QStringLiteral("dutyTable"));
        QVERIFY(rows);
        // The roster holds the single duty seeded above, and the button works on the current row.
        rows->setCurrentCell(0, 0);
        formAttackPress(&page, QStringLiteral("Occurrence Book"));
    }
    // Checks inside the callbacks and in formAttackPress leave only those functions, so a failure
    // there has to stop the test here, before requests are read by position.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(prompts.pending(), 0);
    // The question, the refusal box and the question again; a fourth prompt would mean that the
    // second press was refused too.
    QCOMPARE(prompts.count(), 3);
    QVERIFY2(prompts.requests().at(0).title.contains(question), qPrintable(prompts.requests().at(0).title));
    const PromptRequest said = prompts.requests().at(1);
    QVERIFY2(said.text.contains(refusal), qPrintable(said.text));
    QVERIFY2(prompts.requests().at(2).title.contains(question), qPrintable(prompts.requests().at(2).title));
    // The question returns holding the typed text, so the user does not have to enter it a second
    // time.
    QCOMPARE(askedAgainWith, typed);
    QVERIFY2(askedAgainSays.contains(refusal), qPrintable(askedAgainSays));
    QCOMPARE(formAttackValue(stored), saved);
    // Still one slip: pressing twice updated the existing row and did not add another.
    if (payroll)
        QCOMPARE(formAttackValue(QStringLiteral("SELECT COUNT(*) FROM staff_payslips")), QStringLiteral("1"));
}
