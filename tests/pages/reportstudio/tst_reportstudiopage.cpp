// The report studio page driven offscreen: the learner selector within the teacher scope, the
// zoom, the editor and its saved texts, the print template, and the print, PDF and LaTeX
// actions with the report card's term, scope and fee policy, answered through the prompt seam
// and read back from the database and the files written.
#include "app/pages/reportstudio/ReportStudioPage.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"
#include "core/documents/VectorDocumentCanvas.h"
#include "core/ui/AppTheme.h"
#include "core/ui/KeptChoice.h"
#include "support/Contrast.h"
#include "support/DocumentSchool.h"
#include "support/DocumentTools.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/SheetColours.h"
#include "support/TestSupport.h"
#include "support/ToolRowActions.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Expected both as the canvas notice's title and as the title of the warning prompts, so one
// constant keeps the two checks on the same wording.
const QString kLockTitle = QStringLiteral("Report Card Locked \u2014 Fee Policy");

// Searches the whole widget tree by type, not by object name, and takes the first match. Callers
// use the result without a null check, so a page with no canvas would crash a test and not merely
// fail it.
VectorDocumentCanvas *canvasOf(QWidget &page)
{
    return page.findChild<VectorDocumentCanvas *>();
}

// Picks by the id kept in the item data, since positions shift when learners are added or removed.
// The QVERIFY leaves only this helper, so after a failure the calling test still runs on with the
// old choice. Choosing the entry that is already current changes no index, so the combo sends no
// change signal.
void selectLearner(QWidget &page, int id)
{
    QComboBox *learners = child<QComboBox>(page, "learnerCombo");
    const int index = learners->findData(id);
    QVERIFY(index >= 0);
    learners->setCurrentIndex(index);
}

// The kind is the row of the combo, 0 to 8, in the order that buildsTheStudioForThePrincipal pins
// down. A kind inserted in the middle would shift the numbers used in the tests below, such as 3
// for the receipt and 6 for the fee notices.
void selectKind(QWidget &page, int kind)
{
    child<QComboBox>(page, "documentKindCombo")->setCurrentIndex(kind);
}

// The display name stays the same for every role. The user name matters for a teacher:
// teacherScopeBadgeAndList passes "motieno" so that it equals the network_username of the staff
// row it inserts.
UserAccount signInReportUser(const QString &role, const QString &userName = QStringLiteral("user"))
{
    return signInAs(role, QStringLiteral("Grace Wanjiku"), 7, userName);
}

// Stores one mark through the database class, with the exam type fixed, so that marks in a test
// differ only by learner, subject, score, term and year. A refused save shows the database's own
// error text as the failure message.
void addMark(int learnerId, const QString &subject, double score, const QString &term, const QString &year)
{
    AssessmentRecord a;
    a.studentId = learnerId;
    a.subject = subject;
    a.score = score;
    a.term = term;
    a.academicYear = year;
    a.examType = QStringLiteral("End Term");
    QString error;
    QVERIFY2(DatabaseManager::instance().saveAssessment(a, &error), qPrintable(error));
}

// Books the transaction under Term 1 of 2026 and hands the record back, so that a test can read
// the receipt number, which is not set here. "PAYMENT" and "INVOICE" are the types the tests use:
// an invoice raises the balance, a payment lowers it.
FeeTransactionRecord addFee(int learnerId, const QString &type, double amount)
{
    FeeTransactionRecord t;
    t.studentId = learnerId;
    t.txType = type;
    t.amount = amount;
    t.term = QStringLiteral("Term 1");
    t.academicYear = QStringLiteral("2026");
    t.paymentMethod = QStringLiteral("M-Pesa");
    // QVERIFY contains a plain return and so cannot be used in a function that returns a record. A
    // failed booking therefore only warns here, and shows up as a failure in the checks that
    // follow.
    if (!DatabaseManager::instance().recordFeeTransaction(t))
        qWarning("fee transaction not stored");
    return t;
}

// A file that cannot be opened gives an empty string, the same as an empty file. It is opened
// without the Text flag, so line endings come back just as they were written.
QString fileText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Keeps the order of the list, so a comparison checks the sorting along with the content:
// "English,Mathematics" is expected even where Mathematics was stored first.
QString subjectsOf(const QList<AssessmentRecord> &marks)
{
    QStringList subjects;
    for (const AssessmentRecord &m : marks)
        subjects << m.subject;
    return subjects.join(QLatin1Char(','));
}

// The outputs of a report card the fee policy governs.
enum class Output { Canvas, PrintTemplate, Print, Pdf, TemplatePdf, SaveSource };

// `count` learners ADM-1001.. in Grade 7 East.
void enrolMany(int count)
{
    // The recursive query counts i from 1 up to the limit and inserts all rows in one statement,
    // far quicker than one call for each learner. A count of 1300 gives ADM-1001 to ADM-2300;
    // these all have four digits, so their text order is also their number order. The first row is
    // made before the limit is tested, so a count of 0 would still insert one learner.
    execOrFail(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
        "pathway, "
        "boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) SELECT "
        "'ADM-' || (1000 + i), 'Learner ' || i, 'Female', '2014-01-01', '', 'Grade 7', 'East', '', "
        "'Day Scholar', 'Guardian ' || i, '+2547' || (10000000 + i), '', 'Active', '2026-01-01' FROM n")
                   .arg(count));
}

// Each entry of the selector with the id it chooses.
QStringList selectorEntries(QWidget &page)
{
    // Joins text and id as "text|id", so two lists match only if the order, the wording and the
    // learner behind each entry agree. An entry with the right name but another learner's id would
    // differ.
    QComboBox *learners = child<QComboBox>(page, "learnerCombo");
    QStringList entries;
    for (int i = 0; i < learners->count(); ++i)
        entries << learners->itemText(i) + QLatin1Char('|') + learners->itemData(i).toString();
    return entries;
}

// An unknown admission number gives 0, since an empty result converts to 0. The tests also use 0
// to mean that no learner is chosen.
int learnerIdOf(const QString &admissionNo)
{
    return scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {admissionNo}).toInt();
}

} // namespace

// QtTest runs each private slot as a test, and calls init before and cleanup after it, once for
// every data row. A slot named with the suffix _data fills the table for the slot of the same
// name. Each row therefore starts from a new school with the same three learners, and no test may
// count on what another one left behind.
class TestReportStudioPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void buildsTheStudioForThePrincipal();
    void toolRowAndBadgesFitTheScreen_data();
    void toolRowAndBadgesFitTheScreen();
    void remarksAreSavedByRole_data();
    void remarksAreSavedByRole();
    void teacherScopeBadgeAndList_data();
    void teacherScopeBadgeAndList();
    void refreshKeepsTheLearnerAndNeverShowsAnother();
    void aLargeSelectorFillsInSlicesAsAWholeReadShows_data();
    void aLargeSelectorFillsInSlicesAsAWholeReadShows();
    void fitToWidthFollowsTheViewport();
    void zoomKeepsUnsavedEdits();
    void reloadKeepsATextBeingTyped_data();
    void reloadKeepsATextBeingTyped();
    void editorCardsFollowTheKind_data();
    void editorCardsFollowTheKind();
    void printTemplateFollowsTheKind();
    void receiptIsTheLearnersOwnNewestPayment();
    void reportCardShowsTheMarksOfItsTermAndYear();
    void teacherSeesOnlyTheMarksOfTheirScope();
    void feeLockWithholdsEveryReportCardOutput_data();
    void feeLockWithholdsEveryReportCardOutput();
    void schoolWideKindsKeepToTheTeacherScope();
    void sheetsOfSeveralLearnersShowTheirBalances();
    void emptySelectorPrintsNothing();
    void anotherUsersDocumentGoesWhenTheListEmpties();
    void receiptWithoutPaymentIsRefusedBeforeAnyFile();
    void exportPdfNamesCancelAndFailure();
    void editorEditsReachTheDocument();
    void remarkDefaults_data();
    void remarkDefaults();
    void saveAndResetRemarks();
    void saveConfirmsOnlyWhenEverySettingIsWritten();
    void savedSourceAndItsFailure();
    void templatePdfReportsTheErrorNotTheBanner();
    void templatePdfCompilesWithPdflatex();
    void rolesWithoutTheStudioAreRefused();

private:
    // Holds the database and the folder the tests write to. It is made before the prompt script
    // and released after it.
    std::unique_ptr<TestEnvironment> env;
    // Holds the answers a test queues in advance and records each prompt the page raises. An
    // answer must be queued before the click that needs it.
    std::unique_ptr<PromptScript> prompts;
    int amani = 0;  // ADM-1, Grade 7
    int baraka = 0; // ADM-10, Grade 7
    int chebet = 0; // ADM-2, Grade 8
};

void TestReportStudioPage::init()
{
    env = std::make_unique<TestEnvironment>();
    QVERIFY(setUpDocumentSchool(*env));
    DatabaseManager &db = DatabaseManager::instance();
    // The editor opens on this term, so tests that do not touch the term combo work with Term 1,
    // the same term addFee uses.
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1")));
    signInReportUser(QStringLiteral("Principal"));
    // The three admission numbers are chosen with care. ADM-1 is the beginning of ADM-10, which
    // exposes a search by partial number, and in text order ADM-10 stands before ADM-2. Two
    // learners are in Grade 7 and one in Grade 8, so a teacher's scope can be told from the whole
    // school.
    amani = insertLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani Otieno"), QStringLiteral("Grade 7"));
    baraka
        = insertLearner(QStringLiteral("ADM-10"), QStringLiteral("Baraka Kamau"), QStringLiteral("Grade 7"));
    chebet
        = insertLearner(QStringLiteral("ADM-2"), QStringLiteral("Chebet Njeri"), QStringLiteral("Grade 8"));
    QVERIFY(amani > 0 && baraka > 0 && chebet > 0);
    prompts = std::make_unique<PromptScript>();
}

void TestReportStudioPage::cleanup()
{
    // The count is read before the script is destroyed and compared only after both objects are
    // released. QCOMPARE returns on failure, so comparing first would leave the old environment
    // alive when the next init builds a new one.
    const int unexpected = prompts->unexpected();
    prompts.reset();
    env.reset();
    QCOMPARE(unexpected, 0);
}

void TestReportStudioPage::remarksAreSavedByRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("teacherPart");
    QTest::addColumn<bool>("schoolPart");
    // teacherPart covers the teacher's remark and the two buttons; schoolPart covers the
    // principal's remark and the texts shared by the school. The teacher is the only row where the
    // two differ, which shows that one save can write a part of the form and leave out the rest.
    QTest::newRow("principal") << "Principal" << true << true;
    QTest::newRow("teacher of the class") << "Teacher" << true << false;
    QTest::newRow("bursar") << "Bursar" << false << false;
    QTest::newRow("librarian") << "Librarian" << false << false;
    QTest::newRow("storekeeper") << "Storekeeper" << false << false;
}

void TestReportStudioPage::remarksAreSavedByRole()
{
    QFETCH(QString, role);
    QFETCH(bool, teacherPart);
    QFETCH(bool, schoolPart);
    // A teacher must be signed in with a class that contains Amani. One with no class gets an
    // empty selector, and selectLearner would not find her.
    if (role == QLatin1String("Teacher"))
        signInScopedTeacher(QStringLiteral("Grade 7"), QStringLiteral("Mathematics"));
    else
        signInReportUser(role);
    ReportStudioPage page;
    selectLearner(page, amani);
    // The page is not shown in this test, so isVisible would be false for every widget. isHidden
    // tells whether the page itself hid the button, whatever the state of the window.
    QCOMPARE(!child<QPushButton>(page, "saveRemarksButton")->isHidden(), teacherPart);
    QCOMPARE(!child<QPushButton>(page, "resetDefaultsButton")->isHidden(), teacherPart);
    QCOMPARE(!child<QLineEdit>(page, "nextTermFeesEdit")->isReadOnly(), schoolPart);
    QCOMPARE(!child<QPlainTextEdit>(page, "circularMessageEdit")->isReadOnly(), schoolPart);
    QCOMPARE(!child<QPlainTextEdit>(page, "principalRemarksEdit")->isReadOnly(), schoolPart);

    // The texts are typed in (a read-only field still takes text from code,
    // as a stale form would hold it).
    child<QPlainTextEdit>(page, "teacherRemarksEdit")->setPlainText(QStringLiteral("Steady in class."));
    child<QPlainTextEdit>(page, "principalRemarksEdit")->setPlainText(QStringLiteral("Promoted."));
    child<QLineEdit>(page, "nextTermFeesEdit")->setText(QStringLiteral("KES 99,999"));
    child<QPlainTextEdit>(page, "circularMessageEdit")->setPlainText(QStringLiteral("Pay to till 000."));
    prompts->accept();
    // The save is triggered for each role, also where the button was found hidden above. A bursar
    // must then be refused by the save itself, not merely kept from seeing the button.
    click(page, "saveRemarksButton");
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().title,
        teacherPart ? QStringLiteral("Custom Remarks Saved") : QStringLiteral("Access Restricted"));
    // Reads the settings table with SQL, so the check does not go through the form or the settings
    // call that the page may use. A key with no row gives an empty string. For the teacher, the
    // first key holds "Steady in class." and the other three stay empty although the form held
    // texts for them.
    const auto stored = [](const QString &key) {
        return scalarOf(QStringLiteral("SELECT value FROM school_settings WHERE key = ?"), {key}).toString();
    };
    QCOMPARE(stored(QStringLiteral("remarks_teacher_%1").arg(amani)),
        teacherPart ? QStringLiteral("Steady in class.") : QString());
    QCOMPARE(stored(QStringLiteral("remarks_principal_%1").arg(amani)),
        schoolPart ? QStringLiteral("Promoted.") : QString());
    QCOMPARE(stored(QStringLiteral("report_next_term_fees")),
        schoolPart ? QStringLiteral("KES 99,999") : QString());
    QCOMPARE(stored(QStringLiteral("report_circular_msg")),
        schoolPart ? QStringLiteral("Pay to till 000.") : QString());
}

void TestReportStudioPage::buildsTheStudioForThePrincipal()
{
    ReportStudioPage page;
    QComboBox *kinds = child<QComboBox>(page, "documentKindCombo");
    // This order defines the kind numbers used by selectKind, the canvas and the data tables of
    // the other tests, from 0 for the report card to 8 for the exam permit.
    QCOMPARE(comboTexts(kinds),
        QStringList({"Official Summative Report Card", "Student Identity Card (Front + Back Proof)",
            "Multi-Card Batch Student ID Sheet (4 / Sheet)", "Official Fee Payment Receipt & Voucher",
            "Merit Certificate of Excellence", "End-of-Term Parent Valedictory & Circular Letter",
            "Multi-Up Fee Reminder Notices Sheet (3 Slips / Page)", "Official School Leaving Certificate",
            "Official Examination Clearance Permit (Exam Card)"}));
    QComboBox *zoom = child<QComboBox>(page, "zoomCombo");
    QCOMPARE(comboTexts(zoom),
        QStringList({"Fit to Width", "75% Zoom", "85% Zoom", "100% Zoom", "125% Zoom", "150% Zoom"}));
    // Fit to Width carries 0.0 because it has no factor of its own: the real zoom is worked out
    // from the available width. The other entries carry their factor, such as 1.5 for 150%.
    QCOMPARE(zoom->itemData(0).toDouble(), 0.0);
    QCOMPARE(zoom->itemData(5).toDouble(), 1.5);
    QCOMPARE(zoom->currentIndex(), 0);
    QTabWidget *tabs = child<QTabWidget>(page, "studioTabs");
    QCOMPARE(tabs->tabText(0), QStringLiteral("\U0001F441\uFE0F Document Preview"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("\u270F\uFE0F Visual Document Editor"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("\U0001F4C4 Print Template"));
    page.showPrintTemplateTab();
    QCOMPARE(tabs->currentIndex(), 2);
    page.showVisualEditorTab();
    QCOMPARE(tabs->currentIndex(), 1);
    page.showPreviewTab();
    QCOMPARE(tabs->currentIndex(), 0);

    QCOMPARE(child<QLabel>(page, "engineBadge")->text(), QStringLiteral("Print-Ready PDF Publisher"));
    QVERIFY(child<QLabel>(page, "scopeBadge")->isHidden());
    // Every learner, in admission-number order.
    QCOMPARE(comboTexts(child<QComboBox>(page, "learnerCombo")),
        QStringList({"ADM-1 \u2014 Amani Otieno (Grade 7 East)", "ADM-10 \u2014 Baraka Kamau (Grade 7 East)",
            "ADM-2 \u2014 Chebet Njeri (Grade 8 East)"}));
    VectorDocumentCanvas *canvas = canvasOf(page);
    QCOMPARE(canvas->documentKind(), 0);
    QCOMPARE(canvas->student().id, amani);
    QCOMPARE(canvas->learners().size(), 3);
    // With Fit to Width chosen, the canvas must already hold the computed factor after
    // construction, and not the 0.0 stored in the combo.
    QCOMPARE(canvas->zoom(), page.effectiveZoom());
}

void TestReportStudioPage::teacherScopeBadgeAndList_data()
{
    QTest::addColumn<QString>("assignedClass");
    QTest::addColumn<QStringList>("subjects");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QStringList>("admissions");
    // The lessons are entered as Mathematics, then English, while the badge names English first,
    // so the page must sort them. The rows also fix the plural: "1 Authorized Learner", but "0"
    // and "2 Authorized Learners".
    QTest::newRow("class with stream and lessons")
        << "Grade 7 (East)" << QStringList{"Mathematics", "English"}
        << "\U0001F512 Teacher Scope: Grade 7 (East) [Homeroom] + English, Mathematics  \u2022  2 Authorized "
           "Learners"
        << QStringList{"ADM-1", "ADM-10"};
    QTest::newRow("class alone") << "Grade 8" << QStringList()
                                 << "\U0001F512 Teacher Scope: Grade 8  \u2022  1 Authorized Learner"
                                 << QStringList{"ADM-2"};
    QTest::newRow("nobody in scope") << "Grade 12" << QStringList()
                                     << "\U0001F512 Teacher Scope: Grade 12  \u2022  0 Authorized Learners"
                                     << QStringList();
    // A teacher whose staff record names no class and no lessons is told
    // why the list is empty.
    QTest::newRow("no class, no lessons") << "" << QStringList()
                                          << "\U0001F512 Teacher Scope: no class or subject linked to your "
                                             "staff record yet  \u2022  0 Authorized "
                                             "Learners"
                                          << QStringList();
}

void TestReportStudioPage::teacherScopeBadgeAndList()
{
    QFETCH(QString, assignedClass);
    QFETCH(QStringList, subjects);
    QFETCH(QString, badge);
    QFETCH(QStringList, admissions);
    // The page finds the teacher's class through this staff row, which is tied to the account by
    // network_username. It must be stored before the page is built, as the badge and the list are
    // read at that time.
    execOrFail(
        QStringLiteral("INSERT INTO staff (staff_no, full_name, tsc_number, role_department, phone, email, "
                       "qualification, network_username, assigned_class) VALUES ('STF-9', 'Mary Otieno', '', "
                       "'Teaching', '', '', 'B.Ed', 'motieno', ?)"),
        {assignedClass});
    const int staffId = scalarOf(QStringLiteral("SELECT id FROM staff WHERE staff_no = 'STF-9'")).toInt();
    for (const QString &subject : subjects) {
        // The first three letters of the subject serve as slot label, here "Mat" and "Eng", so
        // that a teacher's two lessons on Monday do not share a slot.
        execOrFail(
            QStringLiteral("INSERT INTO timetable_entries (grade_level, day_of_week, slot_label, subject, "
                           "teacher_id, room) VALUES ('Grade 7', 'Monday', ?, ?, ?, 'Room 1')"),
            {subject.left(3), subject, staffId});
    }
    signInReportUser(QStringLiteral("Teacher"), QStringLiteral("motieno"));
    ReportStudioPage page;
    QLabel *scope = child<QLabel>(page, "scopeBadge");
    QVERIFY(!scope->isHidden());
    QCOMPARE(scope->text(), badge);
    QStringList listed;
    QComboBox *learners = child<QComboBox>(page, "learnerCombo");
    for (int i = 0; i < learners->count(); ++i)
        listed << learners->itemText(i).section(QStringLiteral(" \u2014 "), 0, 0);
    QCOMPARE(listed, admissions);

    // Beside the tabs at a laptop's width the badge gives way, not the tab
    // titles (a long scope once pushed them behind scroll arrows).
    page.resize(1100, 700);
    page.show();
    // Tab positions are settled only once the window has been laid out, so the test waits for it
    // before measuring.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTabBar *tabBar = child<QTabWidget>(page, "studioTabs")->tabBar();
    // If the last tab ends inside the bar, the ones before it do too, so one comparison covers the
    // whole row.
    QVERIFY2(tabBar->tabRect(tabBar->count() - 1).right() < tabBar->width(), "a tab is cut");
    // Shortened, it still holds the whole text (its tip shows it).
    QCOMPARE(scope->text(), badge);
}

void TestReportStudioPage::refreshKeepsTheLearnerAndNeverShowsAnother()
{
    ReportStudioPage page;
    QComboBox *learners = child<QComboBox>(page, "learnerCombo");
    // Chebet stands last in the list. A refresh that fell back to the first entry would choose
    // Amani and be noticed, which would not be so if the test had chosen the first learner.
    selectLearner(page, chebet);
    page.refreshLearners();
    QCOMPARE(learners->currentData().toInt(), chebet);
    QCOMPARE(canvasOf(page)->student().id, chebet);

    // A learner who left since the list was read: the list is read again and nobody is chosen,
    // never the first learner in their place (Print would print them).
    execOrFail(QStringLiteral("DELETE FROM students WHERE id = ?"), {baraka});
    selectLearner(page, baraka);
    QCOMPARE(learners->count(), 2);
    QCOMPARE(learners->currentIndex(), -1);
    QCOMPARE(canvasOf(page)->student().id, 0);
    QCOMPARE(canvasOf(page)->noticeTitle(), QStringLiteral("Learner Unavailable"));
    prompts->accept();
    click(page, "printPreviewButton");
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().title, QStringLiteral("Learner Unavailable"));

    // The window's reload after a phone's posting, with the chosen learner gone meanwhile.
    selectLearner(page, amani);
    execOrFail(QStringLiteral("DELETE FROM students WHERE id = ?"), {amani});
    {
        // The inner block ends the life of this object before the checks, so anything it puts back
        // when destroyed is part of what is tested. It must not bring another learner into Amani's
        // place.
        KeptChoice kept(&page);
        page.refreshLearners();
    }
    QCOMPARE(learners->currentIndex(), -1);
    QCOMPARE(canvasOf(page)->student().id, 0);
}

// The selector lists a screenful at once and the rest in slices; whatever
// is written before, between or after the slices (here or at another desk),
// the filled list is what a page built now lists, and the learner chosen
// stays chosen, one chosen beyond the first screenful too (held at the end
// of the list until their place is read).
void TestReportStudioPage::aLargeSelectorFillsInSlicesAsAWholeReadShows_data()
{
    // The columns are the learner chosen before any write, the SQL run before the slices continue,
    // the SQL run between slices, whether another desk runs them, and whether the choice must
    // survive. An empty SQL text means no write at that point.
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("otherDesk");
    QTest::addColumn<bool>("chosenStays");
    const QString add = QStringLiteral(
        "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
        "pathway, "
        "boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) VALUES ('%1', "
        "'Added Learner', 'Male', '2014-01-01', '', 'Grade 7', 'East', '', 'Day Scholar', 'G', "
        "'+254700000001', "
        "'', 'Active', '2026-01-01')");
    const QString remove = QStringLiteral("DELETE FROM students WHERE admission_no = '%1'");
    const QString rename
        = QStringLiteral("UPDATE students SET full_name = 'Renamed' WHERE admission_no = '%1'");
    // The placeholders are numbered: %1 is the old admission number and %2 the new one, although
    // %2 comes first in the statement.
    const QString renumber
        = QStringLiteral("UPDATE students SET admission_no = '%2' WHERE admission_no = '%1'");
    QTest::newRow("nothing written") << "ADM-1003" << QString() << QString() << false << true;
    // Admission numbers are compared as text, so ADM-0500 sorts ahead of every learner listed so
    // far. Reading on by a row count would then meet one learner twice, as all the places have
    // moved by one.
    QTest::newRow("added before what is listed")
        << "ADM-1003" << add.arg(QStringLiteral("ADM-0500")) << QString() << false << true;
    // The added letter places a learner between two existing ones: ADM-1900x falls after ADM-1900
    // and before ADM-1901, and ADM-2299x just before the last, ADM-2300.
    QTest::newRow("added among what is to come") << "ADM-1003" << add.arg(QStringLiteral("ADM-1900x"))
                                                 << add.arg(QStringLiteral("ADM-2299x")) << false << true;
    QTest::newRow("removed, listed and to come") << "ADM-1003" << remove.arg(QStringLiteral("ADM-1010"))
                                                 << remove.arg(QStringLiteral("ADM-2200")) << false << true;
    QTest::newRow("renamed to come") << "ADM-1003" << rename.arg(QStringLiteral("ADM-2000")) << QString()
                                     << false << true;
    // This learner moves from the part already listed to the part still to be read. The old entry
    // has to go and the new one has to appear, or the learner would be listed twice.
    QTest::newRow("renumbered from listed to come")
        << "ADM-1003" << renumber.arg(QStringLiteral("ADM-1005"), QStringLiteral("ADM-2250a")) << QString()
        << false << true;
    QTest::newRow("renamed by another desk between slices")
        << "ADM-1003" << QString() << rename.arg(QStringLiteral("ADM-1004")) << true << true;
    QTest::newRow("chosen far down, nothing written")
        << "ADM-2100" << QString() << QString() << false << true;
    QTest::newRow("chosen far down, renamed")
        << "ADM-2100" << rename.arg(QStringLiteral("ADM-2100")) << QString() << false << true;
    // The chosen learner moves from the far end to the top, ahead of everything the selector has
    // read. The entry held for them must be moved to the new place and not doubled.
    QTest::newRow("chosen far down, renumbered to the top")
        << "ADM-2100" << renumber.arg(QStringLiteral("ADM-2100"), QStringLiteral("ADM-0001")) << QString()
        << false << true;
    QTest::newRow("chosen far down, added before it")
        << "ADM-2100" << add.arg(QStringLiteral("ADM-2099x")) << QString() << false << true;
    // The only row where the choice is lost. The selector must end with nobody chosen, and not
    // slide to a neighbour of the deleted learner.
    QTest::newRow("chosen far down, removed")
        << "ADM-2100" << remove.arg(QStringLiteral("ADM-2100")) << QString() << false << false;
}

void TestReportStudioPage::aLargeSelectorFillsInSlicesAsAWholeReadShows()
{
    QFETCH(QString, chosen);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, otherDesk);
    QFETCH(bool, chosenStays);
    // The first screenful and three slices.
    enrolMany(1300);
    const int chosenId = learnerIdOf(chosen);
    ReportStudioPage page;
    QComboBox *learners = child<QComboBox>(page, "learnerCombo");
    QVERIFY(!page.learnersFilled());
    // Makes sure that the list is only partly filled at this point, as otherwise the test would
    // prove nothing about slices. The limits are loose, so the size of the first read can change
    // without breaking the test.
    QVERIFY(learners->count() > 100 && learners->count() < 1000);
    // ADM-1003 is in the first read and can be chosen straight away. ADM-2100 is not, so the list
    // is filled to the end, the learner chosen and the list read again. That starts a new partial
    // fill in which the chosen learner must be present before their place has been reached.
    if (learners->findData(chosenId) < 0) {
        // Chosen once listed, then the list read again.
        page.finishLearnerFill();
        selectLearner(page, chosenId);
        page.refreshLearners();
        QVERIFY(!page.learnersFilled());
        QCOMPARE(learners->currentData().toInt(), chosenId);
    } else {
        selectLearner(page, chosenId);
    }
    QCOMPARE(canvasOf(page)->student().id, chosenId);

    // Runs a statement here or through the other desk; an empty text does nothing. A failed
    // QVERIFY returns only from the lambda, but the test is still marked as failed.
    const auto write = [otherDesk](const QString &sql) {
        if (sql.isEmpty())
            return;
        if (otherDesk)
            QVERIFY(otherDeskWrites(sql));
        else
            execOrFail(sql);
    };
    write(first);
    // The second write once the list has read further: between the
    // statements of the slices.
    QSignalSpy filled(&page, &ReportStudioPage::learnersFillEnded);
    bool secondWritten = false;
    // Runs the second write in the middle of the fill, at the first insertion that takes the list
    // above 700 of its roughly 1300 entries. The flag is set before the write, so that insertions
    // caused by the write itself cannot start it again.
    connect(learners->model(), &QAbstractItemModel::rowsInserted, &page, [&] {
        if (!secondWritten && learners->count() > 700) {
            secondWritten = true;
            write(second);
        }
    });
    QVERIFY(filled.wait(20000));
    // Proves that the hook was reached, in the rows with an empty second statement too. Without
    // it, a fill that jumped to the end without inserting rows could pass unnoticed.
    QVERIFY(secondWritten);

    // A second page, built after all the writes and filled in one go, gives the expected list. The
    // test therefore needs no copy of the sorting and wording rules.
    ReportStudioPage fresh;
    fresh.finishLearnerFill();
    QCOMPARE(selectorEntries(page), selectorEntries(fresh));
    // With nobody chosen, the current data is empty and converts to 0, the same value the canvas
    // has for no learner.
    QCOMPARE(learners->currentData().toInt(), chosenStays ? chosenId : 0);
    QCOMPARE(canvasOf(page)->student().id, chosenStays ? chosenId : 0);
    if (chosenStays)
        QCOMPARE(learners->currentText(), learners->itemText(learners->findData(chosenId)));
}

void TestReportStudioPage::fitToWidthFollowsTheViewport()
{
    {
        // Before the page is laid out the viewport is no guide: the page's own width is.
        ReportStudioPage hidden;
        hidden.resize(500, 700);
        // The expected figure starts from 452, which is the page's width of 500 less 48. Taking
        // off the 72 left around the sheet gives 380, and 380 / 780 is about 0.487.
        QVERIFY(qAbs(hidden.effectiveZoom() - (452.0 - 72.0) / 780.0) < 1e-9);
    }
    ReportStudioPage page;
    page.resize(1366, 850);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QScrollArea *scroll = child<QScrollArea>(page, "previewScroll");
    VectorDocumentCanvas *canvas = canvasOf(page);
    // Repeats the page's rule: the viewport less 72, divided by the width of the sheet and kept
    // between 0.35 and 1.5. The sheet is 780 wide for the report card and 1060 for the
    // certificate, so changing the kind changes the zoom although the window stays the same.
    const auto fit = [&](double pageWidth) {
        return std::clamp((scroll->viewport()->width() - 72.0) / pageWidth, 0.35, 1.5);
    };
    QCOMPARE(page.effectiveZoom(), fit(780));
    QCOMPARE(canvas->size(), VectorDocumentCanvas::canvasSize(0, fit(780)));
    selectKind(page, 4);
    QCOMPARE(canvas->size(), VectorDocumentCanvas::canvasSize(4, fit(1060)));

    page.resize(700, 600);
    // A resize reaches the scroll area and the canvas through events, so these must be handled
    // before the new size can be read.
    QCoreApplication::processEvents();
    QCOMPARE(canvas->size(), VectorDocumentCanvas::canvasSize(4, fit(1060)));
    page.resize(300, 600);
    QCoreApplication::processEvents();
    // The lower limit applies for a 1060-wide sheet as soon as the viewport is 443 or less, since
    // (443 - 72) / 1060 is 0.35. At 300 the plain formula would give about 0.215.
    QCOMPARE(page.effectiveZoom(), 0.35);

    // Entry 3 is 100%. From here the size is fixed, and making the window wide again must not
    // change it: only Fit to Width follows the viewport.
    child<QComboBox>(page, "zoomCombo")->setCurrentIndex(3);
    QCOMPARE(canvas->size(), QSize(1124, 814));
    page.resize(1366, 850);
    QCoreApplication::processEvents();
    QCOMPARE(canvas->size(), QSize(1124, 814));
}

void TestReportStudioPage::zoomKeepsUnsavedEdits()
{
    ReportStudioPage page;
    QPlainTextEdit *remarks = child<QPlainTextEdit>(page, "teacherRemarksEdit");
    remarks->setPlainText(QStringLiteral("Typed, not yet saved."));
    // A new zoom must redraw the sheet from the texts now in the editor. Reading the settings
    // again at this point would throw away a remark that was not saved.
    child<QComboBox>(page, "zoomCombo")->setCurrentIndex(5);
    QCOMPARE(remarks->toPlainText(), QStringLiteral("Typed, not yet saved."));
    QCOMPARE(canvasOf(page)->templateFields().teacherRemarks, QStringLiteral("Typed, not yet saved."));
    // The width is 780 at 150%, which is 1170, plus 64. The certificate at 100% in the fit test
    // leaves the same 64, as 1124 less 1060.
    QCOMPARE(canvasOf(page)->size(), QSize(1234, 1718));
}

void TestReportStudioPage::reloadKeepsATextBeingTyped_data()
{
    QTest::addColumn<QString>("storedMeanwhile"); // the learner's remark stored elsewhere before the reload
    QTest::addColumn<bool>("otherLearner");       // another learner is picked instead of a reload
    QTest::addColumn<QString>("shown");
    QTest::newRow("a phone's posting reloads the page: the typed remark stays")
        << "" << false << "Typed, not yet saved.";
    // The typed remark stays; its save is refused, naming the stored one.
    QTest::newRow("a remark stored meanwhile: the typed one stays, its save refuses")
        << "Stored from another desk." << false << "Typed, not yet saved.";
    // The last column is not used for this row: the test looks for the default remark of the new
    // learner and returns before it compares the shown text.
    QTest::newRow("another learner shows their own remark") << "" << true << "";
}

// A portal posting refreshes the studio, which read every editor text again
// over what was being typed.
void TestReportStudioPage::reloadKeepsATextBeingTyped()
{
    QFETCH(QString, storedMeanwhile);
    QFETCH(bool, otherLearner);
    QFETCH(QString, shown);
    ReportStudioPage page;
    selectLearner(page, amani);
    QPlainTextEdit *remarks = child<QPlainTextEdit>(page, "teacherRemarksEdit");
    QLineEdit *fees = child<QLineEdit>(page, "nextTermFeesEdit");
    remarks->setPlainText(QStringLiteral("Typed, not yet saved."));
    fees->setText(QStringLiteral("KES 12,000"));
    // The remark is stored after the form was loaded and typed in, directly in the settings, as
    // another desk would do it. The form does not know of it until the reload or the save.
    if (!storedMeanwhile.isEmpty())
        QVERIFY(DatabaseManager::instance().setSetting(
            QStringLiteral("remarks_teacher_%1").arg(amani), storedMeanwhile));
    if (otherLearner)
        selectLearner(page, baraka);
    else
        page.refreshLearners();
    // Choosing another learner is not a reload: the typed remark belonged to Amani and must not be
    // carried over to Baraka, who gets the default wording instead.
    if (otherLearner) {
        QVERIFY(remarks->toPlainText().contains(QLatin1String("demonstrates commendable commitment")));
        return;
    }
    QCOMPARE(remarks->toPlainText(), shown);
    // A field nobody stored anything for keeps what was typed either way.
    QCOMPARE(fees->text(), QStringLiteral("KES 12,000"));
    QCOMPARE(canvasOf(page)->templateFields().teacherRemarks, shown);
    if (storedMeanwhile.isEmpty())
        return;
    // Saved over a remark stored meanwhile: refused, naming it and what was
    // typed; nothing of the save is written, the typed text stays.
    DatabaseManager &db = DatabaseManager::instance();
    const QString key = QStringLiteral("remarks_teacher_%1").arg(amani);
    prompts->accept();
    click(page, "saveRemarksButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
    QCOMPARE(prompts->last().text,
        QStringLiteral(
            "The teacher's remarks of Amani Otieno changed to \u201cStored from another desk.\u201d "
            "while this form was open; you entered \u201cTyped, not yet saved.\u201d. Nothing was "
            "saved. The form keeps what you entered: save again to store it over what stands now, "
            "or cancel to keep what stands."));
    QCOMPARE(db.setting(key), storedMeanwhile);
    // The fee text had no conflict of its own, yet it is not stored either. One refused field
    // holds back the whole save, so the form is never written in part.
    QCOMPARE(db.setting(QStringLiteral("report_next_term_fees")), QString());
    QCOMPARE(remarks->toPlainText(), QStringLiteral("Typed, not yet saved."));
    // Another reload keeps it; the second Save writes it knowingly.
    page.refreshLearners();
    QCOMPARE(remarks->toPlainText(), QStringLiteral("Typed, not yet saved."));
    // The same click now succeeds, because the first refusal has told the user of the stored
    // remark. The reload in between shows that reading the list again neither drops the typed text
    // nor brings the refusal back.
    prompts->accept();
    click(page, "saveRemarksButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Custom Remarks Saved"));
    QCOMPARE(db.setting(key), QStringLiteral("Typed, not yet saved."));
    QCOMPARE(db.setting(QStringLiteral("report_next_term_fees")), QStringLiteral("KES 12,000"));
}

void TestReportStudioPage::editorCardsFollowTheKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("remarks");
    QTest::addColumn<bool>("certificate");
    QTest::addColumn<bool>("circular");
    // The row is the kind and the three columns are the cards for remarks, certificate and
    // circular. Kind 0 shows the remarks, kind 4 the certificate, and kinds 5 and 6 both show the
    // circular card; the others have none of the three.
    const bool cards[][3] = {{true, false, false}, {false, false, false}, {false, false, false},
        {false, false, false}, {false, true, false}, {false, false, true}, {false, false, true},
        {false, false, false}, {false, false, false}};
    for (int kind = 0; kind < 9; ++kind)
        QTest::addRow("kind %d", kind) << kind << cards[kind][0] << cards[kind][1] << cards[kind][2];
}

void TestReportStudioPage::editorCardsFollowTheKind()
{
    QFETCH(int, kind);
    QFETCH(bool, remarks);
    QFETCH(bool, certificate);
    QFETCH(bool, circular);
    ReportStudioPage page;
    selectKind(page, kind);
    // Looks at the card around the field, because that is what the page hides. The field inside
    // reports nothing of its own when only its parent is hidden.
    const auto shown = [&page](const char *field) {
        QWidget *widget = child<QWidget>(page, field);
        return !widget->parentWidget()->isHidden();
    };
    QCOMPARE(shown("teacherRemarksEdit"), remarks);
    QCOMPARE(shown("certTitleEdit"), certificate);
    QCOMPARE(shown("circularMessageEdit"), circular);
    QVERIFY(shown("yearEdit"));
}

void TestReportStudioPage::printTemplateFollowsTheKind()
{
    addMark(amani, QStringLiteral("Mathematics"), 81, QStringLiteral("Term 1"), QStringLiteral("2026"));
    ReportStudioPage page;
    QPlainTextEdit *source = child<QPlainTextEdit>(page, "latexSourceEdit");
    const StudentRecord learner = DatabaseManager::instance().studentById(amani);
    const QList<AssessmentRecord> marks = DatabaseManager::instance().reportCardAssessments(
        amani, QStringLiteral("Term 1"), QStringLiteral("2026"));
    const DocumentTemplateFields &f = canvasOf(page)->templateFields();
    // Built once from the fields the canvas holds at the start, and then used for six kinds. The
    // kinds without a template of their own show the report card's template, so their expected
    // text is the same.
    const QString reportCard = DocumentRenderer::reportCardLatex(
        learner, marks, f.term, f.academicYear, f.teacherRemarks, f.principalRemarks, f.nextTermOpens);
    for (int kind : {0, 4, 5, 6, 7, 8}) {
        selectKind(page, kind);
        QCOMPARE(source->toPlainText(), reportCard);
    }
    for (int kind : {1, 2}) {
        selectKind(page, kind);
        QCOMPARE(source->toPlainText(), DocumentRenderer::idCardProofLatex(learner));
    }
    selectKind(page, 3);
    // With no payment the template consists of comment lines only: LaTeX ignores everything after
    // a percent sign, so no receipt can be typeset from it.
    QCOMPARE(source->toPlainText(),
        QStringLiteral("% No fee payments recorded yet for Amani Otieno (ADM-1).\n"
                       "% Record a payment in Finance & Fees before generating an official receipt.\n"));
    QVERIFY(canvasOf(page)->transaction().receiptNo.isEmpty());
    // An edit keeps to the record in hand: still no receipt, never a made-up one.
    child<QLineEdit>(page, "nextTermFeesEdit")->setText(QStringLiteral("KES 40,000"));
    QVERIFY(source->toPlainText().startsWith(QLatin1String("% No fee payments recorded yet")));
    QVERIFY(canvasOf(page)->transaction().receiptNo.isEmpty());
}

void TestReportStudioPage::receiptIsTheLearnersOwnNewestPayment()
{
    addFee(amani, QStringLiteral("PAYMENT"), 1000);
    // The second payment is the one the receipt must show. The larger invoice after it is newer
    // but is no payment, and the last payment is newer but belongs to Baraka.
    const FeeTransactionRecord own = addFee(amani, QStringLiteral("PAYMENT"), 2000);
    addFee(amani, QStringLiteral("INVOICE"), 9000);
    // Newer, of another learner whose admission number contains "ADM-1".
    const FeeTransactionRecord other = addFee(baraka, QStringLiteral("PAYMENT"), 3000);
    ReportStudioPage page;
    selectKind(page, 3);
    QCOMPARE(canvasOf(page)->transaction().receiptNo, own.receiptNo);
    const StudentRecord learner = DatabaseManager::instance().studentById(amani);
    QCOMPARE(child<QPlainTextEdit>(page, "latexSourceEdit")->toPlainText(),
        DocumentRenderer::receiptLatex(DatabaseManager::instance().newestPayment(amani), learner));

    const QString path = env->path(QStringLiteral("receipt.pdf"));
    // Two answers are queued in the order the prompts come: the path for the file dialog, then an
    // OK for the message that the export is done.
    prompts->choose(path).accept();
    click(page, "exportPdfButton");
    QCOMPARE(prompts->requests().at(0).directory, QStringLiteral("Fee_Receipt_ADM-1.pdf"));
    QCOMPARE(prompts->last().title, QStringLiteral("PDF Exported"));
    // The checks that need no outside program stand above this line, so they are made whether or
    // not the tool is installed.
    ORVANTA_REQUIRE_TOOL("pdftotext");
    const QString text = comparableText(pdfText(path));
    QVERIFY2(text.contains(comparableText(own.receiptNo)), qPrintable(text));
    QVERIFY(!text.contains(comparableText(other.receiptNo)));
}

void TestReportStudioPage::reportCardShowsTheMarksOfItsTermAndYear()
{
    // Two marks belong to the first term of 2026. The third differs only in the term and the
    // fourth only in the year, so a filter that ignored either would show an extra subject.
    addMark(amani, QStringLiteral("Mathematics"), 81, QStringLiteral("Term 1"), QStringLiteral("2026"));
    addMark(amani, QStringLiteral("English"), 70, QStringLiteral("Term 1"), QStringLiteral("2026"));
    addMark(amani, QStringLiteral("Science"), 64, QStringLiteral("Term 2"), QStringLiteral("2026"));
    addMark(amani, QStringLiteral("Kiswahili"), 55, QStringLiteral("Term 1"), QStringLiteral("2025"));
    ReportStudioPage page;
    VectorDocumentCanvas *canvas = canvasOf(page);
    QCOMPARE(subjectsOf(canvas->assessments()), QStringLiteral("English,Mathematics"));
    child<QComboBox>(page, "termCombo")->setCurrentText(QStringLiteral("Term 2"));
    QCOMPARE(subjectsOf(canvas->assessments()), QStringLiteral("Science"));
    child<QComboBox>(page, "termCombo")->setCurrentText(QStringLiteral("Term 1"));
    // The spaces around the year are there on purpose: the page must trim them before it looks up
    // the marks, or no record would match.
    child<QLineEdit>(page, "yearEdit")->setText(QStringLiteral(" 2025 "));
    QCOMPARE(subjectsOf(canvas->assessments()), QStringLiteral("Kiswahili"));
    QVERIFY(
        child<QPlainTextEdit>(page, "latexSourceEdit")->toPlainText().contains(QLatin1String("Kiswahili")));

    // The printout and the PDF carry the same term's marks.
    prompts->accept();
    click(page, "printPreviewButton");
    const QString pdf = env->path(QStringLiteral("card.pdf"));
    prompts->choose(pdf).accept();
    click(page, "exportPdfButton");
    QCOMPARE(prompts->last().title, QStringLiteral("PDF Exported"));
    ORVANTA_REQUIRE_TOOL("pdftotext");
    // The same checks run on the printed preview and on the exported file. value(0) gives an empty
    // path if no preview was made, so the test fails on the content and does not crash on a
    // missing list entry.
    for (const QString &file : {prompts->previewFiles().value(0), pdf}) {
        const QString text = pdfText(file);
        QVERIFY2(text.contains(QLatin1String("Kiswahili")), qPrintable(file));
        QVERIFY(!text.contains(QLatin1String("Mathematics")));
    }
}

void TestReportStudioPage::teacherSeesOnlyTheMarksOfTheirScope()
{
    // Both marks are stored while the principal is still signed in. The teacher who signs in
    // afterwards teaches only Mathematics, so English must be missing from the canvas and from the
    // print template as well.
    addMark(amani, QStringLiteral("Mathematics"), 81, QStringLiteral("Term 1"), QStringLiteral("2026"));
    addMark(amani, QStringLiteral("English"), 70, QStringLiteral("Term 1"), QStringLiteral("2026"));
    signInScopedTeacher(QStringLiteral("Grade 7"), QStringLiteral("Mathematics"));
    ReportStudioPage page;
    QCOMPARE(child<QComboBox>(page, "learnerCombo")->count(), 2);
    QCOMPARE(subjectsOf(canvasOf(page)->assessments()), QStringLiteral("Mathematics"));
    QVERIFY(
        !child<QPlainTextEdit>(page, "latexSourceEdit")->toPlainText().contains(QLatin1String("English")));
}

void TestReportStudioPage::feeLockWithholdsEveryReportCardOutput_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("output");
    QTest::addColumn<bool>("withheld");
    const QPair<const char *, Output> outputs[] = {{"canvas", Output::Canvas},
        {"print template", Output::PrintTemplate}, {"print", Output::Print}, {"pdf", Output::Pdf},
        {"template pdf", Output::TemplatePdf}, {"saved source", Output::SaveSource}};
    // Each of the six outputs is tried twice, once for a role that is held back and once for one
    // that is let through, which makes twelve rows. The enum travels through the table as an int
    // and is cast back in the test.
    for (const auto &[name, output] : outputs) {
        QTest::addRow("bursar %s", name) << "Bursar" << 0 << int(output) << true;
        QTest::addRow("principal %s", name) << "Deputy Principal" << 0 << int(output) << false;
    }
    // The role is written in small letters, so the exemption from the fee lock must not depend on
    // the case in which a role was stored.
    QTest::newRow("admin in lower case, pdf") << "school admin" << 0 << int(Output::Pdf) << false;
    // The circular's print template is the report card; the circular itself carries no marks.
    QTest::newRow("circular template") << "Bursar" << 5 << int(Output::PrintTemplate) << true;
    QTest::newRow("circular saved source") << "Bursar" << 5 << int(Output::SaveSource) << true;
    QTest::newRow("circular canvas") << "Bursar" << 5 << int(Output::Canvas) << false;
    QTest::newRow("circular pdf") << "Bursar" << 5 << int(Output::Pdf) << false;
}

void TestReportStudioPage::feeLockWithholdsEveryReportCardOutput()
{
    QFETCH(QString, role);
    QFETCH(int, kind);
    QFETCH(int, output);
    QFETCH(bool, withheld);
    addMark(amani, QStringLiteral("Mathematics"), 81, QStringLiteral("Term 1"), QStringLiteral("2026"));
    // The invoice brings the balance to 12,500, above the 5,000 named in the notice, so the lock
    // applies to every role that is not exempt.
    addFee(amani, QStringLiteral("INVOICE"), 12500);
    signInReportUser(role);
    const QString lockText = QStringLiteral(
        "Summative Report Card for Amani Otieno (ADM-1) is locked by institutional fee policy.\n\n"
        "Current Fee Balance: KES 12,500.00\nFee Lock Threshold: KES 5,000.00\n\n"
        "Access to exam results and report cards is restricted until the fee balance is cleared or "
        "authorized "
        "by the School Principal.");

    ReportStudioPage page;
    selectKind(page, kind);
    VectorDocumentCanvas *canvas = canvasOf(page);
    const QString source = child<QPlainTextEdit>(page, "latexSourceEdit")->toPlainText();
    const QString path = env->path(QStringLiteral("out.file"));
    // The canvas and the template can be read off the page and return at once. The other outputs
    // raise a prompt and go on to the shared checks below the switch.
    switch (Output(output)) {
    case Output::Canvas:
        QCOMPARE(canvas->noticeTitle(), withheld ? kLockTitle : QString());
        QCOMPARE(canvas->noticeText(), withheld ? lockText : QString());
        // Marks are on the canvas in one case only: a report card that is not locked. The circular
        // has none for anybody, hence the second condition.
        QCOMPARE(canvas->assessments().isEmpty(), withheld || kind != 0);
        return;
    case Output::PrintTemplate:
        QCOMPARE(source.contains(QLatin1String("\\documentclass")), !withheld);
        // A locked template still tells the reason, as a comment line with the balance, but it has
        // no document class and no marks.
        QCOMPARE(source.contains(QLatin1String("% Current Fee Balance: KES 12,500.00")), withheld);
        QCOMPARE(source.contains(QLatin1String("Mathematics")), !withheld);
        return;
    case Output::Print:
        prompts->accept();
        click(page, "printPreviewButton");
        QCOMPARE(prompts->previewFiles().size(), withheld ? 0 : 1);
        break;
    case Output::Pdf:
    case Output::TemplatePdf:
    case Output::SaveSource:
        // A locked output raises a warning, which is acknowledged. An open one gets as far as the
        // file dialog, which is enough to prove the point, and is cancelled there so that nothing
        // is written.
        if (withheld)
            prompts->accept();
        else
            prompts->cancel();
        // Two of the three actions are in the "More" menu and not on the tool row, so they are
        // triggered by name and not by a click on a button.
        triggerNamed(page,
            Output(output) == Output::Pdf               ? "exportPdfButton"
                : Output(output) == Output::TemplatePdf ? "exportTemplatePdfButton"
                                                        : "saveSourceButton");
        QCOMPARE(prompts->last().kind, withheld ? PromptKind::Warning : PromptKind::SaveFile);
        QVERIFY(!QFile::exists(path));
        break;
    }
    // Exactly one prompt in either case: the warning, the file dialog or the print preview. A
    // locked output must not go on to ask for a file after its warning.
    QCOMPARE(prompts->count(), 1);
    if (withheld) {
        QCOMPARE(prompts->last().kind, PromptKind::Warning);
        QCOMPARE(prompts->last().title, kLockTitle);
        QCOMPARE(prompts->last().text, lockText);
    }
}

void TestReportStudioPage::schoolWideKindsKeepToTheTeacherScope()
{
    signInScopedTeacher(QStringLiteral("Grade 7"), QStringLiteral("Mathematics"));
    ReportStudioPage page;
    // The fee reminder notices carry balances: not a teacher's sheet at all.
    selectKind(page, 6);
    QVERIFY(canvasOf(page)->learners().isEmpty());
    QCOMPARE(canvasOf(page)->noticeTitle(), QStringLiteral("Access Restricted"));
    prompts->press(QMessageBox::Ok);
    click(page, "printPreviewButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Access Restricted"));

    selectKind(page, 2);
    // The class has two learners out of the three in the school. A count of 3 would mean that the
    // sheet was filled from the whole school.
    QCOMPARE(canvasOf(page)->learners().size(), 2);
    const QString pdf = env->path(QStringLiteral("cards.pdf"));
    prompts->choose(pdf).accept();
    click(page, "exportPdfButton");
    QCOMPARE(prompts->last().title, QStringLiteral("PDF Exported"));
    // The sheet is the one of the teacher's two learners, not of the school's first four.
    DatabaseManager &db = DatabaseManager::instance();
    const QString expected = env->path(QStringLiteral("expected.pdf"));
    QVERIFY(DocumentRenderer::exportIdCardsPdf(
        {db.studentById(amani), db.studentById(baraka)}, false, expected, nullptr));
    ORVANTA_REQUIRE_TOOL("pdftoppm");
    // Compares the drawn pages and not the bytes, because two PDF files with the same content can
    // differ, for example in their creation time.
    QCOMPARE(pdfPageImage(pdf, 1, 40), pdfPageImage(expected, 1, 40));
}

// The selector reads learners without their balances; the fee notices on the canvas must still
// show what each of the first learners owes, as it stands after the page's refresh.
void TestReportStudioPage::sheetsOfSeveralLearnersShowTheirBalances()
{
    addFee(baraka, QStringLiteral("INVOICE"), 12500.0);
    ReportStudioPage page;
    selectKind(page, 6);
    // Reads the learners from the canvas each time it is called, so the same lambda serves before
    // and after the refresh.
    const auto balances = [&page] {
        QList<QPair<int, double>> shown;
        for (const StudentRecord &learner : canvasOf(page)->learners())
            shown.append({learner.id, learner.feeBalance});
        return shown;
    };
    QCOMPARE(balances(), (QList<QPair<int, double>>{{amani, 0.0}, {baraka, 12500.0}, {chebet, 0.0}}));
    QCOMPARE(canvasOf(page)->learners().at(1).fullName, QStringLiteral("Baraka Kamau"));

    addFee(baraka, QStringLiteral("PAYMENT"), 2500.0);
    addFee(chebet, QStringLiteral("INVOICE"), 800.0);
    page.refreshLearners();
    // Baraka's 12,500 less the payment of 2,500 leaves 10,000, and Chebet now owes 800. Figures
    // kept from the first read would still show 12,500 and 0.
    QCOMPARE(balances(), (QList<QPair<int, double>>{{amani, 0.0}, {baraka, 10000.0}, {chebet, 800.0}}));
}

void TestReportStudioPage::emptySelectorPrintsNothing()
{
    // No learner is in Grade 12, so this teacher is signed in properly but has nobody to choose.
    signInScopedTeacher(QStringLiteral("Grade 12"), QStringLiteral("Mathematics"));
    ReportStudioPage page;
    QCOMPARE(child<QComboBox>(page, "learnerCombo")->count(), 0);
    // The fee receipt and notices (3, 6) are refused to a teacher whatever
    // the selector holds.
    for (int kind : {0, 2}) {
        selectKind(page, kind);
        // Two kinds with four buttons make eight clicks, and no answer is queued for any of them.
        // Each action must stop as soon as it finds no learner.
        for (const char *button :
            {"printPreviewButton", "exportPdfButton", "saveRemarksButton", "resetDefaultsButton"})
            click(page, button);
    }
    // Not a single prompt: no learner of the school stands in for the empty selector.
    QCOMPARE(prompts->count(), 0);
    QCOMPARE(canvasOf(page)->student().id, 0);
    QCOMPARE(canvasOf(page)->noticeTitle(), QStringLiteral("No Learners Available"));
}

void TestReportStudioPage::anotherUsersDocumentGoesWhenTheListEmpties()
{
    addMark(amani, QStringLiteral("Mathematics"), 81, QStringLiteral("Term 1"), QStringLiteral("2026"));
    ReportStudioPage page;
    // Confirms that the principal's view really held a mark, so that the empty canvas further down
    // is a change and not the starting state.
    QCOMPARE(canvasOf(page)->assessments().size(), 1);
    // Another user signs in under the same window; the window reloads its pages.
    signInScopedTeacher(QStringLiteral("Grade 12"), QStringLiteral("Mathematics"));
    // The page object outlives the change of user. The refresh must clear the canvas and the
    // template and not only the list, or the new user would still see the mark of a learner
    // outside their class.
    page.refreshLearners();
    QCOMPARE(child<QComboBox>(page, "learnerCombo")->count(), 0);
    QCOMPARE(canvasOf(page)->student().id, 0);
    QVERIFY(canvasOf(page)->assessments().isEmpty());
    QVERIFY(child<QPlainTextEdit>(page, "latexSourceEdit")->toPlainText().isEmpty());
    // No answer is queued for this click: with no learner chosen, printing does nothing. The
    // single prompt counted below is the file dialog of the template.
    click(page, "printPreviewButton");
    // The print template is the user's own text now: nothing of a report card to withhold.
    prompts->cancel();
    triggerNamed(page, "exportTemplatePdfButton");
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().kind, PromptKind::SaveFile);
}

void TestReportStudioPage::receiptWithoutPaymentIsRefusedBeforeAnyFile()
{
    // An invoice alone does not count as a payment, so there is nothing to give a receipt for
    // although the learner has a fee record.
    addFee(amani, QStringLiteral("INVOICE"), 900);
    ReportStudioPage page;
    selectKind(page, 3);
    prompts->accept().accept();
    click(page, "printPreviewButton");
    click(page, "exportPdfButton");
    QCOMPARE(prompts->count(), 2);
    // Both actions are refused with an information message in place of a file dialog or a preview.
    // The two texts differ only in "printing" and "exporting".
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(prompts->requests().at(i).kind, PromptKind::Information);
        QCOMPARE(prompts->requests().at(i).title, QStringLiteral("No Fee Payments Recorded"));
    }
    QCOMPARE(prompts->requests().at(0).text,
        QStringLiteral(
            "No fee payment has been recorded for Amani Otieno (ADM-1).\n\nPlease record a payment in "
            "Finance & Fees first before printing an official receipt."));
    QCOMPARE(prompts->requests().at(1).text,
        QStringLiteral(
            "No fee payment has been recorded for Amani Otieno (ADM-1).\n\nPlease record a payment in "
            "Finance & Fees first before exporting an official receipt."));
}

void TestReportStudioPage::exportPdfNamesCancelAndFailure()
{
    // The slashes would be read as folders in a file name, so the suggested names must hold
    // ADM-2024-7. The number is changed before the page is built, as the page reads its learners
    // then.
    execOrFail(QStringLiteral("UPDATE students SET admission_no = 'ADM/2024/7' WHERE id = ?"), {amani});
    ReportStudioPage page;
    selectLearner(page, amani);
    // The position is the kind. The gap at 3 is the receipt: without a payment it is refused
    // before any file name is suggested. The sheets for several learners, 2 and 6, carry no
    // admission number.
    const char *const names[] = {"ReportCard_ADM-2024-7.pdf", "Student_ID_Card_ADM-2024-7.pdf",
        "Batch_Student_ID_Cards_A4.pdf", nullptr, "Merit_Certificate_ADM-2024-7.pdf",
        "Closing_Letter_ADM-2024-7.pdf", "MultiUp_Fee_Notices_A4.pdf", "Leaving_Certificate_ADM-2024-7.pdf",
        "Examination_Permit_Card_ADM-2024-7.pdf"};
    for (int kind = 0; kind < 9; ++kind) {
        if (!names[kind])
            continue;
        selectKind(page, kind);
        prompts->cancel();
        click(page, "exportPdfButton");
        QCOMPARE(prompts->last().kind, PromptKind::SaveFile);
        QCOMPARE(prompts->last().title, QStringLiteral("Export PDF Report"));
        QCOMPARE(prompts->last().filter, QStringLiteral("PDF Files (*.pdf)"));
        QCOMPARE(prompts->last().directory, QString::fromLatin1(names[kind]));
    }
    // A cancelled dialog wrote nothing and said nothing more.
    QCOMPARE(prompts->count(), 8);
    QVERIFY(QDir(env->root()).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty());

    selectKind(page, 8);
    // The folders in this path do not exist, so the export cannot create the file. The answer
    // after the path acknowledges the error message, which has to name the file.
    const QString unwritable = env->path(QStringLiteral("missing/folder/permit.pdf"));
    prompts->choose(unwritable).accept();
    click(page, "exportPdfButton");
    QCOMPARE(prompts->last().kind, PromptKind::Critical);
    QCOMPARE(prompts->last().title, QStringLiteral("Export Error"));
    QVERIFY(prompts->last().text.contains(unwritable));
}

void TestReportStudioPage::editorEditsReachTheDocument()
{
    ReportStudioPage page;
    VectorDocumentCanvas *canvas = canvasOf(page);
    QCOMPARE(child<QComboBox>(page, "termCombo")->currentText(), QStringLiteral("Term 1"));
    child<QComboBox>(page, "termCombo")->setCurrentText(QStringLiteral("Term 2"));
    QCOMPARE(canvas->templateFields().term, QStringLiteral("Term 2"));
    child<QLineEdit>(page, "yearEdit")->setText(QStringLiteral(" 2027 "));
    QCOMPARE(canvas->templateFields().academicYear, QStringLiteral("2027"));
    child<QPlainTextEdit>(page, "circularMessageEdit")->setPlainText(QStringLiteral("\n  Rest well.  \n\n"));
    QCOMPARE(canvas->templateFields().circularMessage, QStringLiteral("Rest well."));

    QComboBox *teacherPresets = child<QComboBox>(page, "teacherPresetCombo");
    QPlainTextEdit *teacherRemarks = child<QPlainTextEdit>(page, "teacherRemarksEdit");
    // The caption at position 0 and six ready remarks. Choosing a remark replaces what was typed,
    // while going back to the caption leaves the text as it is and does not clear it.
    QCOMPARE(teacherPresets->count(), 7);
    QCOMPARE(
        teacherPresets->itemText(0), QStringLiteral("\u2014 Select Quick Standard Teacher Remark \u2014"));
    teacherRemarks->setPlainText(QStringLiteral("typed"));
    teacherPresets->setCurrentIndex(3);
    QCOMPARE(canvas->templateFields().teacherRemarks,
        QStringLiteral("Has shown consistent effort and commendable progress in all evaluated strands."));
    teacherPresets->setCurrentIndex(0);
    QCOMPARE(teacherRemarks->toPlainText(),
        QStringLiteral("Has shown consistent effort and commendable progress in all evaluated strands."));
    QComboBox *principalPresets = child<QComboBox>(page, "principalPresetCombo");
    QCOMPARE(principalPresets->count(), 6);
    principalPresets->setCurrentIndex(5);
    QCOMPARE(canvas->templateFields().principalRemarks,
        QStringLiteral("Recommended for remedial holiday coaching before next term resumes."));

    // Apply shows the preview tab; a new learner reloads the editor from the settings.
    child<QTabWidget>(page, "studioTabs")->setCurrentIndex(1);
    click(page, "applyPreviewButton");
    QCOMPARE(child<QTabWidget>(page, "studioTabs")->currentIndex(), 0);
    selectLearner(page, chebet);
    // Term 2 was typed into the form but not saved, so another learner starts from the term in the
    // settings again. The preset chosen for Amani is gone in the same way.
    QCOMPARE(canvas->templateFields().term, QStringLiteral("Term 1"));
    QCOMPARE(canvas->templateFields().teacherRemarks,
        QStringLiteral(
            "Chebet Njeri demonstrates commendable commitment across all subjects and activities."));
}

void TestReportStudioPage::remarkDefaults_data()
{
    QTest::addColumn<QString>("principalName");
    QTest::addColumn<QString>("principalRemarks");
    QTest::newRow("named principal") << "Dr. Ruth Mwangi"
                                     << "Promoted with commendation. Approved by Dr. Ruth Mwangi.";
    QTest::newRow("no principal") << ""
                                  << "Promoted with commendation. Approved by School Principal.";
}

void TestReportStudioPage::remarkDefaults()
{
    QFETCH(QString, principalName);
    QFETCH(QString, principalRemarks);
    // Stored before the page is built, since the default endorsement takes the name from the
    // settings. An empty name must give the words "School Principal" and not a sentence that ends
    // after "by".
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("principal_name"), principalName));
    ReportStudioPage page;
    const DocumentTemplateFields &f = canvasOf(page)->templateFields();
    QCOMPARE(f.teacherRemarks,
        QStringLiteral(
            "Amani Otieno demonstrates commendable commitment across all subjects and activities."));
    QCOMPARE(f.principalRemarks, principalRemarks);
    QCOMPARE(f.certificateTitle, QStringLiteral("Certificate of Academic Excellence"));
    // The grade comes from the learner and the year from the document's fields, so the same
    // default reads differently for Chebet, who is in Grade 8.
    QCOMPARE(f.certificateCitation,
        QStringLiteral(
            "In recognition of outstanding academic achievement and exemplary character in Grade 7 during "
            "the 2026 Academic Session."));
    QCOMPARE(f.circularTitle, QStringLiteral("End-of-Term Academic Progress Circular"));
    QCOMPARE(f.paymentDeadline, QStringLiteral("14 Days"));
    QCOMPARE(child<QPlainTextEdit>(page, "principalRemarksEdit")->toPlainText(), principalRemarks);
}

void TestReportStudioPage::saveAndResetRemarks()
{
    DatabaseManager &db = DatabaseManager::instance();
    ReportStudioPage page;
    // The spaces at both ends must be gone in the stored text, which is compared below.
    child<QPlainTextEdit>(page, "teacherRemarksEdit")
        ->setPlainText(QStringLiteral("  Leads the robotics club. "));
    child<QLineEdit>(page, "certTitleEdit")->setText(QStringLiteral("Robotics Award"));
    child<QLineEdit>(page, "nextTermFeesEdit")->setText(QStringLiteral("KES 41,000"));
    prompts->accept();
    click(page, "saveRemarksButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Custom Remarks Saved"));
    QCOMPARE(prompts->last().text,
        QStringLiteral(
            "Custom teacher remarks, principal endorsement, and document settings for Amani Otieno "
            "(ADM-1) have been permanently saved to the database."));
    QCOMPARE(db.setting(QStringLiteral("remarks_teacher_%1").arg(amani)),
        QStringLiteral("Leads the robotics club."));
    QCOMPARE(db.setting(QStringLiteral("cert_title_%1").arg(amani)), QStringLiteral("Robotics Award"));
    QCOMPARE(db.setting(QStringLiteral("report_next_term_fees")), QStringLiteral("KES 41,000"));

    // The keys show two reaches. Remarks and certificate title carry the learner's id, so Baraka
    // still has the defaults, while report_next_term_fees has no id and holds for the whole
    // school.
    selectLearner(page, baraka);
    QCOMPARE(canvasOf(page)->templateFields().certificateTitle,
        QStringLiteral("Certificate of Academic Excellence"));
    QCOMPARE(canvasOf(page)->templateFields().nextTermFees, QStringLiteral("KES 41,000"));
    selectLearner(page, amani);
    QCOMPARE(canvasOf(page)->templateFields().teacherRemarks, QStringLiteral("Leads the robotics club."));
    QCOMPARE(child<QLineEdit>(page, "certTitleEdit")->text(), QStringLiteral("Robotics Award"));

    prompts->accept();
    click(page, "resetDefaultsButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Defaults Restored"));
    QCOMPARE(prompts->last().text,
        QStringLiteral("Restored standard CBC descriptors and system defaults for Amani Otieno."));
    // The stored remark reads as empty after the reset, and an empty remark makes the page fall
    // back to its default wording.
    QCOMPARE(scalarOf(QStringLiteral("SELECT value FROM school_settings WHERE key = ?"),
                 {QStringLiteral("remarks_teacher_%1").arg(amani)})
                 .toString(),
        QString(""));
    QCOMPARE(canvasOf(page)->templateFields().teacherRemarks,
        QStringLiteral(
            "Amani Otieno demonstrates commendable commitment across all subjects and activities."));
    // The reset covers the remarks only. The certificate title saved earlier is still there.
    QCOMPARE(canvasOf(page)->templateFields().certificateTitle, QStringLiteral("Robotics Award"));
}

void TestReportStudioPage::saveConfirmsOnlyWhenEverySettingIsWritten()
{
    // The last of the eight settings cannot be written.
    for (const char *event : {"INSERT", "UPDATE"}) {
        // The triggers make the database itself refuse one key. Both events are covered, because
        // the page may store a setting as a new row or as a change to an existing one. Each %1 in
        // the text is replaced, in the name and in the event.
        execOrFail(
            QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON school_settings WHEN NEW.key = "
                           "'report_circular_msg' BEGIN SELECT RAISE(ABORT, 'settings are read-only'); END")
                .arg(QLatin1String(event)));
    }
    ReportStudioPage page;
    child<QPlainTextEdit>(page, "teacherRemarksEdit")->setPlainText(QStringLiteral("Not to be half-saved."));
    prompts->accept();
    click(page, "saveRemarksButton");
    QCOMPARE(prompts->count(), 1);
    QCOMPARE(prompts->last().kind, PromptKind::Critical);
    QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
    QVERIFY(prompts->last().text.contains(QLatin1String("settings are read-only")));
    // Nothing of the save stays.
    QVERIFY(!scalarOf(QStringLiteral("SELECT value FROM school_settings WHERE key = ?"),
        {QStringLiteral("remarks_teacher_%1").arg(amani)})
                 .isValid());
}

void TestReportStudioPage::savedSourceAndItsFailure()
{
    ReportStudioPage page;
    QPlainTextEdit *source = child<QPlainTextEdit>(page, "latexSourceEdit");
    // The dash and the accented letters take more than one byte in UTF-8. A file written in a
    // narrower encoding would not read back as the same text.
    source->setPlainText(QStringLiteral("% Muhtasari wa Ripoti \u2014 \u00e9l\u00e8ve\n\\relax\n"));
    const QString path = env->path(QStringLiteral("template.tex"));
    prompts->choose(path).accept();
    triggerNamed(page, "saveSourceButton");
    QCOMPARE(prompts->requests().at(0).title, QStringLiteral("Save Print Template"));
    QCOMPARE(prompts->requests().at(0).directory, QStringLiteral("Orvanta_Template.txt"));
    QCOMPARE(prompts->requests().at(0).filter, QStringLiteral("Template Files (*.txt *.tex)"));
    QCOMPARE(prompts->last().title, QStringLiteral("Saved"));
    QCOMPARE(prompts->last().text, QStringLiteral("Saved print template to:\n%1").arg(path));
    QCOMPARE(fileText(path), source->toPlainText());

    const QString unwritable = env->path(QStringLiteral("missing/template.tex"));
    prompts->choose(unwritable).accept();
    triggerNamed(page, "saveSourceButton");
    QCOMPARE(prompts->last().kind, PromptKind::Critical);
    QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
    QVERIFY(!QFile::exists(unwritable));
}

void TestReportStudioPage::templatePdfReportsTheErrorNotTheBanner()
{
    const QString bin = env->path(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    const QString engine = bin + QStringLiteral("/pdflatex");
    {
        QFile script(engine);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // A start-up banner longer than any excerpt, then the error.
        script.write("#!/bin/sh\nprintf '%05000d' 0 | tr 0 x\n"
                     "printf '\\n%s\\n%s\\n' '! LaTeX Error: Missing \\begin{document}.' 'l.3 x'\nexit 1\n");
    }
    QVERIFY(QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray savedPath = qgetenv("PATH");
    // The script's folder comes first, so it is found before an installed engine. The system
    // folders stay in the path because the script needs sh and tr.
    qputenv("PATH", bin.toLocal8Bit() + ":/usr/bin:/bin");
    ReportStudioPage page;
    const QString target = env->path(QStringLiteral("report.pdf"));
    prompts->choose(target).accept();
    triggerNamed(page, "exportTemplatePdfButton");
    // The engine runs on a thread of its own: the path is put back once it has answered.
    QTRY_COMPARE(prompts->last().title, QStringLiteral("Template Notice"));
    qputenv("PATH", savedPath);
    QCOMPARE(prompts->requests().at(0).directory, QStringLiteral("Orvanta_Report.pdf"));
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Template Notice"));
    // The message must hold the error line, the line after it and the exit code, with none of the
    // 5000 characters that came before.
    QCOMPARE(prompts->last().text,
        QStringLiteral("Document publisher reported:\n! LaTeX Error: Missing \\begin{document}.\nl.3 x\n\n"
                       "The LaTeX engine ended with exit code 1."));
    QVERIFY(!QFile::exists(target));
}

void TestReportStudioPage::templatePdfCompilesWithPdflatex()
{
    ORVANTA_REQUIRE_TOOL("pdflatex");
    addMark(amani, QStringLiteral("Mathematics"), 81, QStringLiteral("Term 1"), QStringLiteral("2026"));
    ReportStudioPage page;
    const QString target = env->path(QStringLiteral("report.pdf"));
    prompts->choose(target).accept();
    triggerNamed(page, "exportTemplatePdfButton");
    // A real run of the engine can take longer than the usual five seconds of this macro, so it
    // may take up to thirty. The wait ends as soon as the message appears.
    QTRY_COMPARE_WITH_TIMEOUT(prompts->last().title, QStringLiteral("PDF Exported"), 30000);
    QCOMPARE(
        prompts->last().text, QStringLiteral("Successfully exported document into PDF:\n%1").arg(target));
    ORVANTA_REQUIRE_TOOL("pdftotext");
    QVERIFY(pdfText(target).contains(QLatin1String("Amani Otieno")));
}

void TestReportStudioPage::rolesWithoutTheStudioAreRefused()
{
    ReportStudioPage page;
    // The role changes after the page was built for the principal, so its buttons are still those
    // of a permitted user. Each action has to check the role again when it is triggered.
    signInReportUser(QStringLiteral("Matron"));
    for (const char *button : {"printPreviewButton", "exportPdfButton", "exportTemplatePdfButton",
             "saveSourceButton", "saveRemarksButton", "resetDefaultsButton"}) {
        prompts->accept();
        triggerNamed(page, button);
        QCOMPARE(prompts->last().kind, PromptKind::Warning);
        QCOMPARE(prompts->last().title, QStringLiteral("Access Restricted"));
    }
    // Six actions with one warning each. A higher count would mean that an action went on after
    // its refusal, for example to a file dialog.
    QCOMPARE(prompts->count(), 6);
    QVERIFY(prompts->previewFiles().isEmpty());
    QVERIFY(!scalarOf(QStringLiteral("SELECT value FROM school_settings WHERE key = ?"),
        {QStringLiteral("remarks_teacher_%1").arg(amani)})
                 .isValid());
}

void TestReportStudioPage::toolRowAndBadgesFitTheScreen_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestReportStudioPage::toolRowAndBadgesFitTheScreen()
{
    QFETCH(bool, dark);
    // The theme is a setting of the whole process. It is switched only while the page is built and
    // put back before the first check, so that a failure further down cannot leave the other tests
    // in the dark theme.
    const bool wasDark = AppTheme::isDarkMode();
    AppTheme::setDarkMode(dark);
    ReportStudioPage page;
    AppTheme::setDarkMode(wasDark);
    // No heading of its own; the template's outputs wait in the "More" menu.
    QVERIFY(!page.findChild<QLabel *>(QStringLiteral("PageTitle")));
    auto *more = child<QToolButton>(page, "moreButton");
    QVERIFY(more && more->menu());
    QStringList texts;
    for (const QAction *action : more->menu()->actions())
        texts << action->text();
    QCOMPARE(texts, QStringList({"Export Template PDF", "Save Source"}));
    // The learner box is searchable, and its whole entry is its tip.
    auto *learners = child<QComboBox>(page, "learnerCombo");
    QVERIFY(learners->isEditable());
    // A long entry can be cut off in the box, so the tip repeats it in full.
    QCOMPARE(learners->toolTip(), learners->currentText());
    // The badge is readable in the theme it was made in.
    const QString sheet = child<QLabel>(page, "engineBadge")->styleSheet();
    const QColor text = sheetColour(sheet, QStringLiteral("color"));
    const QColor behind = sheetColour(sheet, QStringLiteral("background"));
    // 4.5 to 1 is the contrast that the WCAG guidelines ask for in normal text. Both colours are
    // taken from the badge's own style sheet, which keeps the theme it was built in after the
    // theme has been put back.
    QVERIFY2(contrastRatio(text, behind) >= 4.5, qPrintable(sheet));
    // Lightness runs from 0 to 255. The background must be below 80 in the dark theme and at least
    // 80 in the light one, so a badge that ignores the theme fails one of the two rows.
    QCOMPARE(behind.lightness() < 80, dark);
}

// Supplies main with a QApplication, which the widgets need. The moc output is included after it
// because the class with Q_OBJECT is declared in a source file and not in a header; without it the
// program would not link.
QTEST_MAIN(TestReportStudioPage)
#include "tst_reportstudiopage.moc"
