// The exam studio page driven offscreen: the analyzer's cards and their layout, the question
// paper builder with its dialog, generation and outputs, the saved papers and the AI keys,
// every prompt answered through the seam and read back from the database and the files.
#include "app/pages/examstudio/ExamStudioPage.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "core/engines/ExamAnalyzerEngine.h"
#include "core/ui/AppTheme.h"
#include "support/HttpPeer.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/PromptScript.h"
#include "support/StaffRows.h"
#include "support/TestSupport.h"
#include "support/Themes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Fills the question dialog and saves it.
PromptAnswer questionAnswer(const QString &text, int marks, const QString &scheme = QString())
{
    // The lambda copies its values, because it runs when the dialog opens, after this function has
    // returned. The fields are found by object name, so renaming one in the dialog breaks the
    // tests that add questions. accept() comes last: it closes the dialog with whatever the fields
    // hold by then.
    return PromptAnswer::acting([=](const PromptRequest &request) {
        QDialog *dialog = request.dialog;
        QVERIFY(dialog);
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("questionTextEdit"))->setPlainText(text);
        dialog->findChild<QSpinBox *>(QStringLiteral("questionMarksSpin"))->setValue(marks);
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("questionSchemeEdit"))->setPlainText(scheme);
        dialog->findChild<QLineEdit *>(QStringLiteral("questionStrandEdit"))
            ->setText(QStringLiteral("Forces"));
        dialog->accept();
    });
}

// The answer is queued before the click because the dialog opens inside it; the other way round
// the dialog would find nothing to answer it. Tests that don't care about the marking scheme get a
// non-empty one by default.
void addQuestion(QWidget &page, PromptScript &script, const QString &text, int marks,
    const QString &scheme = QStringLiteral("Any two points"))
{
    script.answer(questionAnswer(text, marks, scheme));
    click(page, "addQuestionButton");
}

// Learners of two grades with their Term 1 marks of 2026: each learner of
// "Grade 4" scores `base` plus its number in every subject, each of
// "Grade 5" ten points less.
void addAnalysedLearners(int perGrade, double base)
{
    const QStringList subjects{QStringLiteral("Mathematics"), QStringLiteral("English")};
    for (int grade = 4; grade <= 5; ++grade) {
        for (int i = 1; i <= perGrade; ++i) {
            // The number is padded to three digits, so learner 30 of Grade 4 is G4-030. The tests
            // name learners by this form.
            const int id = insertLearner(QStringLiteral("G%1-%2").arg(grade).arg(i, 3, 10, QLatin1Char('0')),
                QString(), QStringLiteral("Grade %1").arg(grade));
            // A QVERIFY that fails here returns from this helper alone; the test is marked failed
            // but its body goes on.
            QVERIFY(id > 0);
            for (const QString &subject : subjects) {
                // With a base of 50, learner 30 scores 50 + 30 = 80 in Grade 4 and 50 + 30 - 10 =
                // 70 in Grade 5. Both subjects get the same score, so a learner's mean equals it,
                // and no two learners of a grade tie.
                execOrFail(QStringLiteral(
                               "INSERT INTO assessments (student_id, curriculum_id, subject, term, "
                               "academic_year, exam_type, score, rubric_level, points, competency_summary, "
                               "teacher_remarks, assessed_at) VALUES (?, 'kenyan_cbc', ?, 'Term 1', '2026', "
                               "'End Term', ?, '', 0, '', '', '2026-03-01')"),
                    {id, subject, base + i - (grade == 5 ? 10 : 0)});
            }
        }
    }
}

// The codes keep the order in which examPapers lists the papers. Callers compare whole lists, so
// they check that order as well as the codes.
QStringList paperCodes()
{
    QStringList codes;
    for (const ExamPaperRecord &p : DatabaseManager::instance().examPapers(QString()))
        codes << p.paperCode;
    return codes;
}

} // namespace

// Each test builds its own page without a main window, on the fresh database and the signed-in
// principal that init leaves. Prompts are answered by a PromptScript: an answer is queued before
// the action that needs it, and unexpected() staying at zero shows that no prompt came unplanned.
// Work that ends on another thread is awaited through a signal spy or a QTRY macro.
class TestExamStudioPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstAnalysisWaitsForTheShownPage();
    void analysisArrivesAfterTheShowWithItsProgress();
    void olderAnalysisNeverReplacesANewerRequest();
    void showingTheStudioWritesNothing();
    void kpiColumnsAndSplitterFollowTheWidth_data();
    void kpiColumnsAndSplitterFollowTheWidth();
    void analysisReportPdfAndItsFailure();
    void reportWaitsForTheAnalysisOnItsWay();
    void firstManualQuestionGetsThePaperDefaults();
    void removeAsksNamingTheQuestionAndChoosesNoNeighbour();
    void dialogMarksGiveAnswerLines_data();
    void dialogMarksGiveAnswerLines();
    void saveThenLoadGivesBackEveryField();
    void savedQuestionTexts_data();
    void savedQuestionTexts();
    void saveNeverOverwritesAnotherPaper();
    void generationLocksThePaperWhileItWaits();
    void overlongPaperPdfNamesTheQuestionsLeftOff();
    void templatePdfWithTheRealEngine();
    void templatePdfFailureShowsTheLogsEnd();
    void freshDatabaseUsesTheBuiltInBank();
    void aiKeysFollowTheRole();
    void builderOpensOnTheTeachersClass();
    void themeSwitchLooksAsAPageBuiltInTheTheme_data();
    void themeSwitchLooksAsAPageBuiltInTheTheme();

private:
    // Held by pointer so that a test's environment ends in cleanup, before the next init builds
    // another.
    std::unique_ptr<TestEnvironment> env;
};

void TestExamStudioPage::init()
{
    // The order matters: the environment first, then its database, then the setting and the user
    // that rest on them. Assigning over a live environment would build the new one before the old
    // one is destroyed, which is why cleanup resets it.
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    // The year is fixed to the one addAnalysedLearners writes into its marks, so those tests don't
    // depend on the date they run on.
    QVERIFY(DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    signInAs(QStringLiteral("Principal"), QStringLiteral("Grace Wanjiku"), 7, QStringLiteral("grace"));
}

void TestExamStudioPage::cleanup()
{
    // The engine is one instance for the whole program and would carry the local peer's address
    // from the generation test into later ones. Qt Test calls cleanup after a failed test too, so
    // the defaults come back either way.
    ExamAnalyzerEngine::instance().setAiServiceOptions(AiServiceOptions());
    env.reset();
}

// Follows the cards through three states: built but not shown, shown without marks, and analysed
// again once marks exist. The dash stands for no figure in the first two.
void TestExamStudioPage::firstAnalysisWaitsForTheShownPage()
{
    ExamStudioPage page;
    QLabel *mean = child<QLabel>(page, "meanKpiLabel");
    QCOMPARE(mean->text(), QStringLiteral("\u2014"));
    QSignalSpy shown(&page, &ExamStudioPage::analysisShown);
    page.show();
    // The spy is made before show(), so an analysis that ends quickly is still counted. wait()
    // returns at the signal and gives up after five seconds.
    QVERIFY(shown.wait(5000));
    // No marks: no figures, and a line that says so, never a mean of 0%.
    QLabel *empty = child<QLabel>(page, "analysisEmptyLabel");
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->text(),
        QStringLiteral("No marks for %1 yet.")
            .arg(child<QComboBox>(page, "analysisTermCombo")->currentText()));
    for (const char *card :
        {"meanKpiLabel", "spreadKpiLabel", "masteryKpiLabel", "targetKpiLabel", "genderKpiLabel"})
        QCOMPARE(child<QLabel>(page, card)->text(), QStringLiteral("\u2014"));
    // Nor is there a report to print.
    {
        PromptScript script;
        script.accept();
        // A single request means that the refusal came at once: no file name was asked for a
        // report with nothing in it.
        child<QAction>(page, "saveAnalysisPdfButton")->trigger();
        QCOMPARE(script.requests().size(), 1);
        QCOMPARE(script.last().title, QStringLiteral("No Marks Yet"));
    }
    // Marks arrive: the figures come back and the line goes.
    addAnalysedLearners(2, 50);
    click(page, "analyseResultsButton");
    // The same spy serves again, since wait() looks for a further signal from this moment and not
    // for the one already counted.
    QVERIFY(shown.wait(5000));
    QVERIFY(!empty->isVisible());
    QVERIFY(mean->text().endsWith(QLatin1Char(')')));
}

void TestExamStudioPage::analysisArrivesAfterTheShowWithItsProgress()
{
    // Thirty learners in each of two grades, with two subjects each, make 120 marks to read.
    addAnalysedLearners(30, 50);
    ExamStudioPage page;
    QSignalSpy shown(&page, &ExamStudioPage::analysisShown);
    page.show();
    // The show returns before the marks are read: the progress row says so.
    QVERIFY(page.isAnalysing());
    QVERIFY(child<QWidget>(page, "analysisProgressRow")->isVisible());
    QVERIFY(shown.wait(5000));
    QVERIFY(!page.isAnalysing());
    QVERIFY(!child<QWidget>(page, "analysisProgressRow")->isVisible());

    QAbstractItemModel *learners = child<QTableView>(page, "learnerTable")->model();
    // Two grades of 30 give 60 rows. The first row is the best mean: G4-030 scores 50 + 30 = 80 in
    // both subjects, so 80.0%, while the best of Grade 5 reaches 70.
    QCOMPARE(learners->rowCount(), 60);
    QCOMPARE(learners->index(0, 0).data().toString(), QStringLiteral("#1"));
    QCOMPARE(learners->index(0, 2).data().toString(), QStringLiteral("G4-030"));
    QCOMPARE(learners->index(0, 3).data().toString(), QStringLiteral("80.0%"));
    QVERIFY(learners->index(0, 4).data(Qt::FontRole).value<QFont>().bold());
    // The tooltip repeats the cell's text, so a text cut off by the column's width can still be
    // read in full.
    QCOMPARE(learners->index(0, 6).data(Qt::ToolTipRole), learners->index(0, 6).data());
    QAbstractItemModel *areas = child<QTableView>(page, "areaTable")->model();
    QCOMPARE(areas->rowCount(), 2);
    // Columns 4 to 7 count learners by level for one subject. Their sum must be 60: each learner
    // falls in exactly one level, and none is dropped or counted twice.
    QCOMPARE(areas->index(0, 4).data().toString().toInt() + areas->index(0, 5).data().toString().toInt()
            + areas->index(0, 6).data().toString().toInt() + areas->index(0, 7).data().toString().toInt(),
        60);
}

// Two analyses overlap here, and the result of the later request must be the one left on the page,
// whichever of them finishes first.
void TestExamStudioPage::olderAnalysisNeverReplacesANewerRequest()
{
    // The large school keeps the first analysis busy long enough for the second request to come
    // while it runs.
    addAnalysedLearners(200, 50);
    ExamStudioPage page;
    QSignalSpy shown(&page, &ExamStudioPage::analysisShown);
    page.show();
    // The whole school is still being read when Grade 5 is asked for.
    QComboBox *classes = child<QComboBox>(page, "analysisClassCombo");
    // The class is chosen by its data and not by its position, and before the click, since the
    // click starts the analysis for the class then chosen.
    classes->setCurrentIndex(classes->findData(QStringLiteral("Grade 5")));
    click(page, "analyseResultsButton");
    QVERIFY(shown.wait(5000));
    QTRY_VERIFY(!page.isAnalysing());
    // The extra wait gives a late result of the first request time to arrive. Checking at once
    // could pass before the wrong rows replaced the right ones.
    QTest::qWait(50);
    // 200 rows are Grade 5 alone; the whole school would give 400, with a Grade 4 learner leading.
    // The first row therefore tells the two results apart as well.
    QCOMPARE(child<QTableView>(page, "learnerTable")->model()->rowCount(), 200);
    QCOMPARE(child<QTableView>(page, "learnerTable")->model()->index(0, 2).data().toString(),
        QStringLiteral("G5-200"));
}

void TestExamStudioPage::showingTheStudioWritesNothing()
{
    // The main window reloads every page shown after a write; the studio's
    // build, show and analysis must leave the count of writes alone.
    addAnalysedLearners(10, 50);
    // Taken after the learners are inserted, so their own writes are not in the comparison.
    const qint64 before = DatabaseManager::instance().changeCount();
    {
        ExamStudioPage page;
        QSignalSpy shown(&page, &ExamStudioPage::analysisShown);
        page.show();
        QVERIFY(shown.wait(5000));
        page.showAiKeysTab();
        page.showPaperBuilderTab();
        page.refreshAll();
    }
    // Compared after the inner block has ended, so a write made while the page is destroyed would
    // be caught as well.
    QCOMPARE(DatabaseManager::instance().changeCount(), before);
}

// The widths come in pairs one pixel apart, on either side of the three limits: 1040 and 860 and
// 680. At 1040 the cards go from three to five in a row, at 860 the builder's halves stand side by
// side, and at 680 the cards go from two to three.
void TestExamStudioPage::kpiColumnsAndSplitterFollowTheWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("sideBySide");
    QTest::newRow("1040") << 1040 << 5 << true;
    QTest::newRow("1039") << 1039 << 3 << true;
    QTest::newRow("860") << 860 << 3 << true;
    QTest::newRow("859") << 859 << 3 << false;
    QTest::newRow("680") << 680 << 3 << false;
    QTest::newRow("679") << 679 << 2 << false;
}

void TestExamStudioPage::kpiColumnsAndSplitterFollowTheWidth()
{
    QFETCH(int, width);
    QFETCH(int, columns);
    QFETCH(bool, sideBySide);
    ExamStudioPage page;
    page.resize(width, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The size is set again once the window is exposed, because showing it may change the size
    // asked for. The check on the width then makes sure that the row tests its exact pixel.
    page.resize(width, 700);
    QCOMPARE(page.width(), width);
    QFrame *last = child<QFrame>(page, "genderKpiCard");
    // The grid is reached as the second item of the layout around the cards. An item added before
    // it in the page would make the cast fail, and the check below would say so.
    QGridLayout *grid = qobject_cast<QGridLayout *>(last->parentWidget()->layout()->itemAt(1)->layout());
    QVERIFY(grid);
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(last), &row, &column, &rowSpan, &columnSpan);
    // The gender card is the fifth, index 4, so its place follows from the column count: with 5
    // columns row 0, column 4; with 3 columns row 1, column 1; with 2 columns row 2, column 0.
    QCOMPARE(row, 4 / columns);
    QCOMPARE(column, 4 % columns);
    QCOMPARE(
        child<QSplitter>(page, "builderSplitter")->orientation(), sideBySide ? Qt::Horizontal : Qt::Vertical);
}

void TestExamStudioPage::analysisReportPdfAndItsFailure()
{
    addAnalysedLearners(2, 50);
    ExamStudioPage page;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    PromptScript script;
    // Two answers in the order they are needed: the path for the file prompt, then OK for the
    // message that follows. The page was never shown, so this click is what starts the analysis.
    script.choose(path).accept();
    child<QAction>(page, "saveAnalysisPdfButton")->trigger();
    // No analysis shown yet: the report waits for the one it asked for.
    QTRY_COMPARE(script.requests().size(), 2);
    QCOMPARE(script.requests().at(1).title, QStringLiteral("Report Saved"));
    QCOMPARE(script.requests().at(1).text, QStringLiteral("Saved:\n%1").arg(path));
    QVERIFY(QFile(path).size() > 0);

    // The folder in this path does not exist, so the file cannot be created. The analysis is
    // already shown by now, so both prompts come within the click and no waiting is needed.
    script.choose(dir.filePath(QStringLiteral("missing/folder/report.pdf"))).accept();
    child<QAction>(page, "saveAnalysisPdfButton")->trigger();
    QCOMPARE(script.last().kind, PromptKind::Critical);
    QCOMPARE(script.last().title, QStringLiteral("Could not save"));
    QVERIFY(!script.last().text.isEmpty());
    // Counts the prompts that came without a queued answer. Zero here proves that neither the save
    // nor the failure asked anything more.
    QCOMPARE(script.unexpected(), 0);
}

// Save as PDF clicked before the first analysis arrived read the whole
// school again on the window's thread and threw the worker's result away.
void TestExamStudioPage::reportWaitsForTheAnalysisOnItsWay()
{
    addAnalysedLearners(30, 50);
    ExamStudioPage page;
    QSignalSpy shown(&page, &ExamStudioPage::analysisShown);
    page.show();
    // Makes sure that the case is the intended one: the click below must come while the first
    // analysis is still running.
    QVERIFY(page.isAnalysing());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    PromptScript script;
    script.choose(path).accept();
    child<QAction>(page, "saveAnalysisPdfButton")->trigger();
    // Nothing was read on the window's thread: the analysis is still on its
    // way and the report waits for it.
    QVERIFY(page.isAnalysing());
    // No signal and no prompt yet: the click only leaves the report waiting. The file prompt too
    // comes after the analysis, not before it.
    QCOMPARE(shown.count(), 0);
    QCOMPARE(script.requests().size(), 0);
    QVERIFY(shown.wait(5000));
    // The signal can arrive before the prompts have been shown, so their count is retried and not
    // compared once.
    QTRY_COMPARE(script.requests().size(), 2);
    // Still one signal: the waiting report used the analysis on its way and started none of its
    // own.
    QCOMPARE(shown.count(), 1);
    QCOMPARE(script.requests().at(1).title, QStringLiteral("Report Saved"));
    QVERIFY(QFile(path).size() > 0);
    // The worker's analysis is the one shown, and once shown the report
    // needs no other.
    QCOMPARE(child<QTableView>(page, "learnerTable")->model()->rowCount(), 60);
    script.choose(dir.filePath(QStringLiteral("again.pdf"))).accept();
    child<QAction>(page, "saveAnalysisPdfButton")->trigger();
    // Two more requests directly after the click, four in all, and the signal count below stays at
    // one. The second report was made from the analysis already shown.
    QCOMPARE(script.requests().size(), 4);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(script.unexpected(), 0);
}

// Remove took the chosen question without a word and left the next one
// chosen in its row: a second press removed a question nobody chose.
void TestExamStudioPage::removeAsksNamingTheQuestionAndChoosesNoNeighbour()
{
    ExamStudioPage page;
    PromptScript script;
    addQuestion(page, script, QStringLiteral("Define force."), 3);
    addQuestion(page, script, QStringLiteral("State Newton's first law."), 4);
    auto *table = child<QTableWidget>(page, "questionTable");
    // The first of two questions is chosen, so that a neighbour exists which could slide into its
    // row after the removal.
    table->selectRow(0);
    // Refused first: the prompt must name the question by number, marks and text, and No must
    // leave both rows in place.
    script.press(QMessageBox::No);
    click(page, "removeQuestionButton");
    QCOMPARE(script.last().title, QStringLiteral("Remove Question"));
    QCOMPARE(script.last().text, QStringLiteral("Remove question 1 (3 marks): \"Define force.\"?"));
    QCOMPARE(table->rowCount(), 2);
    script.press(QMessageBox::Yes);
    click(page, "removeQuestionButton");
    QCOMPARE(columnTexts(table, 2), QStringList{"State Newton's first law."});
    // A table that kept its current row would now have the second question chosen, and the next
    // press would offer that one for removal.
    QVERIFY(table->selectedItems().isEmpty());
    // With nothing chosen the button does nothing: no prompt is asked and the remaining row stays.
    const int asked = script.count();
    click(page, "removeQuestionButton");
    QCOMPARE(script.count(), asked);
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(script.unexpected(), 0);
}

// A question added by hand, with no paper generated or loaded before, must still give a complete
// paper: code, duration, instructions and examiner are filled in from the builder's own defaults.
void TestExamStudioPage::firstManualQuestionGetsThePaperDefaults()
{
    ExamStudioPage page;
    QComboBox *areas = child<QComboBox>(page, "paperAreaCombo");
    QVERIFY(areas->count() >= 3);
    // The learning area's position ends up in the paper code: index 2 is the third area, which
    // gives 003 in SCH-EXAM-003/1 below.
    areas->setCurrentIndex(2);
    PromptScript script;
    // The blanks around the text are there to be trimmed; the table and the LaTeX source show it
    // without them.
    addQuestion(page, script, QStringLiteral("  Define force.  "), 3);
    QCOMPARE(script.last().title, QStringLiteral("Add Question"));
    QCOMPARE(script.unexpected(), 0);

    page.findChild<QTableWidget *>(QStringLiteral("questionTable"))->selectRow(0);
    const QString latex = child<QPlainTextEdit>(page, "latexSourceView")->toPlainText();
    QVERIFY(latex.contains(QStringLiteral("SCH-EXAM-003/1")));
    QVERIFY(latex.contains(QStringLiteral("2 Hours")));
    QVERIFY(latex.contains(QStringLiteral("Define force.")));
    QCOMPARE(columnTexts(child<QTableWidget>(page, "questionTable"), 2), QStringList{"Define force."});

    // Saved, the paper keeps its defaults: the instructions, examiner and code come back.
    script.accept();
    click(page, "savePaperButton");
    QCOMPARE(script.last().title, QStringLiteral("Question Paper Saved"));
    // The database is new for each test, so the first record is the paper just saved.
    const ExamPaperRecord saved = DatabaseManager::instance().examPapers(QString()).value(0);
    QCOMPARE(saved.paperCode, QStringLiteral("SCH-EXAM-003/1"));
    // The examiner defaults to the full name of the signed-in user, which init sets.
    QCOMPARE(saved.examinerName, QStringLiteral("Grace Wanjiku"));
    QCOMPARE(saved.instructions,
        QStringLiteral("1. Write your name, admission number and stream in the spaces provided.\n"
                       "2. Answer ALL questions in the spaces provided.\n3. Show all working clearly."));
    QCOMPARE(saved.academicYear, DatabaseManager::instance().currentAcademicYear());
}

// The expected lines fit half the marks, rounded down, plus one, held between 2 and 5. For 1 mark
// that is 0 + 1 = 1, raised to 2; for 7 marks 3 + 1 = 4; for 30 marks 15 + 1 = 16, cut to 5.
void TestExamStudioPage::dialogMarksGiveAnswerLines_data()
{
    QTest::addColumn<int>("marks");
    QTest::addColumn<int>("lines");
    QTest::newRow("1") << 1 << 2;
    QTest::newRow("3") << 3 << 2;
    QTest::newRow("4") << 4 << 3;
    QTest::newRow("7") << 7 << 4;
    QTest::newRow("8") << 8 << 5;
    QTest::newRow("30") << 30 << 5;
}

void TestExamStudioPage::dialogMarksGiveAnswerLines()
{
    QFETCH(int, marks);
    QFETCH(int, lines);
    ExamStudioPage page;
    PromptScript script;
    addQuestion(page, script, QStringLiteral("Q"), marks);
    script.accept();
    click(page, "savePaperButton");
    // Read from the stored JSON, since the number of answer lines is worked out from the marks and
    // is not a field that the dialog's answer fills in.
    const QJsonArray saved = QJsonDocument::fromJson(
        DatabaseManager::instance().examPapers(QString()).value(0).questionsJson.toUtf8())
                                 .array();
    QCOMPARE(saved.at(0).toObject().value(QStringLiteral("answerLines")).toInt(), lines);
}

void TestExamStudioPage::saveThenLoadGivesBackEveryField()
{
    // Held by pointer because a second page takes its place halfway through, so what it shows can
    // come only from the database.
    auto page = std::make_unique<ExamStudioPage>();
    PromptScript script;
    addQuestion(*page, script, QStringLiteral("Define \"force\"."), 3, QStringLiteral("Push or pull"));
    addQuestion(*page, script, QStringLiteral("Explain inertia."), 8, QStringLiteral("Resists change"));
    child<QLineEdit>(*page, "paperTitleEdit")->setText(QStringLiteral("  MID TERM  "));
    // A new paper takes its term from the analyzer tab's combo. Setting it to Term 2 here makes
    // that source visible in the saved record.
    child<QComboBox>(*page, "analysisTermCombo")->setCurrentText(QStringLiteral("Term 2"));
    script.accept();
    click(*page, "savePaperButton");
    // The title comes back as 'MID TERM': the blanks typed around it are trimmed before it is
    // stored.
    QCOMPARE(
        script.last().text, QStringLiteral("Saved 'MID TERM' (2 questions) to the school question bank."));

    const ExamPaperRecord saved = DatabaseManager::instance().examPapers(QString()).value(0);
    // The whole text is compared, so a renamed, missing or added field fails. QJsonObject writes
    // its keys in alphabetical order, which makes the text stable. The quotes in the first
    // question are escaped once for JSON and once more for C++. The answer lines follow the marks:
    // 2 for 3 marks and 5 for 8.
    QCOMPARE(saved.questionsJson,
        QStringLiteral(
            "[{\"answerLines\":2,\"competencyLevel\":\"Knowledge & Recall\",\"markingScheme\":"
            "\"Push or pull\",\"marks\":3,\"questionNo\":1,\"questionText\":\"Define \\\"force\\\".\","
            "\"section\":\"SECTION A: STRUCTURED COMPETENCY QUESTIONS\",\"strandTopic\":\"Forces\"},"
            "{\"answerLines\":5,\"competencyLevel\":\"Knowledge & Recall\",\"markingScheme\":"
            "\"Resists change\",\"marks\":8,\"questionNo\":2,\"questionText\":\"Explain inertia.\","
            "\"section\":\"SECTION A: STRUCTURED COMPETENCY QUESTIONS\",\"strandTopic\":\"Forces\"}]"));
    QCOMPARE(saved.term, QStringLiteral("Term 2"));
    QCOMPARE(saved.durationMinutes, 120);

    // Kept in another term and year, with a duration of its own.
    execOrFail(QStringLiteral(
        "UPDATE exam_papers SET term = 'Term 1', academic_year = '2025', duration_minutes = 90"));
    // A new page (as after a restart) loads it back.
    page = std::make_unique<ExamStudioPage>();
    QComboBox *selector = child<QComboBox>(*page, "savedPaperCombo");
    QCOMPARE(selector->count(), 1);
    QVERIFY(selector->currentText().startsWith(QStringLiteral("[SCH-EXAM-")));
    click(*page, "loadPaperButton");
    QCOMPARE(child<QLineEdit>(*page, "paperTitleEdit")->text(), QStringLiteral("MID TERM"));
    QCOMPARE(columnTexts(child<QTableWidget>(*page, "questionTable"), 2),
        (QStringList{"Define \"force\".", "Explain inertia."}));
    // The stored 90 minutes are printed in minutes, where the default of 120 is printed as "2
    // Hours" in the test of the defaults.
    QVERIFY(child<QPlainTextEdit>(*page, "latexSourceView")
                ->toPlainText()
                .contains(QStringLiteral("90 Minutes")));
    // Saved again unchanged, it gives the same text back.
    script.accept();
    click(*page, "savePaperButton");
    // One paper in the list: the second save updated the loaded row and did not add a copy.
    QCOMPARE(DatabaseManager::instance().examPapers(QString()).size(), 1);
    QCOMPARE(DatabaseManager::instance().examPapers(QString()).value(0).questionsJson, saved.questionsJson);
    // Saved again, it keeps its own term, year and duration, never the
    // analyzer tab's term, this year or a fixed duration.
    const ExamPaperRecord again = DatabaseManager::instance().examPapers(QString()).value(0);
    QCOMPARE(again.term, QStringLiteral("Term 1"));
    QCOMPARE(again.academicYear, QStringLiteral("2025"));
    QCOMPARE(again.durationMinutes, 90);
    QCOMPARE(script.unexpected(), 0);
}

// Stored texts that the page did not write itself must load without a message. A text that is not
// a JSON array gives no questions; within an array, what can be read is kept and the rest gets
// defaults.
void TestExamStudioPage::savedQuestionTexts_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("numbers");
    QTest::newRow("empty array") << "[]" << QStringList();
    QTest::newRow("not JSON") << "questions: none" << QStringList();
    QTest::newRow("object at the top") << "{\"questionNo\":1}" << QStringList();
    // The second element is the bare number 5. It becomes an empty question numbered by its place,
    // 2, while the first keeps its stored 7.
    QTest::newRow("element not an object") << "[{\"questionNo\":7},5]" << QStringList{"7", "2"};
    // 2.5 is no question number, so the place in the array, 1, is used. The marks are a text and
    // not a number, and so fall back to the default.
    QTest::newRow("number not whole") << "[{\"questionNo\":2.5,\"marks\":\"6\"}]" << QStringList{"1"};
}

void TestExamStudioPage::savedQuestionTexts()
{
    QFETCH(QString, json);
    QFETCH(QStringList, numbers);
    ExamPaperRecord record;
    record.paperCode = QStringLiteral("OLD-1");
    record.title = QStringLiteral("Old paper");
    // A class missing from the builder's list must still be shown after loading. Otherwise the
    // next save would store the paper under another class.
    record.gradeLevel = QStringLiteral("Form 9 (not in the list)");
    record.questionsJson = json;
    QVERIFY(DatabaseManager::instance().saveExamPaper(record));
    ExamStudioPage page;
    PromptScript script;
    click(page, "loadPaperButton");
    // Loading says nothing, not even for a text that gives no questions.
    QCOMPARE(script.count(), 0);
    QTableWidget *table = child<QTableWidget>(page, "questionTable");
    QCOMPARE(columnTexts(table, 0), numbers);
    // Both rows with questions expect 4, the default for marks: in one the marks are absent, in
    // the other they are the text "6".
    if (!numbers.isEmpty())
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("4"));
    QCOMPARE(
        child<QComboBox>(page, "paperGradeCombo")->currentText(), QStringLiteral("Form 9 (not in the list)"));
}

void TestExamStudioPage::saveNeverOverwritesAnotherPaper()
{
    PromptScript script;
    {
        // The first page is gone before the second is built, so the second can learn of the taken
        // code only from the database.
        ExamStudioPage first;
        addQuestion(first, script, QStringLiteral("First paper's question"), 4);
        script.accept();
        click(first, "savePaperButton");
    }
    ExamStudioPage page;
    addQuestion(page, script, QStringLiteral("Second paper's question"), 4);
    script.accept();
    click(page, "savePaperButton");
    // The same code was free for neither: the second paper takes the next of its series.
    QCOMPARE(paperCodes(), (QStringList{"SCH-EXAM-001/2", "SCH-EXAM-001/1"}));
    QVERIFY(child<QPlainTextEdit>(page, "latexSourceView")
                ->toPlainText()
                .contains(QStringLiteral("SCH-EXAM-001/2")));
    // Saved again, it updates its own row.
    addQuestion(page, script, QStringLiteral("Another"), 4);
    script.accept();
    click(page, "savePaperButton");
    // The list is the same after the second save: the page remembers which row its paper came from
    // and does not take /3.
    QCOMPARE(paperCodes(), (QStringList{"SCH-EXAM-001/2", "SCH-EXAM-001/1"}));
    // Index 1 is the older paper. Its own question must still be there after two saves from the
    // other page.
    QVERIFY(DatabaseManager::instance().examPapers(QString()).value(1).questionsJson.contains(
        QStringLiteral("First paper's question")));

    // A loaded paper saves onto itself; a generated one afterwards is a paper of its own.
    QComboBox *selector = child<QComboBox>(page, "savedPaperCombo");
    // Index 1 chooses the older paper here too. Loading it ties the builder to that row, and
    // generating must undo the tie.
    selector->setCurrentIndex(1);
    click(page, "loadPaperButton");
    script.accept();
    click(page, "generateExamButton");
    // No key is stored in this test, so the built-in bank answers and the title can be checked
    // straight after the click.
    QCOMPARE(script.last().title, QStringLiteral("Exam Ready"));
    script.accept();
    click(page, "savePaperButton");
    // A third paper: the generated one was added and did not replace the loaded one. The first
    // paper, now at index 2, still holds its own question.
    QCOMPARE(paperCodes().size(), 3);
    QVERIFY(DatabaseManager::instance().examPapers(QString()).value(2).questionsJson.contains(
        QStringLiteral("First paper's question")));
    QCOMPARE(script.unexpected(), 0);
}

void TestExamStudioPage::generationLocksThePaperWhileItWaits()
{
    // A local server plays the AI service, so the wait can be made as long as the test needs
    // without leaving the machine.
    HttpPeer peer;
    QVERIFY(peer.isListening());
    AiServiceOptions options;
    options.openAiBaseUrl = peer.url(QStringLiteral("/openai"));
    // The limit of 3000 ms is far above the peer's delay of 300 ms, so the reply is not given up
    // as late.
    options.replyWaitMs = 3000;
    ExamAnalyzerEngine::instance().setAiServiceOptions(options);
    // A stored OpenAI key makes generation use the service, whose address now points at the peer.
    // Without a key the built-in bank would answer and there would be no wait to look into.
    QVERIFY(ExamAnalyzerEngine::instance().saveUniversalAiKey(QStringLiteral("OpenAI"),
        QStringLiteral("sk-test-0123456789abcdef"), QStringLiteral("gpt-4o-mini"), true));
    const QString questions = QStringLiteral("[{\"section\":\"SECTION A\",\"questionText\":\"Define "
                                             "force.\",\"marks\":3,\"markingScheme\":\"Push\"}]");
    peer.setResponder([questions](const HttpPeer::Request &) {
        HttpPeer::Reply reply;
        // The chat reply carries its answer as a text in choices[0].message.content, and that text
        // is itself a JSON array of questions. It is therefore inserted as a string and parsed a
        // second time by the engine.
        reply.body = QJsonDocument(QJsonObject{{QStringLiteral("choices"),
                                       QJsonArray{QJsonObject{{QStringLiteral("message"),
                                           QJsonObject{{QStringLiteral("content"), questions}}}}}}})
                         .toJson(QJsonDocument::Compact);
        // The delay keeps the page waiting well past the 100 ms at which the timer looks at the
        // buttons.
        reply.delayMs = 300;
        return reply;
    });

    ExamStudioPage page;
    PromptScript script;
    QStringList enabledDuringWait;
    // Started before the click, so it fires while the request is out. It collects the names of
    // buttons found enabled, so that a failure shows which of them was not locked.
    QTimer::singleShot(100, &page, [&] {
        for (const char *name : {"generateExamButton", "addQuestionButton", "editQuestionButton",
                 "removeQuestionButton", "loadPaperButton", "savePaperButton"}) {
            if (child<QPushButton>(page, name)->isEnabled())
                enabledDuringWait << QString::fromLatin1(name);
        }
    });
    script.accept();
    click(page, "generateExamButton");
    QTRY_COMPARE(script.last().title, QStringLiteral("Exam Ready"));
    QCOMPARE(peer.requests().size(), 1);
    // An empty list means that none of the six buttons could change or replace the paper during
    // the wait; the next line checks that saving is possible again afterwards.
    QCOMPARE(enabledDuringWait, QStringList());
    QVERIFY(child<QPushButton>(page, "savePaperButton")->isEnabled());
    QCOMPARE(script.last().title, QStringLiteral("Exam Ready"));
    QVERIFY(script.last().text.endsWith(QStringLiteral("\n\nReview and edit any question before printing.")));
    QCOMPARE(columnTexts(child<QTableWidget>(page, "questionTable"), 2), QStringList{"Define force."});
}

void TestExamStudioPage::overlongPaperPdfNamesTheQuestionsLeftOff()
{
    ExamStudioPage page;
    PromptScript script;
    // Fourteen questions of 8 marks take five answer lines each, 70 lines in all besides the
    // texts, more than the paper has room for.
    for (int i = 0; i < 14; ++i)
        addQuestion(page, script, QStringLiteral("Describe the experiment on heat transfer."), 8);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("paper.pdf"));
    script.choose(path).accept();
    click(page, "questionPaperPdfButton");
    // The file is written even so, and the warning comes after it.
    QVERIFY(QFile::exists(path));
    QCOMPARE(script.last().kind, PromptKind::Warning);
    QVERIFY(script.last().text.contains(QStringLiteral("Q14")));
    // Searched with its comma, because plain "Q1" is also found inside "Q14". The first question
    // fits and must not be listed as left off.
    QVERIFY(!script.last().text.contains(QStringLiteral("Q1,")));

    // A paper that fits shows nothing after its file.
    PromptScript quiet;
    ExamStudioPage small;
    addQuestion(small, quiet, QStringLiteral("Define force."), 3);
    quiet.choose(dir.filePath(QStringLiteral("small.pdf")));
    click(small, "markingSchemePdfButton");
    // The two requests are the question dialog and the file prompt. A message after the file would
    // make it three.
    QCOMPARE(quiet.count(), 2);
    QCOMPARE(quiet.unexpected(), 0);
}

void TestExamStudioPage::templatePdfWithTheRealEngine()
{
    // Needs a LaTeX installation on the machine running the tests; the condition is checked before
    // any page is built.
    ORVANTA_REQUIRE_AVAILABLE(
        !QStandardPaths::findExecutable(QStringLiteral("pdflatex")).isEmpty(), "pdflatex is not installed");
    ExamStudioPage page;
    PromptScript script;
    // The percent sign, ampersand and underscore have a meaning of their own in LaTeX. Unescaped,
    // the percent sign would hide the rest of its line as a comment and the other two would stop
    // the run with an error.
    addQuestion(page, script, QStringLiteral("Work out 50% of 30 & explain_it."), 4);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("typeset.pdf"));
    script.choose(path).accept();
    click(page, "exportTemplatePdfButton");
    // The engine is a separate program and can be slow on its first run, hence 30 seconds in place
    // of the macro's usual five.
    QTRY_COMPARE_WITH_TIMEOUT(script.last().title, QStringLiteral("PDF Saved"), 30000);
    QCOMPARE(script.last().text, QStringLiteral("Saved:\n%1").arg(path));
    QVERIFY(QFile(path).size() > 0);
}

// A shell script named pdflatex takes the engine's place and fails in a known way, so the message
// can be checked without LaTeX installed.
void TestExamStudioPage::templatePdfFailureShowsTheLogsEnd()
{
    QTemporaryDir bin;
    const QString engine = bin.filePath(QStringLiteral("pdflatex"));
    QFile script_(engine);
    QVERIFY(script_.open(QIODevice::WriteOnly));
    // It prints 3000 characters and then a last line, so that the start of the log must be cut and
    // its end kept. The shell is named by its full path, since PATH will hold only the script's
    // own folder.
    script_.write(
        "#!/bin/sh\ni=0\nwhile [ $i -lt 3000 ]; do printf x; i=$((i+1)); done\necho END-OF-LOG\nexit 1\n");
    script_.close();
    // Without the execute permission the script would not be found or started as a program.
    QVERIFY(QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray savedPath = qgetenv("PATH");
    // PATH is replaced and not extended, so an engine installed on the machine cannot be picked up
    // instead.
    qputenv("PATH", bin.path().toLocal8Bit());

    ExamStudioPage page;
    PromptScript script;
    addQuestion(page, script, QStringLiteral("Define force."), 3);
    QTemporaryDir dir;
    script.choose(dir.filePath(QStringLiteral("typeset.pdf"))).accept();
    click(page, "exportTemplatePdfButton");
    // The engine runs on a thread of its own: the path is put back once it has answered.
    QTRY_COMPARE(script.last().title, QStringLiteral("Export Failed"));
    qputenv("PATH", savedPath);
    QCOMPARE(script.last().kind, PromptKind::Critical);
    QCOMPARE(script.last().title, QStringLiteral("Export Failed"));
    // A log without an error line shows its end, then why the run failed.
    QVERIFY2(
        script.last().text.endsWith(QStringLiteral("END-OF-LOG\n\nThe LaTeX engine ended with exit code 1.")),
        qPrintable(script.last().text.right(100)));
    // At most 1200 characters of log are shown. The 42 are the closing sentence, 40 characters,
    // and the two line breaks before it.
    QVERIFY(script.last().text.size() <= 1200 + 42);
    // A failed run must not leave a file at the chosen path, where it could be taken for the
    // paper.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("typeset.pdf"))));
}

// What a school sees before anyone has set a key: the status names the built-in bank, and both key
// forms already offer a model name.
void TestExamStudioPage::freshDatabaseUsesTheBuiltInBank()
{
    ExamStudioPage page;
    QCOMPARE(child<QLabel>(page, "aiStatusBanner")->text(),
        QStringLiteral(
            "AI assistance is using the built-in curriculum question bank (no key set) \u2014 Built-in "
            "Curriculum Question Generator, model curriculum-question-bank."));
    QVERIFY(child<QLabel>(page, "aiKeyStatusLabel")->text().endsWith(QStringLiteral("key OFFLINE-READY")));
    QCOMPARE(child<QComboBox>(page, "schoolProviderCombo")->currentText(), QStringLiteral("Google Gemini"));
    QCOMPARE(child<QLineEdit>(page, "schoolModelEdit")->text(), QStringLiteral("gemini-2.5-flash"));
    QCOMPARE(child<QLineEdit>(page, "personalModelEdit")->text(), QStringLiteral("gemini-2.5-pro"));
    // The placeholder is an entry like any other in the combo, so Load and Delete must recognise
    // that it stands for no paper.
    QCOMPARE(comboTexts(child<QComboBox>(page, "savedPaperCombo")), QStringList{"No saved papers yet"});
    PromptScript script;
    script.accept();
    click(page, "loadPaperButton");
    QCOMPARE(script.last().text, QStringLiteral("No saved paper selected."));
    // Delete stays silent where Load speaks: the count is still the one prompt from Load.
    click(page, "deleteSavedPaperButton");
    QCOMPARE(script.count(), 1);
}

// The principal sees the school's key and can store a personal one for a member of staff; a
// teacher sees neither the school's key nor the other accounts, and the engine refuses a save that
// gets past the disabled button.
void TestExamStudioPage::aiKeysFollowTheRole()
{
    StaffRecord staff;
    staff.fullName = QStringLiteral("Peter Mwangi");
    staff.networkUsername = QStringLiteral("pmwangi");
    staff.staffNo = QStringLiteral("TSC-1");
    QString error;
    // The network username is what puts this member of staff in the account list below, as Peter
    // Mwangi (@pmwangi).
    QVERIFY2(DatabaseManager::instance().saveStaffMember(staff, &error), qPrintable(error));
    const QString schoolKey = QStringLiteral("AIzaSy0123456789ABCD");
    QVERIFY(ExamAnalyzerEngine::instance().saveUniversalAiKey(
        QStringLiteral("Google Gemini"), schoolKey, QStringLiteral("gemini-2.5-flash"), true));

    {
        // The inner block ends the principal's page before the teacher signs in, so nothing of it
        // is carried into the teacher's.
        ExamStudioPage page;
        QCOMPARE(comboTexts(child<QComboBox>(page, "teacherAccountCombo")),
            (QStringList{"Me (@grace)", "Peter Mwangi (@pmwangi)"}));
        QCOMPARE(child<QLineEdit>(page, "schoolKeyEdit")->text(), schoolKey);
        QVERIFY(
            child<QLabel>(page, "aiKeyStatusLabel")->text().contains(QStringLiteral("the school-wide key")));
        // The key is masked to its first six and last four characters. The part between is ten
        // characters long here but is shown as eight dots.
        QVERIFY(
            child<QLabel>(page, "aiKeyStatusLabel")
                ->text()
                .endsWith(QStringLiteral("key AIzaSy\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022ABCD")));
        // Index 1 is the teacher, after the user's own entry at 0. The account is chosen before
        // the key is filled in, since the personal form shows the record of the chosen account.
        child<QComboBox>(page, "teacherAccountCombo")->setCurrentIndex(1);
        child<QLineEdit>(page, "personalKeyEdit")->setText(QStringLiteral("sk-peter-0123456789"));
        PromptScript script;
        script.accept();
        click(page, "savePersonalKeyButton");
        QCOMPARE(script.last().text, QStringLiteral("Personal AI key saved for @pmwangi."));
        QCOMPARE(ExamAnalyzerEngine::instance().aiProfileFor(QStringLiteral("pmwangi")).personalApiKey,
            QStringLiteral("sk-peter-0123456789"));
    }

    signInAs(QStringLiteral("Teacher"), QStringLiteral("Mary Otieno"), 9, QStringLiteral("motieno"));
    ExamStudioPage page;
    QCOMPARE(comboTexts(child<QComboBox>(page, "teacherAccountCombo")), QStringList{"Me (@motieno)"});
    // The field is empty for a teacher and not merely disabled, so the key cannot be read from it
    // either.
    QCOMPARE(child<QLineEdit>(page, "schoolKeyEdit")->text(), QString());
    QVERIFY(!child<QLineEdit>(page, "schoolKeyEdit")->isEnabled());
    QVERIFY(!child<QPushButton>(page, "saveSchoolKeyButton")->isEnabled());
    // Invoked all the same (as a stale button would), the engine refuses and nothing says "Saved".
    PromptScript script;
    script.accept();
    // Calls the slot by its name, past the disabled button. invokeMethod returns false when no
    // such slot exists, so a renamed slot fails here and does not pass as a refusal.
    QVERIFY(QMetaObject::invokeMethod(&page, "onSaveUniversalAiKey"));
    QCOMPARE(script.last().kind, PromptKind::Warning);
    // Read from the engine: the refused save left the principal's key as it was, and did not
    // overwrite it with the teacher's empty field.
    QCOMPARE(ExamAnalyzerEngine::instance().aiProfileFor(QString()).universalApiKey, schoolKey);
    script.accept();
    click(page, "savePersonalKeyButton");
    QCOMPARE(script.last().text, QStringLiteral("Personal AI key saved for @motieno."));
}

// The builder opened on PP1 for a Grade 7 class teacher, and after a switch
// of user kept the class of the user before.
void TestExamStudioPage::builderOpensOnTheTeachersClass()
{
    StaffRow mary;
    mary.staffNo = QStringLiteral("STF-009");
    mary.fullName = QStringLiteral("Mary Otieno");
    // The assigned class carries a stream in brackets, while the builder's list has the grade
    // alone, so "Grade 7 (East)" must select "Grade 7".
    mary.assignedClass = QStringLiteral("Grade 7 (East)");
    mary.networkUsername = QStringLiteral("motieno");
    QVERIFY(insertStaff(mary, false) > 0);
    signInAs(QStringLiteral("Teacher"), QStringLiteral("Mary Otieno"), 9, QStringLiteral("motieno"));
    ExamStudioPage page;
    auto *grade = child<QComboBox>(page, "paperGradeCombo");
    // The first grade in the list is kept for later: it is what a user without a class of their
    // own should find.
    const QString first = grade->itemText(0);
    QCOMPARE(grade->currentText(), QStringLiteral("Grade 7"));
    // A class chosen afterwards stays through a reload.
    grade->setCurrentText(QStringLiteral("Grade 8"));
    // The same user is still signed in, so the reload must keep the choice and not return to the
    // assigned class.
    page.refreshAll();
    QCOMPARE(grade->currentText(), QStringLiteral("Grade 8"));

    // The builder follows a switch of user: the principal does not find the
    // teacher's last class, and the teacher signing in after a principal who
    // opened the studio finds her own class, not the first grade.
    signInAs(QStringLiteral("Principal"), QStringLiteral("Grace Wanjiku"), 7, QStringLiteral("grace"));
    page.refreshAll();
    // Neither Grade 8, the teacher's last choice, nor Grade 7, her class, may be left over for the
    // principal.
    QCOMPARE(grade->currentText(), first);
    signInAs(QStringLiteral("Teacher"), QStringLiteral("Mary Otieno"), 9, QStringLiteral("motieno"));
    page.refreshAll();
    QCOMPARE(grade->currentText(), QStringLiteral("Grade 7"));
}

// The hidden row covers a page that is switched before it was ever shown, with no analysis on it.
void TestExamStudioPage::themeSwitchLooksAsAPageBuiltInTheTheme_data()
{
    QTest::addColumn<bool>("toDark");
    QTest::addColumn<bool>("shown");
    QTest::newRow("light to dark, shown") << true << true;
    QTest::newRow("dark to light, shown") << false << true;
    QTest::newRow("light to dark, hidden") << true << false;
}

// The theme is no data: a switch restyles the page without reading the
// school again (a reload held the window on a large school), and the page
// then looks, widget by widget, as one built in the new theme.
void TestExamStudioPage::themeSwitchLooksAsAPageBuiltInTheTheme()
{
    QFETCH(bool, toDark);
    QFETCH(bool, shown);
    // The theme belongs to the whole program. The guard puts light mode back even when a check
    // returns early, so the following tests start from it.
    const auto lightAgain = qScopeGuard([] { AppTheme::setDarkMode(false); });
    AppTheme::setDarkMode(!toDark);
    ExamStudioPage switched;
    if (shown) {
        // Waiting for the analysis gives both pages the same content. Otherwise the progress row
        // could differ between them and be taken for a fault of the theme.
        QSignalSpy analysed(&switched, &ExamStudioPage::analysisShown);
        switched.show();
        QVERIFY(analysed.wait(5000));
    }
    const QStringList before = widgetLooks(switched);
    AppTheme::setDarkMode(toDark);
    // The page to compare with is built after the switch, on the same database and by the same
    // steps, so the theme is the one thing that could set the two apart.
    ExamStudioPage builtInTheme;
    if (shown) {
        QSignalSpy analysed(&builtInTheme, &ExamStudioPage::analysisShown);
        builtInTheme.show();
        QVERIFY(analysed.wait(5000));
    }

    QSet<QString> read;
    TableActivity &activity = TableActivity::instance();
    // While this is set, the names of the tables read are collected in the local set. What stood
    // there before is put back straight after applyTheme, so nothing writes to the set once it is
    // gone.
    QSet<QString> *reading = activity.readInto(&read);
    switched.applyTheme();
    activity.readInto(reading);
    // An empty list means that the switch read no table. Compared as a list so that a failure can
    // print the names.
    QCOMPARE(QStringList(read.values()), QStringList());

    const QStringList after = widgetLooks(switched);
    // Proves that the switch changed something at all, before the looks are compared with those of
    // the new page.
    QVERIFY(after != before);
    const QStringList wanted = widgetLooks(builtInTheme);
    // Compared one by one, so that a failure shows the first widget that differs. The loop stops
    // at the shorter list, and the sizes are compared last, where a missing or extra widget shows
    // up.
    for (int i = 0; i < qMin(after.size(), wanted.size()); ++i)
        QCOMPARE(after.at(i), wanted.at(i));
    QCOMPARE(after.size(), wanted.size());
}

QTEST_MAIN(TestExamStudioPage)
#include "tst_examstudiopage.moc"
