/*
 * Drives the attendance page through its own widgets, found by object name, and compares what it
 * shows with what the database holds afterwards. init() gives each test a fresh database, a
 * signed-in principal, one class, a local HTTP peer for the gateways and a script of prompt
 * answers; cleanup() takes them down and fails the test when a prompt came that the script did not
 * expect. Answers are queued before the click that raises the prompt, because the prompt is
 * answered while the page's handler is still running. Terminal punches and gateway messages reach
 * the page through the event loop, so those tests process events or wait before they compare.
 */
#include "app/MainWindowPages.h"
#include "app/pages/attendance/AttendancePage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewaySend.h"
#include "core/platform/Clock.h"
#include "devices/ZkTestTerminal.h"
#include "support/DocumentTools.h"
#include "support/GatewayPeers.h"
#include "support/HttpPeer.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// The day of the test clock's default time. It is read once at start-up, so it stays the same when
// a test moves the clock with Clock::setFixed(). Many tests spell the day out as "2026-03-14" or
// "Sat 14 Mar 2026"; another default time would break those texts.
const QDate kToday = defaultTestNow().date();
// The form in which attendance dates are stored and looked up. It must stay below kToday: globals
// of one source file are initialised from top to bottom.
const QString kTodayText = kToday.toString(QStringLiteral("yyyy-MM-dd"));

QTableWidget *registerTable(AttendancePage &page)
{
    return child<QTableWidget>(&page, "registerTable");
}

QString summary(AttendancePage &page)
{
    return child<QLabel>(&page, "registerSummary")->text();
}

// Columns of the register table: 0 is the admission number, 1 the name, 2 the grade and 3 the
// stream, followed by these two, which the user can edit. registerShown() has 4 and 5 written out,
// so moving a column means changing both places.
constexpr int kStatus = 4;
constexpr int kRemarks = 5;

// QVERIFY returns from this helper alone: a class that cannot be saved is recorded as a failure,
// but the calling test runs on to its own checks.
void addClass(const QString &grade, const QString &stream)
{
    ClassStreamRecord record;
    record.gradeLevel = grade;
    record.streamName = stream;
    QVERIFY(DatabaseManager::instance().saveClassStream(record));
}

QStringList comboItems(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// "admission status remarks" of every register row, as shown.
QStringList registerShown(AttendancePage &page)
{
    QTableWidget *table = registerTable(page);
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        // A cell without an item reads as "?", so it cannot pass for an empty one. Trimming drops
        // the space left by empty remarks: "A-001", "Present" and "" give "A-001 Present".
        for (int column : {0, 4, 5})
            cells << (table->item(row, column) ? table->item(row, column)->text() : QStringLiteral("?"));
        rows << cells.join(QLatin1Char(' ')).trimmed();
    }
    return rows;
}

// Changes a cell as a finished edit does: the new text makes the table announce a changed item,
// and the page counts the row among its unsaved edits.
void setRegisterCell(AttendancePage &page, int row, int column, const QString &text)
{
    QTableWidgetItem *item = registerTable(page)->item(row, column);
    QVERIFY(item);
    item->setText(text);
}

// "status|remarks" of a learner's stored mark on a date; empty without one.
QString storedMark(int learnerId, const QString &date = kTodayText)
{
    AttendanceRecord mark;
    if (!DatabaseManager::instance().attendanceForDate(learnerId, date, &mark))
        return QString();
    // The separator is there even without remarks, so a bare Present reads "Present|" and differs
    // from the empty text of a learner who has no mark.
    return mark.status + QLatin1Char('|') + mark.remarks;
}

// Counts marks of every learner and every date, so a mark stored under the wrong date shows up
// here too.
int markCount()
{
    return scalarOf(QStringLiteral("SELECT COUNT(*) FROM attendance")).toInt();
}

// A learner's terminal punch at a time of the test's day, by the learner's
// admission number (a PIN names a learner only through an enrolment).
BiometricPunchLogRecord punch(int learnerId, const QTime &at)
{
    // The punch is dated by kToday and not by the clock, so it belongs to the same day's register
    // even in a test that has moved the time.
    return BiometricDeviceManager::instance()->processPunch(QStringLiteral("Main Gate"),
        QStringLiteral("10.0.0.9:4370"),
        scalarOf(QStringLiteral("SELECT admission_no FROM students WHERE id = ?"), {learnerId}).toString(),
        QStringLiteral("FINGERPRINT"), QDateTime(kToday, at));
}

int learnerWithGuardian(const QString &admissionNo, const QString &name, const QString &phone,
    const QString &status = QStringLiteral("Active"))
{
    const int id
        = insertLearner(admissionNo, name, QStringLiteral("Grade 6"), QStringLiteral("Boarder"), status);
    // The phone and the stream are written straight to the row. The issue dialog takes both from
    // there: it fills in the phone and lists the learner as, for example, "Baraka (ADM-2) — Grade
    // 6 North".
    execOrFail(
        QStringLiteral("UPDATE students SET guardian_phone = ?, stream = 'North' WHERE id = ?"), {phone, id});
    return id;
}

// Stores a pass and hands back the record; callers use its id afterwards to mark the pass
// returned. The name is independent of the learner's row, so several passes of one learner can
// carry different names and be told apart in the table.
GatePassRecord storedPass(
    int studentId, const QString &name, const QString &status = QStringLiteral("ACTIVE"))
{
    GatePassRecord pass;
    pass.studentId = studentId;
    // Built from the row id, not read from the learner. For the first learner of a fresh database,
    // id 1, it gives the same "ADM-1" that the tests use as the admission number.
    pass.admissionNo = QStringLiteral("ADM-%1").arg(studentId);
    pass.studentName = name;
    pass.gradeLevel = QStringLiteral("Grade 6");
    pass.stream = QStringLiteral("North");
    pass.passType = QStringLiteral("Medical / Hospital");
    pass.reason = QStringLiteral("Dental clinic");
    pass.authorizedBy = QStringLiteral("Mrs. Wanjiru");
    pass.departureTime = QStringLiteral("2026-03-14 08:00");
    pass.expectedReturnTime = QStringLiteral("2026-03-14 15:00");
    pass.status = status;
    pass.guardianPhone = QStringLiteral("0711000001");
    // QVERIFY returns without a value and cannot be used in a function that returns a record, so a
    // failed save is only warned about here and shows in the caller's comparisons.
    if (!DatabaseManager::instance().saveGatePass(pass))
        qWarning("gate pass not stored");
    return pass;
}

// Texts of one gate table column from top to bottom, newest pass first. Each row must have an item
// in the column, as the text is read without a check. The tests use 0 for the serial, 1 for the
// name, 3 for grade and stream, 5 for the reason, 7 for the departure, 9 for the actual return and
// 10 for the status.
QStringList gateColumn(AttendancePage &page, int column)
{
    QTableWidget *table = child<QTableWidget>(&page, "gateTable");
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, column)->text();
    return texts;
}

// Fills the issue dialog as a user would and presses OK.
struct PassForm
{
    // Position in the learner box. The dialog opens with nobody chosen, so even the first learner
    // has to be picked.
    int learnerIndex = 0;
    QString passType = QStringLiteral("Family Emergency / Bereavement");
    // The blanks around this text and the next are there on purpose: the stored pass must hold
    // "Grandmother's funeral in Nyeri" and "Mr. Otieno (father)" without them.
    QString reason = QStringLiteral("  Grandmother's funeral in Nyeri  ");
    QString accompaniedBy = QStringLiteral("  Mr. Otieno (father) ");
    QString phone; // null: as the dialog filled it
    bool sms = true;
};

// The form is captured by value, since the returned answer runs later, when the page opens the
// dialog, and must not depend on the caller's object.
PromptAnswer fillPassDialog(const PassForm &form)
{
    return PromptAnswer::acting([form](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Issue Official Gate Pass / Exeat Permit"));
        // The learner is chosen before the phone is typed: each choice of a learner writes that
        // learner's guardian number into the phone field and would replace a number typed earlier.
        child<QComboBox>(dialog, "learnerCombo")->setCurrentIndex(form.learnerIndex);
        child<QComboBox>(dialog, "passTypeCombo")->setCurrentText(form.passType);
        child<QLineEdit>(dialog, "reasonEdit")->setText(form.reason);
        child<QLineEdit>(dialog, "accompaniedByEdit")->setText(form.accompaniedBy);
        if (!form.phone.isNull())
            child<QLineEdit>(dialog, "guardianPhoneEdit")->setText(form.phone);
        child<QCheckBox>(dialog, "smsAlertCheck")->setChecked(form.sms);
        // Goes through the dialog's own checks like a press of OK, so a form they refuse raises a
        // further prompt, for which the test has to queue an answer as well.
        dialog->accept();
    });
}

} // namespace

// Qt Test runs every private slot as a test, once for each row of the slot of the same name ending
// in _data, with init() before and cleanup() after each run. A slot that is only a data table or a
// fixture is not run as a test itself.
class TestAttendancePage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void registerShowsActiveLearnersWithTheirMarks();
    void opensOnTheSignedInTeachersClass();
    void opensOnTheFirstClassWithLearners();
    void summarySaysWhenTheRegisterIsNotTaken();
    void savingSeveralClassesAsksFirst();
    void aRegisterSavedUnderAClockBehindTheSchoolAsksFirst();
    void anotherRegisterAsksBeforeDroppingChanges();
    void registerWritesOnlyWhatTheUserChanged_data();
    void registerWritesOnlyWhatTheUserChanged();
    void gradeListFollowsClassesThenCurricula();
    void saveStoresEveryRowAsChosen();
    void emptyRegisterSavesNothingAndSaysSo();
    void markAllPresentThenNewDateStoresNothing();
    void deskLeftOnOvernightOpensTodaysRegister_data();
    void deskLeftOnOvernightOpensTodaysRegister();
    void punchKeepsUnsavedChoices();
    void punchKeepsAnEditStillBeingTyped();
    void punchAfterAFailedSaveKeepsTheChoices();
    void punchesReloadTheRegisterOnce();
    void syncShowsEveryPunchWithOneReload();
    void syncWithoutTerminalSaysHowToConfigureOne();
    void syncShowsProgressAndCancelKeepsWholeRecords();

    void serials_data();
    void serials();
    void gateTableFiltersAndShowsPasses();
    void gateTableReadsAPageAtATime();
    void issueRefusesABlankReason();
    void smsBoxIsTickedOnlyWithAProvider();
    void issuedPassAlertsGuardianAndRecordsTheOutcome_data();
    void issuedPassAlertsGuardianAndRecordsTheOutcome();
    void issueDialogOffersEveryLearnerAndFollowsTheChoice();
    void yesAfterIssuePrintsTheNewPassUnderAnyFilter();
    void checkInAndDelete();
    void activePassDeletionIsTheHeadsAndAudited_data();
    void activePassDeletionIsTheHeadsAndAudited();
    void printTakesTheChosenPassOnly();
    void checkInActsOnTheChosenPassOrNothing_data();
    void checkInActsOnTheChosenPassOrNothing();
    void deskCheckInAfterTheGatesIsRefusedNamingItsTime();
    void windowReloadShowsAPhonesGateReturn();
    void passFormRefusesTextThatNamesNobody_data();
    void passFormRefusesTextThatNamesNobody();
    void emptyGateTableSaysHowToIssueAPass();
    void slipEscapesStoredTexts();

private:
    // The three fixtures are made anew for every run and released in cleanup() in a set order, not
    // left to the destructor, which runs only when the whole test program ends.
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<PromptScript> prompts;
    std::unique_ptr<HttpPeer> peer;
};

// The order matters: the database comes first because the later steps read and write it, and the
// peer must be listening before the gateways are given its address.
void TestAttendancePage::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    // The catalogue, the terminal manager and the gateway manager are single objects that live as
    // long as the program. What they hold from the test before is dropped here, so that the tests
    // can run in any order or alone.
    CurriculumCatalog::instance().resetForTests();
    // Several tests punch a learner S01 at about seven on the same day. The punches remembered
    // from one test must not meet those of the next.
    BiometricDeviceManager::instance()->forgetRecentPunches();
    peer = std::make_unique<HttpPeer>();
    QVERIFY(peer->isListening());
    // Points the message gateways at the local peer. Its requests() then shows what would have
    // gone to a provider, and its responder decides how the provider answers.
    CommunicationGatewayManager::instance().resetForTests(peerGatewayOptions(*peer, 3000));
    prompts = std::make_unique<PromptScript>();
    // The role and the name both count later: a principal may delete a pass that is still active,
    // and "Grace Deputy" is what an issued pass names as its authoriser when no principal's name
    // is set.
    signInAs(QStringLiteral("Principal"), QStringLiteral("Grace Deputy"), 3, QStringLiteral("deputy"));
    // The learners of the tests are in Grade 4 East, the school's first class.
    addClass(QStringLiteral("Grade 4"), QStringLiteral("East"));
}

// Reads the count before the script is destroyed and compares it last. QCOMPARE returns at once on
// a mismatch, so an earlier comparison would leave the terminal, the gateways and the peer
// standing for the next test.
void TestAttendancePage::cleanup()
{
    const int unexpected = prompts->unexpected();
    prompts.reset();
    // Done after each test, although just one of them starts the demo terminal; that way it also
    // stops when the test gave up halfway.
    BiometricDeviceManager::instance()->stopDemoTerminal();
    // The gateways let go of the peer's address before the peer itself is destroyed.
    CommunicationGatewayManager::instance().resetForTests();
    peer.reset();
    env.reset();
    QCOMPARE(unexpected, 0);
}

// Follows four learners through the filters. Dan has graduated and never appears, though his grade
// is shown. Rows are ordered by admission number and not by entry: Amina, A-003, was inserted
// first but stands below Brian, A-001.
void TestAttendancePage::registerShowsActiveLearnersWithTheirMarks()
{
    DatabaseManager &db = DatabaseManager::instance();
    addClass(QStringLiteral("Grade 5"), QStringLiteral("East"));
    const int amina
        = insertLearner(QStringLiteral("A-003"), QStringLiteral("Amina"), QStringLiteral("Grade 4"));
    const int brian
        = insertLearner(QStringLiteral("A-001"), QStringLiteral("Brian"), QStringLiteral("Grade 4"));
    const int chebet
        = insertLearner(QStringLiteral("A-002"), QStringLiteral("Chebet"), QStringLiteral("Grade 5"));
    insertLearner(QStringLiteral("A-004"), QStringLiteral("Dan"), QStringLiteral("Grade 4"),
        QStringLiteral("Day"), QStringLiteral("Graduated"));
    QVERIFY(db.upsertAttendance(amina, kTodayText, QStringLiteral("Late"), QStringLiteral("Bus delay")));
    // A status the selector does not offer shows as Present, yet the summary
    // counts by what is stored.
    QVERIFY(db.upsertAttendance(brian, kTodayText, QStringLiteral("Sick Bay"), QString()));
    // A mark of the day before. It must not count for today, where Chebet is the "1 not marked",
    // but has to appear once the register's date is set back to the 13th.
    QVERIFY(db.upsertAttendance(chebet, QStringLiteral("2026-03-13"), QStringLiteral("Absent"), QString()));

    // The first class: the first grade and its first stream.
    AttendancePage page;
    QCOMPARE(child<QComboBox>(&page, "gradeFilter")->currentText(), QStringLiteral("Grade 4"));
    QCOMPARE(child<QComboBox>(&page, "streamFilter")->currentText(), QStringLiteral("East"));
    QCOMPARE(child<QDateEdit>(&page, "registerDate")->date(), kToday);
    QCOMPARE(registerShown(page), (QStringList{"A-001 Present", "A-003 Late Bus delay"}));
    // Amina's Late counts as attending; Brian's stored "Sick Bay" does not, although his row reads
    // Present. That makes 1 of 2, or 50.0%.
    QCOMPARE(summary(page), QStringLiteral("Present/Late: 1 / 2 (50.0%)"));
    QCOMPARE(registerTable(page)->horizontalHeaderItem(3)->text(), QStringLiteral("Stream"));
    QCOMPARE(registerTable(page)->item(0, 3)->text(), QStringLiteral("East"));

    // Every grade: learners without a mark of the day are not counted present.
    child<QComboBox>(&page, "gradeFilter")->setCurrentText(QStringLiteral("All Grades"));
    // Without a grade there is no list of streams to offer, only the entry that stands for all of
    // them.
    QCOMPARE(comboItems(child<QComboBox>(&page, "streamFilter")), QStringList{"All Streams"});
    QCOMPARE(registerShown(page), (QStringList{"A-001 Present", "A-002 Present", "A-003 Late Bus delay"}));
    // Chebet's row shows the default Present, yet without a stored mark she stays out of the 1 and
    // is named apart: 1 of 3 is 33.3%.
    QCOMPARE(summary(page), QStringLiteral("Present/Late: 1 / 3 (33.3%) \u2014 1 not marked"));

    child<QComboBox>(&page, "gradeFilter")->setCurrentText(QStringLiteral("Grade 5"));
    // Neither this nor the change of grade above raises a question, since no cell has been edited;
    // a prompt here would be unexpected and fail the test in cleanup().
    child<QDateEdit>(&page, "registerDate")->setDate(QDate(2026, 3, 13));
    QCOMPARE(registerShown(page), QStringList{"A-002 Absent"});
    QCOMPARE(summary(page), QStringLiteral("Present/Late: 0 / 1 (0.0%)"));
    QCOMPARE(registerTable(page)->item(0, 1)->text(), QStringLiteral("Chebet"));
    QCOMPARE(registerTable(page)->item(0, 2)->text(), QStringLiteral("Grade 5"));
    // The learner's own details are read-only in the register, while the mark can be edited.
    QVERIFY(!(registerTable(page)->item(0, 1)->flags() & Qt::ItemIsEditable));
    QVERIFY(registerTable(page)->item(0, kStatus)->flags() & Qt::ItemIsEditable);
}

// A teacher's register opens on the teacher's own class; another user's on
// the first class, also after a user switch.
void TestAttendancePage::opensOnTheSignedInTeachersClass()
{
    addClass(QStringLiteral("Grade 4"), QStringLiteral("West"));
    addClass(QStringLiteral("Grade 5"), QStringLiteral("North"));
    insertLearner(QStringLiteral("E-1"));
    const int west = insertLearner(QStringLiteral("W-1"));
    // insertLearner() puts learners in East unless told otherwise, so the second one is moved to
    // the teacher's stream by hand.
    execOrFail(QStringLiteral("UPDATE students SET stream = 'West' WHERE id = ?"), {west});
    test::StaffRow teacher;
    teacher.staffNo = QStringLiteral("T-01");
    teacher.fullName = QStringLiteral("Mary Wanjiku");
    // The class is stored as one text. The page has to split "Grade 4 (West)" into the grade and
    // the stream to set its two filters.
    teacher.assignedClass = QStringLiteral("Grade 4 (West)");
    // The staff row agrees with the sign-in below in both user name and full name, which ties the
    // signed-in user to the assigned class.
    teacher.networkUsername = QStringLiteral("mary");
    QVERIFY(test::insertStaff(teacher, false) > 0);
    signInAs(QStringLiteral("Teacher"), QStringLiteral("Mary Wanjiku"), 9, QStringLiteral("mary"));

    AttendancePage page;
    QCOMPARE(child<QComboBox>(&page, "gradeFilter")->currentText(), QStringLiteral("Grade 4"));
    QCOMPARE(
        comboItems(child<QComboBox>(&page, "streamFilter")), (QStringList{"All Streams", "East", "West"}));
    QCOMPARE(child<QComboBox>(&page, "streamFilter")->currentText(), QStringLiteral("West"));
    QCOMPARE(registerShown(page), QStringList{"W-1 Present"});

    // The same user's next reload keeps what is chosen.
    child<QComboBox>(&page, "streamFilter")->setCurrentText(QStringLiteral("East"));
    page.refreshRegister();
    QCOMPARE(registerShown(page), QStringList{"E-1 Present"});

    signInAs(QStringLiteral("Principal"), QStringLiteral("Grace Deputy"), 3, QStringLiteral("deputy"));
    // Grade 5 is chosen after the other user has signed in but before the page reloads. The reload
    // notices the new user and opens the first class again, so a choice made in between does not
    // survive a user switch.
    child<QComboBox>(&page, "gradeFilter")->setCurrentText(QStringLiteral("Grade 5"));
    page.refreshRegister();
    QCOMPARE(child<QComboBox>(&page, "gradeFilter")->currentText(), QStringLiteral("Grade 4"));
    QCOMPARE(child<QComboBox>(&page, "streamFilter")->currentText(), QStringLiteral("East"));
}

// A school whose learners are all in Grade 7 South opened its register on
// PP1, which has none; it opens on the first class that has learners.
void TestAttendancePage::opensOnTheFirstClassWithLearners()
{
    addClass(QStringLiteral("PP1"), QStringLiteral("Red"));
    addClass(QStringLiteral("Grade 7"), QStringLiteral("North"));
    addClass(QStringLiteral("Grade 7"), QStringLiteral("South"));
    // The only learner is in the last class of the list. The page has to pass over PP1 Red and
    // Grade 7 North, which are both empty, and so must look at streams and not at grades alone.
    const int south = insertLearner(QStringLiteral("S-1"), QString(), QStringLiteral("Grade 7"));
    execOrFail(QStringLiteral("UPDATE students SET stream = 'South' WHERE id = ?"), {south});

    AttendancePage page;
    QComboBox *grades = child<QComboBox>(&page, "gradeFilter");
    // Makes sure that PP1 really stands before Grade 7; otherwise opening on Grade 7 would prove
    // nothing.
    QVERIFY(grades->findText(QStringLiteral("PP1")) < grades->findText(QStringLiteral("Grade 7")));
    QCOMPARE(grades->currentText(), QStringLiteral("Grade 7"));
    QCOMPARE(child<QComboBox>(&page, "streamFilter")->currentText(), QStringLiteral("South"));
    QCOMPARE(registerShown(page), QStringList{"S-1 Present"});
}

// Until a register of the class and date is stored the summary says so,
// instead of a rate of defaults; a low rate is never shown in green.
void TestAttendancePage::summarySaysWhenTheRegisterIsNotTaken()
{
    insertLearner(QStringLiteral("A-001"));
    insertLearner(QStringLiteral("A-002"));
    AttendancePage page;
    auto *label = child<QLabel>(&page, "registerSummary");
    // Both rows already read Present by default. A rate worked out from them would be 100%, though
    // nobody has taken the register.
    QCOMPARE(summary(page), QStringLiteral("Register not taken yet"));
    QVERIFY(!label->styleSheet().contains(QLatin1String("#059669")));

    setRegisterCell(page, 0, kStatus, QStringLiteral("Absent"));
    setRegisterCell(page, 1, kStatus, QStringLiteral("Absent"));
    // Answers the "Attendance Saved" message. It is queued first because the click does not return
    // until the message has been answered.
    prompts->accept();
    click(&page, "saveRegisterButton");
    // Now that marks are stored, a rate is shown even when it is nought: 0 of 2 is 0.0%, in the
    // warning colour checked below.
    QCOMPARE(summary(page), QStringLiteral("Present/Late: 0 / 2 (0.0%)"));
    QVERIFY(label->styleSheet().contains(QLatin1String("#b91c1c")));

    setRegisterCell(page, 0, kStatus, QStringLiteral("Present"));
    setRegisterCell(page, 1, kStatus, QStringLiteral("Late"));
    prompts->accept();
    click(&page, "saveRegisterButton");
    // Late counts as attending, so one Present and one Late give 2 of 2 and the good colour.
    QCOMPARE(summary(page), QStringLiteral("Present/Late: 2 / 2 (100.0%)"));
    QVERIFY(label->styleSheet().contains(QLatin1String("#059669")));
}

void TestAttendancePage::savingSeveralClassesAsksFirst()
{
    addClass(QStringLiteral("Grade 4"), QStringLiteral("West"));
    insertLearner(QStringLiteral("E-1"));
    insertLearner(QStringLiteral("E-2"));
    const int west = insertLearner(QStringLiteral("W-1"));
    execOrFail(QStringLiteral("UPDATE students SET stream = 'West' WHERE id = ?"), {west});
    AttendancePage page;
    // East has two learners and West one, so the view of all streams holds the "3 learners in 2
    // classes" that the question must name.
    child<QComboBox>(&page, "streamFilter")->setCurrentText(QStringLiteral("All Streams"));
    QCOMPARE(registerTable(page)->rowCount(), 3);

    prompts->press(QMessageBox::No);
    click(&page, "saveRegisterButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Save Register"));
    QVERIFY2(prompts->last().text.contains(QLatin1String("3 learners in 2 classes")),
        qPrintable(prompts->last().text));
    // "No" is the default, so a stray Enter does not write the registers of several classes.
    QCOMPARE(prompts->last().defaultButton, QMessageBox::No);
    QCOMPARE(markCount(), 0);

    // Two answers for one click: Yes to the question, then OK to the confirmation that follows the
    // save.
    prompts->press(QMessageBox::Yes);
    prompts->accept();
    click(&page, "saveRegisterButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Attendance Saved"));
    QCOMPARE(markCount(), 3);

    // One class is saved without a question.
    child<QComboBox>(&page, "streamFilter")->setCurrentText(QStringLiteral("West"));
    // One answer is enough here, for the confirmation: the register shown holds a single class.
    prompts->accept();
    click(&page, "saveRegisterButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Attendance Saved"));
}

// A desk whose clock stands behind the time the school was last seen asks
// before it saves a register dated by that clock, naming both times:
// stopping saves nothing; going on saves, and the next save of the same
// sign-in asks nothing more.
void TestAttendancePage::aRegisterSavedUnderAClockBehindTheSchoolAsksFirst()
{
    insertLearner(QStringLiteral("A-001"));
    // The environment and the sign-in of init() were set up at the default time, so the school has
    // already been seen two days after the time this clock now tells. The page is built afterwards
    // and proposes its date by the late clock.
    Clock::setFixed(defaultTestNow().addDays(-2));
    AttendancePage page;
    setRegisterCell(page, 0, kStatus, QStringLiteral("Absent"));
    prompts->press(QMessageBox::Cancel);
    click(&page, "saveRegisterButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Check the Computer's Clock"));
    QVERIFY2(
        prompts->last().text.contains(QLatin1String("already open at")), qPrintable(prompts->last().text));
    QCOMPARE(markCount(), 0);

    // Save accepts the clock as it stands, and the second answer closes the confirmation.
    prompts->press(QMessageBox::Save);
    prompts->accept();
    click(&page, "saveRegisterButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Attendance Saved"));
    QCOMPARE(markCount(), 1);

    setRegisterCell(page, 0, kStatus, QStringLiteral("Present"));
    // The total of prompts so far. Exactly one more, the confirmation, shows that the clock
    // question is not put again within the same sign-in.
    const int asked = prompts->count();
    prompts->accept();
    click(&page, "saveRegisterButton");
    QCOMPARE(prompts->count(), asked + 1);
    QCOMPARE(prompts->last().title, QStringLiteral("Attendance Saved"));
}

// Another class or date would drop the changes shown: the page asks, and
// "Cancel" stays on the register with the changes.
void TestAttendancePage::anotherRegisterAsksBeforeDroppingChanges()
{
    addClass(QStringLiteral("Grade 4"), QStringLiteral("West"));
    const int east = insertLearner(QStringLiteral("E-1"));
    AttendancePage page;
    // A register that has just been read has no edits of its own, even though its default Present
    // for E-1 is not stored yet.
    QVERIFY(!page.hasUnsavedEdits());
    setRegisterCell(page, 0, kStatus, QStringLiteral("Absent"));
    QVERIFY(page.hasUnsavedEdits());
    QCOMPARE(page.unsavedEditsText(),
        QStringLiteral("The attendance register of Grade 4 East for %1 has unsaved changes for 1 learner.")
            .arg(kTodayText));

    auto *streams = child<QComboBox>(&page, "streamFilter");
    // Queued before the stream changes, because the question comes up inside setCurrentText().
    prompts->press(QMessageBox::Cancel);
    streams->setCurrentText(QStringLiteral("West"));
    QCOMPARE(prompts->last().title, QStringLiteral("Unsaved Changes"));
    // The box had already moved to West when the page asked; on Cancel the page has to set it back
    // to East, or the filter and the rows would tell of different classes.
    QCOMPARE(streams->currentText(), QStringLiteral("East"));
    QCOMPARE(registerShown(page), QStringList{"E-1 Absent"});

    // "Save" stores the register shown, under its own date, then opens the other.
    prompts->press(QMessageBox::Save);
    // Saving from within the question raises the usual confirmation, so two answers are needed.
    prompts->accept();
    child<QDateEdit>(&page, "registerDate")->setDate(kToday.addDays(1));
    QCOMPARE(storedMark(east), QStringLiteral("Absent|"));
    // The Absent belongs to the date that was on screen when it was chosen. The next day has no
    // mark of its own, and its row falls back to the default Present.
    QCOMPARE(storedMark(east, kToday.addDays(1).toString(QStringLiteral("yyyy-MM-dd"))), QString());
    QCOMPARE(registerShown(page), QStringList{"E-1 Present"});
    QVERIFY(!page.hasUnsavedEdits());
}

// Each row sets three versions of one learner's mark against each other: the one the page read,
// the one the user chose and the one a phone stored meanwhile. Amina, whom the test itself always
// sets to Late, accounts for one learner in every saved count.
void TestAttendancePage::registerWritesOnlyWhatTheUserChanged_data()
{
    QTest::addColumn<QString>("atLoad");      // Chebet's stored status when the page read it
    QTest::addColumn<QString>("userStatus");  // what the user chose for Chebet; empty: untouched
    QTest::addColumn<QString>("phoneStatus"); // a phone's mark while "Save Register" asks
    QTest::addColumn<QString>("phoneRemarks");
    QTest::addColumn<QString>("stored");  // Chebet's mark after: "status|remarks"
    QTest::addColumn<QString>("refusal"); // empty: saved
    // The phone's mark comes before Save is pressed, and the page is
    // reloaded under the user's changes as the window does after a posting.
    QTest::addColumn<bool>("reloadedBetween");
    // The confirmation's first words: it counts only the marks written and
    // names a learner whose row was skipped because she left meanwhile.
    QTest::addColumn<QString>("said");

    // The default Present of an untouched row is written too, as nobody has marked the learner:
    // Amina and Chebet make 2.
    QTest::newRow("unmarked, untouched, nothing meanwhile: recorded as shown")
        << ""
        << ""
        << ""
        << ""
        << "Present|"
        << "" << false << "Saved attendance register for 2 learners.";
    // The row still reads the default Present, but the user never chose it, so it must not
    // overwrite the phone's Absent. One mark is written, Amina's.
    QTest::newRow("unmarked, untouched, phone marks her meanwhile: the phone's stands")
        << ""
        << ""
        << "Absent"
        << ""
        << "Absent|"
        << "" << false << "Saved attendance register for 1 learner.";
    QTest::newRow("marked, untouched, phone changes her meanwhile: the phone's stands")
        << "Present"
        << ""
        << "Absent"
        << ""
        << "Absent|"
        << "" << false << "Saved attendance register for 1 learner.";
    // The stored mark already equals the row, so it is left out of the 1 written and counted apart
    // as already recorded.
    QTest::newRow("marked, untouched: not written again")
        << "Excused"
        << ""
        << ""
        << ""
        << "Excused|"
        << "" << false << "Saved attendance register for 1 learner; 1 already recorded as shown.";
    // Two changes that agree are no conflict. Both sides moved from no mark to Absent, so the save
    // goes through and counts the learner.
    QTest::newRow("changed by both alike: saved")
        << ""
        << "Absent"
        << "Absent"
        << ""
        << "Absent|"
        << "" << false << "Saved attendance register for 2 learners.";
    // Status and remarks are settled separately. The status was Present at the start and still is
    // on the phone's side, so the user's Late wins; the user left the remarks alone, so the
    // phone's text stays. The result is "Late|Bus broke down".
    QTest::newRow("status changed here, remarks by the phone: both kept")
        << "Present"
        << "Late"
        << "Present"
        << "Bus broke down"
        << "Late|Bus broke down"
        << "" << false << "Saved attendance register for 2 learners.";
    // Both sides changed the status, and to different values, so neither may win silently. The
    // save is refused, and the phone's Absent stays as the stored mark.
    QTest::newRow("changed here and by the phone: refused, naming her")
        << ""
        << "Late"
        << "Absent"
        << ""
        << "Absent|"
        << "The attendance status of Chebet Koech changed to \u201cAbsent\u201d while this register was open."
        << false << "";
    // A reload between the phone's mark and Save keeps the mark the user's
    // change was made over: the phone's change is still met.
    QTest::newRow("changed here and by the phone, reloaded between: refused")
        << ""
        << "Late"
        << "Absent"
        << ""
        << "Absent|"
        << "The attendance status of Chebet Koech changed to \u201cAbsent\u201d while this register was open."
        << true << "";
    // The same case as without the reload, and with the same result: a reload under unsaved edits
    // does not change which version those edits are measured against.
    QTest::newRow("status changed here, remarks by the phone, reloaded between: both kept")
        << "Present"
        << "Late"
        << "Present"
        << "Bus broke down"
        << "Late|Bus broke down"
        << "" << true << "Saved attendance register for 2 learners.";
    // "(deleted)": the learner is deleted while the question asks;
    // "(transferred)": she leaves the school meanwhile.
    QTest::newRow("untouched, deleted meanwhile: the rest saved")
        << ""
        << ""
        << "(deleted)"
        << ""
        << ""
        << "" << false
        << "Saved attendance register for 1 learner.\n\nNot recorded, no longer on the register (left or "
           "removed from the school while it was open): Chebet Koech.";
    // A row the user has changed is not dropped without a word: the whole save is held back, while
    // an untouched row of a deleted learner is merely skipped and named.
    QTest::newRow("changed here, deleted meanwhile: refused, naming her")
        << ""
        << "Late"
        << "(deleted)"
        << ""
        << ""
        << "Chebet Koech was removed from the school while this register was open." << false << "";
    QTest::newRow("untouched, transferred out meanwhile: not recorded")
        << ""
        << ""
        << "(transferred)"
        << ""
        << ""
        << "" << false
        << "Saved attendance register for 1 learner.\n\nNot recorded, no longer on the register (left or "
           "removed from the school while it was open): Chebet Koech.";
    // A learner who left is never marked, even by a row the user changed.
    QTest::newRow("changed here, transferred out meanwhile: held and named")
        << ""
        << "Absent"
        << "(transferred)"
        << ""
        << ""
        << "Chebet Koech (B-001) is Transferred \u2014 not marked" << false << "";
}

// The register is a form: a save writes what the user changed over what
// stands now, and refuses, naming the learner, where both changed one mark.
void TestAttendancePage::registerWritesOnlyWhatTheUserChanged()
{
    QFETCH(QString, atLoad);
    QFETCH(QString, userStatus);
    QFETCH(QString, phoneStatus);
    QFETCH(QString, phoneRemarks);
    QFETCH(QString, stored);
    QFETCH(QString, refusal);
    QFETCH(bool, reloadedBetween);
    QFETCH(QString, said);

    DatabaseManager &db = DatabaseManager::instance();
    // The second class is what makes the page ask "Save Register" before it writes. The test needs
    // that question as the moment at which the phone's mark arrives.
    addClass(QStringLiteral("Grade 5"), QStringLiteral("East"));
    const int amina = insertLearner(QStringLiteral("A-001"), QStringLiteral("Amina Wanjiru"));
    const int chebet
        = insertLearner(QStringLiteral("B-001"), QStringLiteral("Chebet Koech"), QStringLiteral("Grade 5"));
    // Written before the page is built, so that it becomes the version the page has read.
    if (!atLoad.isEmpty())
        QVERIFY(db.upsertAttendance(chebet, kTodayText, atLoad, QString()));
    AttendancePage page;
    child<QComboBox>(&page, "gradeFilter")->setCurrentText(QStringLiteral("All Grades"));
    QCOMPARE(registerTable(page)->rowCount(), 2);
    // A change without any conflict, made in every row of the table. Whether Amina's Late is
    // stored tells whether the save went through as a whole or not at all.
    setRegisterCell(page, 0, kStatus, QStringLiteral("Late"));
    if (!userStatus.isEmpty())
        setRegisterCell(page, 1, kStatus, userStatus);
    if (reloadedBetween) {
        QVERIFY(db.upsertAttendance(chebet, kTodayText, phoneStatus, phoneRemarks));
        page.refreshRegister();
        // The reload leaves the edited row as the user has it. Even the phone's "Bus broke down"
        // is not shown in it, only kept in the database until the save brings the two together.
        QCOMPARE(registerShown(page).at(1), QStringLiteral("B-001 ") + userStatus);
    }

    // The script gives way to a responder of the test's own, since this answer has to change the
    // database while the question is on screen and not just press a button.
    prompts.reset();
    QList<PromptRequest> asked;
    bool deleted = false;
    // Captures the test's local variables by reference, so it has to be cleared before they go out
    // of scope. Marks from the phone land between the page's question and its write, which is
    // where a second user can slip in.
    Prompt::setResponder([&](const PromptRequest &request) {
        asked << request;
        if (request.title == QLatin1String("Save Register") && phoneStatus == QLatin1String("(deleted)"))
            deleted = db.deleteStudent(chebet);
        else if (request.title == QLatin1String("Save Register")
            && phoneStatus == QLatin1String("(transferred)"))
            execOrFail(QStringLiteral("UPDATE students SET status = 'Transferred' WHERE id = ?"), {chebet});
        else if (request.title == QLatin1String("Save Register") && !phoneStatus.isEmpty()
            && !reloadedBetween)
            db.upsertAttendance(chebet, kTodayText, phoneStatus, phoneRemarks);
        // Yes lets the save go on; every other message, whether confirmation or refusal, has just
        // an OK.
        return PromptAnswer::pressed(
            request.title == QLatin1String("Save Register") ? QMessageBox::Yes : QMessageBox::Ok);
    });
    click(&page, "saveRegisterButton");
    Prompt::clearResponder();
    // cleanup() asks the script for unexpected prompts, so a script must be in place again before
    // the checks below can end the test early.
    prompts = std::make_unique<PromptScript>();

    // The question and one outcome, and nothing else, in the saved and in the refused cases alike.
    QCOMPARE(asked.size(), 2);
    QCOMPARE(deleted, phoneStatus == QLatin1String("(deleted)"));
    QCOMPARE(storedMark(chebet), stored);
    if (refusal.isEmpty()) {
        QCOMPARE(asked.last().title, QStringLiteral("Attendance Saved"));
        QVERIFY2(asked.last().text.startsWith(said), qPrintable(asked.last().text));
        QCOMPARE(storedMark(amina), QStringLiteral("Late|"));
        // A mark kept from elsewhere, or a row skipped because she left, is
        // said with the learner's name.
        QCOMPARE(asked.last().text.contains(QLatin1String("Chebet Koech")),
            userStatus.isEmpty() && !phoneStatus.isEmpty());
        QVERIFY(!page.hasUnsavedEdits());
        return;
    }
    QCOMPARE(asked.last().title, QStringLiteral("Register Not Saved"));
    QVERIFY2(asked.last().text.startsWith(refusal), qPrintable(asked.last().text));
    // Nothing of the register was stored; the user's choices are still shown.
    QCOMPARE(storedMark(amina), QString());
    // The refusal made the page read the register again, and a learner who has left is no longer
    // part of it.
    if (deleted || phoneStatus == QLatin1String("(transferred)")) {
        // Read again without her; the user's other change is still shown.
        QCOMPARE(registerShown(page), QStringList{QStringLiteral("A-001 Late")});
        return;
    }
    QCOMPARE(registerShown(page).at(0), QStringLiteral("A-001 Late"));
    QCOMPARE(registerShown(page).at(1), QStringLiteral("B-001 ") + userStatus);
    // Saved again, knowing: the user's choice is written.
    prompts->press(QMessageBox::Yes).accept();
    click(&page, "saveRegisterButton");
    // The rows of the table that get this far have no remarks on either side, so the mark ends
    // with the bare separator.
    QCOMPARE(storedMark(chebet), userStatus + QLatin1Char('|'));
}

void TestAttendancePage::gradeListFollowsClassesThenCurricula()
{
    // Takes away the class made by init(), so that the page has no classes to build its list from.
    execOrFail(QStringLiteral("DELETE FROM classes_and_streams"));
    AttendancePage page;
    QComboBox *grades = child<QComboBox>(&page, "gradeFilter");
    // No classes yet: the grades of the active curricula.
    QStringList expected{QStringLiteral("All Grades")};
    expected += CurriculumCatalog::instance().activeGradeLevels();
    QStringList shown;
    for (int i = 0; i < grades->count(); ++i)
        shown << grades->itemText(i);
    QCOMPARE(shown, expected);

    ClassStreamRecord stream;
    stream.gradeLevel = QStringLiteral("Grade 8");
    stream.streamName = QStringLiteral("East");
    QVERIFY(DatabaseManager::instance().saveClassStream(stream));
    page.refreshRegister();
    // As soon as one class exists, the list is made of classes alone: "All Grades" and "Grade 8".
    // The grades of the curricula no longer appear.
    QCOMPARE(grades->count(), 2);
    grades->setCurrentText(QStringLiteral("Grade 8"));
    QCOMPARE(grades->currentText(), QStringLiteral("Grade 8"));
    // The list is filled anew on each reload, and the choice has to be found again by its text.
    page.refreshRegister();
    QCOMPARE(grades->currentText(), QStringLiteral("Grade 8"));

    // The chosen grade goes away: back to every grade.
    execOrFail(QStringLiteral("DELETE FROM classes_and_streams"));
    page.refreshRegister();
    QCOMPARE(grades->currentText(), QStringLiteral("All Grades"));
}

void TestAttendancePage::saveStoresEveryRowAsChosen()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int a = insertLearner(QStringLiteral("A-001"));
    const int b = insertLearner(QStringLiteral("A-002"));
    const int c = insertLearner(QStringLiteral("A-003"));
    // A status outside the selector's choices, with remarks that have to survive the save.
    QVERIFY(db.upsertAttendance(c, kTodayText, QStringLiteral("Unknown"), QStringLiteral("old")));

    AttendancePage page;
    setRegisterCell(page, 0, kStatus, QStringLiteral("Absent"));
    setRegisterCell(page, 0, kRemarks, QStringLiteral("Called the guardian"));
    setRegisterCell(page, 1, kStatus, QStringLiteral("Excused"));
    prompts->accept();
    click(&page, "saveRegisterButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Attendance Saved"));
    // The third learner was not edited but counts as written: her stored "Unknown" differs from
    // the Present that her row shows.
    QCOMPARE(prompts->last().text, QStringLiteral("Saved attendance register for 3 learners."));
    QCOMPARE(storedMark(a), QStringLiteral("Absent|Called the guardian"));
    QCOMPARE(storedMark(b), QStringLiteral("Excused|"));
    // An unknown stored status is saved as the Present the selector showed.
    QCOMPARE(storedMark(c), QStringLiteral("Present|old"));
    // One audit entry covers the whole register, naming the number of learners, the class and the
    // day with its weekday.
    QCOMPARE(lastAuditEntry(),
        qMakePair(QStringLiteral("ATTENDANCE_SAVE"),
            QStringLiteral("Saved attendance for 3 learners of Grade 4 East on Saturday 14 Mar 2026")));
    // The register's date names its weekday too.
    QVERIFY(child<QDateEdit>(&page, "registerDate")->text().startsWith(QStringLiteral("Sat ")));
    // Absent and Excused both count as not attending, which leaves the third learner: 1 of 3, or
    // 33.3%.
    QCOMPARE(summary(page), QStringLiteral("Present/Late: 1 / 3 (33.3%)"));
}

void TestAttendancePage::emptyRegisterSavesNothingAndSaysSo()
{
    insertLearner(QStringLiteral("A-001"), QString(), QStringLiteral("Grade 4"));
    addClass(QStringLiteral("Grade 5"), QStringLiteral("East"));
    AttendancePage page;
    child<QComboBox>(&page, "gradeFilter")->setCurrentText(QStringLiteral("Grade 5"));
    QCOMPARE(child<QComboBox>(&page, "gradeFilter")->currentText(), QStringLiteral("Grade 5"));
    QCOMPARE(registerTable(page)->rowCount(), 0);
    QCOMPARE(summary(page), QStringLiteral("No active learners in this class"));
    prompts->accept();
    click(&page, "saveRegisterButton");
    // An empty register is no error. The save runs, confirms that it covered 0 learners and still
    // leaves an audit entry, without a class or date in it.
    QCOMPARE(prompts->last().text, QStringLiteral("Saved attendance register for 0 learners."));
    QCOMPARE(markCount(), 0);
    QCOMPARE(lastAuditEntry().second, QStringLiteral("Saved attendance for 0 learners"));
}

void TestAttendancePage::markAllPresentThenNewDateStoresNothing()
{
    const int a = insertLearner(QStringLiteral("A-001"));
    QVERIFY(DatabaseManager::instance().upsertAttendance(a, kTodayText, QStringLiteral("Absent"), QString()));
    AttendancePage page;
    QCOMPARE(registerShown(page), QStringList{"A-001 Absent"});
    // Overwrites even the stored Absent, but on screen only; until a save it is an unsaved edit
    // like any other.
    click(&page, "markAllPresentButton");
    QCOMPARE(registerShown(page), QStringList{"A-001 Present"});
    // Answers the question that the change of date below raises. Going back to today afterwards
    // asks nothing, because discarding left no edits.
    prompts->press(QMessageBox::Discard);
    child<QDateEdit>(&page, "registerDate")->setDate(kToday.addDays(1));
    QCOMPARE(prompts->last().title, QStringLiteral("Unsaved Changes"));
    child<QDateEdit>(&page, "registerDate")->setDate(kToday);
    // A register of another date is another register: the choice is gone,
    // and nothing was stored.
    QCOMPARE(registerShown(page), QStringList{"A-001 Absent"});
    QCOMPARE(storedMark(a), QStringLiteral("Absent|"));
    QCOMPARE(markCount(), 1);
}

void TestAttendancePage::deskLeftOnOvernightOpensTodaysRegister_data()
{
    // What the user did before leaving the desk. It decides whether the morning's reload may move
    // the register to the new day.
    QTest::addColumn<QString>("evening");
    QTest::newRow("nothing changed") << "nothing";
    QTest::newRow("a day the user chose") << "chose";
    QTest::newRow("changes not saved") << "unsaved";
}

// The page proposed the date once, when it was built: a desk left on from
// the evening kept yesterday's register at the morning's reload, and Mark
// All Present and Save turned yesterday's Absent into Present with no
// register for today.
void TestAttendancePage::deskLeftOnOvernightOpensTodaysRegister()
{
    QFETCH(QString, evening);
    const int a = insertLearner(QStringLiteral("A-001"));
    QVERIFY(DatabaseManager::instance().upsertAttendance(a, kTodayText, QStringLiteral("Absent"), QString()));
    AttendancePage page;
    auto *date = child<QDateEdit>(&page, "registerDate");
    // A day picked by hand is the user's choice and not the page's proposal, so the reload must
    // leave it alone.
    if (evening == QLatin1String("chose"))
        date->setDate(kToday.addDays(-3));
    if (evening == QLatin1String("unsaved"))
        setRegisterCell(page, 0, kStatus, QStringLiteral("Late"));
    // The page stays open while the clock moves on to half past seven the next morning, as on a
    // desk that is never switched off.
    Clock::setFixed(QDateTime(kToday.addDays(1), QTime(7, 30)));
    page.refreshRegister();
    if (evening == QLatin1String("nothing")) {
        QCOMPARE(date->date(), kToday.addDays(1));
        click(&page, "markAllPresentButton");
        prompts->accept();
        click(&page, "saveRegisterButton");
        // Yesterday's Absent is untouched, and the second of the 2 marks counted below is today's
        // new Present.
        QCOMPARE(storedMark(a), QStringLiteral("Absent|"));
        QCOMPARE(markCount(), 2);
    } else if (evening == QLatin1String("chose")) {
        QCOMPARE(date->date(), kToday.addDays(-3));
    } else {
        // Yesterday's changes stay with yesterday's register, and its save asks.
        QCOMPARE(date->date(), kToday);
        QCOMPARE(registerShown(page), QStringList{"A-001 Late"});
        // The answer is No, so the changes remain on screen and the stored mark keeps its Absent.
        prompts->press(QMessageBox::No);
        click(&page, "saveRegisterButton");
        QCOMPARE(prompts->last().title, QStringLiteral("Save Register"));
        QVERIFY(
            prompts->last().text.startsWith(QStringLiteral("The register on screen is for Sat 14 Mar 2026, "
                                                           "not today (Sun 15 Mar 2026).")));
        QCOMPARE(storedMark(a), QStringLiteral("Absent|"));
    }
}

// A punch arriving while the teacher marks the register updates the rows the
// teacher has not touched and leaves the others as chosen.
void TestAttendancePage::punchKeepsUnsavedChoices()
{
    const int a = insertLearner(QStringLiteral("S01"));
    const int b = insertLearner(QStringLiteral("S02"));
    const int c = insertLearner(QStringLiteral("S03"));
    AttendancePage page;
    // The three rows differ in what the teacher touched: status and remarks in the first, nothing
    // in the second, the remarks alone in the third.
    setRegisterCell(page, 0, kStatus, QStringLiteral("Absent"));
    setRegisterCell(page, 0, kRemarks, QStringLiteral("Sent home sick"));
    setRegisterCell(page, 2, kRemarks, QStringLiteral("Left early"));

    // Learner a's own punch must not overwrite the teacher's choice either.
    punch(a, QTime(7, 10));
    // Nine o'clock is late, while ten and twenty past seven are in time, so the three punches
    // store Present, Late and Present.
    punch(b, QTime(9, 0));
    punch(c, QTime(7, 20));
    // The mark is in the database as soon as the punch is processed. The table follows only when
    // the event loop runs, which is why the next check waits.
    QCOMPARE(storedMark(b).section(QLatin1Char('|'), 0, 0), QStringLiteral("Late"));
    // A punch writes remarks of its own. They are taken from the stored mark, so this test does
    // not depend on their wording.
    QTRY_COMPARE(registerShown(page).at(1), QStringLiteral("S02 Late ") + storedMark(b).section('|', 1));
    QCOMPARE(registerShown(page).at(0), QStringLiteral("S01 Absent Sent home sick"));
    // Row c's status was untouched, its remarks were not: the row is the
    // teacher's as a whole.
    QCOMPARE(registerShown(page).at(2), QStringLiteral("S03 Present Left early"));
    // The summary counts stored marks and not the rows on screen. All three learners have punched
    // in, so it says 3 of 3 although the first row reads Absent.
    QCOMPARE(summary(page), QStringLiteral("Present/Late: 3 / 3 (100.0%)"));

    // The main window showing the page keeps the choices too.
    page.refreshRegister();
    QCOMPARE(registerShown(page).at(0), QStringLiteral("S01 Absent Sent home sick"));

    // The punches changed marks the teacher changed too (the reloads did not
    // make them what the teacher's changes were made over): the save says
    // so and stores nothing; saved again, knowing, the choices are stored.
    prompts->accept();
    click(&page, "saveRegisterButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Register Not Saved"));
    QVERIFY2(prompts->last().text.startsWith(QLatin1String("The attendance status of ")),
        qPrintable(prompts->last().text));
    // Row c's remarks too: every conflict is named before a save over it.
    QVERIFY2(
        prompts->last().text.contains(QLatin1String("The remarks of ")), qPrintable(prompts->last().text));
    // The refused save has left the punch's own status in place; the teacher's Absent is still on
    // screen only.
    QCOMPARE(storedMark(a).section(QLatin1Char('|'), 0, 0), QStringLiteral("Present"));
    QCOMPARE(registerShown(page).at(0), QStringLiteral("S01 Absent Sent home sick"));
    prompts->accept();
    click(&page, "saveRegisterButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Attendance Saved"));
    QCOMPARE(storedMark(a), QStringLiteral("Absent|Sent home sick"));
    QCOMPARE(storedMark(c), QStringLiteral("Present|Left early"));
    // The second row was never the teacher's, so the save leaves the Late of the punch as it is.
    QCOMPARE(storedMark(b).section(QLatin1Char('|'), 0, 0), QStringLiteral("Late"));
}

void TestAttendancePage::punchKeepsAnEditStillBeingTyped()
{
    const int a = insertLearner(QStringLiteral("S01"));
    AttendancePage page;
    // The page has to be on screen for a cell editor to open in the table.
    page.resize(1000, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTableWidget *table = registerTable(page);
    table->setCurrentCell(0, kRemarks);
    table->editItem(table->item(0, kRemarks));
    auto *editor = qobject_cast<QLineEdit *>(table->indexWidget(table->model()->index(0, kRemarks)));
    QVERIFY(editor);
    // The text is in the editor only; the cell does not have it until the edit ends. A reload that
    // just filled the cells again would lose it.
    editor->setText(QStringLiteral("Parent called at 10"));

    punch(a, QTime(7, 5));
    QCoreApplication::processEvents();
    // One load when the page was built and one for the punch. The reload does take place, so the
    // edit is kept through it and not by putting it off.
    QCOMPARE(page.registerLoadCount(), 2);
    // The typed text has reached the cell without the user leaving the editor: the page takes it
    // over as an edit before it fills the rows.
    QCOMPARE(table->item(0, kRemarks)->text(), QStringLiteral("Parent called at 10"));
    // The punch wrote remarks of its own over the ones being typed: said at
    // the save, which stores nothing; saved again, the typed text stands.
    prompts->accept();
    click(&page, "saveRegisterButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Register Not Saved"));
    QVERIFY2(
        prompts->last().text.startsWith(QLatin1String("The remarks of ")), qPrintable(prompts->last().text));
    QCOMPARE(table->item(0, kRemarks)->text(), QStringLiteral("Parent called at 10"));
    prompts->accept();
    click(&page, "saveRegisterButton");
    // The status comes from the punch, as the user changed only the remarks; the typed text
    // replaces the remarks that the punch wrote.
    QCOMPARE(storedMark(a), QStringLiteral("Present|Parent called at 10"));
}

void TestAttendancePage::punchAfterAFailedSaveKeepsTheChoices()
{
    const int a = insertLearner(QStringLiteral("S01"));
    const int b = insertLearner(QStringLiteral("S02"));
    // Makes the database refuse a row whose remarks are "locked". The second row then fails in the
    // middle of a save, while the punch further down, with remarks of its own, is still stored.
    execOrFail(QStringLiteral("CREATE TRIGGER refuse_register BEFORE INSERT ON attendance WHEN NEW.remarks = "
                              "'locked' BEGIN SELECT RAISE(ABORT, 'register locked'); END"));
    AttendancePage page;
    setRegisterCell(page, 0, kStatus, QStringLiteral("Excused"));
    setRegisterCell(page, 1, kRemarks, QStringLiteral("locked"));
    prompts->accept();
    click(&page, "saveRegisterButton");
    QCOMPARE(prompts->last().kind, PromptKind::Critical);
    QCOMPARE(prompts->last().title, QStringLiteral("Register Not Saved"));
    QVERIFY(prompts->last().text.contains(QLatin1String("register locked")));
    // The first row had nothing wrong with it and is not stored either: the register is written as
    // a whole or not at all.
    QCOMPARE(markCount(), 0);

    punch(a, QTime(7, 0));
    QCoreApplication::processEvents();
    // The reload after the punch keeps the choices of both rows. The failed save has not made the
    // page treat them as stored.
    QCOMPARE(registerShown(page), (QStringList{"S01 Excused", "S02 Present locked"}));
    QCOMPARE(storedMark(b), QString());
}

// Punches processed one after another without a return to the event loop
// (as a sync does) reload the register once.
void TestAttendancePage::punchesReloadTheRegisterOnce()
{
    QList<int> ids;
    for (int i = 1; i <= 6; ++i)
        ids << insertLearner(QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0')));
    AttendancePage page;
    const int loads = page.registerLoadCount();
    // A fresh database numbers the learners from 1, so the punches fall one minute apart, from
    // 07:01 to 07:06, and all of them are in time.
    for (int id : std::as_const(ids))
        punch(id, QTime(7, 0).addSecs(id * 60));
    // Nothing has been reloaded yet, as control has not returned to the event loop. The punches
    // only ask for a reload, and six requests become one.
    QCOMPARE(page.registerLoadCount(), loads);
    QCoreApplication::processEvents();
    QCOMPARE(page.registerLoadCount(), loads + 1);
    QCOMPARE(summary(page), QStringLiteral("Present/Late: 6 / 6 (100.0%)"));
    // A second round shows that no further reload was waiting.
    QCoreApplication::processEvents();
    QCOMPARE(page.registerLoadCount(), loads + 1);
}

void TestAttendancePage::syncShowsEveryPunchWithOneReload()
{
    BiometricDeviceManager *terminals = BiometricDeviceManager::instance();
    for (int i = 1; i <= 30; ++i) {
        const QString admission = QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(insertLearner(admission) > 0);
        // The first twenty punch every half minute from 07:00:30 to 07:10:00 and are in time; the
        // last ten punch at nine and are late.
        terminals->addDemoPunch(admission, QStringLiteral("FINGERPRINT"),
            QDateTime(kToday, i <= 20 ? QTime(7, 0).addSecs(i * 30) : QTime(9, 0)));
    }
    QVERIFY(terminals->startDemoTerminal(0));
    AttendancePage page;
    const int loads = page.registerLoadCount();
    // What the register shows while the sync's report is on screen.
    prompts.reset();
    QString shownWhenAsked;
    QString title;
    QString report;
    Prompt::setResponder([&](const PromptRequest &request) {
        shownWhenAsked = summary(page);
        title = request.title;
        report = request.text;
        return PromptAnswer::pressed(QMessageBox::Ok);
    });
    click(&page, "syncBiometricButton");
    // The log comes off the window's thread; the report follows its end.
    QTRY_VERIFY(!title.isEmpty());
    Prompt::clearResponder();
    prompts = std::make_unique<PromptScript>();
    QCOMPARE(title, QStringLiteral("Biometric Sync & Auto-Correction"));
    QVERIFY2(report.startsWith(QLatin1String("Stored ")) && report.contains(QLatin1String("; 30 matched")),
        qPrintable(report));
    // The register shows every punch by the time the sync reports.
    QCOMPARE(shownWhenAsked, QStringLiteral("Present/Late: 30 / 30 (100.0%)"));
    const QStringList shown = registerShown(page);
    QCOMPARE(shown.filter(QRegularExpression(QStringLiteral("^S\\d+ Late"))).size(), 10);
    // Rows are ordered by admission number, so index 20 holds S21, the first of the late ones.
    QVERIFY(shown.at(20).startsWith(QLatin1String("S21 Late")));
    QCoreApplication::processEvents();
    QCOMPARE(page.registerLoadCount(), loads + 1);
}

void TestAttendancePage::syncWithoutTerminalSaysHowToConfigureOne()
{
    const int a = insertLearner(QStringLiteral("S01"));
    AttendancePage page;
    // Stored after the page was built, so the page does not know the mark. If it shows up later,
    // the press of the button has reloaded the register, even though there was no terminal to
    // read.
    QVERIFY(DatabaseManager::instance().upsertAttendance(a, kTodayText, QStringLiteral("Late"), QString()));
    const int loads = page.registerLoadCount();
    prompts->accept();
    click(&page, "syncBiometricButton");
    // No answers left means that the message has come and been closed; it does not come within the
    // click itself.
    QTRY_COMPARE(prompts->pending(), 0);
    QVERIFY(prompts->last().text.startsWith(
        QLatin1String("No attendance terminal IP address is configured yet.")));
    QCOMPARE(page.registerLoadCount(), loads + 1);
    QCOMPARE(registerShown(page), QStringList{"S01 Late"});
}

// A terminal on a slow link: 100 records of 40 bytes at 2,000 bytes a
// second. The sync's box counts the records as they come, the window goes on
// meanwhile, and Cancel keeps the records that arrived whole.
void TestAttendancePage::syncShowsProgressAndCancelKeepsWholeRecords()
{
    QByteArray body;
    for (int i = 0; i < 100; ++i) {
        // Record i has the number i + 1 and the PIN 5001 + i, one minute after the one before,
        // from 06:00 on. The test has no learners, so what it counts is the punch log and not the
        // marks.
        body += zkLongRecord(
            quint16(i + 1), QByteArray::number(5001 + i), 1, QDateTime(kToday, QTime(6, 0).addSecs(60 * i)));
    }
    // The reader gets the length of the records first and the records after it; the sizes
    // announced and served below cover both parts.
    const QByteArray table = zkSizePrefix(quint32(body.size())) + body;
    // Plays the terminal for one sync: it describes itself, announces how many bytes the table has
    // and then hands the table out in the pieces asked for. Each reply repeats the request's reply
    // number, so that the two can be matched.
    ZkTestTerminal terminal([&](quint16 command, quint16, quint16 replyId,
                                const QByteArray &data) -> QList<QByteArray> {
        switch (command) {
        case zk::CmdDeviceInfo:
            return {peerFrame(zk::AckOk, 7, replyId, zkDeviceInfo(100, 100))};
        case zk::CmdPrepareBuffer:
            return {peerFrame(zk::AckOk, 7, replyId, QByteArray(1, '\0') + peerLe32(quint32(table.size())))};
        case zk::CmdReadBuffer:
            // The request holds the offset in its first four bytes and the length in the next
            // four, lowest byte first. mid() cuts a piece that would run past the end, so the last
            // one may be shorter.
            return {peerFrame(zk::CmdData, 7, replyId,
                table.mid(qFromLittleEndian<quint32>(data.constData()),
                    qFromLittleEndian<quint32>(data.constData() + 4)))};
        // Each other command, such as opening and closing the connection, is simply acknowledged.
        default:
            return {peerFrame(zk::AckOk, 7, replyId)};
        }
    });
    terminal.setPacing({{30}, 2000});
    DatabaseManager &db = DatabaseManager::instance();
    // Host and port come from the settings, as on a real desk, and lead to the test's own terminal
    // on this machine.
    QVERIFY(db.setSetting(QStringLiteral("biometric_terminal_host"), QStringLiteral("127.0.0.1")));
    QVERIFY(db.setSetting(QStringLiteral("biometric_terminal_port"), QString::number(terminal.port())));
    AttendancePage page;
    // Meant for the report at the end. The progress box is an ordinary window and takes no answer
    // from the script, as the pending count checked further down shows.
    prompts->accept();
    click(&page, "syncBiometricButton");
    QProgressDialog *box = nullptr;
    QTRY_VERIFY((box = page.findChild<QProgressDialog *>(QStringLiteral("terminalSyncProgress"))) != nullptr);
    // The box counts the records as they come, while the window's events go
    // on (the test's own loop is the window's).
    const QRegularExpression read(
        QStringLiteral("^Read (\\d+) of 100 records from the attendance terminal at 127\\.0\\.0\\.1:\\d+"));
    // The whole table takes about two seconds at this pace: 4,000 bytes at 2,000 a second. As long
    // as the label has another text the capture is empty and reads as 0, so the wait goes on until
    // twenty records have come and most are still on their way.
    QTRY_VERIFY_WITH_TIMEOUT(read.match(box->labelText()).captured(1).toInt() >= 20, 10000);
    QVERIFY(box->isVisible());
    QCOMPARE(prompts->pending(), 1);
    // A progress dialog has one button, Cancel, so the first one found is the right one.
    box->findChild<QPushButton *>()->click();
    QTRY_COMPARE(prompts->pending(), 0);
    QCOMPARE(prompts->last().title, QStringLiteral("Biometric Sync & Auto-Correction"));
    QVERIFY2(prompts->last().text.contains(QLatin1String("was stopped by the user after ")),
        qPrintable(prompts->last().text));
    const int stored = scalarOf(QStringLiteral("SELECT COUNT(*) FROM biometric_punch_logs")).toInt();
    // At least the twenty records already counted must be kept, and fewer than 100, or the cancel
    // would have come too late to prove anything.
    QVERIFY2(stored >= 20 && stored < 100, qPrintable(prompts->last().text));
    QVERIFY(prompts->last().text.contains(QStringLiteral("Stored %1 new biometric punches").arg(stored)));
    // The box is destroyed after the sync and not just hidden, so the next sync cannot find an old
    // one.
    QTRY_VERIFY(!page.findChild<QProgressDialog *>(QStringLiteral("terminalSyncProgress")));
}

void TestAttendancePage::serials_data()
{
    // Serials are filled with zeros to four digits, 7 becoming EXEAT-0007, and a longer number is
    // kept whole and not cut.
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("serial");
    QTest::newRow("one digit") << 7 << "EXEAT-0007";
    QTest::newRow("four digits") << 1234 << "EXEAT-1234";
    QTest::newRow("five digits") << 12345 << "EXEAT-12345";
}

void TestAttendancePage::serials()
{
    QFETCH(int, id);
    QFETCH(QString, serial);
    QCOMPARE(AttendancePage::gatePassSerial(id), serial);
}

void TestAttendancePage::gateTableFiltersAndShowsPasses()
{
    const int a = learnerWithGuardian(
        QStringLiteral("ADM-1"), QStringLiteral("Akinyi"), QStringLiteral("0711000001"));
    storedPass(a, QStringLiteral("Akinyi"));
    GatePassRecord returned = storedPass(a, QStringLiteral("Baraka"));
    QVERIFY(
        DatabaseManager::instance().markGatePassReturned(returned.id, QStringLiteral("2026-03-14 16:10")));
    storedPass(a, QStringLiteral("Cherono"), QStringLiteral("CANCELLED"));
    // The third pass of a fresh database has the id 3. Renumbering it gives a serial of five
    // digits and keeps it the newest, at the top of the table.
    execOrFail(QStringLiteral("UPDATE gate_passes SET id = 12345 WHERE id = 3"));

    AttendancePage page;
    QCOMPARE(gateColumn(page, 0), (QStringList{"EXEAT-12345", "EXEAT-0002", "EXEAT-0001"}));
    QCOMPARE(gateColumn(page, 1), (QStringList{"Cherono", "Baraka", "Akinyi"}));
    QCOMPARE(gateColumn(page, 3).first(), QStringLiteral("Grade 6 (North)"));
    // Moments read as on every other screen; the pass keeps its stored form.
    QCOMPARE(gateColumn(page, 7).first(), QStringLiteral("14 Mar 2026, 08:00"));
    // A pass without a return time shows dashes, whether it is still active or was cancelled.
    QCOMPARE(gateColumn(page, 9), (QStringList{"---", "14 Mar 2026, 16:10", "---"}));
    QTableWidget *table = child<QTableWidget>(&page, "gateTable");
    // From the top, the rows are the cancelled, the returned and the active pass. Each status has
    // a look of its own, and the active one is also bold.
    QCOMPARE(table->item(0, 10)->foreground().color(), QColor("#b91c1c"));
    QCOMPARE(table->item(1, 10)->background().color(), QColor("#ecfdf5"));
    QCOMPARE(table->item(2, 10)->background().color(), QColor("#fffbeb"));
    QVERIFY(table->item(2, 10)->font().bold());

    child<QComboBox>(&page, "gateStatusFilter")->setCurrentText(QStringLiteral("RETURNED"));
    QCOMPARE(gateColumn(page, 1), QStringList{"Baraka"});
    child<QComboBox>(&page, "gateStatusFilter")->setCurrentText(QStringLiteral("All Statuses"));
    auto *search = child<QLineEdit>(&page, "gateSearch");
    // Blanks around the text and the case of its letters must not matter: this has to find
    // "Cherono".
    search->setText(QStringLiteral("  cherono "));
    // The search waits for the typist, or for Enter.
    QTRY_COMPARE(gateColumn(page, 1), QStringList{"Cherono"});
    search->setText(QStringLiteral("baraka"));
    // Enter runs the search at once, so the next check need not wait as the one above did.
    emit search->returnPressed();
    QCOMPARE(gateColumn(page, 1), QStringList{"Baraka"});
}

// The gate passes come a page at a time, the next as the table scrolls to
// its end; a search that keeps nothing and the box cleared again read the
// newest page once more.
void TestAttendancePage::gateTableReadsAPageAtATime()
{
    const int a = learnerWithGuardian(
        QStringLiteral("ADM-1"), QStringLiteral("Akinyi"), QStringLiteral("0711000001"));
    // Ten more than one page, so the first page is full and the second is a short one.
    const int total = AttendancePage::gatePassPageSize + 10;
    // One transaction for all the rows keeps hundreds of inserts quick. The passes share all their
    // times, so only the order in which they were entered can put the newest first.
    QVERIFY(testConnection().transaction());
    for (int n = 1; n <= total; ++n) {
        execOrFail(
            QStringLiteral("INSERT INTO gate_passes (student_id, admission_no, student_name, grade_level, "
                           "stream, pass_type, reason, authorized_by, departure_time, expected_return_time, "
                           "created_at) VALUES (?, 'ADM-1', 'Akinyi', 'Grade 4', 'East', 'Medical', ?, "
                           "'Head', '2026-03-01 08:00', '2026-03-01 12:00', '2026-03-01T08:00:00')"),
            {a, QStringLiteral("Clinic visit %1").arg(n)});
    }
    QVERIFY(testConnection().commit());
    AttendancePage page;
    // The table needs a real size and has to be on screen, or there would be nothing to scroll and
    // the second page would never be asked for.
    page.resize(1366, 850);
    page.show();
    page.showGatePassTab();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTableWidget *table = child<QTableWidget>(&page, "gateTable");
    QCOMPARE(table->rowCount(), AttendancePage::gatePassPageSize);
    QCOMPARE(gateColumn(page, 5).first(), QStringLiteral("Clinic visit %1").arg(total));
    // Reaching the end of the scroll bar loads the rest within this call, so the row count can be
    // checked without waiting.
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    QCOMPARE(table->rowCount(), total);
    QCOMPARE(gateColumn(page, 5).last(), QStringLiteral("Clinic visit 1"));
    // A check-in far down reads as many passes again and leaves its row chosen.
    table->selectRow(total - 1);
    prompts->accept();
    click(&page, "checkInReturnButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Check-In Complete"));
    QCOMPARE(table->rowCount(), total);
    // The oldest pass is on the second page. A reload that went back to one page would lose both
    // the row and the user's place in the list.
    QCOMPARE(table->currentRow(), total - 1);
    QCOMPARE(gateColumn(page, 10).last(), QStringLiteral("RETURNED"));
    // A pass that is already back can be deleted but not checked in again.
    QVERIFY(!child<QPushButton>(&page, "checkInReturnButton")->isEnabled());
    QVERIFY(child<QPushButton>(&page, "deleteGatePassButton")->isEnabled());

    auto *search = child<QLineEdit>(&page, "gateSearch");
    search->setText(QStringLiteral("zzq"));
    emit search->returnPressed();
    QCOMPARE(table->rowCount(), 0);
    search->clear();
    emit search->returnPressed();
    QCOMPARE(table->rowCount(), AttendancePage::gatePassPageSize);
    search->setText(QStringLiteral("VISIT 1"));
    emit search->returnPressed();
    // 1, 10-19 and 100-199, newest first.
    QCOMPARE(table->rowCount(), 111);
    QCOMPARE(gateColumn(page, 5).last(), QStringLiteral("Clinic visit 1"));
}

void TestAttendancePage::smsBoxIsTickedOnlyWithAProvider()
{
    learnerWithGuardian(QStringLiteral("ADM-1"), QStringLiteral("Akinyi"), QStringLiteral("0711000001"));
    AttendancePage page;
    // Both start as the opposite of what is expected first, so a dialog that never opened would
    // fail the checks.
    bool ticked = true;
    bool enabled = true;
    const auto look = [&](const PromptRequest &request) {
        auto *box = child<QCheckBox>(request.dialog.data(), "smsAlertCheck");
        ticked = box->isChecked();
        enabled = box->isEnabled();
        // Turning the dialog down issues nothing; the last check of the test relies on that.
        request.dialog->reject();
    };
    prompts->act(look);
    click(&page, "issueGatePassButton");
    QVERIFY(!ticked);
    QVERIFY(!enabled);

    // Once a provider has its credentials, the next dialog offers the alert, without the page
    // being built again.
    GatewayConfig config;
    config.smsProvider = QStringLiteral("mspace");
    config.smsApiKey = QStringLiteral("key-1");
    config.smsUsername = QStringLiteral("school");
    QVERIFY(CommunicationGatewayManager::instance().setConfig(config));
    prompts->act(look);
    click(&page, "issueGatePassButton");
    QVERIFY(ticked);
    QVERIFY(enabled);
    QCOMPARE(DatabaseManager::instance().gatePasses(QString(), QString()).size(), 0);
}

void TestAttendancePage::issueRefusesABlankReason()
{
    learnerWithGuardian(QStringLiteral("ADM-1"), QStringLiteral("Akinyi"), QStringLiteral("0711000001"));
    AttendancePage page;
    PassForm form;
    // Blanks alone count as no reason. The form is otherwise complete, so this is what the message
    // must be about.
    form.reason = QStringLiteral("   ");
    // The first answer fills and accepts the dialog, the second closes the message that refuses
    // it.
    prompts->answer(fillPassDialog(form)).accept();
    click(&page, "issueGatePassButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Validation"));
    QCOMPARE(prompts->last().text, QStringLiteral("Please enter a valid reason for the gate pass."));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM gate_passes")).toInt(), 0);
    // A refused pass must not alert anybody: the peer has not been asked for anything.
    QVERIFY(peer->requests().isEmpty());

    // Without learners there is nothing to issue.
    execOrFail(QStringLiteral("DELETE FROM students"));
    prompts->accept();
    click(&page, "issueGatePassButton");
    QCOMPARE(prompts->last().title, QStringLiteral("No Students"));
}

// Ticking "Dispatch Instant SMS Alert to Guardian Phone" sends the guardian
// an SMS, and the pass records whether a provider took it.
void TestAttendancePage::issuedPassAlertsGuardianAndRecordsTheOutcome_data()
{
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<int>("guardianStatus"); // the provider's answer to the guardian's SMS
    QTest::addColumn<QString>("phone");      // typed over the guardian's number; null: keep it
    // What the pass records once the SMS's outcome came: 1 taken, 2 sent
    // whole with no answer, 0 otherwise. No box holds the gate for it.
    QTest::addColumn<int>("smsSent");
    QTest::newRow("sent") << true << 200 << QString() << 1;
    // The provider turns the guardian's message down. The pass is issued all the same and records
    // that no provider took it.
    QTest::newRow("provider refuses") << true << 500 << QString() << 0;
    QTest::newRow("no phone") << true << 200 << QStringLiteral("") << 0;
    QTest::newRow("not ticked") << false << 200 << QString() << 0;
}

void TestAttendancePage::issuedPassAlertsGuardianAndRecordsTheOutcome()
{
    QFETCH(bool, ticked);
    QFETCH(int, guardianStatus);
    QFETCH(QString, phone);
    QFETCH(int, smsSent);

    DatabaseManager &db = DatabaseManager::instance();
    // The administrator's number gets an alert for each pass issued, also when the guardian's box
    // is not ticked. It differs from the guardian's, so the two messages can be told apart.
    QVERIFY(db.setSetting(QStringLiteral("admin_notification_phone"), QStringLiteral("0799000999")));
    GatewayConfig config;
    config.smsProvider = QStringLiteral("mspace");
    config.smsApiKey = QStringLiteral("key-1");
    config.smsUsername = QStringLiteral("school");
    config.smsSenderId = QStringLiteral("SCHOOL");
    QVERIFY(CommunicationGatewayManager::instance().setConfig(config));
    // Only the guardian's message gets the status from the table; the administrator's gets the
    // standard reply. In the refusing row one message therefore fails while the other goes
    // through.
    peer->setResponder([guardianStatus](const HttpPeer::Request &request) {
        HttpPeer::Reply reply;
        if (request.json().value(QStringLiteral("recipient")).toString() == QLatin1String("0722111222"))
            reply.status = guardianStatus;
        return reply;
    });
    learnerWithGuardian(
        QStringLiteral("ADM-1"), QStringLiteral("Akinyi Atieno"), QStringLiteral("0722111222"));

    AttendancePage page;
    PassForm form;
    form.sms = ticked;
    form.phone = phone;
    prompts->answer(fillPassDialog(form));
    // Declines the offer to print, which follows the dialog directly.
    prompts->press(QMessageBox::No);
    click(&page, "issueGatePassButton");
    // The pass is issued and offered for printing before the messages have
    // an outcome; they go out off the window's thread.
    QTRY_COMPARE(GatewaySend::running(), 0);

    const QList<GatePassRecord> passes = db.gatePasses(QString(), QString());
    QCOMPARE(passes.size(), 1);
    const GatePassRecord pass = passes.first();
    QCOMPARE(pass.smsSent, smsSent);
    QCOMPARE(pass.reason, QStringLiteral("Grandmother's funeral in Nyeri"));
    QCOMPARE(pass.accompaniedBy, QStringLiteral("Mr. Otieno (father)"));
    QCOMPARE(pass.passType, QStringLiteral("Family Emergency / Bereavement"));
    // No principal's name is set in this test, so the signed-in user stands as the authoriser.
    QCOMPARE(pass.authorizedBy, QStringLiteral("Grace Deputy"));
    // The departure is the test clock's time, and the return proposed is seven hours later: 09:05
    // and 16:05.
    QCOMPARE(pass.departureTime, QStringLiteral("2026-03-14 09:05"));
    QCOMPARE(pass.expectedReturnTime, QStringLiteral("2026-03-14 16:05"));
    QCOMPARE(pass.status, QStringLiteral("ACTIVE"));
    QCOMPARE(pass.guardianPhone, phone.isNull() ? QStringLiteral("0722111222") : phone);

    // What the providers were asked: the guardian's SMS (when ticked and a
    // number is there), then the administrator's alert.
    QStringList recipients;
    QString guardianText;
    // The peer receives every kind of request; only those that send a text message are counted.
    for (const HttpPeer::Request &request : peer->requests()) {
        if (request.path() != QLatin1String("/mspace/smsapi/v2/sendtext"))
            continue;
        const QString to = request.json().value(QStringLiteral("recipient")).toString();
        recipients << to;
        if (to == QLatin1String("0722111222"))
            guardianText = request.json().value(QStringLiteral("message")).toString();
    }
    QStringList expected;
    if (ticked && phone.isNull())
        expected << QStringLiteral("0722111222");
    // The administrator's alert is expected in each row, the guardian's only when the box was
    // ticked and the number was left in place.
    expected << QStringLiteral("0799000999");
    // The two go out side by side, in no order of their own.
    recipients.sort();
    expected.sort();
    QCOMPARE(recipients, expected);
    if (ticked && phone.isNull()) {
        QCOMPARE(guardianText,
            QStringLiteral(
                "Akinyi Atieno has been released from school on a gate pass: Grandmother's funeral in "
                "Nyeri. Expected back: 2026-03-14 16:05."));
    }
    const QList<PromptRequest> &asked = prompts->requests();
    QCOMPARE(asked.last().title, QStringLiteral("Gate Pass Issued"));
    QCOMPARE(asked.last().text,
        QStringLiteral(
            "Gate Pass EXEAT-0001 issued successfully for Akinyi Atieno.\n\nWould you like to print the "
            "official gate pass slip now?"));
    QCOMPARE(asked.last().defaultButton, QMessageBox::Yes);
    // The outcome of the message is recorded on the pass and never shown as a prompt, not even
    // when the provider refused.
    for (const PromptRequest &request : asked)
        QVERIFY2(!request.title.contains(QLatin1String("SMS")), qPrintable(request.title));
    QCOMPARE(gateColumn(page, 0), QStringList{"EXEAT-0001"});
}

void TestAttendancePage::issueDialogOffersEveryLearnerAndFollowsTheChoice()
{
    learnerWithGuardian(QStringLiteral("ADM-1"), QStringLiteral("Akinyi"), QStringLiteral("0711000001"));
    // A learner who has graduated is offered too: the dialog lists every learner, unlike the
    // register, which holds the active ones.
    learnerWithGuardian(QStringLiteral("ADM-2"), QStringLiteral("Baraka"), QStringLiteral("0711000002"),
        QStringLiteral("Graduated"));
    QVERIFY(DatabaseManager::instance().setSetting(
        QStringLiteral("principal_name"), QStringLiteral("Dr. Mwangi")));
    AttendancePage page;
    prompts->act([](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        auto *learners = child<QComboBox>(dialog, "learnerCombo");
        QCOMPARE(learners->count(), 2);
        QCOMPARE(learners->itemText(1), QStringLiteral("Baraka (ADM-2) \u2014 Grade 6 North"));
        auto *phone = child<QLineEdit>(dialog, "guardianPhoneEdit");
        // Nobody stands ready: no learner, no phone.
        QCOMPARE(learners->currentText(), QString());
        QCOMPARE(phone->text(), QString());
        learners->setCurrentIndex(0);
        QCOMPARE(phone->text(), QStringLiteral("0711000001"));
        // A number typed for one learner must not go along to the next: choosing another replaces
        // it with that learner's own.
        phone->setText(QStringLiteral("0700999888"));
        learners->setCurrentIndex(1);
        QCOMPARE(phone->text(), QStringLiteral("0711000002"));
        // The principal's name from the settings goes before the name of the signed-in user.
        QCOMPARE(child<QLineEdit>(dialog, "authorizedByEdit")->text(), QStringLiteral("Dr. Mwangi"));
        QCOMPARE(
            child<QComboBox>(dialog, "passTypeCombo")->currentText(), QStringLiteral("Medical / Hospital"));
        QCOMPARE(child<QComboBox>(dialog, "passTypeCombo")->count(), 6);
        // No SMS provider is set up: the alert is not offered ticked.
        QVERIFY(!child<QCheckBox>(dialog, "smsAlertCheck")->isChecked());
        dialog->reject();
    });
    click(&page, "issueGatePassButton");
    // The dialog was the only prompt. Turning it down ends the matter without a message.
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM gate_passes")).toInt(), 0);
}

void TestAttendancePage::yesAfterIssuePrintsTheNewPassUnderAnyFilter()
{
    learnerWithGuardian(QStringLiteral("ADM-1"), QStringLiteral("Akinyi"), QStringLiteral("0711000001"));
    AttendancePage page;
    // The new pass is ACTIVE, so under this filter the table cannot show it. Printing must use the
    // pass just issued and not look for its row.
    child<QComboBox>(&page, "gateStatusFilter")->setCurrentText(QStringLiteral("RETURNED"));
    PassForm form;
    form.sms = false;
    // Three answers for one click: the filled dialog, Yes to printing and the closing of the
    // preview.
    prompts->answer(fillPassDialog(form)).press(QMessageBox::Yes).accept();
    click(&page, "issueGatePassButton");
    QCOMPARE(child<QTableWidget>(&page, "gateTable")->rowCount(), 0);
    QCOMPARE(prompts->last().kind, PromptKind::PrintPreview);
    QCOMPARE(prompts->last().title, QStringLiteral("Print Official Gate Pass Slip \u2014 EXEAT-0001"));
    QCOMPARE(prompts->previewFiles().size(), 1);
}

void TestAttendancePage::checkInAndDelete()
{
    const int a = learnerWithGuardian(
        QStringLiteral("ADM-1"), QStringLiteral("Akinyi"), QStringLiteral("0711000001"));
    // The passes get the serials 0001 and 0002. The newest stands on top, so row 0 is Baraka and
    // row 1 is Akinyi.
    storedPass(a, QStringLiteral("Akinyi"));
    storedPass(a, QStringLiteral("Baraka"));
    AttendancePage page;
    QTableWidget *table = child<QTableWidget>(&page, "gateTable");

    // Nothing chosen: nothing to check in, print or delete.
    for (const char *name : {"checkInReturnButton", "printExeatSlipButton", "deleteGatePassButton"})
        QVERIFY2(!child<QPushButton>(&page, name)->isEnabled(), name);

    // The return is stamped with the clock's time at the check-in. It is past the 15:00 expected,
    // and a late return is accepted like any other.
    Clock::setFixed(QDateTime(kToday, QTime(17, 45)));
    table->selectRow(1);
    prompts->accept();
    click(&page, "checkInReturnButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Check-In Complete"));
    QCOMPARE(prompts->last().text,
        QStringLiteral("Learner Akinyi (ADM-1) successfully checked in safely at 2026-03-14 17:45."));
    QCOMPARE(gateColumn(page, 10), (QStringList{"ACTIVE", "RETURNED"}));
    // The message gives the time as it is stored, the table in the form used on screen.
    QCOMPARE(gateColumn(page, 9), (QStringList{"---", "14 Mar 2026, 17:45"}));

    // A learner already back is not checked in twice.
    table->selectRow(1);
    QVERIFY(!child<QPushButton>(&page, "checkInReturnButton")->isEnabled());
    QVERIFY(child<QPushButton>(&page, "deleteGatePassButton")->isEnabled());
    QCOMPARE(gateColumn(page, 9), (QStringList{"---", "14 Mar 2026, 17:45"}));

    table->selectRow(0);
    prompts->press(QMessageBox::No);
    click(&page, "deleteGatePassButton");
    // The question names the serial and the learner, so the user can see which pass would go.
    QCOMPARE(prompts->last().text,
        QStringLiteral("Are you sure you want to delete gate pass record EXEAT-0002 for Baraka?"));
    QCOMPARE(prompts->last().defaultButton, QMessageBox::No);
    QCOMPARE(table->rowCount(), 2);
    // The row is chosen again, as the deletion acts on the selected pass and the first try ended
    // in No.
    table->selectRow(0);
    prompts->press(QMessageBox::Yes);
    click(&page, "deleteGatePassButton");
    QCOMPARE(gateColumn(page, 1), QStringList{"Akinyi"});
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM gate_passes")).toInt(), 1);
}

void TestAttendancePage::activePassDeletionIsTheHeadsAndAudited_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("returnedFirst");
    QTest::addColumn<bool>("deleted");
    // A pass still open can be deleted by the principal alone. Once the learner is back, the
    // secretary may delete it as well, so the status decides together with the role.
    QTest::newRow("principal, active pass") << "Principal" << false << true;
    QTest::newRow("secretary, active pass") << "Secretary" << false << false;
    QTest::newRow("matron, active pass") << "Matron" << false << false;
    QTest::newRow("secretary, returned pass") << "Secretary" << true << true;
}

void TestAttendancePage::activePassDeletionIsTheHeadsAndAudited()
{
    QFETCH(QString, role);
    QFETCH(bool, returnedFirst);
    QFETCH(bool, deleted);
    const int a = learnerWithGuardian(
        QStringLiteral("ADM-1"), QStringLiteral("Akinyi"), QStringLiteral("0711000001"));
    storedPass(
        a, QStringLiteral("Akinyi"), returnedFirst ? QStringLiteral("RETURNED") : QStringLiteral("ACTIVE"));
    // Signs in over the principal of init(). It comes before the page is built and before the
    // button is pressed, so the page never acts under the former role.
    signInAs(role, QStringLiteral("Grace Deputy"), 3, QStringLiteral("deputy"));
    AttendancePage page;
    child<QTableWidget>(&page, "gateTable")->selectRow(0);
    // An allowed deletion asks for a Yes first; a refused one shows a single warning that only has
    // to be closed.
    if (deleted)
        prompts->press(QMessageBox::Yes);
    else
        prompts->accept();
    click(&page, "deleteGatePassButton");
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM gate_passes")).toInt(), deleted ? 0 : 1);
    if (deleted) {
        QCOMPARE(lastAuditEntry().first, QStringLiteral("GATE_PASS_DELETED"));
        QVERIFY2(lastAuditEntry().second.startsWith(
                     QLatin1String("Deleted gate pass EXEAT-0001 of Akinyi (ADM-1)")),
            qPrintable(lastAuditEntry().second));
    } else {
        QCOMPARE(prompts->last().kind, PromptKind::Warning);
        QCOMPARE(prompts->last().title, QStringLiteral("Access Restricted"));
        // The refusal comes in place of the question: nobody is asked to confirm what will not be
        // done.
        QCOMPARE(prompts->count(), 1);
    }
}

void TestAttendancePage::printTakesTheChosenPassOnly()
{
    const int a = learnerWithGuardian(
        QStringLiteral("ADM-1"), QStringLiteral("Akinyi"), QStringLiteral("0711000001"));
    AttendancePage page;
    QVERIFY(!child<QPushButton>(&page, "printExeatSlipButton")->isEnabled());

    storedPass(a, QStringLiteral("Akinyi"));
    storedPass(a, QStringLiteral("Baraka"));
    // The passes were stored behind the page's back, so it has to read them before there is a row
    // to choose.
    page.refreshGatePasses();
    // The slip of the chosen pass only: without a choice none is printed.
    QVERIFY(!child<QPushButton>(&page, "printExeatSlipButton")->isEnabled());
    // One answer for each of the two previews below, queued together and used in turn.
    prompts->accept().accept();
    child<QTableWidget>(&page, "gateTable")->selectRow(0);
    click(&page, "printExeatSlipButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Print Official Gate Pass Slip \u2014 EXEAT-0002"));
    // Choosing another row changes what the next print takes: row 1 holds the older pass, 0001.
    child<QTableWidget>(&page, "gateTable")->selectRow(1);
    click(&page, "printExeatSlipButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Print Official Gate Pass Slip \u2014 EXEAT-0001"));
}

namespace {

// Gives the row of the first pass in that name, or -1 when the table does not list it.
int gateRowOf(AttendancePage &page, const QString &name)
{
    return int(gateColumn(page, 1).indexOf(name));
}

} // namespace

void TestAttendancePage::checkInActsOnTheChosenPassOrNothing_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("chosen");
    // Whom the list shows chosen after the check-in; empty for nobody.
    QTest::addColumn<QString>("chosenAfter");
    // Under ACTIVE the pass leaves the list; its row number then held the
    // next learner, whom a second press checked in.
    QTest::newRow("active list, first row") << "ACTIVE"
                                            << "Eunice"
                                            << "";
    QTest::newRow("active list, middle row") << "ACTIVE"
                                             << "David"
                                             << "";
    QTest::newRow("every pass") << "All Statuses"
                                << "David"
                                << "David";
}

void TestAttendancePage::checkInActsOnTheChosenPassOrNothing()
{
    QFETCH(QString, filter);
    QFETCH(QString, chosen);
    QFETCH(QString, chosenAfter);
    const int a
        = learnerWithGuardian(QStringLiteral("ADM-1"), QStringLiteral("Amani"), QStringLiteral("0711000001"));
    for (const QString &name : {QStringLiteral("Amani"), QStringLiteral("David"), QStringLiteral("Eunice")})
        storedPass(a, name);
    AttendancePage page;
    auto *statusFilter = child<QComboBox>(&page, "gateStatusFilter");
    // The entry is looked up first, so a misspelt filter fails here. Setting an unknown text would
    // leave the box as it was, and the test would run under the wrong filter.
    const int filterIndex = statusFilter->findText(filter);
    QVERIFY(filterIndex >= 0);
    statusFilter->setCurrentIndex(filterIndex);
    auto *table = child<QTableWidget>(&page, "gateTable");
    // All three passes are active, so both filters show the same rows and the row chosen means the
    // same in each case.
    QCOMPARE(gateColumn(page, 1), (QStringList{"Eunice", "David", "Amani"}));
    table->selectRow(gateRowOf(page, chosen));

    prompts->accept();
    click(&page, "checkInReturnButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Check-In Complete"));
    QVERIFY2(prompts->last().text.contains(chosen), qPrintable(prompts->last().text));
    // Asks for the selected rows and not for the current cell, since the selection is what the
    // user sees as chosen.
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    QCOMPARE(rows.isEmpty() ? QString() : table->item(rows.first().row(), 1)->text(), chosenAfter);
    QVERIFY(!child<QPushButton>(&page, "checkInReturnButton")->isEnabled());
    // A second press checks in nobody.
    const int before = prompts->count();
    click(&page, "checkInReturnButton");
    // At most one message may follow the second press. What counts is below: one pass is returned,
    // and it is the one first chosen.
    QVERIFY(prompts->count() <= before + 1);
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT COUNT(*) FROM gate_passes WHERE status = 'RETURNED'")).toInt(), 1);
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT student_name FROM gate_passes WHERE status = 'RETURNED'")).toString(),
        chosen);
}

// The gate's phone checked the learner in at 09:05; the desk's Check-In 40
// minutes later wrote 09:45 over it.
void TestAttendancePage::deskCheckInAfterTheGatesIsRefusedNamingItsTime()
{
    const int a
        = learnerWithGuardian(QStringLiteral("ADM-1"), QStringLiteral("Amani"), QStringLiteral("0711000001"));
    const GatePassRecord pass = storedPass(a, QStringLiteral("Amani"));
    AttendancePage page;
    child<QTableWidget>(&page, "gateTable")->selectRow(0);
    // The return is written behind the page, whose row still says ACTIVE, so the desk's button can
    // still be pressed.
    QVERIFY(DatabaseManager::instance().markGatePassReturned(pass.id, QStringLiteral("2026-03-14 09:05")));

    prompts->accept();
    click(&page, "checkInReturnButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Check-In Refused"));
    QCOMPARE(prompts->last().text,
        QStringLiteral("Gate pass %1 was already checked in at 2026-03-14 09:05.")
            .arg(DatabaseManager::gatePassSerial(pass.id)));
    // The earlier time stays, because the first check-in is the true one. The page's own rows are
    // no proof that a pass is still open.
    QCOMPARE(scalarOf(QStringLiteral("SELECT actual_return_time FROM gate_passes WHERE id = ?"), {pass.id})
                 .toString(),
        QStringLiteral("2026-03-14 09:05"));
    // The row shows the gate's return now.
    QCOMPARE(gateColumn(page, 10), QStringList{QStringLiteral("RETURNED")});
}

// The window's reload of the attendance page read the register only: a
// return posted from the gate's phone never reached the desk's table.
void TestAttendancePage::windowReloadShowsAPhonesGateReturn()
{
    const int a
        = learnerWithGuardian(QStringLiteral("ADM-1"), QStringLiteral("Amani"), QStringLiteral("0711000001"));
    const GatePassRecord pass = storedPass(a, QStringLiteral("Amani"));
    QWidget host;
    QPointer<MainWindowPages> pages = createProgramPages(&host);
    // Pages are built when they are first needed, and 5 is the place of the attendance page. The
    // cast and the check below would catch a change in that order.
    pages->ensureBuilt(5);
    auto *page = qobject_cast<AttendancePage *>(pages->widgets().at(5));
    QVERIFY(page);
    QCOMPARE(gateColumn(*page, 10), QStringList{QStringLiteral("ACTIVE")});
    QVERIFY(DatabaseManager::instance().markGatePassReturned(pass.id, QStringLiteral("2026-03-14 09:05")));
    // Takes the way the main window uses and not the page's own refreshGatePasses(), so it shows
    // that the window's reload includes the gate table.
    pages->refresh(5);
    QCOMPARE(gateColumn(*page, 10), QStringList{QStringLiteral("RETURNED")});
}

// Stored texts are typed by staff: on the slip they show as written and never
// as markup.
void TestAttendancePage::slipEscapesStoredTexts()
{
    // The pass is not stored; its id is set by hand because the serial on the slip is made from
    // it. The fields hold tags, closing table tags, an image and quotes, each of which could upset
    // the slip if it got through as markup.
    GatePassRecord pass;
    pass.id = 3;
    pass.studentName = QStringLiteral("<b>Amani</b> & Sons");
    pass.admissionNo = QStringLiteral("ADM<7>");
    pass.gradeLevel = QStringLiteral("Grade 6");
    pass.stream = QStringLiteral("North</td></tr></table>");
    pass.passType = QStringLiteral("Day Exeat");
    pass.reason = QStringLiteral("<img src='http://127.0.0.1:1/x.png'>Clinic");
    pass.accompaniedBy = QStringLiteral("\"Mum\"");
    pass.guardianPhone = QStringLiteral("0711 000 001");
    pass.authorizedBy = QStringLiteral("Mrs. O'Brien");
    pass.departureTime = QStringLiteral("2026-03-14 08:00");
    pass.expectedReturnTime = QStringLiteral("2026-03-14 15:00");
    pass.status = QStringLiteral("ACTIVE");

    const QString html
        = AttendancePage::gatePassSlipDocument(pass, QStringLiteral("St. Mary's <Girls> & Boys"));
    // The school's name is escaped like the other texts: "<Girls> & Boys" becomes "&lt;Girls&gt;
    // &amp; Boys".
    QVERIFY(html.contains(
        QStringLiteral("<h2>St. Mary's &lt;Girls&gt; &amp; Boys \u2014 Zelkora Code Orvanta</h2>")));
    QVERIFY(html.contains(QLatin1String("<span class='badge'>PASS SERIAL: EXEAT-0003</span>")));
    QVERIFY(html.contains(QLatin1String("STATUS: ACTIVE</td>")));
    QVERIFY(html.contains(QLatin1String("&lt;b&gt;Amani&lt;/b&gt; &amp; Sons")));
    QVERIFY(!html.contains(QLatin1String("<img")));
    // An unescaped stream would close the slip's table early and push the rest of the page out of
    // place.
    QVERIFY(!html.contains(QLatin1String("North</td>")));

    // Printed through the preview of the prompt seam, on an A5 landscape page.
    ORVANTA_REQUIRE_TOOL("pdftotext");
    AttendancePage page;
    prompts->accept();
    page.previewGatePassSlip(pass);
    QCOMPARE(prompts->last().kind, PromptKind::PrintPreview);
    QCOMPARE(prompts->last().title, QStringLiteral("Print Official Gate Pass Slip \u2014 EXEAT-0003"));
    const QString pdf = prompts->previewFiles().first();
    const PdfInfo info = pdfInfo(pdf);
    QVERIFY2(info.ok, qPrintable(info.error));
    QCOMPARE(info.pages, 1);
    // Wider than high means landscape. A5 is 210 mm on its long side, which is 210 / 25.4 × 72, or
    // about 595.3 points.
    QVERIFY(info.pageSize.width() > info.pageSize.height());
    QVERIFY(qAbs(info.pageSize.width() - 595.3) < 2);
    // Line breaks and runs of blanks become single blanks, so a text that was wrapped on the page
    // can still be found in one piece.
    const QString text = pdfText(pdf).simplified();
    QVERIFY2(text.contains(QLatin1String("YOUR SCHOOL")) || text.contains(QLatin1String("Your School")),
        qPrintable(text));
    // On paper the markup reads exactly as it was typed, which shows that it was escaped once and
    // not twice.
    QVERIFY2(text.contains(QLatin1String("<b>Amani</b> & Sons")), qPrintable(text));
    QVERIFY(text.contains(QLatin1String("<img src='http://127.0.0.1:1/x.png'>Clinic")));
    QVERIFY(text.contains(QLatin1String("North</td></tr></table>")));
    QVERIFY(text.contains(QLatin1String("PASS SERIAL: EXEAT-0003")));
    // Serial and status print apart: a flex box that Qt's rich text ignores
    // used to run them together.
    QVERIFY2(!text.contains(QLatin1String("EXEAT-0003STATUS")), qPrintable(text));
    QVERIFY(text.contains(QLatin1String("STATUS: ACTIVE")));

    // The three signature and stamp boxes are drawn: under the details, the
    // printed page has long dark lines across at least two box edges.
    QString error;
    const QImage image = pdfPageImage(pdf, 1, 100, &error);
    ORVANTA_REQUIRE_AVAILABLE(!image.isNull(), error);
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    int ruledRows = 0;
    // Starts halfway down, so that lines in the upper part of the slip cannot count as box edges.
    for (int y = grey.height() / 2; y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        int run = 0;
        int longest = 0;
        for (int x = 0; x < grey.width(); ++x) {
            // Counts neighbouring dark pixels, a value below 200 of 255 being dark; a lighter one
            // starts the count again. The gaps between letters keep the runs of a line of text
            // short.
            run = row[x] < 200 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        // Only a run over half the page's width counts as a drawn line, and the rows that have one
        // are added up.
        if (longest > grey.width() / 2)
            ++ruledRows;
    }
    QVERIFY2(ruledRows >= 2, qPrintable(QString::number(ruledRows)));
}

void TestAttendancePage::passFormRefusesTextThatNamesNobody_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing typed") << ""
                                   << "Choose the learner who leaves on the pass.";
    // "Akin" is the beginning of the one learner's name, Akinyi. The form does not complete it by
    // itself, not even when just one learner would fit.
    QTest::newRow("part of a name") << "Akin"
                                    << "No learner is called \u201cAkin\u201d. Pick one from the list.";
}

// The learner box of a pass used to stand on the first of thousands of
// learners; a pass for nobody named is refused and the form keeps its entries.
void TestAttendancePage::passFormRefusesTextThatNamesNobody()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    learnerWithGuardian(QStringLiteral("ADM-1"), QStringLiteral("Akinyi"), QStringLiteral("0711000001"));
    AttendancePage page;
    prompts->act([typed](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        child<QComboBox>(dialog, "learnerCombo")->setEditText(typed);
        child<QLineEdit>(dialog, "reasonEdit")->setText(QStringLiteral("Dental appointment"));
        // The refusal is raised inside this call, so the message takes the second queued answer
        // while the dialog is still open. The lines after it then see the form as the user would
        // find it again.
        dialog->accept();
        QVERIFY(dialog->result() != QDialog::Accepted);
        QCOMPARE(child<QLineEdit>(dialog, "reasonEdit")->text(), QStringLiteral("Dental appointment"));
        QCOMPARE(child<QComboBox>(dialog, "learnerCombo")->currentText(), typed);
    });
    prompts->accept();
    click(&page, "issueGatePassButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Validation"));
    QCOMPARE(prompts->last().text, message);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM gate_passes")).toInt(), 0);
}

void TestAttendancePage::emptyGateTableSaysHowToIssueAPass()
{
    const int a = learnerWithGuardian(
        QStringLiteral("ADM-1"), QStringLiteral("Akinyi"), QStringLiteral("0711000001"));
    AttendancePage page;
    page.resize(1200, 700);
    page.show();
    // A widget counts as visible only when everything around it is shown, so both the page and
    // this tab have to be open before the hint is checked.
    page.showGatePassTab();
    auto *hint = child<QLabel>(&page, "gateTableEmptyHint");
    QVERIFY(hint->isVisible());
    QVERIFY(hint->text().contains(QStringLiteral("+ Issue Gate Pass / Exeat")));
    storedPass(a, QStringLiteral("Akinyi"));
    page.refreshGatePasses();
    // The hint goes when the table is read again with a pass in it, not at the moment the pass is
    // stored.
    QVERIFY(!hint->isVisible());
}

// Supplies main() with an application object that can show widgets and runs the slots of the
// class. The include below brings in the meta-object code, which is needed here because the class
// is declared in a source file and not in a header.
QTEST_MAIN(TestAttendancePage)
#include "tst_attendancepage.moc"
