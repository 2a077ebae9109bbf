/*
 * Drives the assessments page through its own widgets against a fresh database and checks both
 * what the page shows and what the tables then hold. Before each test init() builds the
 * environment, signs in a principal and inserts two learners; cleanup() tears this down and fails
 * the test if a prompt came up that its script did not expect. Dialogs are modal, so a test first
 * queues its answers on the prompt script, in the order the prompts will appear, and then clicks
 * the button that opens them. Marks are mostly inserted with plain SQL and read back the same way,
 * so a wrong display and a wrong save can be told apart.
 */
#include "app/pages/assessments/AssessmentsPage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/LearnerPickerBox.h"
#include "support/DocumentTools.h"
#include "support/EntriesGuardCheck.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Writes the row with SQL, past the page and its form, so a test can store a term or a score the
// form itself would not produce. Rubric level, points and summary are the same whatever the score,
// so they say nothing about the band a score belongs to. The default year matches the academic
// year init() sets.
int addMark(int studentId, const QString &subject, const QString &term, double score,
    const QString &remark = QStringLiteral("Steady"), const QString &year = QStringLiteral("2026"))
{
    // The values follow the question marks, not the parameters: the year is bound before the score
    // and the remark.
    execOrFail(
        QStringLiteral(
            "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, exam_type, "
            "score, rubric_level, points, points_real, competency_summary, teacher_remarks, assessed_at) "
            "VALUES (?, 'kenyan_cbc', ?, ?, ?, 'CAT', ?, 'ME1', 6, 6.0, 'Stored summary', ?, "
            "'2026-02-01')"),
        {studentId, subject, term, year, score, remark});
    // The highest id is taken to be the row just written, so nothing else may insert a mark
    // between the two statements.
    return scalarOf(QStringLiteral("SELECT MAX(id) FROM assessments")).toInt();
}

QString text(QWidget &page, const char *name)
{
    return child<QLabel>(page, name)->text();
}

// Types a search and presses Enter, which applies it at once.
void search(QWidget &page, const QString &typed)
{
    // Setting the text alone would leave the search to its delay. The signal is emitted by hand,
    // which needs neither a visible window nor keyboard focus.
    auto *field = child<QLineEdit>(page, "searchEdit");
    field->setText(typed);
    emit field->returnPressed();
}

// Clicks the named button, or triggers the named entry of the "More" menu.
void activate(QWidget &page, const char *name)
{
    // A push button of that name wins; the lookup falls through to a menu action when there is
    // none, so a test need not know which of the two a command is.
    if (auto *button = page.findChild<QPushButton *>(QString::fromLatin1(name))) {
        button->click();
        return;
    }
    QAction *entry = child<QAction>(page, name);
    // A failed check returns from this helper and not from the test that called it; the test is
    // marked as failed but runs on.
    QVERIFY(entry);
    entry->trigger();
}

// Works for push buttons alone: unlike activate() it does not look among the menu entries.
bool enabled(QWidget &page, const char *name)
{
    return child<QPushButton>(page, name)->isEnabled();
}

} // namespace

// The bursar sets a learner's fee lock meanwhile: the store takes the lock
// from the fee desk's roles only, whoever is signed in at this window.
bool feeLockSetByTheBursar(int learnerId, bool locked)
{
    UserAccount bursar;
    bursar.username = QStringLiteral("bursar");
    bursar.fullName = QStringLiteral("Joseph Ochieng");
    bursar.role = QStringLiteral("Bursar");
    // The scope object needs its name: an unnamed one would be destroyed at the end of its own
    // statement, before the lock is set on the next line.
    const ActingUserScope desk(bursar);
    return DatabaseManager::instance().setStudentFeeLocked(learnerId, locked);
}

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the test of the same name, which then runs once per row, with init() and cleanup()
// around each run, so rows share no marks.
class TestAssessmentsPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pagesAndFooter();
    void refreshFallsBackToTheLastPage();
    void searchAndLearnerFilter();
    void cellsShowScoreBandAndPoints();
    void recordNewMark();
    void editKeepsWhatTheDialogDoesNotShow();
    void editKeepsAScoreChangedWhileOpen_data();
    void editKeepsAScoreChangedWhileOpen();
    void editKeepsATermAndScoreAsStored_data();
    void editKeepsATermAndScoreAsStored();
    void editOfAnUnlistedLearnersMarkKeepsItsLearner();
    void deleteAsksAndObeysTheScope();
    void reportCardChoosesItsLearner();
    void reportCardFeeLock_data();
    void reportCardFeeLock();
    void reportCardShowsItsTermAndYear();
    void teacherFallbackStaysInScope();
    void exportReportCardPdf();
    void toolsOpenFromTheirButtons();
    void footerGroupsItsNumbers_data();
    void footerGroupsItsNumbers();
    void searchWaitsForTheTypist();
    void learnerFilterTextNamingNobodyKeepsTheChoice();
    void scoreFormRefusesTextThatNamesNobody_data();
    void scoreFormRefusesTextThatNamesNobody();
    void scoreFormAsksBeforeEscapeDropsATypedMark_data();
    void scoreFormAsksBeforeEscapeDropsATypedMark();

private:
    // Replaced for every test. The prompt script is declared after the environment and is
    // therefore destroyed before it, the same order cleanup() follows.
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<PromptScript> prompts;
    // Ids of the two learners init() inserts, Ann in Grade 5 and Ben in Grade 8. The scope tests
    // rely on the two being in different grades.
    int m_ann = 0;
    int m_ben = 0;
};

// Leaves every test with the same start: no marks, two learners, Term 2 of 2026 and a principal
// signed in. Tests that need a narrower view sign in a teacher themselves afterwards.
void TestAssessmentsPage::init()
{
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    // The catalogue is a single instance for the whole process, so what one test loaded would
    // otherwise still be there for the next.
    CurriculumCatalog::instance().resetForTests();
    prompts = std::make_unique<PromptScript>();
    DatabaseManager &db = DatabaseManager::instance();
    // The term a new mark's form starts on, and the one a report card falls back to when the page
    // filters by no term.
    db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 2"));
    db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026"));
    signInAs(QStringLiteral("Principal"), QStringLiteral("Grace Head"), 1, QStringLiteral("head"));
    m_ann
        = insertLearner(QStringLiteral("ADM-001"), QStringLiteral("Ann Wanjiku"), QStringLiteral("Grade 5"));
    m_ben = insertLearner(QStringLiteral("ADM-002"), QStringLiteral("Ben Otieno"), QStringLiteral("Grade 8"));
    // The ids are used as keys in nearly all the tests, so a failed insert stops here instead of
    // showing up later as an empty list.
    QVERIFY(m_ann > 0 && m_ben > 0);
}

// The count is read before the script is destroyed and compared last. QCOMPARE returns on failure,
// so comparing earlier would skip the two resets and leave the old environment standing.
void TestAssessmentsPage::cleanup()
{
    const int unexpected = prompts->unexpected();
    prompts.reset();
    env.reset();
    QCOMPARE(unexpected, 0);
}

void TestAssessmentsPage::pagesAndFooter()
{
    // 45 marks at 20 to a page make three pages of 20, 20 and 5. The number is padded to two
    // digits, so "Subject 09" sorts before "Subject 10" as text.
    for (int i = 0; i < 45; ++i)
        addMark(i % 2 ? m_ann : m_ben, QStringLiteral("Subject %1").arg(i, 2, 10, QLatin1Char('0')), "Term 1",
            60);
    AssessmentsPage page;
    auto *table = child<QTableWidget>(page, "assessmentTable");
    QCOMPARE(table->rowCount(), 20);
    // The page opens with its first row current, which is why other tests can click Edit or Print
    // without choosing a row.
    QCOMPARE(table->currentRow(), 0);
    // The first page at once; the marks are counted in the event loop's
    // turns after it, and a full page may have more after it meanwhile.
    QCOMPARE(text(page, "statusLabel"), QStringLiteral("Showing 1 to 20 of \u2026 (counting)"));
    QCOMPARE(text(page, "pageLabel"), QStringLiteral("Page 1 of \u2026"));
    QVERIFY(enabled(page, "nextPageButton") && enabled(page, "lastPageButton"));
    // The spy may be attached after the page is built because the counting needs turns of the
    // event loop, and none has run yet. The wait gives it those turns.
    QSignalSpy filled(&page, &AssessmentsPage::listFilled);
    QVERIFY(filled.wait(5000));
    QCOMPARE(text(page, "statusLabel"), QStringLiteral("Showing 1 to 20 of 45 assessments"));
    QCOMPARE(text(page, "pageLabel"), QStringLiteral("Page 1 of 3"));
    QVERIFY(!enabled(page, "firstPageButton") && !enabled(page, "prevPageButton"));
    QVERIFY(enabled(page, "nextPageButton") && enabled(page, "lastPageButton"));

    // The last page starts after 2 x 20 marks, so it holds rows 41 to 45.
    click(page, "lastPageButton");
    QCOMPARE(table->rowCount(), 5);
    QCOMPARE(text(page, "statusLabel"), QStringLiteral("Showing 41 to 45 of 45 assessments"));
    QCOMPARE(text(page, "pageLabel"), QStringLiteral("Page 3 of 3"));
    QVERIFY(enabled(page, "firstPageButton") && enabled(page, "prevPageButton"));
    QVERIFY(!enabled(page, "nextPageButton") && !enabled(page, "lastPageButton"));
    // The rows of each page are those of the whole list at its place.
    const QList<AssessmentRecord> all = DatabaseManager::instance().assessments();
    // Positions count from zero: the mark shown as number 41 is at index 40 of the whole list.
    QCOMPARE(page.pageRows().first().id, all.at(40).id);

    // With three pages the valid indexes are 0 to 2. One past the end and one before the start are
    // both ignored, so the page stays at index 2 and is not moved to the nearest end.
    page.goToPage(3);
    page.goToPage(-1);
    QCOMPARE(page.currentPageIndex(), 2);
    click(page, "prevPageButton");
    QCOMPARE(text(page, "statusLabel"), QStringLiteral("Showing 21 to 40 of 45 assessments"));

    // The page stood at index 1, which does not exist once 100 marks fit on a page; the footer
    // must return to page 1 together with the new size.
    child<QComboBox>(page, "pageSizeCombo")->setCurrentText(QStringLiteral("100"));
    QCOMPARE(text(page, "pageLabel"), QStringLiteral("Page 1 of 1"));
    QCOMPARE(table->rowCount(), 45);

    // An empty result still counts as one page, so the footer reads "Page 1 of 1" and not "of 0",
    // and there is nowhere to go in either direction.
    search(page, QStringLiteral("nothing like it"));
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(text(page, "statusLabel"), QStringLiteral("No assessments found matching criteria"));
    QCOMPARE(text(page, "pageLabel"), QStringLiteral("Page 1 of 1"));
    for (const char *button : {"firstPageButton", "prevPageButton", "nextPageButton", "lastPageButton"})
        QVERIFY(!enabled(page, button));
}

void TestAssessmentsPage::refreshFallsBackToTheLastPage()
{
    // The zero padding matters for the DELETE below, which compares subjects as text: from
    // 'Subject 30' on it takes numbers 30 to 44, fifteen marks, and leaves thirty.
    for (int i = 0; i < 45; ++i)
        addMark(m_ann, QStringLiteral("Subject %1").arg(i, 2, 10, QLatin1Char('0')), "Term 1", 60);
    AssessmentsPage page;
    // Clicked before the event loop has had a turn to finish the count, so the button has to find
    // the true last page by itself.
    click(page, "lastPageButton");
    QCOMPARE(page.currentPageIndex(), 2);
    execOrFail(QStringLiteral("DELETE FROM assessments WHERE subject >= 'Subject 30'"));
    // Index 2 is gone with thirty marks left. The refresh must land on the new last page, index 1
    // with marks 21 to 30, rather than show an empty one.
    page.refresh();
    QCOMPARE(text(page, "pageLabel"), QStringLiteral("Page 2 of 2"));
    QCOMPARE(text(page, "statusLabel"), QStringLiteral("Showing 21 to 30 of 30 assessments"));
    QCOMPARE(child<QTableWidget>(page, "assessmentTable")->rowCount(), 10);
}

void TestAssessmentsPage::searchAndLearnerFilter()
{
    // Each mark has its own subject, so the texts of the subject column tell which marks came
    // through a filter.
    addMark(m_ann, QStringLiteral("English"), "Term 1", 70);
    addMark(m_ann, QStringLiteral("Science"), "Term 1", 70, QStringLiteral("Very engaged"));
    addMark(m_ben, QStringLiteral("Mathematics"), "Term 1", 70);
    AssessmentsPage page;
    auto *table = child<QTableWidget>(page, "assessmentTable");
    // The blanks around the word and its capitals must not matter. "eng" is found in the subject
    // of the first mark and in the remark "Very engaged" of the second, so both fields are
    // searched.
    search(page, QStringLiteral("  ENG "));
    QCOMPARE(columnTexts(table, 3), QStringList({"English", "Science"}));
    search(page, QString());
    QCOMPARE(table->rowCount(), 3);

    auto *learners = child<QComboBox>(page, "learnerFilter");
    QCOMPARE(learners->itemText(0), QStringLiteral("All Learners"));
    QCOMPARE(learners->itemText(2), QStringLiteral("Ben Otieno (ADM-002)"));
    // Entry 0 stands for everybody and the learners follow, Ann at 1 and Ben at 2. Choosing one
    // filters at once, without Enter or a delay.
    learners->setCurrentIndex(2);
    QCOMPARE(columnTexts(table, 3), QStringList{QStringLiteral("Mathematics")});
    // A refresh must keep the learner chosen before it. The check goes by the id behind the entry,
    // which holds even if the entry's position moves.
    page.refresh();
    QCOMPARE(learners->currentData().toInt(), m_ben);
    // Ben's mark keeps him; once it is gone he may be deleted.
    QVERIFY(!DatabaseManager::instance().deleteStudent(m_ben));
    QVERIFY(execSql(QStringLiteral("DELETE FROM assessments WHERE student_id = ?"), {m_ben}));
    QVERIFY(DatabaseManager::instance().deleteStudent(m_ben));
    // The chosen learner no longer exists, so the filter has to go back to "All Learners"; keeping
    // the old id would leave the list empty without a visible reason.
    page.refresh();
    QCOMPARE(learners->currentIndex(), 0);
    QCOMPARE(columnTexts(table, 3), QStringList({"English", "Science"}));

    // The term filter acts on top of the others; the marks here are all of Term 1, so nothing is
    // left.
    child<QComboBox>(page, "termFilter")->setCurrentText(QStringLiteral("Term 3"));
    QCOMPARE(table->rowCount(), 0);
}

void TestAssessmentsPage::cellsShowScoreBandAndPoints()
{
    addMark(m_ann, QStringLiteral("English"), "Term 1", 75, QStringLiteral("<i>Good</i>"));
    AssessmentsPage page;
    auto *table = child<QTableWidget>(page, "assessmentTable");
    // The expected band is worked out from the catalogue for a score of 75, because the level and
    // points addMark() stores are the same for any score.
    const CurriculumGradeResult band
        = CurriculumCatalog::instance().gradeForScore(75, QStringLiteral("kenyan_cbc"));
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("ADM-001"));
    QCOMPARE(table->horizontalHeaderItem(4)->text(), QStringLiteral("Exam"));
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("CAT"));
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("75.0%"));
    QCOMPARE(table->item(0, 6)->text(), QStringLiteral("[CBC] %1 \u2014 %2").arg(band.grade, band.label));
    QCOMPARE(table->item(0, 6)->foreground().color(), QColor(band.colour));
    QCOMPARE(table->item(0, 7)->text(), QString::number(band.points, 'f', 0));
    // The remark carries tags on purpose: the cell must hold them letter for letter and not drop
    // or interpret them.
    QCOMPARE(table->item(0, 8)->text(), QStringLiteral("<i>Good</i>"));
}

// Nothing of a new mark stands ready: learner, subject, exam and score are
// chosen and typed, and the form names what is missing until they are.
void TestAssessmentsPage::recordNewMark()
{
    AssessmentsPage page;
    const CurriculumGradeResult band100
        = CurriculumCatalog::instance().gradeForScore(100, QStringLiteral("kenyan_cbc"));
    // The function is only queued here. It runs while the click further down is still inside the
    // open dialog, so the variables it captures by reference must live until that click returns.
    prompts->act([&](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Record Assessment Score"));
        auto *learner = dialog->findChild<QComboBox *>(QStringLiteral("scoreLearnerCombo"));
        auto *subject = dialog->findChild<QComboBox *>(QStringLiteral("scoreSubjectCombo"));
        auto *exam = dialog->findChild<QComboBox *>(QStringLiteral("scoreExamCombo"));
        auto *score = dialog->findChild<QLineEdit *>(QStringLiteral("scoreEdit"));
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("gradePreviewLabel"));
        auto *problem = dialog->findChild<QLabel *>(QStringLiteral("scoreProblemLabel"));
        QPushButton *save = dialog->findChild<QDialogButtonBox *>(QStringLiteral("dialogButtons"))
                                ->button(QDialogButtonBox::Save);
        QVERIFY(learner->isEnabled());
        QCOMPARE(learner->currentIndex(), -1);
        QCOMPARE(subject->currentText(), QString());
        QCOMPARE(exam->currentText(), QString());
        QCOMPARE(score->text(), QString());
        QCOMPARE(label->text(), QStringLiteral("[CBC] \u2014"));
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("scoreTermCombo"))->currentText(),
            QStringLiteral("Term 2"));

        // The result of a dialog starts as Rejected and becomes Accepted when a save goes through,
        // so it shows that Save did not close the form. The label must then name exactly the one
        // thing that is still wanted.
        const auto refusedWith = [&](const QString &text) {
            save->click();
            QCOMPARE(dialog->result(), int(QDialog::Rejected));
            QCOMPARE(problem->text(), text);
        };
        // The form checks learner, subject, exam and score in this order and reports the first
        // that fails. Each step below supplies one field, so the message moves on to the next;
        // filling them in another order would change the expected texts.
        refusedWith(QStringLiteral("Choose the learner."));
        learner->setCurrentIndex(0);
        QCOMPARE(learner->currentText(), QStringLiteral("Ann Wanjiku (ADM-001 - Grade 5 East)"));
        refusedWith(QStringLiteral("Choose the subject."));
        // The blanks are typed on purpose: the box keeps them as they are, but the stored subject,
        // read back at the end, has to be without them.
        subject->setCurrentText(QStringLiteral(" Mathematics "));
        // Another learner keeps the subject chosen so far.
        learner->setCurrentIndex(1);
        QCOMPARE(subject->currentText(), QStringLiteral(" Mathematics "));
        learner->setCurrentIndex(0);
        refusedWith(QStringLiteral("Choose the exam this mark belongs to."));
        QVERIFY(exam->findText(QStringLiteral("Mid-Term CAT")) >= 0);
        exam->setCurrentText(QStringLiteral("Mid-Term CAT"));
        refusedWith(QStringLiteral("Enter the score (0 - 100)."));
        // Just over the limit is refused while 100 itself is accepted, so the upper bound belongs
        // to the range.
        score->setText(QStringLiteral("100.5"));
        refusedWith(QStringLiteral("The score must be between 0 and 100."));
        score->setText(QStringLiteral("100"));
        // The blank after the grade is part of the prefix: it keeps a longer grade that merely
        // begins with the same letters from passing. The preview follows the typed score without a
        // save.
        QVERIFY(label->text().startsWith(QStringLiteral("[CBC] %1 ").arg(band100.grade)));
        save->click();
    });
    click(page, "recordAssessmentButton");
    QSqlQuery q(testConnection());
    // The table was empty before this one save, so the query needs no condition and its first row
    // is the new mark.
    QVERIFY(q.exec(QStringLiteral("SELECT student_id, subject, term, academic_year, exam_type, score, "
                                  "teacher_remarks FROM assessments")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), m_ann);
    QCOMPARE(q.value(1).toString(), QStringLiteral("Mathematics"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("Term 2"));
    // Not chosen in the form by this test: the year comes from the academic_year setting made in
    // init().
    QCOMPARE(q.value(3).toString(), QStringLiteral("2026"));
    QCOMPARE(q.value(4).toString(), QStringLiteral("Mid-Term CAT"));
    QCOMPARE(q.value(5).toDouble(), 100.0);
    // No remark was typed, so the mark is stored with the descriptor of its band as the teacher's
    // remark.
    QCOMPARE(q.value(6).toString(), band100.descriptor);
    auto *table = child<QTableWidget>(page, "assessmentTable");
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("Mid-Term CAT"));

    // A cancelled form stores nothing: the count stays at the one mark saved above.
    prompts->cancel();
    click(page, "recordAssessmentButton");
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM assessments")).toInt(), 1);
}

void TestAssessmentsPage::editKeepsWhatTheDialogDoesNotShow()
{
    // Every value differs from what a new mark would get: 2025 against the setting 2026, Term 3
    // against the current Term 2, and a subject made up for this test. A save that filled in
    // defaults would show.
    const int id = addMark(m_ben, QStringLiteral("Woodwork Special"), "Term 3", 40, QStringLiteral("Old"),
        QStringLiteral("2025"));
    AssessmentsPage page;
    prompts->act([&](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit Assessment Score"));
        auto *learner = dialog->findChild<QComboBox *>(QStringLiteral("scoreLearnerCombo"));
        // An edit may not move a mark to another learner, so the box is locked but still shows
        // whose mark it is.
        QVERIFY(!learner->isEnabled());
        QCOMPARE(learner->currentData().toInt(), m_ben);
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("scoreSubjectCombo"))->currentText(),
            QStringLiteral("Woodwork Special"));
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("scoreTermCombo"))->currentText(),
            QStringLiteral("Term 3"));
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("scoreExamCombo"))->currentText(),
            QStringLiteral("CAT"));
        // The stored score is shown with two decimals, 40 as "40.00". The form therefore cannot
        // compare its text with the stored number character by character to see whether the user
        // changed it.
        QCOMPARE(
            dialog->findChild<QLineEdit *>(QStringLiteral("scoreEdit"))->text(), QStringLiteral("40.00"));
        dialog->findChild<QLineEdit *>(QStringLiteral("scoreEdit"))->setText(QStringLiteral("55"));
        dialog->accept();
    });
    click(page, "editAssessmentButton");
    QSqlQuery q(testConnection());
    QVERIFY(
        q.exec(QStringLiteral("SELECT id, academic_year, exam_type, assessed_at, competency_summary, score "
                              "FROM assessments")));
    QVERIFY(q.next());
    // The same id shows that the row was updated and not deleted and written anew, which would
    // also have lost the year, the date and the summary checked below.
    QCOMPARE(q.value(0).toInt(), id);
    QCOMPARE(q.value(1).toString(), QStringLiteral("2025"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("CAT"));
    QCOMPARE(q.value(3).toString(), QStringLiteral("2026-02-01"));
    QCOMPARE(q.value(4).toString(), QStringLiteral("Stored summary"));
    QCOMPARE(q.value(5).toDouble(), 55.0);

    // No mark in view, none to edit.
    search(page, QStringLiteral("none such"));
    QVERIFY(!enabled(page, "editAssessmentButton"));
}

// Each row describes one meeting of two edits of a mark that starts at score 40 with the remark
// "Old". The first two columns are what the user types, phoneScore is what is written to the
// database meanwhile, and the stored columns are what must stand at the end.
void TestAssessmentsPage::editKeepsAScoreChangedWhileOpen_data()
{
    QTest::addColumn<QString>("typedScore"); // empty: the score is left alone
    QTest::addColumn<QString>("typedRemarks");
    QTest::addColumn<double>("phoneScore"); // set while the form is open
    QTest::addColumn<double>("storedScore");
    QTest::addColumn<QString>("storedRemarks");
    QTest::addColumn<bool>("refused");
    // After the refusal, in the form still open: "" cancel, "save" Save
    // again, "changed again" the phone writes 70 and the user saves twice.
    QTest::addColumn<QString>("then");

    // The untouched score box still says 40.00, but since the user did not change it the save
    // leaves the 65 from the phone alone and writes just the remark.
    QTest::newRow("remark here, score on the phone: both kept")
        << ""
        << "Better" << 65.0 << 65.0 << "Better" << false << "";
    // Both sides changed the score from 40 to 65. They agree, so there is no conflict to report.
    QTest::newRow("score here and the same on the phone: saved")
        << "65"
        << "Better" << 65.0 << 65.0 << "Better" << false << "";
    // 40 became 65 on the phone and 55 in the form. The refusal covers the whole save: the remark
    // stays "Old" although nobody else touched it.
    QTest::newRow("score here and another on the phone: refused, the form stays open, cancelled")
        << "55"
        << "Better" << 65.0 << 65.0 << "Old" << true << "";
    // After the refusal the user knows of the 65. Saving again with nothing new in between means
    // 55 is wanted, so it replaces the 65.
    QTest::newRow("score here and another on the phone: refused, then saved again knowingly")
        << "55"
        << "Better" << 65.0 << 55.0 << "Better" << true << "save";
    // Having been told of 65 is no consent to overwrite 70. The second save is refused because the
    // stored score moved once more, and the third goes through.
    QTest::newRow("refused, changed again on the phone, refused again, then saved")
        << "55"
        << "Better" << 65.0 << 55.0 << "Better" << true << "changed again";
}

void TestAssessmentsPage::editKeepsATermAndScoreAsStored_data()
{
    QTest::addColumn<QString>("term");
    QTest::addColumn<double>("score");
    // The portal stores any trimmed term; the form showed "Term 1" for it
    // and a remarks-only save moved the mark to another report card.
    QTest::newRow("term off the list") << "term 3" << 40.0;
    // There is no listed term this could stand for, even with the case ignored, so the form has to
    // show the stored text itself.
    QTest::newRow("term unknown to the form") << "Trimester 2" << 40.0;
    // A score finer than the box's two decimals was rounded and written.
    QTest::newRow("score finer than the box") << "Term 1" << 66.666;
}

void TestAssessmentsPage::editKeepsATermAndScoreAsStored()
{
    QFETCH(QString, term);
    QFETCH(double, score);
    // The save changes the remark and nothing else, so a difference in term or score afterwards
    // can come only from the form writing back what it displayed.
    const int id = addMark(m_ben, QStringLiteral("Mathematics"), term, score, QStringLiteral("Old"));
    AssessmentsPage page;
    QString shownTerm;
    prompts->act([&](const PromptRequest &request) {
        shownTerm = request.dialog->findChild<QComboBox *>(QStringLiteral("scoreTermCombo"))->currentText();
        request.dialog->findChild<QLineEdit *>(QStringLiteral("remarksEdit"))
            ->setText(QStringLiteral("Better"));
        request.dialog->accept();
    });
    click(page, "editAssessmentButton");
    // The box may show its own spelling, "Term 3" for a stored "term 3", but the database must
    // keep the stored one exactly, which the next check compares with case.
    QCOMPARE(shownTerm.compare(term, Qt::CaseInsensitive), 0);
    QCOMPARE(scalarOf(QStringLiteral("SELECT term FROM assessments WHERE id = ?"), {id}).toString(), term);
    // QCOMPARE on doubles allows a tiny relative difference, far less than the step from 66.666 to
    // the 66.67 that two decimals would give, so a rounded score fails here.
    QCOMPARE(scalarOf(QStringLiteral("SELECT score FROM assessments WHERE id = ?"), {id}).toDouble(), score);
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT teacher_remarks FROM assessments WHERE id = ?"), {id}).toString(),
        QStringLiteral("Better"));
}

// While the edit form is open, the mark is changed elsewhere (the weighted-
// score dialog, a teacher's phone). The save writes what the user changed
// over what stands; a field both changed is refused while the form stays
// open with what was typed.
void TestAssessmentsPage::editKeepsAScoreChangedWhileOpen()
{
    QFETCH(QString, typedScore);
    QFETCH(QString, typedRemarks);
    QFETCH(double, phoneScore);
    QFETCH(double, storedScore);
    QFETCH(QString, storedRemarks);
    QFETCH(bool, refused);
    QFETCH(QString, then);

    const int id = addMark(m_ben, QStringLiteral("Mathematics"), "Term 1", 40, QStringLiteral("Old"));
    AssessmentsPage page;
    // Copied out of the form while it is open, because the checks come after the click, when the
    // dialog has been closed.
    QString shownAfterRefusal;
    QString remarksAfterRefusal;
    bool openAfterRefusal = false;
    prompts->act([&](const PromptRequest &request) {
        // The form has already read the mark at this point, so it holds 40 while the database
        // moves on. Written before the click, the new score would simply be what the form loads.
        execSql(QStringLiteral("UPDATE assessments SET score = ? WHERE id = ?"), {phoneScore, id});
        auto *score = request.dialog->findChild<QLineEdit *>(QStringLiteral("scoreEdit"));
        auto *remarks = request.dialog->findChild<QLineEdit *>(QStringLiteral("remarksEdit"));
        // An empty entry in the table means the score box is not touched at all, which is
        // different from clearing it.
        if (!typedScore.isEmpty())
            score->setText(typedScore);
        remarks->setText(typedRemarks);
        // accept() runs the save. When that is refused the message box opens inside this call and
        // takes the next queued answer, so the line below already sees the outcome.
        request.dialog->accept();
        openAfterRefusal = request.dialog->result() != QDialog::Accepted;
        shownAfterRefusal = score->text();
        remarksAfterRefusal = remarks->text();
        // The score is written after the first refusal and before the next save, so that save
        // meets a value the user has not been told about and is refused as well. The last accept()
        // then goes through.
        if (then == QLatin1String("changed again")) {
            execSql(QStringLiteral("UPDATE assessments SET score = 70 WHERE id = ?"), {id});
            request.dialog->accept();
        }
        if (!then.isEmpty())
            request.dialog->accept();
    });
    // One answer is queued for each refusal message, behind the action that handles the form. The
    // numbers must match: an unanswered message would be counted as unexpected in cleanup().
    if (refused)
        prompts->accept();
    if (then == QLatin1String("changed again"))
        prompts->accept();
    click(page, "editAssessmentButton");
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT score FROM assessments WHERE id = ?"), {id}).toDouble(), storedScore);
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT teacher_remarks FROM assessments WHERE id = ?"), {id}).toString(),
        storedRemarks);
    QCOMPARE(openAfterRefusal, refused);
    // What follows looks at the refusal messages, and these rows have none.
    if (!refused)
        return;
    QStringList said;
    for (const PromptRequest &request : prompts->requests()) {
        // Keeps the message up to its third full stop. The first two are decimal points, "65.00"
        // and "55.00", so the cut falls after "entered 55.00" and the advice that follows is left
        // out of the comparison.
        if (request.title == QLatin1String("Save Failed"))
            said << request.text.section(QLatin1Char('.'), 0, 2);
    }
    // One entry per refusal, in the order they came: 65 the first time and, when the phone wrote
    // again, 70 the second. The typed 55 stays the same in both.
    QStringList expected{
        QStringLiteral("The score of Mathematics changed to 65.00 while this form was open; you "
                       "entered 55.00")};
    if (then == QLatin1String("changed again"))
        expected << QStringLiteral("The score of Mathematics changed to 70.00 while this form was open; you "
                                   "entered 55.00");
    QCOMPARE(said, expected);
    // What was typed is still in the form.
    QCOMPARE(shownAfterRefusal, typedScore);
    QCOMPARE(remarksAfterRefusal, typedRemarks);
}

// A subject teacher sees every mark of the subject, also of learners outside
// the teacher's list: the dialog keeps such a mark with its own learner
// rather than the first one listed.
void TestAssessmentsPage::editOfAnUnlistedLearnersMarkKeepsItsLearner()
{
    const int id = addMark(m_ben, QStringLiteral("Mathematics"), "Term 1", 40);
    // Signed in after the mark is stored and before the page is built, so the page loads with the
    // teacher's view: Mathematics marks, with Grade 5 as the class taught.
    signInScopedTeacher(QStringLiteral("Grade 5"), QStringLiteral("Mathematics"));
    AssessmentsPage page;
    QCOMPARE(page.pageRows().size(), 1);
    prompts->act([&](const PromptRequest &request) {
        auto *learner = request.dialog->findChild<QComboBox *>(QStringLiteral("scoreLearnerCombo"));
        // Ann is the one learner of Grade 5; Ben from Grade 8 is the second entry, present because
        // the mark being edited is his.
        QCOMPARE(learner->count(), 2);
        QCOMPARE(learner->currentData().toInt(), m_ben);
        QCOMPARE(learner->currentText(), QStringLiteral("Ben Otieno (ADM-002 - Grade 8 East)"));
        QVERIFY(!learner->isEnabled());
        request.dialog->findChild<QLineEdit *>(QStringLiteral("scoreEdit"))->setText(QStringLiteral("90"));
        request.dialog->accept();
    });
    // Answers the refusal that the save in the form brings up. Seeing a mark and being allowed to
    // change it are separate rights here, so the form opens but the save fails.
    prompts->press(QMessageBox::Ok);
    click(page, "editAssessmentButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Save Failed"));
    QCOMPARE(prompts->last().text, QStringLiteral("This mark is outside your teaching scope."));
    QCOMPARE(
        scalarOf(QStringLiteral("SELECT student_id FROM assessments WHERE id = ?"), {id}).toInt(), m_ben);
    // The refused save must leave the mark whole, both its learner and the old score of 40 against
    // the typed 90.
    QCOMPARE(scalarOf(QStringLiteral("SELECT score FROM assessments WHERE id = ?"), {id}).toDouble(), 40.0);
}

void TestAssessmentsPage::deleteAsksAndObeysTheScope()
{
    AssessmentsPage page;
    // No mark, nothing to delete.
    QVERIFY(!enabled(page, "deleteAssessmentButton"));
    QVERIFY(!enabled(page, "editAssessmentButton"));

    addMark(m_ann, QStringLiteral("English"), "Term 1", 70);
    // The id is kept for the last part, where this mark is the one left.
    const int grade8 = addMark(m_ben, QStringLiteral("Mathematics"), "Term 1", 40);
    page.refresh();
    // The page opened with no mark; the marks that came since are chosen by
    // nobody until the user chooses one.
    auto *marks = child<QTableWidget>(page, "assessmentTable");
    QVERIFY(marks->selectionModel()->selectedRows().isEmpty());
    QVERIFY(!enabled(page, "deleteAssessmentButton"));
    // The button stays disabled until a row is selected, so clicking it without this line would
    // open no prompt at all.
    marks->selectRow(0);
    // The same button is pressed twice, first answered No and then Yes. After No the row is still
    // selected, which is why the second click needs no new selection.
    prompts->press(QMessageBox::No);
    click(page, "deleteAssessmentButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Delete Assessment"));
    QCOMPARE(
        prompts->last().text, QStringLiteral("Remove assessment for Ann Wanjiku (English \u2014 Term 1)?"));
    QCOMPARE(page.totalRows(), 2);
    prompts->press(QMessageBox::Yes);
    click(page, "deleteAssessmentButton");
    QCOMPARE(page.totalRows(), 1);
    // The mark deleted leaves nothing chosen, never the mark on its row.
    QVERIFY(marks->selectionModel()->selectedRows().isEmpty());

    // The teacher sees the Grade 8 Mathematics mark but teaches Grade 5 only.
    signInScopedTeacher(QStringLiteral("Grade 5"), QStringLiteral("Mathematics"));
    // The page stays open while the user changes, so it has to be refreshed before its rows are
    // those the teacher may see.
    page.refresh();
    QCOMPARE(page.pageRows().first().id, grade8);
    marks->selectRow(0);
    // Two prompts follow: the question, answered Yes, and then the warning that the mark is out of
    // scope. The scope is thus checked at the deletion itself and not before the question.
    prompts->press(QMessageBox::Yes).press(QMessageBox::Ok);
    click(page, "deleteAssessmentButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Delete Failed"));
    QCOMPARE(prompts->last().text, QStringLiteral("This mark is outside your teaching scope."));
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM assessments")).toInt(), 1);
}

void TestAssessmentsPage::reportCardChoosesItsLearner()
{
    addMark(m_ben, QStringLiteral("Mathematics"), "Term 2", 70);
    AssessmentsPage page;
    // Accepts the print preview and returns its title, which names the learner the card was made
    // for. Three calls show the order of choice: the learner filter first, then the selected row,
    // then the first learner.
    const auto printedFor = [&]() {
        prompts->accept();
        click(page, "printReportCardButton");
        return prompts->last().title;
    };
    // The selected row's learner.
    QCOMPARE(printedFor(), QStringLiteral("Print Preview \u2014 CBC Report Card (Ben Otieno)"));
    // The learner filter wins over the row.
    auto *learners = child<QComboBox>(page, "learnerFilter");
    // Ann has no mark, so the table is empty now and there is no row to fall back on. Looking her
    // up by id keeps the test free of the order of the entries.
    learners->setCurrentIndex(learners->findData(m_ann));
    QCOMPARE(printedFor(), QStringLiteral("Print Preview \u2014 CBC Report Card (Ann Wanjiku)"));
    // No row and no learner chosen: the first learner.
    learners->setCurrentIndex(0);
    search(page, QStringLiteral("none such"));
    QCOMPARE(printedFor(), QStringLiteral("Print Preview \u2014 CBC Report Card (Ann Wanjiku)"));
}

// "shown" tells whether the role gets the card in spite of the fee lock. The last row is in
// capitals because the role is to be compared without regard to case.
void TestAssessmentsPage::reportCardFeeLock_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("shown");
    QTest::newRow("teacher") << "Teacher" << false;
    QTest::newRow("deputy principal") << "Deputy Principal" << true;
    QTest::newRow("administrator, any case") << "ADMINISTRATOR" << true;
}

void TestAssessmentsPage::reportCardFeeLock()
{
    QFETCH(QString, role);
    QFETCH(bool, shown);
    DatabaseManager &db = DatabaseManager::instance();
    // Set while the principal from init() is still signed in. After the next lines the user may be
    // a teacher, whose role cannot set the lock.
    QVERIFY(db.setStudentFeeLocked(m_ann, true));
    // The account keeps its teaching scope and changes only its role before it is signed in again,
    // so the role is what decides between the rows of the table.
    UserAccount user = signInScopedTeacher(QStringLiteral("Grade 5"), QStringLiteral("English"));
    user.role = role;
    orvanta::test::signInAccount(user);
    AssessmentsPage page;
    auto *learners = child<QComboBox>(page, "learnerFilter");
    learners->setCurrentIndex(learners->findData(m_ann));
    // The script has to know which prompt to expect: a print preview is accepted, while the
    // warning is a message box closed with Ok.
    if (shown)
        prompts->accept();
    else
        prompts->press(QMessageBox::Ok);
    click(page, "printReportCardButton");
    if (shown) {
        QCOMPARE(prompts->last().kind, PromptKind::PrintPreview);
        return;
    }
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Report Card Locked"));
    QCOMPARE(prompts->last().text,
        QStringLiteral("This student's report card is locked due to an outstanding fee balance.\n\n"
                       "Please contact the Bursar or Principal to unlock."));
    // Nor is a file asked for.
    prompts->press(QMessageBox::Ok);
    // The lock is checked before the file dialog opens. If it came later, the queued Ok would meet
    // a request for a file name and the last title would differ.
    activate(page, "exportReportCardButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Report Card Locked"));
    // A learner without the lock gets the card.
    QVERIFY(feeLockSetByTheBursar(m_ann, false));
    prompts->accept();
    click(page, "printReportCardButton");
    QCOMPARE(prompts->last().kind, PromptKind::PrintPreview);
}

// The card used to carry every mark of every term and year under the label
// of one term.
void TestAssessmentsPage::reportCardShowsItsTermAndYear()
{
    // Each subject occurs in one term and year only, so finding its name on the card tells which
    // marks were printed: Agriculture for Term 1, Music for Term 2, and History for Term 2 of the
    // year before.
    addMark(m_ann, QStringLiteral("Agriculture"), "Term 1", 70);
    addMark(m_ann, QStringLiteral("Music"), "Term 2", 80);
    addMark(
        m_ann, QStringLiteral("History"), "Term 2", 60, QStringLiteral("Last year"), QStringLiteral("2025"));
    AssessmentsPage page;
    auto *learners = child<QComboBox>(page, "learnerFilter");
    learners->setCurrentIndex(learners->findData(m_ann));
    // Reads the PDF of the latest preview back as text in lower case, so the words searched for
    // below are written in lower case too.
    const auto printed = [&]() {
        prompts->accept();
        click(page, "printReportCardButton");
        return comparableText(pdfText(prompts->previewFiles().last())).toLower();
    };
    // pdfText() depends on this program, so the requirement is stated before the first card is
    // read.
    ORVANTA_REQUIRE_TOOL("pdftotext");
    child<QComboBox>(page, "termFilter")->setCurrentText(QStringLiteral("Term 1"));
    QString card = printed();
    QVERIFY2(card.contains(QLatin1String("agriculture")), qPrintable(card));
    QVERIFY(card.contains(QLatin1String("term 1")));
    QVERIFY(!card.contains(QLatin1String("music")));
    QVERIFY(!card.contains(QLatin1String("history")));
    // "All Terms": the current term of the settings.
    child<QComboBox>(page, "termFilter")->setCurrentIndex(0);
    card = printed();
    QVERIFY(card.contains(QLatin1String("music")));
    QVERIFY(card.contains(QLatin1String("term 2")));
    QVERIFY(!card.contains(QLatin1String("agriculture")));
    // The check that isolates the year: History is of the same term as this card, so just its
    // year, 2025 against the current 2026, keeps it off.
    QVERIFY(!card.contains(QLatin1String("history")));
}

// Without a choice a teacher's card is of the first learner the teacher may
// see, not of the first learner of the school.
void TestAssessmentsPage::teacherFallbackStaysInScope()
{
    // Ben is the one learner in Grade 8, while the school's first learner is Ann, so the name in
    // the title shows which list the fallback was taken from.
    signInScopedTeacher(QStringLiteral("Grade 8"), QStringLiteral("Mathematics"));
    AssessmentsPage page;
    QCOMPARE(page.totalRows(), 0);
    prompts->accept();
    click(page, "printReportCardButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Print Preview \u2014 CBC Report Card (Ben Otieno)"));
    // The fee lock holds for the fallback learner too.
    QVERIFY(feeLockSetByTheBursar(m_ben, true));
    prompts->press(QMessageBox::Ok);
    click(page, "printReportCardButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Report Card Locked"));
}

void TestAssessmentsPage::exportReportCardPdf()
{
    // Changed before the page is built, so the page sees the number with slashes from the start.
    // The slashes become underscores in the proposed file name.
    execOrFail(QStringLiteral("UPDATE students SET admission_no = 'ADM/2024/001' WHERE id = ?"), {m_ann});
    addMark(m_ann, QStringLiteral("English"), "Term 2", 70);
    AssessmentsPage page;
    prompts->cancel();
    activate(page, "exportReportCardButton");
    QCOMPARE(prompts->last().kind, PromptKind::SaveFile);
    QCOMPARE(prompts->last().title, QStringLiteral("Export Report Card PDF"));
    // The number's slashes pick no folder.
    QCOMPARE(prompts->last().directory, QStringLiteral("ReportCard_ADM_2024_001.pdf"));
    QCOMPARE(prompts->last().filter, QStringLiteral("PDF Files (*.pdf)"));
    // After a cancelled file dialog nothing more may appear, neither a success message nor an
    // error.
    QCOMPARE(prompts->count(), 1);

    const QString path = env->path(QStringLiteral("card.pdf"));
    // The file dialog takes the path, and the Ok is for the message that reports the saved file.
    prompts->choose(path).press(QMessageBox::Ok);
    activate(page, "exportReportCardButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Report Card Exported"));
    QCOMPARE(prompts->last().text, QStringLiteral("Saved PDF report card to:\n%1").arg(path));
    QVERIFY(QFile(path).size() > 0);

    // A failure says why: the folder that is not there, a name no font here prints.
    const QString unwritable = env->path(QStringLiteral("missing/folder/card.pdf"));
    prompts->choose(unwritable).press(QMessageBox::Ok);
    activate(page, "exportReportCardButton");
    QCOMPARE(prompts->last().kind, PromptKind::Warning);
    QCOMPARE(prompts->last().title, QStringLiteral("Export Failed"));
    QVERIFY2(prompts->last().text.contains(unwritable), qPrintable(prompts->last().text));

    // Two letters outside the 16-bit range, so each takes two QChar units in the string. The error
    // must still name the whole code point, U+10570, and not one of its halves.
    const QString vithkuqi = QStringLiteral("Ann \U00010570\U00010571");
    // The name changes behind the open page and there is no refresh, so the export has to read the
    // learner from the database when it runs.
    execOrFail(QStringLiteral("UPDATE students SET full_name = ? WHERE id = ?"), {vithkuqi, m_ann});
    const QString refused = env->path(QStringLiteral("refused.pdf"));
    prompts->choose(refused).press(QMessageBox::Ok);
    activate(page, "exportReportCardButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Export Failed"));
    QVERIFY2(prompts->last().text.contains(QLatin1String("U+10570")), qPrintable(prompts->last().text));
    // The refusal comes before a file is left behind: an incomplete card at the chosen path could
    // be taken for a good one.
    QVERIFY(!QFile::exists(refused));
}

void TestAssessmentsPage::toolsOpenFromTheirButtons()
{
    addMark(m_ann, QStringLiteral("English"), "Term 2", 70);
    AssessmentsPage page;
    // These filters stay on until the end of the test. The dialogs take their starting values from
    // them, and the later totals count just the marks that fit them.
    child<QComboBox>(page, "gradeFilter")->setCurrentText(QStringLiteral("Grade 5"));
    child<QComboBox>(page, "termFilter")->setCurrentText(QStringLiteral("Term 2"));
    QCOMPARE(page.totalRows(), 1);

    QStringList opened;
    // Notes the title and closes the dialog again. It is queued twice because each queued action
    // answers one dialog.
    const auto look = [&opened](const PromptRequest &request) {
        opened << request.title;
        request.dialog->reject();
    };
    prompts->act(look).act(look);
    click(page, "broadsheetButton");
    activate(page, "projectsButton");
    // The result slips start on the page's grade and term.
    prompts->act([&opened](const PromptRequest &request) {
        opened << request.title;
        QCOMPARE(request.dialog->findChild<QComboBox *>(QStringLiteral("gradeCombo"))->currentText(),
            QStringLiteral("Grade 5"));
        QCOMPARE(request.dialog->findChild<QComboBox *>(QStringLiteral("termCombo"))->currentText(),
            QStringLiteral("Term 2"));
        request.dialog->reject();
    });
    activate(page, "resultSlipsButton");
    // Compared as a whole list, so a dialog that did not open, or opened in another order, fails
    // as well as a wrong title.
    QCOMPARE(opened,
        (QStringList{QStringLiteral("Class Broadsheet & Marksheet"),
            QStringLiteral("CBC Practical Projects && Learner Portfolio Rubrics"),
            QStringLiteral("Send 1-Click Parent SMS / WhatsApp Exam Result Slips")}));

    // The mark sheet export is named after the page's filters.
    prompts->cancel();
    // The proposed name is built from grade, term and year with the blanks taken out: "Grade 5"
    // and "Term 2" give Grade5 and Term2.
    activate(page, "exportMarksheetButton");
    QCOMPARE(prompts->last().directory, QStringLiteral("Marksheet_Grade5_Term2_2026.csv"));

    // Marks imported and a weighted score saved show in the list at once.
    prompts->act([](const PromptRequest &request) {
        request.dialog->findChild<QTextEdit *>(QStringLiteral("pasteBox"))
            ->setPlainText(QStringLiteral("AdmissionNo,Subject,Score\nADM-001,Mathematics,80\n"));
        request.dialog->accept();
    });
    prompts->press(QMessageBox::Ok);
    activate(page, "importMarksButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Marksheet Import Complete"));
    // One mark was there and one was imported. No refresh is called here: the page must reload by
    // itself when the dialog is done.
    QCOMPARE(page.totalRows(), 2);

    prompts->act([](const PromptRequest &request) {
        request.dialog->findChild<QComboBox *>(QStringLiteral("learnerCombo"))->setCurrentIndex(0);
        request.dialog->findChild<QComboBox *>(QStringLiteral("subjectCombo"))
            ->setCurrentText(QStringLiteral("Science"));
        request.dialog->findChild<QComboBox *>(QStringLiteral("examTypeCombo"))
            ->setCurrentText(QStringLiteral("End-Term Exam"));
        // The three papers have to be filled one by one; their boxes differ only in the number at
        // the end of the name.
        for (const char *paper : {"scoreEdit1", "scoreEdit2", "scoreEdit3"})
            request.dialog->findChild<QLineEdit *>(QLatin1String(paper))->setText(QStringLiteral("30"));
        request.dialog->accept();
    });
    prompts->press(QMessageBox::Ok);
    click(page, "weightedAssessmentButton");
    QCOMPARE(prompts->last().title, QStringLiteral("Weighted Assessment Recorded"));
    QCOMPARE(page.totalRows(), 3);
}

// 20,001 is one mark more than a thousand pages of 20 can hold, so the last page has a single mark
// and the count is 1,001. Both numbers need a thousands separator, and the row with one mark needs
// the singular.
void TestAssessmentsPage::footerGroupsItsNumbers_data()
{
    QTest::addColumn<int>("marks");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("pages");
    QTest::newRow("one mark") << 1 << "Showing 1 to 1 of 1 assessment"
                              << "Page 1 of 1";
    QTest::newRow("thousands") << 20001 << "Showing 1 to 20 of 20,001 assessments"
                               << "Page 1 of 1,001";
}

// "Page 1 of 10000" and "of 200000 assessments" were hard to read; one mark
// is "1 assessment".
void TestAssessmentsPage::footerGroupsItsNumbers()
{
    QFETCH(int, marks);
    QFETCH(QString, status);
    QFETCH(QString, pages);
    // One recursive statement writes the marks, much quicker than a call of addMark() for each. It
    // starts at 1 and adds rows while i is below the bound number, so 20001 gives exactly that
    // many; the starting row is written regardless, so the number must be at least 1.
    execOrFail(
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, exam_type, "
            "score, rubric_level, points, points_real, competency_summary, teacher_remarks, assessed_at) "
            "SELECT ?, 'kenyan_cbc', 'Subject ' || i, 'Term 1', '2026', 'CAT', 60, 'ME1', 6, 6.0, '', '', "
            "'2026-02-01' FROM n"),
        {marks, m_ann});
    AssessmentsPage page;
    // Brings the counting to its end directly, so the footer shows totals instead of the
    // "counting" text without waiting for the event loop.
    page.finishFill();
    QCOMPARE(text(page, "statusLabel"), status);
    QCOMPARE(text(page, "pageLabel"), pages);
}

// Every keystroke used to reload the marks; the search now waits 250 ms
// after the last one (Enter applies at once).
void TestAssessmentsPage::searchWaitsForTheTypist()
{
    addMark(m_ann, QStringLiteral("English"), "Term 1", 70);
    addMark(m_ben, QStringLiteral("Science"), "Term 1", 70);
    AssessmentsPage page;
    // Sets the text without Enter, unlike search(), so the delay is what applies it. The check
    // straight after must still see both marks.
    child<QLineEdit>(page, "searchEdit")->setText(QStringLiteral("Engl"));
    QCOMPARE(page.totalRows(), 2);
    // Runs the event loop and looks again until the value fits or the time is up. A plain QCOMPARE
    // would fail, since the timer cannot fire without the event loop.
    QTRY_COMPARE(page.totalRows(), 1);
    QCOMPARE(page.pageRows().first().subject, QStringLiteral("English"));
    // No mark in view: the table says why it is empty.
    search(page, QStringLiteral("none such"));
    // A child widget counts as visible only when its window is shown, so without this the first
    // check would fail and the second would pass for the wrong reason.
    page.show();
    QVERIFY(child<QLabel>(page, "assessmentTableEmptyHint")->isVisible());
    search(page, QString());
    QVERIFY(!child<QLabel>(page, "assessmentTableEmptyHint")->isVisible());
}

// The learner filter is searchable among thousands; text that names nobody
// neither filters nor stays in the box as if it did.
void TestAssessmentsPage::learnerFilterTextNamingNobodyKeepsTheChoice()
{
    addMark(m_ann, QStringLiteral("English"), "Term 1", 70);
    addMark(m_ben, QStringLiteral("Science"), "Term 1", 70);
    AssessmentsPage page;
    auto *learners = child<QComboBox>(page, "learnerFilter");
    QVERIFY(learners->isEditable());
    learners->setCurrentIndex(learners->findData(m_ann));
    QCOMPARE(page.totalRows(), 1);
    learners->setEditText(QStringLiteral("Zawadi"));
    // Stands for leaving the box after typing. The name is judged at that moment, and the box
    // returns to the learner whose marks are still being shown.
    emit learners->lineEdit()->editingFinished();
    QCOMPARE(learners->currentText(), QStringLiteral("Ann Wanjiku (ADM-001)"));
    QCOMPARE(page.totalRows(), 1);
}

// The message differs between an empty box and a name that was not found, and the second kind
// repeats what was typed. "Ann" is refused too, although one learner's name begins with it: a mark
// must not go to somebody by a guess.
void TestAssessmentsPage::scoreFormRefusesTextThatNamesNobody_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("problem");
    QTest::newRow("nothing typed") << ""
                                   << "Choose the learner.";
    QTest::newRow("part of a name") << "Ann"
                                    << "No learner is called \u201cAnn\u201d. Pick one from the list.";
    QTest::newRow("nobody of that name")
        << "Zawadi Mwangi"
        << "No learner is called \u201cZawadi Mwangi\u201d. Pick one from the "
           "list.";
}

// The score form's learner box is searchable among thousands; text that
// names nobody stores no mark, and the form stays open with what was typed.
void TestAssessmentsPage::scoreFormRefusesTextThatNamesNobody()
{
    QFETCH(QString, typed);
    QFETCH(QString, problem);
    AssessmentsPage page;
    prompts->act([&](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        // Searched by its own class and not as a QComboBox, because the id of the chosen learner
        // is asked of it below. An id of 0 means nobody is chosen.
        auto *learner = dialog->findChild<LearnerPickerBox *>(QStringLiteral("scoreLearnerCombo"));
        QVERIFY(learner);
        QCOMPARE(learner->chosenLearnerId(), 0);
        learner->setEditText(typed);
        // Subject, exam and score are filled in properly, so the learner is the one thing left for
        // Save to refuse.
        dialog->findChild<QComboBox *>(QStringLiteral("scoreSubjectCombo"))
            ->setCurrentText(QStringLiteral("English"));
        dialog->findChild<QComboBox *>(QStringLiteral("scoreExamCombo"))
            ->setCurrentText(QStringLiteral("CAT"));
        dialog->findChild<QLineEdit *>(QStringLiteral("scoreEdit"))->setText(QStringLiteral("70"));
        QPushButton *save = dialog->findChild<QDialogButtonBox *>(QStringLiteral("dialogButtons"))
                                ->button(QDialogButtonBox::Save);
        save->click();
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("scoreProblemLabel"))->text(), problem);
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("scoreEdit"))->text(), QStringLiteral("70"));
        // The whole entry typed names the learner.
        learner->setEditText(QStringLiteral("Ben Otieno (ADM-002 - Grade 8 East)"));
        QCOMPARE(learner->chosenLearnerId(), m_ben);
        save->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
    });
    click(page, "recordAssessmentButton");
    QCOMPARE(scalarOf(QStringLiteral("SELECT student_id FROM assessments")).toInt(), m_ben);
}

// The pair keeps the question from becoming a nuisance: an untouched form closes on Escape without
// a word, and one with a score typed asks first.
void TestAssessmentsPage::scoreFormAsksBeforeEscapeDropsATypedMark_data()
{
    QTest::addColumn<bool>("typed");
    QTest::newRow("nothing typed closes quietly") << false;
    QTest::newRow("a typed score asks first") << true;
}

// A mark half entered was lost to one stray Escape.
void TestAssessmentsPage::scoreFormAsksBeforeEscapeDropsATypedMark()
{
    QFETCH(bool, typed);
    AssessmentsPage page;
    int questions = 0;
    // Must come before the click, since it prepares the answers for the form the click opens. It
    // counts the questions through the pointer, so the counter has to outlive the dialog.
    escapeThroughEntriesGuard(*prompts, QStringLiteral("scoreEdit"), QStringLiteral("64"), typed, &questions);
    click(page, "recordAssessmentButton");
    QCOMPARE(questions, typed ? 1 : 0);
    // Whether or not the question was asked, a form left by Escape stores no mark.
    QCOMPARE(scalarOf(QStringLiteral("SELECT COUNT(*) FROM assessments")).toInt(), 0);
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestAssessmentsPage)
#include "tst_assessmentspage.moc"
