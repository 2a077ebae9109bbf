// How the marks list is read: the tables it declares against those it reads
// for every role, and a first look that fills the learner filter and counts
// the marks in slices, yet shows after the fill what a page read whole
// shows, with writes between its slices.
#include "app/pages/assessments/AssessmentsPage.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "core/platform/SlicedFill.h"
#include "core/ui/KeptChoice.h"
#include "support/DeclaredReads.h"
#include "support/LearnerRows.h"
#include "support/OtherDesk.h"
#include "support/PageWidgets.h"
#include "support/ShellFixture.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// More learners than the filter's first screenful, and more marks than a
// page holds.
constexpr int kLoadLearners = 420;
// The filter appends 500 entries a step and the count starts with 500
// learners a statement: three steps of each.
constexpr int kSlicedLearners = 1200;

// `count` learners ADM-1000.., each with three marks in two terms.
void loadEnrol(int count)
{
    execOrFail(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
        "pathway, boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) "
        "SELECT 'ADM-' || (1000 + i), 'Learner ' || i, 'Female', '2014-01-01', '', CASE WHEN i % 3 = 0 "
        "THEN 'Grade 8' ELSE 'Grade 7' END, 'East', '', 'Day Scholar', 'Guardian ' || i, "
        "'+2547' || (10000000 + i), '', 'Active', '2026-01-01' FROM n")
                   .arg(count));
    execOrFail(QStringLiteral(
        "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, exam_type, score, "
        "rubric_level, points, points_real, competency_summary, teacher_remarks, assessed_at) SELECT s.id, "
        "'kenyan_cbc', m.subject, m.term, '2026', 'CAT', 40 + s.id % 50, 'ME1', 6, 6.0, '', 'Steady', "
        "'2026-02-01' FROM students s, (SELECT 'Mathematics' AS subject, 'Term 1' AS term UNION ALL SELECT "
        "'English', 'Term 1' UNION ALL SELECT 'Mathematics', 'Term 2') m"));
}

int learnerId(const QString &admissionNo)
{
    return scalarOf(QStringLiteral("SELECT id FROM students WHERE admission_no = ?"), {admissionNo}).toInt();
}

// What the page shows: the learner filter's entries, the table's cells,
// the footer and the mark chosen.
QStringList shown(AssessmentsPage &page)
{
    QStringList lines;
    auto *filter = child<QComboBox>(page, "learnerFilter");
    for (int i = 0; i < filter->count(); ++i)
        lines << QStringLiteral("entry %1 %2").arg(filter->itemText(i), filter->itemData(i).toString());
    lines << QStringLiteral("filter %1").arg(filter->currentText());
    auto *table = child<QTableWidget>(page, "assessmentTable");
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column)
            cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
        lines << cells.join(QLatin1Char('|'));
    }
    lines << child<QLabel>(page, "statusLabel")->text() << child<QLabel>(page, "pageLabel")->text();
    return lines;
}

QString chosenMark(AssessmentsPage &page)
{
    auto *table = child<QTableWidget>(page, "assessmentTable");
    const int row = table->currentRow();
    return row >= 0 && table->item(row, 0) ? table->item(row, 0)->data(KeptChoice::KeyRole).toString()
                                           : QString();
}

// A page made now, its filter and count read whole, on the same filters.
QStringList freshShown(int learner, const QString &term)
{
    AssessmentsPage fresh;
    if (learner > 0) {
        auto *filter = child<QComboBox>(fresh, "learnerFilter");
        fresh.finishFill();
        filter->setCurrentIndex(filter->findData(learner));
    }
    child<QComboBox>(fresh, "termFilter")->setCurrentText(term);
    fresh.finishFill();
    return shown(fresh);
}

} // namespace

class TestAssessmentsListLoad : public QObject, public ShellTestBase
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refreshReadsTheTablesItDeclaresForEveryRole();
    void aFillWithWritesBetweenSlicesShowsWhatAFreshPageShows_data();
    void aFillWithWritesBetweenSlicesShowsWhatAFreshPageShows();
};

void TestAssessmentsListLoad::init()
{
    startShellTest();
    signInAs(QStringLiteral("Principal"));
}

void TestAssessmentsListLoad::cleanup()
{
    finishShellTest();
}

// A table read and not declared would leave the page unreloaded after a
// write to it; a table declared that no role reads reloads it for nothing.
void TestAssessmentsListLoad::refreshReadsTheTablesItDeclaresForEveryRole()
{
    loadEnrol(kLoadLearners);
    checkDeclaredReadsForEveryRole(AssessmentsPage::readTables(), [&](QSet<QString> *read) {
        AssessmentsPage page;
        page.finishFill();
        // A refresh after a learner and a mark were written.
        TableActivity::instance().readInto(nullptr);
        execOrFail(
            QStringLiteral("UPDATE students SET full_name = 'Renamed' WHERE admission_no = 'ADM-1005'"));
        execOrFail(
            QStringLiteral("UPDATE assessments SET score = 77 WHERE id = (SELECT MIN(id) FROM assessments)"));
        TableActivity::instance().readInto(read);
        page.refresh();
        page.finishFill();
    });
}

void TestAssessmentsListLoad::aFillWithWritesBetweenSlicesShowsWhatAFreshPageShows_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("byOtherDesk");
    QTest::addColumn<bool>("learnerChosen");
    QTest::addColumn<bool>("reloaded");
    const QString addMarks = QStringLiteral(
        "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, exam_type, score, "
        "rubric_level, points, points_real, competency_summary, teacher_remarks, assessed_at) SELECT id, "
        "'kenyan_cbc', 'Science', 'Term 1', '2026', 'CAT', 55, 'ME1', 6, 6.0, '', '', '2026-02-02' FROM "
        "students WHERE admission_no IN ('ADM-1001', 'ADM-1300', 'ADM-2100')");
    const QString removeMarks = QStringLiteral(
        "DELETE FROM assessments WHERE student_id IN (SELECT id FROM students WHERE admission_no IN "
        "('ADM-1002', 'ADM-2090')) OR (subject = 'English' AND student_id = (SELECT id FROM students "
        "WHERE admission_no = 'ADM-1300'))");
    const QString addLearner = QStringLiteral(
        "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
        "pathway, "
        "boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) VALUES "
        "('ADM-0999', 'Aaron First', 'Male', '2014-01-01', '', 'Grade 7', 'East', '', 'Day Scholar', 'G', "
        "'+254700000999', '', 'Active', '2026-01-01')");
    const QString renameLearner
        = QStringLiteral("UPDATE students SET full_name = 'Zed Renamed' WHERE admission_no = 'ADM-1300'");
    // Reloaded: as the window reloads the page shown after a write to a
    // table it reads. Not reloaded (a page not shown): the count alone
    // must still say what stands.
    QTest::newRow("marks added, reloaded") << addMarks << false << false << true;
    QTest::newRow("marks added, not reloaded") << addMarks << false << false << false;
    QTest::newRow("marks removed, one learner chosen") << removeMarks << false << true << true;
    QTest::newRow("learner added") << addLearner << false << false << true;
    QTest::newRow("learner chosen renamed") << renameLearner << false << true << true;
    QTest::newRow("marks added at another desk, not reloaded") << addMarks << true << false << false;
    QTest::newRow("marks removed at another desk") << removeMarks << true << false << true;
}

// The fill runs through the event loop one step a turn, with the write
// after its first turns; the mark the user chose stays chosen.
void TestAssessmentsListLoad::aFillWithWritesBetweenSlicesShowsWhatAFreshPageShows()
{
    QFETCH(QString, write);
    QFETCH(bool, byOtherDesk);
    QFETCH(bool, learnerChosen);
    QFETCH(bool, reloaded);
    // Three steps of the filter and three of the count.
    loadEnrol(kSlicedLearners);
    SlicedFill::setTurnBudget(0);
    const auto budget = qScopeGuard([] { SlicedFill::setTurnBudget(SlicedFill::kBudgetMs); });
    const int chosenLearner = learnerChosen ? learnerId(QStringLiteral("ADM-1300")) : 0;
    const QString term = QStringLiteral("Term 1");
    AssessmentsPage page;
    auto *filter = child<QComboBox>(page, "learnerFilter");
    // The first look: a screenful of the filter, the marks not counted yet.
    QVERIFY(!page.isFilled());
    QVERIFY(filter->count() < kSlicedLearners);
    if (chosenLearner > 0) {
        // Looking in the box lists every learner.
        QFocusEvent focus(QEvent::FocusIn);
        QCoreApplication::sendEvent(filter, &focus);
        QCOMPARE(filter->count(), kSlicedLearners + 1);
        filter->setCurrentIndex(filter->findData(chosenLearner));
        QCOMPARE(page.filteredLearnerId(), chosenLearner);
    } else {
        // One step: the rest of the filter comes in slices.
        QCoreApplication::processEvents();
        QVERIFY(filter->count() > 1 + 200 && filter->count() < kSlicedLearners);
    }
    child<QComboBox>(page, "termFilter")->setCurrentText(term);
    auto *table = child<QTableWidget>(page, "assessmentTable");
    table->selectRow(1);
    const QString chosen = chosenMark(page);
    QVERIFY(!chosen.isEmpty());

    // The filter's last step and the count's first (a learner chosen has
    // his marks counted with his page), then the write.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(page.isFilled(), chosenLearner > 0);
    if (byOtherDesk)
        QVERIFY(otherDeskWrites(write));
    else
        execOrFail(write);
    if (reloaded)
        page.refresh();
    QVERIFY(QTest::qWaitFor([&] { return page.isFilled(); }, 20000));
    QCOMPARE(chosenMark(page), chosen);
    QCOMPARE(page.filteredLearnerId(), chosenLearner);
    QStringList after = shown(page);
    QStringList fresh = freshShown(chosenLearner, term);
    if (!reloaded) {
        // The rows and filter stand as read; the count is what stands now.
        after = after.mid(after.size() - 2);
        fresh = fresh.mid(fresh.size() - 2);
    }
    QCOMPARE(after.size(), fresh.size());
    for (int i = 0; i < after.size(); ++i)
        QCOMPARE(after.at(i), fresh.at(i));
}

QTEST_MAIN(TestAssessmentsListLoad)
#include "tst_assessmentslistload.moc"
