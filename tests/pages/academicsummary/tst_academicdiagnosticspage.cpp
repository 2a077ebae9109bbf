/*
 * Checks the diagnostics page from the outside: rows go into a fresh database, the page is built,
 * and its labels, table cells, layout and colours are read back by object name. The page reads its
 * figures while it is being constructed, so a test must write its rows and choose its theme first;
 * rows changed later show only after refreshAll(). The fee and marks helpers write for student 1,
 * so a learner has to be inserted before them. The environment is rebuilt around each test and
 * data row, so no counts carry over.
 */
#include "app/pages/academicsummary/AcademicDiagnosticsPage.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/AppTheme.h"
#include "support/Contrast.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QTableWidget>
#include <QtTest>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Sets the two columns the gender and registration cards are tested on, after insertLearner has
// made the row. An id that matches no learner updates nothing and raises no error, so callers
// check their ids themselves.
void setLearner(int id, const QString &gender, const QString &upi)
{
    execOrFail(
        QStringLiteral("UPDATE students SET gender = ?, nemis_upi = ? WHERE id = ?"), {gender, upi, id});
}

// Books one transaction for student 1. The amount is passed as a positive number for every type,
// credit notes included; the type alone says whether it raises or lowers what is owed.
void addFee(const QString &type, double amount)
{
    // Static, so the number keeps rising through the whole run and two transactions of one test
    // cannot share a receipt number.
    static int receipt = 0;
    execOrFail(QStringLiteral(
                   "INSERT INTO fee_transactions (receipt_no, student_id, tx_type, votehead, "
                   "payment_method, reference_code, amount, term, academic_year, tx_date, recorded_by) "
                   "VALUES (?, 1, ?, 'Tuition', 'Cash', '', ?, 'Term 1', '2026', '2026-03-02', 'Bursar')"),
        {QStringLiteral("R-%1").arg(++receipt), type, amount});
}

// Writes one assessment per score, all for student 1 with the same term, exam type and date. The
// rubric stays empty and the points zero, so only the score can move a subject's average.
void addMarks(const QString &subject, const QList<double> &scores)
{
    for (double score : scores)
        execOrFail(QStringLiteral(
                       "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, "
                       "exam_type, score, rubric_level, points, points_real, competency_summary, "
                       "teacher_remarks, assessed_at) VALUES (1, 'kenyan_cbc', ?, 'Term 1', '2026', "
                       "'End Term', ?, '', 0, 0, '', '', '2026-03-01')"),
            {subject, score});
}

// A missing label reads as an empty string, so the caller's comparison fails with both texts shown
// instead of a null pointer being followed.
QString labelText(AcademicDiagnosticsPage &page, const char *name)
{
    QLabel *label = child<QLabel>(page, name);
    return label ? label->text() : QString();
}

// Tells how many columns the four summary cards take up, as the highest column index plus one:
// cards at columns 0, 1, 0, 1 give 2. Only start columns count, spans are ignored. It looks in the
// first grid layout found below the page, so a card moved out of that grid gives -1, which matches
// no expected count.
int cardColumns(AcademicDiagnosticsPage &page)
{
    auto *grid = page.findChild<QGridLayout *>();
    int columns = 0;
    for (const char *name : {"genderCard", "boardingCard", "feeCard", "registrationCard"}) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        const int index = grid->indexOf(page.findChild<QFrame *>(QLatin1String(name)));
        if (index < 0)
            return -1;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        columns = std::max(columns, column + 1);
    }
    return columns;
}

} // namespace

// QtTest runs the private slots in the order declared, with init() and cleanup() around each one
// and around each data row. A slot ending in _data supplies the rows for the slot of the same
// name, so the two names must change together.
class TestAcademicDiagnosticsPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptySchoolShowsZerosAndNoData();
    void learnerCardsCountEveryLearner();
    void collectionRate_data();
    void collectionRate();
    void leaderboardRanksAndJudges();
    void cardColumnsFollowWidth_data();
    void cardColumnsFollowWidth();
    void leaderboardReadableInTheDarkTheme();
    void largeCountsAreGrouped();

private:
    std::unique_ptr<TestEnvironment> env;
};

void TestAcademicDiagnosticsPage::init()
{
    // The order matters: the environment comes first, then its empty database, then the sign-in,
    // all before a test builds its page.
    env = std::make_unique<TestEnvironment>();
    env->freshDatabase();
    // The fee card shows to the fee desk's roles only; a head sees it.
    signInAs(QStringLiteral("Principal"));
}

void TestAcademicDiagnosticsPage::cleanup()
{
    // The pages are locals of the test functions, so they are already destroyed when the
    // environment goes.
    env.reset();
}

// With no learners and no fees each percentage would divide by zero; the page has to show zero
// instead. The leaderboard keeps a single placeholder row rather than an empty table.
void TestAcademicDiagnosticsPage::emptySchoolShowsZerosAndNoData()
{
    AcademicDiagnosticsPage page;
    QCOMPARE(labelText(page, "boysLabel"), QStringLiteral("Boys: 0 (0.0%)"));
    QCOMPARE(labelText(page, "girlsLabel"), QStringLiteral("Girls: 0 (0.0%)"));
    QCOMPARE(labelText(page, "boardersLabel"), QStringLiteral("Boarders: 0 (0.0%)"));
    QCOMPARE(labelText(page, "dayScholarsLabel"), QStringLiteral("Day Scholars: 0 (0.0%)"));
    QCOMPARE(labelText(page, "registrationLabel"), QStringLiteral("0% (0/0 Students Registered)"));
    QCOMPARE(labelText(page, "collectionRateLabel"), QStringLiteral("Collection Rate: 0.0%"));
    QCOMPARE(labelText(page, "feeDetailLabel"), QStringLiteral("No fee payments recorded yet"));
    auto *table = child<QTableWidget>(page, "leaderboardTable");
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("0"));
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("No Data"));
}

void TestAcademicDiagnosticsPage::learnerCardsCountEveryLearner()
{
    const int a = insertLearner(
        QStringLiteral("A1"), QString(), QStringLiteral("Grade 4"), QStringLiteral("Boarder"));
    const int b
        = insertLearner(QStringLiteral("A2"), QString(), QStringLiteral("Grade 4"), QStringLiteral("Day"));
    // The awkward learner: transferred, with no boarding status, and below given an empty gender
    // and a UPI of spaces only. She must still be in every total, so the denominator is 3.
    const int c = insertLearner(QStringLiteral("A3"), QString(), QStringLiteral("Grade 5"),
        QStringLiteral(""), QStringLiteral("Transferred"));
    setLearner(a, QStringLiteral("Male"), QStringLiteral("UPI-1"));
    setLearner(b, QStringLiteral("Female"), QStringLiteral("UPI-2"));
    QVERIFY(a > 0 && b > 0 && c > 0);
    setLearner(c, QStringLiteral(""), QStringLiteral("   "));

    AcademicDiagnosticsPage page;
    QCOMPARE(labelText(page, "boysLabel"), QStringLiteral("Boys: 1 (33.3%)"));
    // Only one learner is stored as female; the empty gender is counted here as well, so boys and
    // girls add up to all learners. The empty boarding status falls to the day scholars in the
    // same way.
    QCOMPARE(labelText(page, "girlsLabel"), QStringLiteral("Girls: 2 (66.7%)"));
    QCOMPARE(labelText(page, "boardersLabel"), QStringLiteral("Boarders: 1 (33.3%)"));
    QCOMPARE(labelText(page, "dayScholarsLabel"), QStringLiteral("Day Scholars: 2 (66.7%)"));
    // Whole percent, cut rather than rounded.
    QCOMPARE(labelText(page, "registrationLabel"), QStringLiteral("66% (2/3 Students Registered)"));
}

// The rate is what was paid over invoices less credit notes. In the credit note row the bill is
// 40000 - 8000 = 32000, so 8000 paid is 25.0% and 24000 stays outstanding. The rate stops at 100%:
// 1500 paid on 1000 would be 150%. Payments with nothing billed also read 100%, where a plain
// division would fail.
void TestAcademicDiagnosticsPage::collectionRate_data()
{
    QTest::addColumn<double>("invoiced");
    QTest::addColumn<double>("credited");
    QTest::addColumn<double>("paid");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<double>("outstanding");
    QTest::newRow("part paid") << 40000.0 << 0.0 << 10000.0 << "Collection Rate: 25.0%" << 30000.0;
    QTest::newRow("credit note lowers the bill")
        << 40000.0 << 8000.0 << 8000.0 << "Collection Rate: 25.0%" << 24000.0;
    QTest::newRow("payments without invoices") << 0.0 << 0.0 << 500.0 << "Collection Rate: 100.0%" << 0.0;
    QTest::newRow("paid above the bill") << 1000.0 << 0.0 << 1500.0 << "Collection Rate: 100.0%" << 0.0;
    QTest::newRow("billed, nothing paid") << 1000.0 << 0.0 << 0.0 << "Collection Rate: 0.0%" << 1000.0;
}

void TestAcademicDiagnosticsPage::collectionRate()
{
    QFETCH(double, invoiced);
    QFETCH(double, credited);
    QFETCH(double, paid);
    QFETCH(QString, rate);
    QFETCH(double, outstanding);
    QVERIFY(insertLearner(QStringLiteral("A1")) > 0);
    // A zero column writes no transaction at all, so "payments without invoices" truly has no
    // invoice row, not one of amount zero.
    if (invoiced > 0)
        addFee(QStringLiteral("INVOICE"), invoiced);
    if (credited > 0)
        addFee(QStringLiteral("CREDIT_NOTE"), credited);
    if (paid > 0)
        addFee(QStringLiteral("PAYMENT"), paid);

    AcademicDiagnosticsPage page;
    QCOMPARE(labelText(page, "collectionRateLabel"), rate);
    const LocalizationManager *money = LocalizationManager::instance();
    // More paid than billed is told as the credit the school holds.
    const double credit = paid + credited - invoiced;
    // Nothing paid is decided first: the last data row has 1000 outstanding yet expects the "no
    // payments" text. Next comes credit, as with 1500 + 0 - 1000 = 500, and otherwise the
    // outstanding sum. Money goes through formatMoney on both sides, so the test does not depend
    // on the currency format.
    QCOMPARE(labelText(page, "feeDetailLabel"),
        paid <= 0 ? QStringLiteral("No fee payments recorded yet")
            : outstanding <= 0 && credit > 0
            ? QStringLiteral("%1 collected (%2 in credit)").arg(money->formatMoney(paid), money->formatMoney(credit))
            : QStringLiteral("%1 collected (%2 outstanding)")
                  .arg(money->formatMoney(paid), money->formatMoney(outstanding)));
}

// Highest average first; the status thresholds are 80 and 65, inclusive.
void TestAcademicDiagnosticsPage::leaderboardRanksAndJudges()
{
    QVERIFY(insertLearner(QStringLiteral("A1")) > 0);
    // Added first although it ranks last, so the order of insertion cannot pass for the ranking.
    // Its 64.99 is shown as 65.0% like English, but must rank and be judged on the unrounded
    // value, just under the threshold.
    addMarks(QStringLiteral("Kiswahili"), {64.99});
    // The average (70 + 90) / 2 is exactly 80, which tests that the upper threshold is inclusive;
    // English at 65.0 does the same for the lower one.
    addMarks(QStringLiteral("Mathematics"), {70.0, 90.0});
    addMarks(QStringLiteral("English"), {65.0});

    AcademicDiagnosticsPage page;
    auto *table = child<QTableWidget>(page, "leaderboardTable");
    QCOMPARE(columnTexts(table, 0), QStringList({"#1", "#2", "#3"}));
    QCOMPARE(columnTexts(table, 1), QStringList({"Mathematics", "English", "Kiswahili"}));
    QCOMPARE(columnTexts(table, 2), QStringList({"80.0%", "65.0%", "65.0%"}));
    QCOMPARE(columnTexts(table, 4), QStringList({"2", "1", "1"}));
    QCOMPARE(columnTexts(table, 5), QStringList({"High Performance", "On Target", "Needs Support"}));
    QCOMPARE(table->item(0, 5)->foreground().color(), QColor(QStringLiteral("#047857")));
    QCOMPARE(table->item(1, 5)->foreground().color(), QColor(QStringLiteral("#0284c7")));
    QCOMPARE(table->item(2, 5)->foreground().color(), QColor(QStringLiteral("#d97706")));
    QVERIFY(!table->item(0, 3)->text().isEmpty());

    // The marks gone, the next refresh shows the one "No Data" row.
    QVERIFY(execSql(QStringLiteral("DELETE FROM assessments")));
    // The table pointer taken earlier is used again below, so a refresh has to refill the same
    // widget, not replace it.
    page.refreshAll();
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("No Data"));
}

// The two widths sit on either side of the switch: 860 is the first width with two columns.
void TestAcademicDiagnosticsPage::cardColumnsFollowWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::newRow("859") << 859 << 1;
    QTest::newRow("860") << 860 << 2;
}

void TestAcademicDiagnosticsPage::cardColumnsFollowWidth()
{
    QFETCH(int, width);
    QFETCH(int, columns);
    AcademicDiagnosticsPage page;
    // The page is shown wide first because a visible widget gets its resize event at once, while a
    // hidden one gets it only when shown. Each row then starts from two columns, and 859 proves
    // that shrinking lays the cards out again.
    page.resize(1200, 700);
    page.show();
    QCOMPARE(cardColumns(page), 2);
    page.resize(width, 700);
    QCOMPARE(cardColumns(page), columns);
    page.resize(600, 700);
    QCOMPARE(cardColumns(page), 1);
}

// The page follows the dark theme: no light card stays behind the dark
// theme's light text, and every line reads on its card.
void TestAcademicDiagnosticsPage::leaderboardReadableInTheDarkTheme()
{
    QVERIFY(insertLearner(QStringLiteral("A1")) > 0);
    addMarks(QStringLiteral("Mathematics"), {72.0});
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    AppTheme::applyDarkTheme(*app);
    AcademicDiagnosticsPage page;
    page.resize(1200, 800);
    page.show();
    auto *table = child<QTableWidget>(page, "leaderboardTable");
    auto *card = child<QFrame>(page, "leaderboardCard");
    // A style sheet's colours reach a widget's palette when it is polished, so reading the palette
    // before this could measure the default colours.
    card->ensurePolished();
    table->ensurePolished();
    const QColor tableGround = table->palette().color(QPalette::Base);
    const double tableText = contrastRatio(table->palette().color(QPalette::Text), tableGround);
    const double alternateText = contrastRatio(
        table->palette().color(QPalette::Text), table->palette().color(QPalette::AlternateBase));
    // The heading is found by its exact text, so rewording it on the page means changing it here
    // too.
    QLabel *title = nullptr;
    for (QLabel *label : card->findChildren<QLabel *>()) {
        if (label->text() == QLatin1String("Subject Performance Leaderboard"))
            title = label;
    }
    QVERIFY(title);
    title->ensurePolished();
    const double titleOnCard = contrastRatio(
        title->palette().color(title->foregroundRole()), card->palette().color(card->backgroundRole()));
    // Each summary card is dark, and each of its lines reads on it.
    QStringList unreadable;
    for (const char *cardName : {"genderCard", "boardingCard", "feeCard", "registrationCard"}) {
        auto *summary = child<QFrame>(page, cardName);
        // The ground as drawn: inside the border, in the card's padding.
        const QImage drawn = summary->grab().toImage();
        // Taken 8 pixels in from the right edge at half height. Sampling the painted image catches
        // a card whose palette says dark while something light is drawn.
        const QColor ground(drawn.pixel(drawn.width() - 8, drawn.height() / 2));
        if (ground.lightness() > 80)
            unreadable << QStringLiteral("%1 is light").arg(QLatin1String(cardName));
        for (QLabel *label : summary->findChildren<QLabel *>()) {
            label->ensurePolished();
            const double ratio = contrastRatio(label->palette().color(label->foregroundRole()), ground);
            // Failures are gathered rather than checked one at a time, so one run names every
            // unreadable line with its ratio.
            if (ratio < 4.5)
                unreadable << QStringLiteral("%1: %2").arg(label->text()).arg(ratio);
        }
    }
    // Grabbed while the dark theme still holds; after the switch below the same pixel would show
    // the light ground.
    const QImage shot = table->viewport()->grab().toImage();
    // The light theme returns before the checks that follow, since a failing QVERIFY leaves the
    // function at once and would keep the application dark for the next test.
    AppTheme::applyLightTheme(*app);
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QStringLiteral("; "))));
    QVERIFY(QColor(shot.pixel(shot.width() - 2, shot.height() - 2)).lightness() < 80);
    QVERIFY2(tableText >= 4.5, qPrintable(QString::number(tableText)));
    QVERIFY2(alternateText >= 4.5, qPrintable(QString::number(alternateText)));
    QVERIFY2(titleOnCard >= 4.5, qPrintable(QString::number(titleOnCard)));
}

// A whole school's counts read "2,472", not "2472".
void TestAcademicDiagnosticsPage::largeCountsAreGrouped()
{
    // One recursive statement makes all 1,200 learners. Each has a UPI, so registration is 1,200
    // of 1,200, and both numbers in that label need the separator.
    execOrFail(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
        "INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, grade_level, stream, "
        "pathway, "
        "boarding_status, guardian_name, guardian_phone, guardian_email, status, created_at) "
        "SELECT 'ADM-' || i, 'Learner ' || i, 'Male', '2015-01-01', 'UPI-' || i, 'Grade 4', 'East', '', "
        "'Boarder', '', '', '', 'Active', '2026-01-05T08:00:00' FROM n"));
    // All 1,500 marks belong to student 1, so the leaderboard's count column must be counting
    // marks, not learners: counting learners would give 1.
    execOrFail(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
        "INSERT INTO assessments (student_id, curriculum_id, subject, term, academic_year, exam_type, score, "
        "rubric_level, points, points_real, competency_summary, teacher_remarks, assessed_at) "
        "SELECT 1, 'kenyan_cbc', 'English', 'Term 1', '2026', 'End Term', 70, '', 0, 0, '', '', "
        "'2026-03-01' FROM n"));
    AcademicDiagnosticsPage page;
    QCOMPARE(labelText(page, "boysLabel"), QStringLiteral("Boys: 1,200 (100.0%)"));
    QCOMPARE(labelText(page, "boardersLabel"), QStringLiteral("Boarders: 1,200 (100.0%)"));
    QCOMPARE(labelText(page, "registrationLabel"), QStringLiteral("100% (1,200/1,200 Students Registered)"));
    QCOMPARE(child<QTableWidget>(page, "leaderboardTable")->item(0, 4)->text(), QStringLiteral("1,500"));
}

// Supplies the QApplication that the widgets need and that the dark theme test casts to. The moc
// file is included below because the Q_OBJECT class is declared in this source file, not in a
// header.
QTEST_MAIN(TestAcademicDiagnosticsPage)
#include "tst_academicdiagnosticspage.moc"
