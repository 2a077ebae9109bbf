// The assessment tools driven through their dialogs offscreen, every box
// answered through the prompt seam: the broadsheet (its stored exam types,
// tiles, CSV and print), the mark-sheet files, the marks import, the
// weighted calculator, the result slips and the CBC projects.
#include "app/pages/assessments/BroadsheetDialog.h"
#include "app/pages/assessments/CbcProjectsDialog.h"
#include "app/pages/assessments/MarkSheetFiles.h"
#include "app/pages/assessments/MarksImportDialog.h"
#include "app/pages/assessments/ResultSlipsDialog.h"
#include "app/pages/assessments/WeightedScoreDialog.h"
#include "core/database/DatabaseManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "support/DocumentTools.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Signs in an account built in memory. The id, names and active flag are the same on each call, so
// two sign-ins made here differ only in their role. Call it after the rows a test needs are stored
// and before the dialog under test is built or repopulated.
void signIn(const QString &role)
{
    UserAccount user;
    user.id = 7;
    user.username = QStringLiteral("user");
    user.fullName = QStringLiteral("Test User");
    user.role = role;
    user.active = true;
    orvanta::test::signInAccount(user);
}

// Stores a learner and returns its row id, read back through the admission number, so a test must
// give each learner a number of its own. The defaults put the learner in Grade 7 (JSS) with a
// guardian phone. The stream is East whatever the grade, and tests that need West change the row
// afterwards.
int addLearner(const QString &admissionNo, const QString &name,
    const QString &grade = QStringLiteral("Grade 7 (JSS)"),
    const QString &phone = QStringLiteral("0711000001"))
{
    StudentRecord s;
    s.admissionNo = admissionNo;
    s.fullName = name;
    s.gender = QStringLiteral("Female");
    s.gradeLevel = grade;
    s.stream = QStringLiteral("East");
    s.guardianPhone = phone;
    QString error;
    // QVERIFY cannot stand here, because it expands to a plain return and this function returns an
    // int. A failed save is therefore only logged, and the lookup below then finds no new row. The
    // "%s" format keeps a percent sign in the error text from being read as a format.
    if (!DatabaseManager::instance().saveStudent(s, &error))
        qWarning("%s", qPrintable(error));
    return scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {admissionNo}).toInt();
}

// Stores one score under Term 1 of 2026, the same term and year that init() writes into the
// settings. The two must stay equal, or dialogs that open on the current term would not find these
// marks.
void mark(int learner, const QString &subject, double score, const QString &examType)
{
    AssessmentRecord m;
    m.studentId = learner;
    m.subject = subject;
    m.score = score;
    m.term = QStringLiteral("Term 1");
    m.academicYear = QStringLiteral("2026");
    m.examType = examType;
    QString error;
    // A failure here is recorded by Qt Test but returns from this helper alone; the calling test
    // runs on to its next statement.
    QVERIFY2(DatabaseManager::instance().saveAssessment(m, &error), qPrintable(error));
}

// Reads a written file whole. A file that cannot be opened gives an empty array, so a check for
// present text fails as it should, while a check for absent text would pass. Pair the second kind
// with one of the first.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Clicks the Save button of the dialog's button box. The click runs the connected slots before it
// returns, including any message box they raise, so the caller can look at the dialog's result on
// the next line. The answer to such a box must already be queued in the prompt script.
void pressSave(QDialog *dialog)
{
    QDialogButtonBox *box = dialog->findChild<QDialogButtonBox *>();
    QVERIFY(box);
    QPushButton *save = box->button(QDialogButtonBox::Save);
    QVERIFY(save);
    save->click();
}

} // namespace

// Each test works the same way: store rows, queue the answers to the boxes that will come up, run
// the dialog, then check widgets, recorded prompts, files or table rows. Answers are queued before
// the call that needs them, because that call does not return until its boxes are answered.
class TestAssessmentTools : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name. It runs init() before and cleanup() after each test, and
    // for a data-driven test around each data row, so rows do not see one another's learners or
    // marks. A slot ending in _data fills the table for the test of the same name.
    void init();
    void cleanup();

    void broadsheetOffersTheStoredExamTypes();
    void classPickersOpenOnTheFirstClassWithLearners_data();
    void classPickersOpenOnTheFirstClassWithLearners();
    void broadsheetTilesAndGrid();
    void broadsheetExportsAGuardedCsvOrSaysWhyNot();
    void broadsheetPrintsThroughThePreview();
    void marksheetExportProposesTheNameAndMarksTheFile();
    void teacherSeesAndExportsOnlyTheScope();
    void topTileOfAClassTeacherWithoutLessonsSaysWhatItIs();
    void templateIsSavedOrItsFailureSaid();
    void loadingAFileReplacesThePastedText();
    void chosenMarksheetWithAMegabyteLineIsImportedWhole();
    void importReportsCountsAndNotes();
    void importThatStoresNothingIsNotTitledComplete_data();
    void importThatStoresNothingIsNotTitledComplete();
    void emptyImportIsRefusedAndTheDialogKept();
    void importThatCannotBeSavedIsNoSuccess();
    void weightedCalculatorSavesTheComputedMark();
    void weightedCalculatorRefusalKeepsTheEntries();
    void weightedCalculatorWithoutLearners();
    void resultSlipPreviewAndTicks();
    void resultSlipSkipBoxOnlyForThoseWhoMayRelease_data();
    void resultSlipSkipBoxOnlyForThoseWhoMayRelease();
    void resultSlipSummaryCountsFailures();
    void cbcProjectIsRecordedWithItsRubric();
    void cbcProjectRefusalKeepsTheFormWithItsEntries();
    void cbcProjectDeletionAsksFirst();
    void cbcProjectDeleteActsOnTheChosenProjectOrNothing_data();
    void cbcProjectDeleteActsOnTheChosenProjectOrNothing();

private:
    // Members are destroyed in reverse order, so the prompt script goes before the environment.
    // cleanup() resets them in that same order.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<PromptScript> m_prompts;
};

// Builds the state the tests start from: a fresh database, the current year and term, a reset
// gateway manager, a signed-in Principal and an empty prompt script. The database comes first
// because the settings are written into it.
void TestAssessmentTools::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->freshDatabase();
    // These two values show up in later expectations: proposed file names end in 2026, and "All
    // Terms" falls back to Term 1 in the mark-sheet name and in the slip message.
    DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2026"));
    DatabaseManager::instance().setSetting(QStringLiteral("current_term"), QStringLiteral("Term 1"));
    // The manager is one instance for the whole process, so gateway state left by one test would
    // otherwise reach the next. The slip summary test counts on no gateway being configured.
    CommunicationGatewayManager::instance().resetForTests();
    signIn(QStringLiteral("Principal"));
    // With a new script for each test, requests().at(0) is the first box that this test raised.
    m_prompts = std::make_unique<PromptScript>();
}

// Takes the test's state down and then fails the test if a box came up that the script had no
// answer for. A stray box is thus caught even in tests that never look at the prompts themselves.
void TestAssessmentTools::cleanup()
{
    // The count has to be read before the script that holds it is destroyed.
    const int unexpected = m_prompts->unexpected();
    m_prompts.reset();
    DatabaseManager::instance().setCurrentUser(UserAccount());
    m_env.reset();
    // Compared last, because a failing QCOMPARE returns at once and would leave the account signed
    // in and the environment standing for the next test.
    QCOMPARE(unexpected, 0);
}

// Checks that the exam type picker lists what is stored and that picking a type narrows the sheet.
// Mathematics is stored under Mid-Term CAT and English under End-Term Exam, so choosing the CAT
// must leave Mathematics as the learner's one subject.
void TestAssessmentTools::broadsheetOffersTheStoredExamTypes()
{
    const int a = addLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"));
    mark(a, QStringLiteral("Mathematics"), 80, QStringLiteral("Mid-Term CAT"));
    mark(a, QStringLiteral("English"), 60, QStringLiteral("End-Term Exam"));
    BroadsheetDialog dialog;
    QComboBox *types = child<QComboBox>(&dialog, QStringLiteral("examTypeCombo"));
    QStringList items;
    for (int i = 0; i < types->count(); ++i)
        items << types->itemText(i);
    // The Mid-Term mark was stored first, yet End-Term stands first here: the types are listed in
    // alphabetical order after the entry for all of them, not in the order they were saved.
    QCOMPARE(items,
        (QStringList{QStringLiteral("All Assessment Types"), QStringLiteral("End-Term Exam"),
            QStringLiteral("Mid-Term CAT")}));
    child<QComboBox>(&dialog, QStringLiteral("gradeCombo"))->setCurrentText(QStringLiteral("Grade 7 (JSS)"));
    types->setCurrentText(QStringLiteral("Mid-Term CAT"));
    // Read after both pickers are set, since each change of a picker can alter the results.
    const ClassResultSet &results = dialog.currentResults();
    QCOMPARE(results.rows.size(), 1);
    QCOMPARE(results.rows.first().subjectScores.keys(), QStringList{QStringLiteral("Mathematics")});
}

// Each row gives the dialog to open, the grade its page shows, the account, and the grade and
// stream the pickers must then stand on. The learners come from the test itself: Amani in Grade 7
// East, Baraka in Grade 9 East and, for the class teacher's row, Chebet in Grade 9 West.
void TestAssessmentTools::classPickersOpenOnTheFirstClassWithLearners_data()
{
    QTest::addColumn<bool>("slips"); // the result slips, else the broadsheet
    QTest::addColumn<QString>("pageGrade");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("classTeacherOf"); // signed in as that class's teacher
    // The broadsheet takes no page grade, so that column stays empty and is not used for this row.
    QTest::newRow("broadsheet") << false << QString() << "Grade 7 (JSS)"
                                << "East" << QString();
    // "All Grades" names no class, so the dialog has to choose: Grade 7 comes before Grade 9, and
    // both hold learners.
    QTest::newRow("slips, page on all grades") << true << "All Grades"
                                               << "Grade 7 (JSS)"
                                               << "East" << QString();
    // A grade chosen on the page wins over the first class with learners. Grade 7 has a learner
    // too, but the dialog must stay on Grade 9, with the stream left open.
    QTest::newRow("slips keep the page's grade") << true << "Grade 9 (KJSEA)"
                                                 << "Grade 9 (KJSEA)"
                                                 << "All Streams" << QString();
    // A class teacher sends the slips of the own class alone: the first
    // stream with learners showed an empty list.
    QTest::newRow("slips of a class teacher open on the class") << true << "All Grades"
                                                                << "Grade 9 (KJSEA)"
                                                                << "West"
                                                                << "Grade 9 (KJSEA) (West)";
}

// The broadsheet and the result slips opened on PP1, with nothing in it,
// where the learners were in Grade 7 East.
void TestAssessmentTools::classPickersOpenOnTheFirstClassWithLearners()
{
    QFETCH(bool, slips);
    QFETCH(QString, pageGrade);
    QFETCH(QString, grade);
    QFETCH(QString, stream);
    QFETCH(QString, classTeacherOf);
    addLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"));
    addLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka"), QStringLiteral("Grade 9 (KJSEA)"));
    // Grade 9 now has learners in both streams, Baraka in East and Chebet in West. Opening on West
    // can then come only from the teacher's class, not from taking the first stream that has
    // learners.
    if (!classTeacherOf.isEmpty()) {
        const int chebet = addLearner(
            QStringLiteral("ADM-3"), QStringLiteral("Chebet"), QStringLiteral("Grade 9 (KJSEA)"));
        execOrFail(QStringLiteral("UPDATE students SET stream = 'West' WHERE id = ?"), {chebet});
        // The account must change before the dialog is built, because the pickers are checked
        // exactly as the constructor leaves them.
        signInClassTeacherWithoutLessons(classTeacherOf);
    }
    // Both dialogs name their pickers gradeCombo and streamCombo, so one base pointer serves for
    // the checks below.
    std::unique_ptr<QDialog> dialog;
    if (slips)
        dialog = std::make_unique<ResultSlipsDialog>(pageGrade, QStringLiteral("Term 1"));
    else
        dialog = std::make_unique<BroadsheetDialog>();
    QCOMPARE(child<QComboBox>(dialog.get(), QStringLiteral("gradeCombo"))->currentText(), grade);
    QCOMPARE(child<QComboBox>(dialog.get(), QStringLiteral("streamCombo"))->currentText(), stream);
    // The cast holds because a false slips flag is what built a BroadsheetDialog above. One row is
    // expected: of the learners stored here, Amani alone is in Grade 7 East.
    if (!slips)
        QCOMPARE(static_cast<BroadsheetDialog *>(dialog.get())->currentResults().rows.size(), 1);
}

// Three learners, one of them without marks, show how the tiles and the means row are worked out.
// Amani's mean is (80 + 70) / 2 = 75.0%. Mathematics has the single mark 80 and English (70 + 70)
// / 2 = 70, so Mathematics is the best area.
void TestAssessmentTools::broadsheetTilesAndGrid()
{
    // The name holds a tag on purpose: the tile must show it as typed rather than take it for bold
    // text.
    const int a = addLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani <b>"));
    const int b = addLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka"));
    addLearner(QStringLiteral("ADM-3"), QStringLiteral("Chebet"));
    mark(a, QStringLiteral("Mathematics"), 80, QStringLiteral("End-Term Exam"));
    mark(a, QStringLiteral("English"), 70, QStringLiteral("End-Term Exam"));
    mark(b, QStringLiteral("English"), 70, QStringLiteral("End-Term Exam"));
    BroadsheetDialog dialog;
    child<QComboBox>(&dialog, QStringLiteral("gradeCombo"))->setCurrentText(QStringLiteral("Grade 7 (JSS)"));
    QCOMPARE(
        child<QLabel>(&dialog, QStringLiteral("totalCandidatesValue"))->text(), QStringLiteral("3 Learners"));
    QCOMPARE(child<QLabel>(&dialog, QStringLiteral("topCandidateValue"))->text(),
        QStringLiteral("Amani <b> \u2014 75.0%"));
    // A label left on automatic format could read the name as rich text and drop the tag, so the
    // plain format itself is checked besides the text.
    QCOMPARE(child<QLabel>(&dialog, QStringLiteral("topCandidateValue"))->textFormat(), Qt::PlainText);
    QCOMPARE(child<QLabel>(&dialog, QStringLiteral("bestAreaValue"))->text(),
        QStringLiteral("Mathematics (80.0%)"));
    QTableWidget *grid = child<QTableWidget>(&dialog, QStringLiteral("resultsTable"));
    // Three learners and the closing row with the subject means.
    QCOMPARE(grid->rowCount(), 4);
    // Subject columns start after four leading columns, so a subject's place in the results plus 4
    // is its column in the grid. Adding or removing a leading column means changing this offset.
    const int english = dialog.currentResults().subjects.indexOf(QStringLiteral("English")) + 4;
    // Chebet has no marks: "-" in every subject, total 0, mean 0.0%, "---".
    QCOMPARE(grid->item(2, 2)->text(), QStringLiteral("Chebet"));
    QCOMPARE(grid->item(2, english)->text(), QStringLiteral("-"));
    QCOMPARE(grid->item(2, grid->columnCount() - 1)->text(), QStringLiteral("---"));
    QCOMPARE(grid->item(3, 2)->text(), QStringLiteral("SUBJECT MEANS & RUBRIC:"));
    // The mean divides by the learners who have a mark: 140 / 2 = 70.0. Counting Chebet's "-" as a
    // zero would give 140 / 3, about 46.7. The rubric follows in brackets, hence the comparison of
    // the start alone.
    QVERIFY(grid->item(3, english)->text().startsWith(QStringLiteral("70.0% (")));
}

// Runs the export three times on one dialog: into a file that can be written, into a folder that
// does not exist, and cancelled. The learner's name looks like a formula, which a spreadsheet
// would calculate if it were written as it stands.
void TestAssessmentTools::broadsheetExportsAGuardedCsvOrSaysWhyNot()
{
    const int a = addLearner(QStringLiteral("ADM-1"), QStringLiteral("=SUM(A1:A9)"));
    mark(a, QStringLiteral("Mathematics"), 80, QStringLiteral("End-Term Exam"));
    BroadsheetDialog dialog;
    child<QComboBox>(&dialog, QStringLiteral("gradeCombo"))->setCurrentText(QStringLiteral("Grade 7 (JSS)"));

    const QString path = m_env->path(QStringLiteral("broadsheet.csv"));
    // Two answers for two boxes, in the order they appear: the file chooser, then the message that
    // reports the outcome.
    m_prompts->choose(path).accept();
    dialog.exportCsv();
    // The chooser's starting directory carries the proposed file name. Spaces and brackets are
    // dropped from its parts, so "Grade 7 (JSS)" becomes Grade7JSS and "Term 1" becomes Term1.
    QCOMPARE(m_prompts->requests().at(0).directory, QStringLiteral("Broadsheet_Grade7JSS_Term1_2026.csv"));
    QCOMPARE(m_prompts->last().title, QStringLiteral("Broadsheet Exported"));
    const QByteArray bytes = fileBytes(path);
    // The three leading bytes are the UTF-8 byte order mark, by which spreadsheets recognise the
    // encoding.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBFPOS,ADM_NO"));
    // The apostrophe in front of the equals sign makes a spreadsheet treat the cell as text.
    QVERIFY(bytes.contains("\"'=SUM(A1:A9)\""));

    // The test creates no folder called "missing", so opening the file for writing fails and the
    // warning must give the reason.
    m_prompts->choose(m_env->path(QStringLiteral("missing/broadsheet.csv"))).accept();
    dialog.exportCsv();
    QCOMPARE(m_prompts->last().kind, PromptKind::Warning);
    QCOMPARE(m_prompts->last().title, QStringLiteral("Export Failed"));
    QVERIFY(m_prompts->last().text.startsWith(QStringLiteral("Could not write to file: ")));

    // One answer is queued for the chooser and none for a message. An empty queue afterwards shows
    // that the chooser was asked, and a further box would be counted as unexpected in cleanup().
    m_prompts->cancel();
    dialog.exportCsv();
    QCOMPARE(m_prompts->pending(), 0);
}

// One learner with a mark in each of two grades, and a teacher whose scope is Mathematics in Grade
// 7. The broadsheet must be empty for Grade 8 and hold one row for Grade 7, and the mark-sheet
// file must keep to the same scope.
void TestAssessmentTools::teacherSeesAndExportsOnlyTheScope()
{
    const int a = addLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"));
    const int b
        = addLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka"), QStringLiteral("Grade 8 (JSS)"));
    mark(a, QStringLiteral("Mathematics"), 80, QStringLiteral("End-Term Exam"));
    mark(b, QStringLiteral("Mathematics"), 70, QStringLiteral("End-Term Exam"));
    // Signed in after the marks are stored, so both marks are saved under the Principal's account
    // and the teacher's scope affects reading alone.
    signInScopedTeacher(QStringLiteral("Grade 7 (JSS)"), QStringLiteral("Mathematics"));

    BroadsheetDialog dialog;
    child<QComboBox>(&dialog, QStringLiteral("gradeCombo"))->setCurrentText(QStringLiteral("Grade 8 (JSS)"));
    QVERIFY(dialog.currentResults().rows.isEmpty());
    child<QComboBox>(&dialog, QStringLiteral("gradeCombo"))->setCurrentText(QStringLiteral("Grade 7 (JSS)"));
    QCOMPARE(dialog.currentResults().rows.size(), 1);

    const QString path = m_env->path(QStringLiteral("marks.csv"));
    m_prompts->choose(path).accept();
    // The export is asked for all grades on purpose: what keeps Baraka out has to be the teacher's
    // scope, not a grade filter.
    QVERIFY(marksheetfiles::exportNationalMarksheet(
        nullptr, QStringLiteral("All Grades"), QStringLiteral("Term 1")));
    const QByteArray bytes = fileBytes(path);
    // The learner inside the scope is looked for first; otherwise an empty or unreadable file
    // would satisfy the next check.
    QVERIFY(bytes.contains("\"Amani\""));
    QVERIFY(!bytes.contains("Baraka"));
}

// The tile normally names the best of the class, but this teacher sees one learner who is not the
// best. In the grade the order is Amani 90, Baraka 80, Chebet 70. Chebet is the only visible row,
// so the caption must change and the position in the grade be given.
void TestAssessmentTools::topTileOfAClassTeacherWithoutLessonsSaysWhatItIs()
{
    const int a = addLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"));
    const int b = addLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka"));
    const int c = addLearner(QStringLiteral("ADM-3"), QStringLiteral("Chebet"));
    // Moves Amani and Baraka to West and leaves Chebet alone in East.
    execOrFail(QStringLiteral("UPDATE students SET stream = 'West' WHERE id IN (?, ?)"), {a, b});
    mark(a, QStringLiteral("Mathematics"), 90, QStringLiteral("End-Term Exam"));
    mark(b, QStringLiteral("Mathematics"), 80, QStringLiteral("End-Term Exam"));
    mark(c, QStringLiteral("Mathematics"), 70, QStringLiteral("End-Term Exam"));
    // The class teacher of Grade 7 (JSS) East, with no lesson in the grade:
    // the broadsheet keeps only Chebet's row, third in the grade.
    signInClassTeacherWithoutLessons(QStringLiteral("Grade 7 (JSS) (East)"));

    BroadsheetDialog dialog;
    child<QComboBox>(&dialog, QStringLiteral("gradeCombo"))->setCurrentText(QStringLiteral("Grade 7 (JSS)"));
    // The sheet opens on the first stream with learners; this one is the grade's.
    child<QComboBox>(&dialog, QStringLiteral("streamCombo"))->setCurrentText(QStringLiteral("All Streams"));
    // One row is visible, yet the candidates tile below still counts the 3 learners of the whole
    // grade, the same number that "Pos 3 of 3" is measured against.
    QCOMPARE(dialog.currentResults().rows.size(), 1);
    QCOMPARE(
        child<QLabel>(&dialog, QStringLiteral("totalCandidatesValue"))->text(), QStringLiteral("3 Learners"));
    QCOMPARE(child<QLabel>(&dialog, QStringLiteral("topCandidateCaption"))->text(),
        QStringLiteral("Top of Your Learners"));
    QCOMPARE(child<QLabel>(&dialog, QStringLiteral("topCandidateValue"))->text(),
        QStringLiteral("Chebet \u2014 70.0% (Pos 3 of 3)"));

    // Over the whole class the tile is the class's top candidate again.
    signIn(QStringLiteral("Principal"));
    // The open dialog keeps the rows and tiles it worked out for the teacher until it is filled
    // again, so populate() is called after the change of account. The pickers stay where they were
    // set.
    dialog.populate();
    QCOMPARE(child<QLabel>(&dialog, QStringLiteral("topCandidateCaption"))->text(),
        QStringLiteral("Top Candidate"));
    QCOMPARE(child<QLabel>(&dialog, QStringLiteral("topCandidateValue"))->text(),
        QStringLiteral("Amani \u2014 90.0%"));
}

// Prints a broadsheet wide enough to squeeze its columns, then reads the text back from the PDF
// that the preview produced. Wanjiku has marks in eleven subjects, which is what makes the columns
// narrow.
void TestAssessmentTools::broadsheetPrintsThroughThePreview()
{
    const int a = addLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"));
    mark(a, QStringLiteral("Mathematics"), 80, QStringLiteral("End-Term Exam"));
    // A full sheet of subjects: narrow columns used to break admission
    // numbers and names inside a word ("ADM-202 / 6-001", "Nyambu / ra"),
    // so a copied or searched number was not found.
    const int b = addLearner(QStringLiteral("ADM-2026-001"), QStringLiteral("Wanjiku Nyambura Kamau"),
        QStringLiteral("Grade 7 (JSS)"));
    // Mathematics is in this list as well, so Amani's mark above adds no twelfth subject.
    const QStringList subjects{QStringLiteral("English"), QStringLiteral("Kiswahili"),
        QStringLiteral("Mathematics"), QStringLiteral("Integrated Science"),
        QStringLiteral("Pre-Technical Studies"), QStringLiteral("Social Studies"),
        QStringLiteral("Agriculture and Nutrition"), QStringLiteral("Religious Education"),
        QStringLiteral("Creative Arts and Sports"), QStringLiteral("Health Education"),
        QStringLiteral("Computer Science")};
    for (const QString &subject : subjects)
        mark(b, subject, 64, QStringLiteral("End-Term Exam"));
    BroadsheetDialog dialog;
    child<QComboBox>(&dialog, QStringLiteral("gradeCombo"))->setCurrentText(QStringLiteral("Grade 7 (JSS)"));
    // Answers the preview box. It has to be queued before printPreview(), which raises that box.
    m_prompts->accept();
    dialog.printPreview();
    QCOMPARE(m_prompts->last().kind, PromptKind::PrintPreview);
    QCOMPARE(m_prompts->last().title,
        QStringLiteral("Official Broadsheet Print Preview \u2014 Grade 7 (JSS) Term 1"));
    QCOMPARE(m_prompts->previewFiles().size(), 1);
    const QString pdf = m_prompts->previewFiles().first();
    QVERIFY(QFileInfo(pdf).size() > 0);
    QString error;
    const QString text = pdfText(pdf, &error);
    // If the PDF text could not be extracted there is nothing to search, so this condition comes
    // before the word checks.
    ORVANTA_REQUIRE_AVAILABLE(error.isEmpty(), error);
    // The admission number is looked for in one piece, because a number broken over two lines
    // would not be found. The long name is checked word by word: it may wrap between words but not
    // inside one.
    for (const char *word : {"ADM-2026-001", "Wanjiku", "Nyambura", "Kamau", "Amani", "Social", "Grade"})
        QVERIFY2(
            text.contains(QLatin1String(word)), qPrintable(QLatin1String(word) + QLatin1Char('\n') + text));
}

// Covers the name proposed for the mark-sheet, the head of the file, and the return value: true
// when the file was written, false when it was not. The chooser is answered with the same path
// twice, so the second export replaces the first.
void TestAssessmentTools::marksheetExportProposesTheNameAndMarksTheFile()
{
    const int a
        = addLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"), QStringLiteral("Grade 7 (JSS)"));
    mark(a, QStringLiteral("Mathematics"), 80, QStringLiteral("End-Term Exam"));
    const QString path = m_env->path(QStringLiteral("marks.csv"));
    m_prompts->choose(path).accept();
    // Term 3 holds no marks, yet the export still succeeds, and the term asked for goes into the
    // proposed name.
    QVERIFY(marksheetfiles::exportNationalMarksheet(
        nullptr, QStringLiteral("Grade 7 (JSS)"), QStringLiteral("Term 3")));
    QCOMPARE(m_prompts->requests().at(0).directory, QStringLiteral("Marksheet_Grade7JSS_Term3_2026.csv"));
    // The literal is split after the byte order mark because a hex escape takes in all the hex
    // digits that follow. The A of ASSESSMENT is one, so "\xBFA..." would be read as a single
    // value too large for a char.
    QVERIFY(fileBytes(path).startsWith("\xEF\xBB\xBF"
                                       "ASSESSMENT_NUMBER,"));

    m_prompts->choose(path).accept();
    QVERIFY(marksheetfiles::exportNationalMarksheet(
        nullptr, QStringLiteral("All Grades"), QStringLiteral("All Terms")));
    // Index 2 is the second chooser: 0 was the first chooser and 1 its closing message. "All
    // Terms" is no single term, so the name takes the current term from the settings.
    QCOMPARE(m_prompts->requests().at(2).directory, QStringLiteral("Marksheet_AllGrades_Term1_2026.csv"));
    QVERIFY(fileBytes(path).contains("\"Amani\""));

    m_prompts->choose(m_env->path(QStringLiteral("missing/marks.csv"))).accept();
    // Nothing was written, so the function must return false as well as show the warning.
    QVERIFY(!marksheetfiles::exportNationalMarksheet(
        nullptr, QStringLiteral("All Grades"), QStringLiteral("Term 1")));
    QCOMPARE(m_prompts->last().title, QStringLiteral("Export Failed"));
}

// Saves the blank marks template three ways: for all learners, for one grade through the import
// dialog's button, and to a path that cannot be written. Lines are counted to see which learners
// went in.
void TestAssessmentTools::templateIsSavedOrItsFailureSaid()
{
    for (int i = 1; i <= 7; ++i)
        addLearner(QStringLiteral("ADM-%1").arg(i), QStringLiteral("Learner %1").arg(i));
    const QString path = m_env->path(QStringLiteral("template.csv"));
    m_prompts->choose(path).accept();
    QVERIFY(marksheetfiles::saveMarksTemplate(nullptr));
    QCOMPARE(m_prompts->requests().at(0).directory, QStringLiteral("orvanta_broadsheet_template.csv"));
    QCOMPARE(m_prompts->last().title, QStringLiteral("Template Saved"));
    const QByteArray bytes = fileBytes(path);
    // Split after the byte order mark, since the A of AdmissionNo would otherwise be read as part
    // of the hex escape.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"
                             "AdmissionNo,FullName,\"Mathematics\",\"English Language\","));
    // Every active learner, not the first five.
    QCOMPARE(bytes.count('\n'), 8);

    // The dialog writes it for the grade the page shows, or another chosen.
    addLearner(QStringLiteral("G4-1"), QStringLiteral("Zawadi"), QStringLiteral("Grade 4"));
    // The grade handed to the constructor is the one the template picker must open on.
    MarksImportDialog dialog(nullptr, QStringLiteral("Grade 4"));
    auto *grade = dialog.findChild<QComboBox *>(QStringLiteral("templateGradeCombo"));
    QCOMPARE(grade->currentText(), QStringLiteral("Grade 4"));
    m_prompts->choose(path).accept();
    dialog.findChild<QPushButton *>(QStringLiteral("templateButton"))->click();
    QCOMPARE(m_prompts->last().title, QStringLiteral("Template Saved"));
    // A heading and one learner make 2 line ends. The seven learners of Grade 7 are left out, and
    // nothing remains of the longer file saved to the same path before.
    QCOMPARE(fileBytes(path).count('\n'), 2);
    QVERIFY(fileBytes(path).contains("\"G4-1\",\"Zawadi\","));

    m_prompts->choose(m_env->path(QStringLiteral("missing/template.csv"))).accept();
    QVERIFY(!marksheetfiles::saveMarksTemplate(nullptr));
    QCOMPARE(m_prompts->last().kind, PromptKind::Warning);
}

// Follows one box and its hint through a cancelled choice, a UTF-8 file, a Windows-1252 file and a
// file that is not there. The box and hint are reused throughout, so each step also shows what the
// step before it left behind.
void TestAssessmentTools::loadingAFileReplacesThePastedText()
{
    const QString path = m_env->path(QStringLiteral("sheet.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("AdmissionNo,Subject,Score\r\nADM-1,Mathematics,80\r\n");
    file.close();
    QTextEdit box;
    box.setPlainText(QStringLiteral("old text"));
    QLabel hint(QStringLiteral("Load a CSV file or paste marksheet rows below:"));
    // A cancelled choice must return false and leave the text already in the box alone.
    m_prompts->cancel();
    QVERIFY(!marksheetfiles::loadMarksheet(nullptr, &box, &hint));
    QCOMPARE(box.toPlainText(), QStringLiteral("old text"));
    // No accept() follows here: a successful load raises no message, and the hint label alone
    // reports it.
    m_prompts->choose(path);
    QVERIFY(marksheetfiles::loadMarksheet(nullptr, &box, &hint));
    // The file ends its lines with \\r\\n, while the text in the box has plain \\n.
    QCOMPARE(box.toPlainText(), QStringLiteral("AdmissionNo,Subject,Score\nADM-1,Mathematics,80\n"));
    QCOMPARE(hint.text(), path);
    // A sheet saved by a spreadsheet on Windows: its letters are read as
    // Windows-1252 and the hint says so.
    const QString legacy = m_env->path(QStringLiteral("legacy.csv"));
    QFile legacyFile(legacy);
    QVERIFY(legacyFile.open(QIODevice::WriteOnly));
    // Byte E8 opens a three-byte sequence in UTF-8, and the "s" after it cannot continue one. The
    // file is therefore not valid UTF-8, and the reader has to fall back to Windows-1252, where E8
    // is the letter e with a grave accent.
    legacyFile.write("AdmissionNo,Subject,Score,Remarks\r\nADM-1,Mathematics,80,Tr\xE8s bien\r\n");
    legacyFile.close();
    m_prompts->choose(legacy);
    QVERIFY(marksheetfiles::loadMarksheet(nullptr, &box, &hint));
    QCOMPARE(box.toPlainText(),
        QStringLiteral("AdmissionNo,Subject,Score,Remarks\nADM-1,Mathematics,80,Tr\u00E8s bien\n"));
    QVERIFY2(hint.text().startsWith(legacy) && hint.text().contains(QLatin1String("Windows-1252")),
        qPrintable(hint.text()));
    // This file is never created. The failed read is reported in a box, which the accept()
    // answers, and the hint must go on naming the file loaded last.
    m_prompts->choose(m_env->path(QStringLiteral("nothing.csv"))).accept();
    QVERIFY(!marksheetfiles::loadMarksheet(nullptr, &box, &hint));
    QCOMPARE(m_prompts->last().title, QStringLiteral("Read Failed"));
    QVERIFY(hint.text().startsWith(legacy));
}

// A sheet with a line of a megabyte: the box shows it shortened (laying it
// out whole held the window for minutes), read-only, and says so; the
// import is given the file as it was read.
void TestAssessmentTools::chosenMarksheetWithAMegabyteLineIsImportedWhole()
{
    const QString path = m_env->path(QStringLiteral("long.csv"));
    // The Remarks field alone is 1,048,576 characters long, on a row that is otherwise an ordinary
    // mark.
    const QByteArray bytes
        = "AdmissionNo,Subject,Score,Remarks\nADM-1,Mathematics,80," + QByteArray(1024 * 1024, 'r') + "\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    MarksImportDialog dialog(nullptr, QString());
    QTextEdit *box = child<QTextEdit>(&dialog, QStringLiteral("pasteBox"));
    m_prompts->choose(path);
    QVERIFY(marksheetfiles::loadMarksheet(&dialog, box, child<QLabel>(&dialog, QStringLiteral("hintLabel"))));
    // Read-only because the box shows a shortened copy: an edit made there would not match the
    // full text that is imported.
    QVERIFY(box->isReadOnly());
    QVERIFY(box->toPlainText().size() < 1000);
    QVERIFY2(child<QLabel>(&dialog, QStringLiteral("hintLabel"))
                 ->text()
                 .contains(QLatin1String("shown shortened")),
        qPrintable(child<QLabel>(&dialog, QStringLiteral("hintLabel"))->text()));
    // csvText() must return the file's text and not the box's content of under 1000 characters.
    // The bytes are plain ASCII, so decoding them as Latin-1 gives the same text.
    QCOMPARE(dialog.csvText(), QString::fromLatin1(bytes));
}

// Imports one good row and seven with unknown admission numbers. The report must then say 1
// imported and 7 skipped, and list five of the seven notes. It also checks that the year and exam
// type are trimmed before they are stored.
void TestAssessmentTools::importReportsCountsAndNotes()
{
    addLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"));
    QString csv = QStringLiteral("AdmissionNo,Subject,Score,Remarks\nADM-1,Mathematics,82,Good\n");
    for (int i = 0; i < 7; ++i)
        csv += QStringLiteral("ADM-X%1,Mathematics,50\n").arg(i);
    int refreshed = 0;
    // The function runs while the import dialog is open and stands in for the user. A check that
    // fails inside it returns from the function alone, not from the test.
    m_prompts->act([csv](const PromptRequest &request) {
        QCOMPARE(request.title, QStringLiteral("Bulk Import Marksheet CSV / Broadsheet"));
        child<QTextEdit>(request.dialog, QStringLiteral("pasteBox"))->setPlainText(csv);
        child<QLineEdit>(request.dialog, QStringLiteral("yearEdit"))->setText(QStringLiteral(" 2026 "));
        child<QComboBox>(request.dialog, QStringLiteral("examTypeCombo"))
            ->setCurrentText(QStringLiteral(" Opener Exam "));
        pressSave(request.dialog);
    });
    // Answers the report box that follows the import. It is queued before run(), which does not
    // return until both boxes are dealt with.
    m_prompts->accept();
    QVERIFY(MarksImportDialog::run(nullptr, [&refreshed] { ++refreshed; }));
    // The callback must come exactly once for an import that stored something, however many rows
    // were skipped.
    QCOMPARE(refreshed, 1);
    QCOMPARE(m_prompts->last().title, QStringLiteral("Marksheet Import Complete"));
    const QString report = m_prompts->last().text;
    QVERIFY(report.startsWith(
        QStringLiteral("Marks Imported / Updated: 1\nSkipped Entries: 7\n\nNotes (first 5):\n\u2022 ")));
    // Seven notes were raised but five bullets are shown, so a long sheet of bad rows cannot make
    // the box grow without end.
    QCOMPARE(report.count(QStringLiteral("\u2022")), 5);
    // One mark was stored, so this single value describes the whole table. Both entries were typed
    // with spaces around them and must come back without.
    QCOMPARE(scalarOf(QStringLiteral("SELECT exam_type || '|' || academic_year FROM assessments")).toString(),
        QStringLiteral("Opener Exam|2026"));

    // A sheet of headings alone said "0" and "0" and nothing more.
    CsvImportResult headerOnly;
    // A default result has zero counts and no notes, which is the case where the report adds its
    // own sentence of explanation.
    QCOMPARE(MarksImportDialog::reportText(headerOnly),
        QStringLiteral(
            "Marks Imported / Updated: 0\nSkipped Entries: 0\n\nThe sheet holds no mark rows: only a "
            "heading line or blank lines."));
}

// A row either names one of the program's own exports, whose file then becomes the input, or gives
// the CSV text directly and leaves ownExport empty. The titles differ: a sheet of the wrong kind
// is "Import Failed", while a readable sheet that yields no mark is "Nothing Imported".
void TestAssessmentTools::importThatStoresNothingIsNotTitledComplete_data()
{
    QTest::addColumn<QString>("ownExport");
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("says");
    // The program's own "Export Marksheet CSV" read back used to report each
    // assessment number as an unknown admission number, under "Import Complete";
    // its broadsheet export, "Row 1: unknown Admission No 'POS'".
    QTest::newRow("the national marksheet export")
        << "national" << QString() << "Marksheet Import Failed"
        << "Import not saved: this is the national assessment marksheet";
    QTest::newRow("the broadsheet export") << "broadsheet" << QString() << "Marksheet Import Failed"
                                           << "Import not saved: this is the class broadsheet export";
    // Both rows are read and both are turned down for their number, hence 0 imported and 2
    // skipped.
    QTest::newRow("every admission number unknown")
        << ""
        << "AdmissionNo,Subject,Score\nADM-X1,Mathematics,50\nADM-X2,English,61\n"
        << "Nothing Imported"
        << "Marks Imported / Updated: 0\nSkipped Entries: 2";
    // No row was turned down here, so both counts are 0 and the one note has to explain why
    // nothing happened.
    QTest::newRow("a heading line alone")
        << ""
        << "AdmissionNo,Subject,Score\r\n"
        << "Nothing Imported"
        << "Marks Imported / Updated: 0\nSkipped Entries: 0\n\nNotes (first 1):\n"
           "\u2022 The file holds a heading line and no mark below it, so "
           "nothing was imported.";
}

// For the four inputs the import must return false, warn under the expected title and leave the
// stored marks as they were. One mark is stored beforehand, both to give the exports something to
// write and to show that it survives.
void TestAssessmentTools::importThatStoresNothingIsNotTitledComplete()
{
    QFETCH(QString, ownExport);
    QFETCH(QString, csv);
    QFETCH(QString, title);
    QFETCH(QString, says);
    // The accented letter makes sure that the export is written, and read back here, as UTF-8.
    const int a = addLearner(
        QStringLiteral("ADM-1"), QStringLiteral("Zo\u00eb Amani"), QStringLiteral("Grade 7 (JSS)"));
    mark(a, QStringLiteral("Mathematics"), 80, QStringLiteral("End-Term Exam"));
    const QString path = m_env->path(QStringLiteral("marks.csv"));
    if (ownExport == QLatin1String("national")) {
        m_prompts->choose(path).accept();
        QVERIFY(marksheetfiles::exportNationalMarksheet(
            nullptr, QStringLiteral("Grade 7 (JSS)"), QStringLiteral("Term 1")));
    } else if (ownExport == QLatin1String("broadsheet")) {
        BroadsheetDialog dialog;
        child<QComboBox>(&dialog, QStringLiteral("gradeCombo"))
            ->setCurrentText(QStringLiteral("Grade 7 (JSS)"));
        m_prompts->choose(path).accept();
        dialog.exportCsv();
    }
    // Replaces the empty csv column with the exported text. The check on the name makes certain
    // that a real export, and not an empty string, goes into the import.
    if (!ownExport.isEmpty()) {
        csv = QString::fromUtf8(fileBytes(path));
        QVERIFY(csv.contains(QStringLiteral("Zo\u00eb Amani")));
    }
    m_prompts->act([csv](const PromptRequest &request) {
        child<QTextEdit>(request.dialog, QStringLiteral("pasteBox"))->setPlainText(csv);
        pressSave(request.dialog);
    });
    // Answers the warning that ends the attempt, whichever of the two titles it has.
    m_prompts->accept();
    QVERIFY(!MarksImportDialog::run(nullptr, {}));
    QCOMPARE(m_prompts->last().kind, PromptKind::Warning);
    QCOMPARE(m_prompts->last().title, title);
    QVERIFY2(m_prompts->last().text.contains(says), qPrintable(m_prompts->last().text));
    // The count is the mark stored at the start; the import has added nothing to it.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM assessments")).toInt(), 1);
}

// A box holding nothing but spaces and line breaks counts as empty. Save must be refused with a
// warning while the form stays open, and leaving the form afterwards must not refresh the page or
// store anything.
void TestAssessmentTools::emptyImportIsRefusedAndTheDialogKept()
{
    int refreshed = 0;
    // While this function runs, pressSave() raises the warning inside it. That box takes the
    // accept() queued further down, so the order in the script is the form first and its warning
    // second.
    m_prompts->act([](const PromptRequest &request) {
        child<QTextEdit>(request.dialog, QStringLiteral("pasteBox"))->setPlainText(QStringLiteral("  \n "));
        child<QComboBox>(request.dialog, QStringLiteral("termCombo"))
            ->setCurrentText(QStringLiteral("Term 3"));
        pressSave(request.dialog);
        // The form stays open with the choice the user made.
        QVERIFY(request.dialog->result() != QDialog::Accepted);
        QCOMPARE(child<QComboBox>(request.dialog, QStringLiteral("termCombo"))->currentText(),
            QStringLiteral("Term 3"));
        // The refused form is still open, so the script has to close it, or run() would not
        // return.
        request.dialog->reject();
    });
    m_prompts->accept(); // the "Empty CSV" warning
    QVERIFY(!MarksImportDialog::run(nullptr, [&refreshed] { ++refreshed; }));
    // Request 0 is the import form itself; request 1 is the warning raised over it.
    QCOMPARE(m_prompts->requests().at(1).title, QStringLiteral("Empty CSV"));
    QCOMPARE(m_prompts->requests().at(1).text, QStringLiteral("Load or paste marksheet rows first."));
    QCOMPARE(refreshed, 0);
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM assessments")).toInt(), 0);
}

// The sheet is good, but the database is closed between opening the form and pressing Save. The
// result must be a warning that gives the cause, not a report of success.
void TestAssessmentTools::importThatCannotBeSavedIsNoSuccess()
{
    addLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"));
    // Seven rows for a learner who exists, each in a different subject, so none of them has a
    // fault of its own.
    QString csv = QStringLiteral("AdmissionNo,Subject,Score\n");
    for (int i = 0; i < 7; ++i)
        csv += QStringLiteral("ADM-1,Subject %1,70\n").arg(i);
    int refreshed = 0;
    m_prompts->act([csv](const PromptRequest &request) {
        child<QTextEdit>(request.dialog, QStringLiteral("pasteBox"))->setPlainText(csv);
        // The database goes away while the dialog is open.
        DatabaseManager::instance().close();
        pressSave(request.dialog);
    });
    m_prompts->accept();
    QVERIFY(!MarksImportDialog::run(nullptr, [&refreshed] { ++refreshed; }));
    QCOMPARE(m_prompts->last().kind, PromptKind::Warning);
    QCOMPARE(m_prompts->last().title, QStringLiteral("Marksheet Import Failed"));
    QVERIFY2(m_prompts->last().text.startsWith(QLatin1String("Import not saved: Database not open.")),
        qPrintable(m_prompts->last().text));
    // Nothing was stored, so all seven rows count as skipped and none as imported.
    QVERIFY(
        m_prompts->last().text.contains(QLatin1String("Marks Imported / Updated: 0\nSkipped Entries: 7")));
}

// Walks through the calculator as a user would, checking after each entry what missingEntry() asks
// for next: learner, subject, then the papers. The form is then saved and the stored row compared.
// A second opening tries two other presets and is left without saving.
void TestAssessmentTools::weightedCalculatorSavesTheComputedMark()
{
    addLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"));
    int refreshed = 0;
    m_prompts->act([](const PromptRequest &request) {
        // The cast gives null if some other dialog came up, and the check then leaves this
        // function before the pointer is used.
        auto *dialog = qobject_cast<WeightedScoreDialog *>(request.dialog);
        QVERIFY(dialog);
        // The papers' scores open empty, and so do learner, subject and exam.
        QCOMPARE(child<QLabel>(dialog, QStringLiteral("resultLabel"))->text(),
            QStringLiteral("Enter the paper scores to compute the final score."));
        QCOMPARE(dialog->missingEntry(), QStringLiteral("Choose the learner."));
        QCOMPARE(child<QComboBox>(dialog, QStringLiteral("learnerCombo"))->currentIndex(), -1);
        QCOMPARE(child<QComboBox>(dialog, QStringLiteral("subjectCombo"))->currentText(), QString());
        QCOMPARE(child<QComboBox>(dialog, QStringLiteral("examTypeCombo"))->currentText(), QString());
        // From here the entries are made out of order: the exam type and two scores are filled in
        // while the subject is still empty, and the subject must be named before the missing third
        // paper.
        child<QComboBox>(dialog, QStringLiteral("learnerCombo"))->setCurrentIndex(0);
        child<QComboBox>(dialog, QStringLiteral("examTypeCombo"))
            ->setCurrentText(QStringLiteral("End-Term Exam"));
        child<QLineEdit>(dialog, QStringLiteral("scoreEdit1"))->setText(QStringLiteral("58"));
        child<QLineEdit>(dialog, QStringLiteral("scoreEdit2"))->setText(QStringLiteral("60"));
        QCOMPARE(dialog->missingEntry(),
            QStringLiteral("Choose or type the subject or learning area of the weighted score."));
        child<QComboBox>(dialog, QStringLiteral("subjectCombo"))
            ->setCurrentText(QStringLiteral(" Chemistry "));
        QCOMPARE(dialog->missingEntry(), QStringLiteral("Enter the score of Paper 3 (Practical)."));
        // Paper 3 is marked out of 40, so 41 is one too many and is refused by name instead of
        // being cut down to 40.
        child<QLineEdit>(dialog, QStringLiteral("scoreEdit3"))->setText(QStringLiteral("41"));
        QCOMPARE(dialog->missingEntry(),
            QStringLiteral("The score of Paper 3 (Practical) must be between 0 and 40."));
        child<QLineEdit>(dialog, QStringLiteral("scoreEdit3"))->setText(QStringLiteral("30"));
        QCOMPARE(dialog->missingEntry(), QString());
        // Papers 1 and 2 share 60%: (58 + 60) / 160 * 60 = 44.25. Paper 3 carries 40%: 30 / 40 *
        // 40 = 30. Together they make 74.25, which finalScore() returns unrounded.
        QCOMPARE(dialog->finalScore(), 74.25);
        // Shown to one decimal, 74.25 becomes 74.3. The message and the stored score further down
        // have the same rounded value.
        QVERIFY(child<QLabel>(dialog, QStringLiteral("resultLabel"))
                    ->text()
                    .startsWith(QStringLiteral("Final Score: 74.3%")));
        child<QLineEdit>(dialog, QStringLiteral("remarksEdit"))->setText(QStringLiteral(" Good practical "));
        pressSave(dialog);
    });
    m_prompts->accept();
    QVERIFY(WeightedScoreDialog::run(nullptr, [&refreshed] { ++refreshed; }));
    QCOMPARE(refreshed, 1);
    QCOMPARE(m_prompts->last().text, QStringLiteral("Saved Chemistry weighted score: 74.3%."));
    // The remark is trimmed and the breakdown put after it, so the stored row still tells how the
    // 74.3 came about.
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT subject || '|' || score || '|' || teacher_remarks FROM assessments"))
            .toString(),
        QStringLiteral("Chemistry|74.3|Good practical [P1:58/80 + P2:60/80 (60%), P3:30/40 (40%)]"));

    // The school-based preset: 45 and 70 of 100 give 55, the third row gone.
    m_prompts->act([](const PromptRequest &request) {
        auto *dialog = qobject_cast<WeightedScoreDialog *>(request.dialog);
        child<QComboBox>(dialog, QStringLiteral("presetCombo"))->setCurrentIndex(1);
        child<QLineEdit>(dialog, QStringLiteral("scoreEdit1"))->setText(QStringLiteral("45"));
        child<QLineEdit>(dialog, QStringLiteral("scoreEdit2"))->setText(QStringLiteral("70"));
        // 45 * 0.6 + 70 * 0.4 = 27 + 28 = 55.
        QCOMPARE(dialog->finalScore(), 55.0);
        QCOMPARE(dialog->breakdown(), QStringLiteral("[C1:45/100 (60%), C2:70/100 (40%)]"));
        // Changing the preset keeps the scores already typed. A component whose weight is 0 is
        // left out of the breakdown, so the text is the same as under the preset with two rows.
        child<QComboBox>(dialog, QStringLiteral("presetCombo"))->setCurrentIndex(3);
        child<QDoubleSpinBox>(dialog, QStringLiteral("weightSpin3"))->setValue(0);
        QCOMPARE(dialog->breakdown(), QStringLiteral("[C1:45/100 (60%), C2:70/100 (40%)]"));
        request.dialog->reject();
    });
    // Leaving the form without saving must be reported as false. No message box is expected, so
    // none is queued.
    QVERIFY(!WeightedScoreDialog::run(nullptr, {}));
}

// The subject is blank and one score is entered. Save must raise a warning, keep the form and its
// score, and store nothing.
void TestAssessmentTools::weightedCalculatorRefusalKeepsTheEntries()
{
    addLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"));
    m_prompts->act([](const PromptRequest &request) {
        child<QComboBox>(request.dialog, QStringLiteral("learnerCombo"))->setCurrentIndex(0);
        child<QComboBox>(request.dialog, QStringLiteral("subjectCombo"))
            ->setCurrentText(QStringLiteral("  "));
        child<QLineEdit>(request.dialog, QStringLiteral("scoreEdit1"))->setText(QStringLiteral("70"));
        pressSave(request.dialog);
        // Refused with the form still open, what was typed kept.
        QVERIFY(request.dialog->result() != QDialog::Accepted);
        QCOMPARE(
            child<QLineEdit>(request.dialog, QStringLiteral("scoreEdit1"))->text(), QStringLiteral("70"));
        // Closes the form that the refusal left open, so that run() can return.
        request.dialog->reject();
    });
    m_prompts->accept(); // "Save Failed"
    QVERIFY(!WeightedScoreDialog::run(nullptr, {}));
    QCOMPARE(m_prompts->requests().at(1).title, QStringLiteral("Save Failed"));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM assessments")).toInt(), 0);
}

// No learner is stored, so there is nobody to choose. The single accept() answers a message box,
// and run() must return false.
void TestAssessmentTools::weightedCalculatorWithoutLearners()
{
    m_prompts->accept();
    QVERIFY(!WeightedScoreDialog::run(nullptr, {}));
    QCOMPARE(m_prompts->last().title, QStringLiteral("No Students"));
}

// Sets up one learner for each case: Amani can be sent, Baraka has no phone and no marks, Chebet
// is fee-locked, and one learner is in another grade. It then checks the order of the rows, which
// are ticked, and that the message sent does not depend on the table's text.
void TestAssessmentTools::resultSlipPreviewAndTicks()
{
    const int a = addLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"));
    mark(a, QStringLiteral("Mathematics"), 80, QStringLiteral("End-Term Exam"));
    addLearner(QStringLiteral("ADM-2"), QStringLiteral("Baraka"), QStringLiteral("Grade 7 (JSS)"), QString());
    const int c = addLearner(QStringLiteral("ADM-3"), QStringLiteral("Chebet"));
    mark(c, QStringLiteral("Mathematics"), 60, QStringLiteral("End-Term Exam"));
    // Locked while the Principal is still signed in; the Bursar signs in after all the rows are in
    // place.
    QVERIFY(DatabaseManager::instance().setStudentFeeLocked(c, true));
    addLearner(QStringLiteral("ADM-9"), QStringLiteral("Other"), QStringLiteral("Grade 8 (JSS)"));

    signIn(QStringLiteral("Bursar"));
    ResultSlipsDialog dialog(QStringLiteral("Grade 7 (JSS)"), QStringLiteral("All Terms"));
    QCOMPARE(child<QComboBox>(&dialog, QStringLiteral("gradeCombo"))->currentText(),
        QStringLiteral("Grade 7 (JSS)"));
    QTableWidget *table = child<QTableWidget>(&dialog, QStringLiteral("slipTable"));
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("ADM-1"));
    // Row 1 is Chebet and row 2 is Baraka, although Baraka has the lower admission number: the
    // rows do not follow the order of admission.
    QCOMPARE(table->item(1, 5)->text(), QStringLiteral("\U0001F512 Skipped (Fee-Locked Learner)"));
    QCOMPARE(table->item(2, 3)->text(), QStringLiteral("Missing Phone"));
    // Clearing the skip does not free a locked slip for a role that may not
    // see the learner's results.
    child<QCheckBox>(&dialog, QStringLiteral("skipLockedCheck"))->setChecked(false);
    QCOMPARE(table->item(1, 5)->text(), QStringLiteral("\U0001F512 Skipped (Fee-Locked Learner)"));
    // The locked slip and the one without a phone must both stay unticked, which leaves Amani's
    // alone.
    QStringList ticked;
    for (const ResultSlipRow &slip : dialog.tickedSlips())
        ticked << slip.admissionNo;
    QCOMPARE(ticked, QStringList{QStringLiteral("ADM-1")});
    // An edited preview cell is not what is sent.
    table->item(0, 5)->setText(QStringLiteral("edited"));
    // The message is built from the learner's results and not read back from the cell. The dialog
    // was opened for "All Terms", and the message names Term 1, the current term in the settings.
    QVERIFY(dialog.tickedSlips().first().message.startsWith(QStringLiteral("Orvanta Term 1 Results: Amani")));
}

// One flag per role decides both expectations of the test: where it is true the box is shown and
// the note hidden, and where it is false the other way round.
void TestAssessmentTools::resultSlipSkipBoxOnlyForThoseWhoMayRelease_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("mayRelease");
    QTest::newRow("principal") << "Principal" << true;
    QTest::newRow("deputy principal") << "Deputy Principal" << true;
    QTest::newRow("class teacher") << "Teacher" << false;
    QTest::newRow("bursar") << "Bursar" << false;
}

// The box that lets a locked learner's slip go is shown only where it can;
// everyone else reads why those slips are held, instead of a box that
// changes nothing.
void TestAssessmentTools::resultSlipSkipBoxOnlyForThoseWhoMayRelease()
{
    QFETCH(QString, role);
    QFETCH(bool, mayRelease);
    const int a = addLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"));
    mark(a, QStringLiteral("Mathematics"), 80, QStringLiteral("End-Term Exam"));
    // The one learner of the class is locked, so each row the table may show is a held slip.
    QVERIFY(DatabaseManager::instance().setStudentFeeLocked(a, true));
    signIn(role);
    ResultSlipsDialog dialog(QStringLiteral("Grade 7 (JSS)"), QStringLiteral("All Terms"));
    auto *box = child<QCheckBox>(&dialog, QStringLiteral("skipLockedCheck"));
    auto *note = child<QLabel>(&dialog, QStringLiteral("resultsHeldNote"));
    // The dialog is never shown, so isVisible() would be false for both widgets. isVisibleTo()
    // tells whether the widget would appear once the dialog does.
    QCOMPARE(box->isVisibleTo(&dialog), mayRelease);
    QCOMPARE(note->isVisibleTo(&dialog), !mayRelease);
    // The text is set for all roles, also where the note is hidden.
    QCOMPARE(note->text(),
        QStringLiteral(
            "Results are held for learners with balances; the head or the bursar can release them"));
    QTableWidget *table = child<QTableWidget>(&dialog, QStringLiteral("slipTable"));
    // A teacher outside the class sees no rows at all; any row shown is held.
    for (int row = 0; row < table->rowCount(); ++row)
        QCOMPARE(table->item(row, 5)->text(), QStringLiteral("\U0001F512 Skipped (Fee-Locked Learner)"));
    // For these roles the locked learner's row must be there. Clearing the box has to replace the
    // lock text with the real message, which begins with the school name.
    if (mayRelease) {
        QCOMPARE(table->rowCount(), 1);
        box->setChecked(false);
        QVERIFY(table->item(0, 5)->text().startsWith(QLatin1String("Orvanta")));
    }
}

// No SMS gateway is set up, so the one ticked slip cannot go out. It must be counted as failed,
// both in the value handed to the callback and in the summary shown to the user.
void TestAssessmentTools::resultSlipSummaryCountsFailures()
{
    const int a = addLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"));
    mark(a, QStringLiteral("Mathematics"), 80, QStringLiteral("End-Term Exam"));
    ResultSlipsDialog dialog(QStringLiteral("Grade 7 (JSS)"), QStringLiteral("Term 1"));
    m_prompts->accept();
    // Stays empty until the callback has run, which tells "not finished yet" apart from a result
    // with zero counts.
    std::optional<ResultSlipDispatch> outcome;
    dialog.sendTicked(nullptr, [&outcome](const ResultSlipDispatch &told) { outcome = told; });
    // Runs the event loop until the callback has come or the time limit is reached, so the test
    // holds whether the sending ends at once or later.
    QTRY_VERIFY(outcome.has_value());
    QCOMPARE(outcome->failed, 1);
    QCOMPARE(m_prompts->last().title, QStringLiteral("Result Slip Dispatch Summary"));
    QVERIFY(m_prompts->last().text.startsWith(QStringLiteral(
        "Result Slips Sent: 0\nFailed / Gateway Unconfigured: 1\nLast Gateway Note: SMS gateway")));
}

// Records a project through the form and checks the row it leaves in the grid, then uses the grade
// filter to hide and show it. The title and learning area are typed with spaces around them and
// must appear trimmed.
void TestAssessmentTools::cbcProjectIsRecordedWithItsRubric()
{
    addLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"));
    CbcProjectsDialog dialog;
    m_prompts->act([](const PromptRequest &request) {
        QCOMPARE(request.title, QStringLiteral("Record CBC Project / Portfolio Artifact"));
        // Nobody stands ready in the learner box: the teacher picks.
        auto *learner = child<QComboBox>(request.dialog, QStringLiteral("learnerCombo"));
        QCOMPARE(learner->currentText(), QString());
        learner->setCurrentIndex(0);
        child<QLineEdit>(request.dialog, QStringLiteral("titleEdit"))
            ->setText(QStringLiteral(" Gutter Prototype "));
        // The area is set as text with spaces around it, and the grid shows it trimmed to
        // "Robotics".
        child<QComboBox>(request.dialog, QStringLiteral("areaCombo"))
            ->setCurrentText(QStringLiteral(" Robotics "));
        pressSave(request.dialog);
    });
    dialog.openProjectDialog();
    QCOMPARE(dialog.projects().size(), 1);
    QTableWidget *grid = child<QTableWidget>(&dialog, QStringLiteral("projectsGrid"));
    QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("Amani (ADM-1)"));
    QCOMPARE(grid->item(0, 2)->text(), QStringLiteral("Robotics"));
    QCOMPARE(grid->item(0, 3)->text(), QStringLiteral("Gutter Prototype"));
    // The test enters no score, so 16.0 of 20 is what the form starts with. That is 80%, for which
    // the grid shows the level EE2.
    QCOMPARE(grid->item(0, 5)->text(), QStringLiteral("16.0 / 20"));
    QCOMPARE(grid->item(0, 6)->text(), QStringLiteral("EE2"));
    // Amani is in Grade 7, so the PP1 filter empties the grid, and "All Grades" brings the row
    // back without reopening the dialog.
    child<QComboBox>(&dialog, QStringLiteral("gradeCombo"))->setCurrentText(QStringLiteral("PP1"));
    QCOMPARE(grid->rowCount(), 0);
    child<QComboBox>(&dialog, QStringLiteral("gradeCombo"))->setCurrentText(QStringLiteral("All Grades"));
    QCOMPARE(grid->rowCount(), 1);
}

// The title is blanks and no learner is picked, so Save must be refused. The remark typed before
// must still be in the form, and no project may be recorded.
void TestAssessmentTools::cbcProjectRefusalKeepsTheFormWithItsEntries()
{
    addLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"));
    CbcProjectsDialog dialog;
    m_prompts->act([](const PromptRequest &request) {
        child<QLineEdit>(request.dialog, QStringLiteral("titleEdit"))->setText(QStringLiteral("   "));
        child<QLineEdit>(request.dialog, QStringLiteral("remarksEdit"))->setText(QStringLiteral("Creative"));
        pressSave(request.dialog);
        // Refused with the form still open, as it was.
        QVERIFY(request.dialog->result() != QDialog::Accepted);
        QCOMPARE(child<QLineEdit>(request.dialog, QStringLiteral("remarksEdit"))->text(),
            QStringLiteral("Creative"));
        // Ends the refused form, which otherwise stays open and holds openProjectDialog().
        request.dialog->reject();
    });
    m_prompts->accept(); // "Save Failed"
    dialog.openProjectDialog();
    // Request 0 is the form and request 1 the refusal raised over it.
    QCOMPARE(m_prompts->requests().at(1).title, QStringLiteral("Save Failed"));
    QCOMPARE(m_prompts->requests().at(1).text,
        QStringLiteral("Learner, learning area, and project title are required."));
    QVERIFY(dialog.projects().isEmpty());
}

// Calls the delete three times: with nothing chosen, answered with No, and answered with Yes. Only
// the last may remove the row.
void TestAssessmentTools::cbcProjectDeletionAsksFirst()
{
    const int a = addLearner(QStringLiteral("ADM-1"), QStringLiteral("Amani"));
    CbcProjectRecord project;
    project.studentId = a;
    project.subject = QStringLiteral("Mathematics");
    project.projectTitle = QStringLiteral("Model");
    project.score = 10;
    project.maxScore = 20;
    // Saved straight to the database before the dialog is built, so the dialog has it in its list
    // from the start.
    QVERIFY(DatabaseManager::instance().saveCbcProject(project));
    CbcProjectsDialog dialog;
    QTableWidget *grid = child<QTableWidget>(&dialog, QStringLiteral("projectsGrid"));
    dialog.deleteSelectedProject(); // nothing selected: no question
    QCOMPARE(m_prompts->count(), 0);
    // Makes the row current and selected. After the No below it is not set again, so the choice
    // has to outlast a declined question.
    grid->setCurrentCell(0, 0);
    m_prompts->press(QMessageBox::No);
    dialog.deleteSelectedProject();
    QCOMPARE(grid->rowCount(), 1);
    m_prompts->press(QMessageBox::Yes);
    dialog.deleteSelectedProject();
    QCOMPARE(m_prompts->last().title, QStringLiteral("Delete Project"));
    QCOMPARE(grid->rowCount(), 0);
}

// Both ways make the list shorter while a row is chosen: one by deleting the chosen project, the
// other by filtering it out of sight.
void TestAssessmentTools::cbcProjectDeleteActsOnTheChosenProjectOrNothing_data()
{
    QTest::addColumn<QString>("refill");
    QTest::newRow("after a delete") << "delete";
    QTest::newRow("another grade's filter") << "filter";
}

// The dialog refilled its list by row number: after one delete, or under
// another grade's filter, the row that moved into the chosen one's place
// stood chosen, and a second Delete (its question naming nothing) removed a
// project nobody chose.
void TestAssessmentTools::cbcProjectDeleteActsOnTheChosenProjectOrNothing()
{
    QFETCH(QString, refill);
    const QStringList names{QStringLiteral("Gloria"), QStringLiteral("Felix"), QStringLiteral("Hassan")};
    // Gloria and Felix go into Grade 7 as ADM-1 and ADM-2, Hassan into Grade 8 as ADM-3. The Grade
    // 7 filter therefore hides Hassan and leaves two rows.
    for (int i = 0; i < names.size(); ++i) {
        CbcProjectRecord project;
        project.studentId = addLearner(QStringLiteral("ADM-%1").arg(i + 1), names.at(i),
            i == 2 ? QStringLiteral("Grade 8 (JSS)") : QStringLiteral("Grade 7 (JSS)"));
        project.subject = QStringLiteral("Mathematics");
        project.projectTitle = QStringLiteral("Model %1").arg(i + 1);
        project.score = 10;
        project.maxScore = 20;
        QVERIFY(DatabaseManager::instance().saveCbcProject(project));
    }
    CbcProjectsDialog dialog;
    QTableWidget *grid = child<QTableWidget>(&dialog, QStringLiteral("projectsGrid"));
    // Finds a row by the learner's name, so the test does not rest on the order in which the grid
    // lists the projects. It gives -1 when the name is not there.
    const auto rowOf = [grid](const QString &name) {
        for (int r = 0; r < grid->rowCount(); ++r) {
            if (grid->item(r, 0)->text().startsWith(name))
                return r;
        }
        return -1;
    };
    if (refill == QLatin1String("delete")) {
        grid->setCurrentCell(rowOf(QStringLiteral("Gloria")), 0);
        m_prompts->press(QMessageBox::Yes);
        dialog.deleteSelectedProject();
        // The question has to name the learner and the project, so the user can see what is about
        // to be removed.
        QCOMPARE(m_prompts->last().text,
            QStringLiteral("Remove the portfolio project record of Gloria (ADM-1): \"Model 1\"?"));
        QCOMPARE(grid->rowCount(), 2);
    } else {
        // Hassan's row is chosen and then filtered out, so another learner's row may move into its
        // place.
        grid->setCurrentCell(rowOf(QStringLiteral("Hassan")), 0);
        child<QComboBox>(&dialog, QStringLiteral("gradeCombo"))
            ->setCurrentText(QStringLiteral("Grade 7 (JSS)"));
        QCOMPARE(grid->rowCount(), 2);
    }
    // After either refill no row may be selected, not even the one now at the old row number.
    QVERIFY(grid->selectionModel()->selectedRows().isEmpty());
    // Counted before the second attempt: in the delete case one question has already been asked,
    // in the filter case none.
    const int asked = m_prompts->count();
    dialog.deleteSelectedProject();
    QCOMPARE(m_prompts->count(), asked);
    // The confirmed delete leaves 2 of the 3 projects, and the filter hides rows without removing
    // any, which leaves 3.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM cbc_projects")).toInt(),
        refill == QLatin1String("delete") ? 2 : 3);
}

// Provides main() with a QApplication, which the widgets need. The .moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestAssessmentTools)
#include "tst_assessmenttools.moc"
