// The marks list counts its marks in slices after its first screenful.
// Attacked from outside: another desk that never stops writing while the
// count runs (the count must end, and say what a page counting at one
// moment says), and what the user does before the count has ended.
#include "app/pages/assessments/AssessmentsPage.h"
#include "app/pages/students/StudentsPage.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/SlicedFill.h"
#include "core/ui/AppTheme.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// More learners than one statement of the count reads: 1,200 learners
// ADM-1001.., three marks each, and a Science mark of the first learner
// that no other mark stands in the way of wherever it is moved.
constexpr int kAttackLearners = 1200;

void attackEnrol()
{
    execOrFail(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
        "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) "
        "SELECT 'ADM-' || (1000 + i), 'Learner ' || i, 'Female', '2014-01-01', '', CASE WHEN i % 3 = 0 "
        "THEN 'Grade 8' ELSE 'Grade 7' END, 'East', '', 'Day Scholar', 'Guardian ' || i, "
        "'+2547' || (10000000 + i), '', 'Active', '2026-01-01' FROM n")
                   .arg(kAttackLearners));
    execOrFail(QStringLiteral(
        "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, exam_type, score, "
        "rubric_level, points, points_real, competency_summary, teacher_remarks, assessed_at) SELECT s.id, "
        "'kenyan_cbc', m.subject, m.term, '2026', 'CAT', 40 + s.id % 50, 'ME1', 6, 6.0, '', 'Steady', "
        "'2026-02-01' FROM students s, (SELECT 'Mathematics' AS subject, 'Term 1' AS term UNION ALL SELECT "
        "'English', 'Term 1' UNION ALL SELECT 'Mathematics', 'Term 2') m"));
    execOrFail(QStringLiteral(
        "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, exam_type, score, "
        "rubric_level, points, points_real, competency_summary, teacher_remarks, assessed_at) SELECT id, "
        "'kenyan_cbc', 'Science', 'Term 1', '2026', 'CAT', 61, 'ME1', 6, 6.0, '', '', '2026-02-02' FROM "
        "students WHERE admission_no = 'ADM-1001'"));
}

// The footer and page number.
QStringList attackFooter(AssessmentsPage &page)
{
    return {child<QLabel>(page, "statusLabel")->text(), child<QLabel>(page, "pageLabel")->text()};
}

// What the page shows: the learner filter's entries and choice, the
// table's cells, the footer and the page number.
QStringList attackShown(AssessmentsPage &page)
{
    QStringList lines;
    auto *filter = child<QComboBox>(page, "learnerFilter");
    for (int i = 0; i < filter->count(); ++i)
        lines << filter->itemText(i) + QLatin1Char(' ') + filter->itemData(i).toString();
    lines << filter->currentText();
    auto *table = child<QTableWidget>(page, "assessmentTable");
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column)
            cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
        lines << cells.join(QLatin1Char('|'));
    }
    return lines + attackFooter(page);
}

// Every widget's style sheet and every cell's colours, sorted: what a theme's switch must leave as a page
// made in the new theme has it.
QStringList attackLooks(QWidget &page)
{
    QStringList looks;
    for (const QWidget *widget : page.findChildren<QWidget *>()) {
        // Qt's own parts (a scroll bar's holder) come in an order of their own.
        if (widget->objectName().startsWith(QLatin1String("qt_")) && widget->styleSheet().isEmpty())
            continue;
        looks << QStringLiteral("%1 %2: %3")
                     .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                         widget->styleSheet());
    }
    for (const QTableWidget *table : page.findChildren<QTableWidget *>()) {
        for (int row = 0; row < table->rowCount(); ++row) {
            for (int column = 0; column < table->columnCount(); ++column) {
                if (const QTableWidgetItem *item = table->item(row, column)) {
                    looks << QStringLiteral("%1 %2,%3: %4 %5")
                                 .arg(table->objectName())
                                 .arg(row)
                                 .arg(column)
                                 .arg(item->foreground().color().name(), item->background().color().name());
                }
            }
        }
    }
    looks.sort();
    return looks;
}

// What the user does on the page: a page button, a search, a filter, the
// rows a page, or another user's reload.
void attackAct(AssessmentsPage &page, const QString &action)
{
    if (action == QLatin1String("next") || action == QLatin1String("last")) {
        auto *button
            = child<QPushButton>(page, action == QLatin1String("next") ? "nextPageButton" : "lastPageButton");
        QVERIFY(button->isEnabled());
        button->click();
    } else if (action == QLatin1String("search")) {
        auto *search = child<QLineEdit>(page, "searchEdit");
        search->setText(QStringLiteral("Learner 11"));
        emit search->returnPressed();
    } else if (action == QLatin1String("grade")) {
        child<QComboBox>(page, "gradeFilter")->setCurrentText(QStringLiteral("Grade 8"));
    } else if (action == QLatin1String("size")) {
        child<QComboBox>(page, "pageSizeCombo")->setCurrentText(QStringLiteral("50"));
    } else if (action == QLatin1String("class teacher")) {
        // Signed in once: the fresh page is made for the same user.
        if (DatabaseManager::instance().currentUser().role == QLatin1String("Principal"))
            signInClassTeacherWithoutLessons(QStringLiteral("Grade 7 (East)"));
        page.refresh();
    } else {
        QFAIL(qPrintable(action));
    }
}

// Another desk that writes `sql` over and over, each time in a commit of
// its own, until the test ends it: a process of its own with its own
// connection to the school file.
class WriteStorm
{
public:
    WriteStorm(const QString &sql)
    {
        m_stop = m_dir.filePath(QStringLiteral("stop"));
        m_process.start(QStringLiteral("python3"),
            {QStringLiteral("-u"), QStringLiteral("-c"),
                QStringLiteral("import os, sqlite3, sys\n"
                               "c = sqlite3.connect(sys.argv[1], timeout=10, isolation_level=None)\n"
                               "n = 0\n"
                               "while not os.path.exists(sys.argv[3]):\n"
                               "    c.execute(sys.argv[2])\n"
                               "    n += 1\n"
                               "    if n == 1:\n"
                               "        print('go', flush=True)\n"
                               "print(n, flush=True)\n"),
                DatabaseManager::instance().dbPath(), sql, m_stop});
    }
    ~WriteStorm() { stop(); }
    // Whether it has written once, and so runs.
    bool started()
    {
        m_process.waitForStarted(20000);
        while (m_process.state() == QProcess::Running && !m_process.canReadLine())
            m_process.waitForReadyRead(100);
        if (m_process.readLine().trimmed() == "go")
            return true;
        qWarning("write storm: %s", m_process.readAllStandardError().constData());
        return false;
    }
    // Ends it; how many commits it made.
    int stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_commits;
        QFile flag(m_stop);
        flag.open(QIODevice::WriteOnly);
        flag.close();
        if (!m_process.waitForFinished(20000))
            m_process.kill();
        m_commits = m_process.readAllStandardOutput().trimmed().toInt();
        return m_commits;
    }

private:
    QTemporaryDir m_dir;
    QString m_stop;
    QProcess m_process;
    int m_commits = 0;
};

} // namespace

class TestAttackAssessmentsFill : public QObject, public ShellTestBase
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aCountUnderWritesThatNeverStopEndsRight_data();
    void aCountUnderWritesThatNeverStopEndsRight();
    void whatTheUserDoesDuringTheFillEndsAsOnAFreshPage_data();
    void whatTheUserDoesDuringTheFillEndsAsOnAFreshPage();
    void aThemeSwitchWithoutReloadLooksAsAPageMadeInTheTheme_data();
    void aThemeSwitchWithoutReloadLooksAsAPageMadeInTheTheme();
    void aUserSwitchedMidCountLeavesTheCountOfTheRowsShown_data();
    void aUserSwitchedMidCountLeavesTheCountOfTheRowsShown();
    void aChosenLearnerGoneFromTheUsersViewAtAnotherDesk_data();
    void aChosenLearnerGoneFromTheUsersViewAtAnotherDesk();
};

void TestAttackAssessmentsFill::init()
{
    startShellTest();
    signInAs(QStringLiteral("Principal"));
    SlicedFill::setTurnBudget(0);
}

void TestAttackAssessmentsFill::cleanup()
{
    SlicedFill::setTurnBudget(SlicedFill::kBudgetMs);
    finishShellTest();
}

void TestAttackAssessmentsFill::aCountUnderWritesThatNeverStopEndsRight_data()
{
    // What the other desk writes again and again ({mark}: the first
    // learner's Science mark; {first}, {last}: the first and last learner).
    // None changes how many marks there are: each count, whenever it ran,
    // must say what a page counting with nobody writing says.
    QTest::addColumn<QString>("sql");
    QTest::newRow("a mark moved between the first and the last learner")
        << QStringLiteral("UPDATE assessments SET student_id = CASE student_id WHEN {first} THEN {last} ELSE "
                          "{first} END WHERE id = {mark}");
    QTest::newRow("a mark moved by REPLACE") << QStringLiteral(
        "REPLACE INTO assessments (id, student_id, curriculum_id, subject, term, "
        "academic_year, exam_type, score, rubric_level, points, points_real, "
        "competency_summary, teacher_remarks, assessed_at) SELECT id, CASE student_id WHEN "
        "{first} THEN {last} ELSE {first} END, curriculum_id, subject, term, academic_year, "
        "exam_type, score, rubric_level, points, points_real, competency_summary, "
        "teacher_remarks, assessed_at FROM assessments WHERE id = {mark}");
    QTest::newRow("a learner renamed over and over")
        << QStringLiteral("UPDATE students SET full_name = 'Learner ' || abs(random() % 1000) WHERE id = "
                          "{last}");
}

// The page counts eight times (its first look and seven reloads) while the
// other desk writes throughout, one step of the count a turn.
void TestAttackAssessmentsFill::aCountUnderWritesThatNeverStopEndsRight()
{
    QFETCH(QString, sql);
    attackEnrol();
    const QString first = scalarOf(QStringLiteral("SELECT MIN(id) FROM students")).toString();
    const QString last = scalarOf(QStringLiteral("SELECT MAX(id) FROM students")).toString();
    const QString mark
        = scalarOf(QStringLiteral("SELECT id FROM assessments WHERE subject = 'Science'")).toString();
    WriteStorm storm(QString(sql)
                         .replace(QLatin1String("{first}"), first)
                         .replace(QLatin1String("{last}"), last)
                         .replace(QLatin1String("{mark}"), mark));
    QVERIFY(storm.started());
    QList<QStringList> footers;
    {
        AssessmentsPage page;
        for (int round = 0; round < 8; ++round) {
            if (round > 0)
                page.refresh();
            // The count ends while the writes go on.
            QVERIFY2(QTest::qWaitFor([&] { return page.isFilled(); }, 20000), qPrintable(sql));
            footers << attackFooter(page);
        }
    }
    QVERIFY(storm.stop() > 8);
    AssessmentsPage fresh;
    fresh.finishFill();
    for (const QStringList &footer : std::as_const(footers))
        QCOMPARE(footer, attackFooter(fresh));
}

void TestAttackAssessmentsFill::whatTheUserDoesDuringTheFillEndsAsOnAFreshPage_data()
{
    // `turns`: the steps of the fill run before the user acts (one: the
    // learner filter half filled, nothing counted; four: the count begun).
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("turns");
    for (const char *action : {"next", "last", "search", "grade", "size", "class teacher"}) {
        for (int turns : {1, 4}) {
            QTest::addRow("%s after %d turns", action, turns) << QString::fromLatin1(action) << turns;
        }
    }
}

// The user acts while the page fills; once filled, it shows what a page
// made afresh shows after the same act once filled.
void TestAttackAssessmentsFill::whatTheUserDoesDuringTheFillEndsAsOnAFreshPage()
{
    QFETCH(QString, action);
    QFETCH(int, turns);
    attackEnrol();
    QStringList shown;
    {
        AssessmentsPage page;
        for (int turn = 0; turn < turns; ++turn)
            QCoreApplication::processEvents();
        QVERIFY(!page.isFilled());
        attackAct(page, action);
        QVERIFY(QTest::qWaitFor([&] { return page.isFilled(); }, 20000));
        shown = attackShown(page);
    }
    AssessmentsPage fresh;
    fresh.finishFill();
    attackAct(fresh, action);
    fresh.finishFill();
    const QStringList wanted = attackShown(fresh);
    QCOMPARE(shown.size(), wanted.size());
    for (int i = 0; i < shown.size(); ++i)
        QCOMPARE(shown.at(i), wanted.at(i));
}

void TestAttackAssessmentsFill::aThemeSwitchWithoutReloadLooksAsAPageMadeInTheTheme_data()
{
    // `filled`: the switch after the fill, else between its first slices.
    QTest::addColumn<bool>("learners");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<bool>("toDark");
    for (bool learners : {false, true}) {
        for (bool filled : {false, true}) {
            for (bool toDark : {true, false}) {
                QTest::addRow("%s, %s, to %s", learners ? "learners" : "marks",
                    filled ? "filled" : "mid-fill", toDark ? "dark" : "light")
                    << learners << filled << toDark;
            }
        }
    }
}

// The theme switches while the page is up, and the page takes it as the
// main window hands it over (no reload); then, once filled, it looks as a
// page made in the new theme.
void TestAttackAssessmentsFill::aThemeSwitchWithoutReloadLooksAsAPageMadeInTheTheme()
{
    QFETCH(bool, learners);
    QFETCH(bool, filled);
    QFETCH(bool, toDark);
    attackEnrol();
    const auto lightAgain = qScopeGuard([] { AppTheme::setDarkMode(false); });
    AppTheme::setDarkMode(!toDark);
    const auto make = [learners]() -> std::unique_ptr<QWidget> {
        if (learners)
            return std::make_unique<StudentsPage>();
        return std::make_unique<AssessmentsPage>();
    };
    const auto finish = [learners](QWidget &page) {
        if (learners)
            static_cast<StudentsPage &>(page).finishFill();
        else
            static_cast<AssessmentsPage &>(page).finishFill();
    };
    std::unique_ptr<QWidget> page = make();
    QCoreApplication::processEvents();
    if (filled)
        finish(*page);
    AppTheme::setDarkMode(toDark);
    if (learners)
        static_cast<StudentsPage &>(*page).applyTheme();
    else
        static_cast<AssessmentsPage &>(*page).applyTheme();
    finish(*page);
    std::unique_ptr<QWidget> fresh = make();
    finish(*fresh);
    const QStringList shown = attackLooks(*page);
    const QStringList wanted = attackLooks(*fresh);
    for (int i = 0; i < qMin(shown.size(), wanted.size()); ++i)
        QCOMPARE(shown.at(i), wanted.at(i));
    QCOMPARE(shown.size(), wanted.size());
}

void TestAttackAssessmentsFill::aUserSwitchedMidCountLeavesTheCountOfTheRowsShown_data()
{
    // The steps of the fill run before another user signs in: the filter's
    // last step, then each of the count's.
    QTest::addColumn<int>("turns");
    for (int turns : {2, 3, 4})
        QTest::addRow("after %d turns", turns) << turns;
}

// Another user signs in while the page counts, and no reload has come yet:
// the footer counts the marks of the rows shown (the user they were read
// for), never a sum of parts counted for two users; the reload that
// follows the sign-in counts for the new one.
void TestAttackAssessmentsFill::aUserSwitchedMidCountLeavesTheCountOfTheRowsShown()
{
    QFETCH(int, turns);
    attackEnrol();
    QStringList principals;
    {
        AssessmentsPage fresh;
        fresh.finishFill();
        principals = attackFooter(fresh);
    }
    AssessmentsPage page;
    for (int turn = 0; turn < turns; ++turn)
        QCoreApplication::processEvents();
    QVERIFY(!page.isFilled());
    signInClassTeacherWithoutLessons(QStringLiteral("Grade 7 (East)"));
    QVERIFY(QTest::qWaitFor([&] { return page.isFilled(); }, 20000));
    QCOMPARE(attackFooter(page), principals);
    page.refresh();
    page.finishFill();
    AssessmentsPage fresh;
    fresh.finishFill();
    QCOMPARE(attackFooter(page), attackFooter(fresh));
    QVERIFY(attackFooter(fresh) != principals);
}

void TestAttackAssessmentsFill::aChosenLearnerGoneFromTheUsersViewAtAnotherDesk_data()
{
    // What another desk writes of ADM-1004 (Grade 7), chosen in the filter
    // mid-fill; `classTeacher`: Grade 7 East's class teacher looks.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("classTeacher");
    const QString remove = QStringLiteral(
        "DELETE FROM assessments WHERE student_id = (SELECT id FROM students WHERE admission_no = "
        "'ADM-1004'); DELETE FROM students WHERE admission_no = 'ADM-1004';");
    QTest::newRow("removed") << remove << false;
    QTest::newRow("removed, a class teacher's view") << remove << true;
    QTest::newRow("moved out of the class teacher's class")
        << QStringLiteral("UPDATE students SET grade_level = 'Grade 8' WHERE admission_no = 'ADM-1004';")
        << true;
    QTest::newRow("renumbered by REPLACE") << QStringLiteral(
        "REPLACE INTO students (id, admission_no, full_name, gender, dob, nemis_upi, "
        "grade_level, stream, pathway, boarding_status, guardian_name, guardian_phone, "
        "guardian_email, status, created_at) SELECT id, 'ADM-0004', full_name, gender, dob, "
        "nemis_upi, grade_level, stream, pathway, boarding_status, guardian_name, "
        "guardian_phone, guardian_email, status, created_at FROM students WHERE "
        "admission_no = 'ADM-1004';") << false;
}

// The page's reload after the write (as the window reloads the page shown)
// ends, once filled, as a page made afresh and given the same choice.
void TestAttackAssessmentsFill::aChosenLearnerGoneFromTheUsersViewAtAnotherDesk()
{
    QFETCH(QString, sql);
    QFETCH(bool, classTeacher);
    attackEnrol();
    if (classTeacher)
        signInClassTeacherWithoutLessons(QStringLiteral("Grade 7 (East)"));
    const int chosen
        = scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = 'ADM-1004'")).toInt();
    AssessmentsPage page;
    auto *filter = child<QComboBox>(page, "learnerFilter");
    QVERIFY(filter->findData(chosen) > 0);
    filter->setCurrentIndex(filter->findData(chosen));
    QCoreApplication::processEvents();
    QVERIFY(otherDeskWrites(sql));
    page.refresh();
    QVERIFY(QTest::qWaitFor([&] { return page.isFilled(); }, 20000));
    AssessmentsPage fresh;
    fresh.finishFill();
    auto *freshFilter = child<QComboBox>(fresh, "learnerFilter");
    if (freshFilter->findData(chosen) > 0)
        freshFilter->setCurrentIndex(freshFilter->findData(chosen));
    fresh.finishFill();
    QCOMPARE(page.filteredLearnerId(), fresh.filteredLearnerId());
    const QStringList shown = attackShown(page);
    const QStringList wanted = attackShown(fresh);
    QCOMPARE(shown.size(), wanted.size());
    for (int i = 0; i < shown.size(); ++i)
        QCOMPARE(shown.at(i), wanted.at(i));
}

QTEST_MAIN(TestAttackAssessmentsFill)
#include "tst_attackassessmentsfill.moc"
