// The pages whose tabs are read as they come on screen (the page reads the
// tab on screen when it is built or reloaded): a tab shows the rows stored
// when it is first shown, and again after its tables were written while
// another tab was on screen, whether the page reloaded meanwhile or not.
#include "app/pages/hardware/HardwareBiometricsPage.h"
#include "app/pages/welfare/CampusWelfarePage.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/PageWidgets.h"
#include "support/TestSupport.h"

#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using namespace orvanta;
using namespace orvanta::test;

namespace {

// Held as int in the data rows, whose page column is an int. makePage takes every value but
// Welfare for Hardware, so a third page needs a case there and in reloadPage.
enum Page { Welfare, Hardware };

// The page has no parent, so the caller owns it.
QWidget *makePage(int page)
{
    if (page == Welfare)
        return new CampusWelfarePage;
    return new HardwareBiometricsPage;
}

// QWidget has no refreshAll, so the page's type is found by cast. A page of neither type is left
// unread without any failure.
void reloadPage(QWidget *page)
{
    if (auto *welfare = qobject_cast<CampusWelfarePage *>(page))
        welfare->refreshAll();
    else if (auto *hardware = qobject_cast<HardwareBiometricsPage *>(page))
        hardware->refreshAll();
}

} // namespace

class TestPageTabsReadWhenShown : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tabShowsTheRowsStoredWhenShown_data();
    void tabShowsTheRowsStoredWhenShown();

private:
    std::unique_ptr<TestEnvironment> env;
    // Id of the learner stored by init(), put in place of %1 when a row is inserted. It is still 0
    // when the data rows are written, as QtTest calls the _data function before init().
    int m_learner = 0;
};

// Runs before every data row, so each starts from a fresh database and its row counts can be
// exact. The clock is set to 14 March 2026, 10:00; the dates in the inserts fall on or before
// that.
void TestPageTabsReadWhenShown::init()
{
    env = std::make_unique<TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    env->freshDatabase();
    signInAs(QStringLiteral("Principal"));
    m_learner = insertLearner(QStringLiteral("ADM-0001"), QStringLiteral("Amina Hassan"),
        QStringLiteral("Grade 7"), QStringLiteral("Boarding"));
    QVERIFY(m_learner > 0);
}

// The page under test is local to the test function, so it is gone before the user is cleared and
// the environment released.
void TestPageTabsReadWhenShown::cleanup()
{
    signInAs(QString(), QString(), 0, QString());
    env.reset();
}

// Each tab number is above 0, because the test uses tab 0 as the other tab to go away to. The
// inserts stay templates here and are completed by addRow.
void TestPageTabsReadWhenShown::tabShowsTheRowsStoredWhenShown_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("tabs");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("table");
    // One row of the tab's table: %1 the learner's id, %2 a number of its own.
    QTest::addColumn<QString>("insert");

    QTest::newRow("welfare: buses") << int(Welfare) << QStringLiteral("welfareTabs") << 1
                                    << QStringLiteral("transportRoutesTable")
                                    << QStringLiteral(
                                           "INSERT INTO transport_routes (route_name, vehicle_reg, term_fee) "
                                           "VALUES ('Route %2', 'KDA %2A', 9000)");
    // The number is the last digit of the day: 1 gives 2026-03-11 and 3 gives 2026-03-13. Only a
    // single digit makes a valid date.
    QTest::newRow("welfare: sickbay")
        << int(Welfare) << QStringLiteral("welfareTabs") << 2 << QStringLiteral("sickbayTable")
        << QStringLiteral("INSERT INTO sickbay_visits (student_id, visit_date, symptoms) VALUES (%1, "
                          "'2026-03-1%2', 'Fever')");
    QTest::newRow("welfare: discipline")
        << int(Welfare) << QStringLiteral("welfareTabs") << 3 << QStringLiteral("disciplineTable")
        << QStringLiteral("INSERT INTO discipline_records (student_id, incident_date, category, description) "
                          "VALUES (%1, '2026-03-1%2', 'Conduct', 'Late %2')");
    QTest::newRow("welfare: clubs")
        << int(Welfare) << QStringLiteral("welfareTabs") << 4 << QStringLiteral("clubsTable")
        << QStringLiteral("INSERT INTO cocurricular_clubs (club_name, category, patron_name, "
                          "meeting_day) VALUES ('Club %2', 'Games', 'Patron', 'Thursday')");
    QTest::newRow("welfare: pocket money")
        << int(Welfare) << QStringLiteral("welfareTabs") << 5 << QStringLiteral("pocketLedgerTable")
        << QStringLiteral("INSERT INTO pocket_money_ledger (receipt_no, student_id, tx_type, amount, "
                          "payment_mode, ref_code, "
                          "description, tx_date, recorded_by) VALUES ('PKT-%2', %1, 'DEPOSIT', 500, 'Cash', "
                          "'', 'Deposit', "
                          "'2026-03-1%2', 'Matron')");
    // Numbers 1 to 3 give punches at 07:01, 07:02 and 07:03 from device users 101 to 103, so no
    // two rows are alike.
    QTest::newRow("hardware: check-ins")
        << int(Hardware) << QStringLiteral("tabWidget") << 1 << QStringLiteral("punchLogTable")
        << QStringLiteral(
               "INSERT INTO biometric_punch_logs (device_name, device_endpoint, device_user_id, verify_mode, "
               "punch_timestamp, mapped_person_type, match_strategy, attendance_action) VALUES ('Gate', "
               "'127.0.0.1:4370', '10%2', 'FINGERPRINT', '2026-03-14T07:0%2:00', 'NONE', 'UNMAPPED', "
               "'UNMAPPED_PENDING')");
    QTest::newRow("hardware: enrolments")
        << int(Hardware) << QStringLiteral("tabWidget") << 2 << QStringLiteral("enrollmentTable")
        << QStringLiteral(
               "INSERT INTO biometric_enrollments (person_type, person_id, person_code, person_name, "
               "device_user_id, card_uid, finger_index, template_hash, enrolled_at) VALUES ('STUDENT', %1, "
               "'ADM-0001', 'Amina Hassan', '20%2', '', 6, 'FP', '2026-03-01T08:00:00')");
}

// Rows go in by SQL, past the page, so the page can learn of them only by reading the tables
// itself. The steps build on each other: the counts 1, 2 and 3 include the rows of the steps
// before.
void TestPageTabsReadWhenShown::tabShowsTheRowsStoredWhenShown()
{
    QFETCH(int, page);
    QFETCH(QString, tabs);
    QFETCH(int, tab);
    QFETCH(QString, table);
    QFETCH(QString, insert);
    // Works on a copy, since replace() changes the string in place and the template must keep its
    // marks for the next number. A template without %1, such as that of the clubs, is simply left
    // without the learner.
    const auto addRow = [&](int n) {
        execOrFail(QString(insert)
                       .replace(QLatin1String("%1"), QString::number(m_learner))
                       .replace(QLatin1String("%2"), QString::number(n)));
    };
    // Built while the tab's table is still empty, so a row seen later cannot come from this first
    // reading.
    std::unique_ptr<QWidget> shown(makePage(page));
    auto *tabWidget = child<QTabWidget>(shown.get(), qPrintable(tabs));
    auto *rows = child<QTableWidget>(shown.get(), qPrintable(table));
    QVERIFY(tabWidget && rows);
    // Were the tab already current, setCurrentIndex(tab) would change nothing and no
    // currentChanged would be sent.
    QCOMPARE(tabWidget->currentIndex(), 0);

    // Stored after the page was built, before the tab is first shown.
    addRow(1);
    tabWidget->setCurrentIndex(tab);
    // Checked with no event loop run in between, so the tab has to be read within the change of
    // tab. Reading it later from a timer or a queued call would fail here.
    QCOMPARE(rows->rowCount(), 1);

    // Stored while another tab is on screen: shown when the tab is again.
    tabWidget->setCurrentIndex(0);
    addRow(2);
    tabWidget->setCurrentIndex(tab);
    // Exactly 2: a second reading that added to the old rows instead of replacing them would give
    // 3.
    QCOMPARE(rows->rowCount(), 2);

    // The page reloaded on another tab: the tab is read again when shown.
    tabWidget->setCurrentIndex(0);
    addRow(3);
    // Tab 0 is on screen during the reload, so the chosen tab must still count as unread
    // afterwards, or the third row would be missed.
    reloadPage(shown.get());
    tabWidget->setCurrentIndex(tab);
    QCOMPARE(rows->rowCount(), 3);

    // Nothing written since: shown again as it is.
    QTableWidgetItem *first = rows->item(0, 0);
    tabWidget->setCurrentIndex(0);
    tabWidget->setCurrentIndex(tab);
    // Compares the pointers, not the texts: filling the table again with new items would show the
    // same words but fail here.
    QCOMPARE(rows->item(0, 0), first);
}

QTEST_MAIN(TestPageTabsReadWhenShown)
#include "tst_pagetabsreadwhenshown.moc"
