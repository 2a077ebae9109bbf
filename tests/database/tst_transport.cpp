/*
 * Checks the bus transport calls of DatabaseManager against a real database: saving routes,
 * placing learners on them and billing a route's riders for a term. Each test starts from a fresh
 * database with four learners, adds its routes through addRoute(), assigns riders, and then reads
 * back records or counts ledger rows through invoiceCount(). Where the public calls offer no way
 * to a state, such as an inactive allocation or a ledger that refuses a row, the test sets it up
 * with plain SQL. Billing depends on the earlier steps: a route needs a fee above zero and active
 * riders before an invoice is written.
 */
#include "core/database/ChangedSinceRead.h"
#include "core/database/DataModelPlaces.h"
#include "core/database/DatabaseManager.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace orvanta;

// QtTest runs init() and cleanup() around each test function and around each row of a _data table,
// so no test sees another's routes or invoices, and names such as "Thika Road" can be used again
// without meeting the unique route name.
class TestTransport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void routeSaveDefaults();
    void routeRefusals();
    void expiryDatesMustReadAsDates_data();
    void expiryDatesMustReadAsDates();
    void ridersMoveAndCount();
    void riderRefusal();

    void billingInvoicesEachActiveRiderOnce();
    void billingAgainForAnotherTermOrYear();
    void renamedRouteIsNotBilledAgain();
    void movedLearnerHoldsInvoicesOfBothRoutes();
    void billingRefusals_data();
    void billingRefusals();
    void billingFallsBackToSettings();
    void failedInvoicesAreCountedAndOthersStay();

private:
    int addRoute(const QString &name, double fee);
    // The condition is appended to an existing WHERE clause, so it has to begin with " AND"; the
    // values fill its question marks in order.
    int invoiceCount(const QString &where = QString(), const QVariantList &values = {});

    std::unique_ptr<test::TestEnvironment> env;
    // Ids in order of insertion, counted from zero: learners[0] is ADM-1 and learners[3] is ADM-4.
    QList<int> learners;
};

void TestTransport::init()
{
    env = std::make_unique<test::TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    env->freshDatabase();
    // One test object serves the whole run, so without this learners[0] would still hold an id
    // from an earlier test's database.
    learners.clear();
    for (int i = 1; i <= 4; ++i)
        learners << test::insertLearner(QStringLiteral("ADM-%1").arg(i));
}

void TestTransport::cleanup()
{
    // Ends the old environment before init() builds the next; the assignment there alone would
    // construct the new one while the old still stood.
    env.reset();
}

// Saves a route and finds its id by name, since the save itself reports only success or failure. A
// refused save prints a warning and does not fail the test here.
int TestTransport::addRoute(const QString &name, double fee)
{
    TransportRouteRecord route;
    route.routeName = name;
    route.termFee = fee;
    QString error;
    if (!DatabaseManager::instance().saveTransportRoute(route, &error))
        qWarning("%s", qPrintable(error));
    // The stored name has lost its outer blanks, so the lookup trims too: " Thika Road " is found
    // as "Thika Road".
    return test::scalarOf(
        QStringLiteral("SELECT id FROM transport_routes WHERE route_name = ?"), {name.trimmed()})
        .toInt();
}

int TestTransport::invoiceCount(const QString &where, const QVariantList &values)
{
    return test::scalarOf(
        QStringLiteral("SELECT COUNT(*) FROM fee_transactions WHERE tx_type = 'INVOICE'") + where, values)
        .toInt();
}

void TestTransport::routeSaveDefaults()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Both values need correcting on the way in: the blanks around the name are dropped and the
    // fee of -50 is stored as 0.
    const int id = addRoute(QStringLiteral(" Thika Road "), -50);
    TransportRouteRecord route = db.transportRoutes().first();
    QCOMPARE(route.id, id);
    QCOMPARE(route.routeName, QStringLiteral("Thika Road"));
    QCOMPARE(route.termFee, 0.0);
    QCOMPARE(route.status, QStringLiteral("Active"));

    // The record read back carries its id, so this save edits the same route. A status cleared by
    // an edit falls back to Active, just as on a new route.
    route.status.clear();
    route.termFee = 12000;
    QVERIFY(db.saveTransportRoute(route));
    route = db.transportRoutes().first();
    QCOMPARE(route.status, QStringLiteral("Active"));
    QCOMPARE(route.termFee, 12000.0);
}

void TestTransport::routeRefusals()
{
    DatabaseManager &db = DatabaseManager::instance();
    TransportRouteRecord route;
    route.routeName = QStringLiteral("  ");
    QString error;
    QVERIFY(!db.saveTransportRoute(route, &error));
    QCOMPARE(error, QStringLiteral("Bus route name is required."));
    addRoute(QStringLiteral("Ngong"), 100);
    // The record still has no id of its own, so this is a second new route under a taken name, and
    // the refusal carries the database's own wording.
    route.routeName = QStringLiteral("Ngong");
    QVERIFY(!db.saveTransportRoute(route, &error));
    QVERIFY(error.contains(QLatin1String("UNIQUE"), Qt::CaseInsensitive));
    // The name is unused and the id belongs to no route, so the refusal can come only from the
    // missing row, not from the name.
    route.routeName = QStringLiteral("Ghost");
    route.id = 99;
    QVERIFY(!db.saveTransportRoute(route, &error));
    QCOMPARE(error, recordGoneText(QStringLiteral("bus route"), QStringLiteral("Ghost")));
}

void TestTransport::expiryDatesMustReadAsDates_data()
{
    QTest::addColumn<QString>("insurance");
    QTest::addColumn<QString>("inspection");
    // Compared with the start of the error only, so a row may give the opening words of a longer
    // message.
    QTest::addColumn<QString>("refusal"); // empty: saved

    const QString notADate = QStringLiteral("Expiry dates must be written YYYY-MM-DD.");
    QTest::newRow("both dates") << "2026-09-14"
                                << "2027-01-31" << QString();
    QTest::newRow("empty stays allowed") << ""
                                         << " " << QString();
    QTest::newRow("blanks around a date") << " 2026-09-14 "
                                          << "2026-09-14" << QString();
    QTest::newRow("day first") << "14/09/2026"
                               << "2026-09-14" << notADate;
    QTest::newRow("no such month") << "2026-09-14"
                                   << "2026-13-01" << notADate;
    QTest::newRow("no leading zeros") << "2026-9-4"
                                      << "" << notADate;
    QTest::newRow("word") << ""
                          << "next year" << notADate;
    // An expiry lapsed last year is a fact the tab warns of; one a few
    // years ahead is a long cover.
    QTest::newRow("lapsed last year") << "2025-11-30"
                                      << "" << QString();
    QTest::newRow("five years of cover") << "2032-03-13"
                                         << "" << QString();
    // A slip of the year never comes due, so it never warns.
    QTest::newRow("year slipped ahead")
        << "2206-09-14"
        << "" << QStringLiteral("The insurance expiry 2206-09-14 lies outside");
    QTest::newRow("year slipped back")
        << ""
        << "1926-09-14" << QStringLiteral("The inspection expiry 1926-09-14 lies outside");
}

void TestTransport::expiryDatesMustReadAsDates()
{
    QFETCH(QString, insurance);
    QFETCH(QString, inspection);
    QFETCH(QString, refusal);
    DatabaseManager &db = DatabaseManager::instance();
    TransportRouteRecord route;
    route.routeName = QStringLiteral("Thika Road");
    route.insuranceExpiry = insurance;
    route.inspectionExpiry = inspection;
    QString error;
    // One comparison covers both kinds of row: the save has to succeed exactly when no refusal is
    // expected.
    QCOMPARE(db.saveTransportRoute(route, &error), refusal.isEmpty());
    if (refusal.isEmpty()) {
        QCOMPARE(db.transportRoutes().value(0).insuranceExpiry, insurance.trimmed());
        return;
    }
    QVERIFY2(error.startsWith(refusal), qPrintable(error));
    // The refused route was new, so nothing of it may remain, not even a row without dates.
    QVERIFY(db.transportRoutes().isEmpty());

    // An edit is held to the same rule and leaves the stored dates alone.
    const int id = addRoute(QStringLiteral("Ngong"), 100);
    // The record still holds the refused dates; giving it the id and name of a stored route turns
    // the same input into an edit.
    route.id = id;
    route.routeName = QStringLiteral("Ngong");
    QVERIFY(!db.saveTransportRoute(route, &error));
    QCOMPARE(db.transportRoutes().value(0).insuranceExpiry, QString());
}

void TestTransport::ridersMoveAndCount()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int a = addRoute(QStringLiteral("A Route"), 100);
    const int b = addRoute(QStringLiteral("B Route"), 100);
    QVERIFY(db.assignTransportRider(learners[0], a, QString(), QStringLiteral(" Stage 4 ")));
    QVERIFY(db.assignTransportRider(learners[1], a, QStringLiteral("Morning Pickup"), QString()));
    // Only the flag changes and the row stays, so the route counts one active rider while the list
    // of allocations still holds two.
    QVERIFY(test::execSql(
        QStringLiteral("UPDATE transport_allocations SET active = 0 WHERE student_id = ?"), {learners[1]}));
    QCOMPARE(db.transportRoutes().first().activeRiders, 1);
    QCOMPARE(db.transportAllocations().size(), 2);

    const int rowId = db.transportAllocations().last().id;
    // Placing a learner whose row is inactive reuses that row: the list stays at two, the id is
    // unchanged, and the row is active again on the new route.
    QVERIFY(db.assignTransportRider(learners[1], b, QString(), QString()));
    const QList<TransportAllocationRecord> riders = db.transportAllocations();
    QCOMPARE(riders.size(), 2);
    QCOMPARE(riders.first().stopPoint, QStringLiteral("Stage 4"));
    // An empty trip mode was passed for this learner; it is stored as "Both Ways".
    QCOMPARE(riders.first().tripMode, QStringLiteral("Both Ways"));
    QCOMPARE(riders.last().routeName, QStringLiteral("B Route"));
    QCOMPARE(riders.last().active, true);
    QCOMPARE(riders.last().id, rowId);
    QCOMPARE(db.transportRoutes().last().activeRiders, 1);
}

void TestTransport::riderRefusal()
{
    QString error;
    // Learner id 0 means none was chosen. Route 1 does not exist in this database either, yet the
    // answer is about the selection.
    QVERIFY(!DatabaseManager::instance().assignTransportRider(0, 1, QString(), QString(), &error));
    QCOMPARE(error, QStringLiteral("Select both a learner and a bus route."));
}

// Four learners are assigned and one is made inactive, so the first run bills three. The second
// run for the same term and year returns 0 with no error: having nothing left to bill is not a
// failure.
void TestTransport::billingInvoicesEachActiveRiderOnce()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int route = addRoute(QStringLiteral("Thika Road"), 12000);
    for (int i = 0; i < 4; ++i)
        QVERIFY(db.assignTransportRider(learners[i], route, QString(), QString()));
    QVERIFY(test::execSql(
        QStringLiteral("UPDATE transport_allocations SET active = 0 WHERE student_id = ?"), {learners[3]}));
    QString error;
    QCOMPARE(db.billTransportRoute(route, QStringLiteral("Term 1"), QStringLiteral("2026"), &error), 3);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // The reference is built from the route's id, which stays the same when the route is renamed.
    const QString reference = QStringLiteral("BUS-%1").arg(route);
    QCOMPARE(invoiceCount(QStringLiteral(" AND amount = 12000 AND votehead = 'Transport (Thika Road)' "
                                         "AND payment_method = 'Transport Billing' AND reference_code = ? "
                                         "AND term = 'Term 1' AND academic_year = '2026'"),
                 {reference}),
        3);
    QCOMPARE(db.billTransportRoute(route, QStringLiteral("Term 1"), QStringLiteral("2026"), &error), 0);
    QVERIFY(error.isEmpty());
    QCOMPARE(invoiceCount(), 3);
}

// A repeat is judged by term and year together: changing either one makes a new invoice due, so
// one rider ends with three.
void TestTransport::billingAgainForAnotherTermOrYear()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int route = addRoute(QStringLiteral("Thika Road"), 12000);
    QVERIFY(db.assignTransportRider(learners[0], route, QString(), QString()));
    QCOMPARE(db.billTransportRoute(route, QStringLiteral("Term 1"), QStringLiteral("2026")), 1);
    QCOMPARE(db.billTransportRoute(route, QStringLiteral("Term 2"), QStringLiteral("2026")), 1);
    QCOMPARE(db.billTransportRoute(route, QStringLiteral("Term 1"), QStringLiteral("2027")), 1);
    QCOMPARE(invoiceCount(), 3);
}

void TestTransport::renamedRouteIsNotBilledAgain()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int route = addRoute(QStringLiteral("Thika Road"), 12000);
    QVERIFY(db.assignTransportRider(learners[0], route, QString(), QString()));
    QCOMPARE(db.billTransportRoute(route, QStringLiteral("Term 1"), QStringLiteral("2026")), 1);

    TransportRouteRecord renamed = db.transportRoutes().first();
    renamed.routeName = QStringLiteral("Thika Superhighway");
    QVERIFY(db.saveTransportRoute(renamed));
    // The votehead of the first invoice still has the old name, so a check by name would miss it
    // and bill Term 1 twice. The next term is billed under the new name.
    QCOMPARE(db.billTransportRoute(route, QStringLiteral("Term 1"), QStringLiteral("2026")), 0);
    QCOMPARE(invoiceCount(), 1);
    QCOMPARE(db.billTransportRoute(route, QStringLiteral("Term 2"), QStringLiteral("2026")), 1);
    QCOMPARE(invoiceCount(QStringLiteral(" AND votehead = 'Transport (Thika Superhighway)'")), 1);
}

void TestTransport::movedLearnerHoldsInvoicesOfBothRoutes()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int a = addRoute(QStringLiteral("A Route"), 5000);
    const int b = addRoute(QStringLiteral("B Route"), 7000);
    QVERIFY(db.assignTransportRider(learners[0], a, QString(), QString()));
    QCOMPARE(db.billTransportRoute(a, QStringLiteral("Term 1"), QStringLiteral("2026")), 1);
    // Moved on the user's word over the route the refusal named.
    PlaceHolding holding;
    QString error;
    // The learner is still active on A Route, so the move is refused with that route named.
    // Copying standing into replacing is the only change before the second call, which then goes
    // through.
    QVERIFY(!db.assignTransportRider(learners[0], b, QString(), QString(), &error, &holding));
    QVERIFY2(error.contains(QStringLiteral("A Route")), qPrintable(error));
    holding.replacing = holding.standing;
    QVERIFY(db.assignTransportRider(learners[0], b, QString(), QString(), &error, &holding));
    QCOMPARE(db.billTransportRoute(b, QStringLiteral("Term 1"), QStringLiteral("2026")), 1);
    // Moving does not withdraw the invoice of the first route, and that invoice does not block the
    // second route's for the same term.
    QCOMPARE(invoiceCount(QStringLiteral(" AND student_id = ?"), {learners[0]}), 2);
}

void TestTransport::billingRefusals_data()
{
    QTest::addColumn<double>("fee");
    QTest::addColumn<bool>("knownRoute");
    QTest::addColumn<QString>("message");
    // The fee is a valid one here, so the unknown route alone causes the refusal; in the next row
    // it is the other way round.
    QTest::newRow("no such route") << 100.0 << false << "Transport route not found.";
    QTest::newRow("fee 0") << 0.0 << true << "Route term fee must be greater than zero.";
}

void TestTransport::billingRefusals()
{
    QFETCH(double, fee);
    QFETCH(bool, knownRoute);
    QFETCH(QString, message);
    DatabaseManager &db = DatabaseManager::instance();
    const int route = addRoute(QStringLiteral("Route"), fee);
    QVERIFY(db.assignTransportRider(learners[0], route, QString(), QString()));
    QString error;
    // Only one route exists, so its id plus 10 matches none. A fee of 0 can be saved on a route
    // and is refused only when billing.
    QCOMPARE(db.billTransportRoute(knownRoute ? route : route + 10, QString(), QString(), &error), 0);
    QCOMPARE(error, message);
    QCOMPARE(invoiceCount(), 0);
}

void TestTransport::billingFallsBackToSettings()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int route = addRoute(QStringLiteral("Route"), 100);
    QVERIFY(db.assignTransportRider(learners[0], route, QString(), QString()));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 2")));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2025")));
    // A term of blanks counts as not given, the same as the empty year, and both are taken from
    // the settings.
    QCOMPARE(db.billTransportRoute(route, QStringLiteral(" "), QString()), 1);
    QCOMPARE(invoiceCount(QStringLiteral(" AND term = 'Term 2' AND academic_year = '2025'")), 1);

    QVERIFY(test::execSql(
        QStringLiteral("DELETE FROM school_settings WHERE key IN ('current_term', 'academic_year')")));
    // With the settings gone, the fallback is Term 1 of 2026. That differs from the Term 2 of 2025
    // already billed, so the same rider is due one more invoice.
    QCOMPARE(db.billTransportRoute(route, QString(), QString()), 1);
    QCOMPARE(invoiceCount(QStringLiteral(" AND term = 'Term 1' AND academic_year = '2026'")), 1);
}

// One rider's failure does not undo the others: of three riders two are billed, and the error is
// filled although the count is above zero. A caller has to look at both.
void TestTransport::failedInvoicesAreCountedAndOthersStay()
{
    DatabaseManager &db = DatabaseManager::instance();
    const int route = addRoute(QStringLiteral("Route"), 100);
    for (int i = 0; i < 3; ++i)
        QVERIFY(db.assignTransportRider(learners[i], route, QString(), QString()));
    // ABORT undoes just the refused insert and leaves earlier ones in place. The learner's id is
    // written into the text because SQLite takes no bound values inside a trigger.
    QVERIFY(test::execSql(
        QStringLiteral("CREATE TRIGGER refuse_one BEFORE INSERT ON fee_transactions "
                       "WHEN NEW.student_id = %1 BEGIN SELECT RAISE(ABORT, 'ledger refused'); END")
            .arg(learners[1])));
    QString error;
    QCOMPARE(db.billTransportRoute(route, QStringLiteral("Term 1"), QStringLiteral("2026"), &error), 2);
    QVERIFY2(error.startsWith(QLatin1String("1 rider(s) could not be billed.")), qPrintable(error));
    QVERIFY(error.contains(QLatin1String("ledger refused")));
    QCOMPARE(invoiceCount(), 2);
}

QTEST_GUILESS_MAIN(TestTransport)
#include "tst_transport.moc"
