// The portal's campus snapshots on copies of the large school with the
// campus registers filled, each one request from a client on the loopback,
// connection included:
// - /api/store with 2,000 items: under 75 ms;
// - /api/welfare with 1,000 boarders: under 75 ms;
// - /api/tier2: under 100 ms;
// - /api/hardware (no network probe): under 2 ms.
// Each with the thread's CPU time beside its wall time ("request_cpu_ms",
// "request_ms").
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/lan/SchoolLanServer.h"
#include "fixture/BenchSupport.h"

#include <QEventLoop>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>

using namespace orvanta;

namespace {

// Campus rows on top of the large school, every statement in one transaction.
const char *const kCampusRows[] = {
    "INSERT INTO users (username, full_name, role, password_salt, password_hash, active, created_at) "
    "VALUES ('bench.head', 'Bench Head', 'Principal', 'pbkdf2_v1', 'x', 1, '2026-01-01 08:00:00')",
    // 2,000 store items, a fifth at their reorder level, and 300 movements.
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
    "INSERT INTO inventory_items (item_code, item_name, category, unit, quantity_in_stock, "
    "min_reorder_level, "
    "unit_cost, supplier, location, last_restocked) SELECT printf('STK-%05d', i), printf('Item %05d', i), "
    "'Stationery', 'Pcs', CASE WHEN i % 5 = 0 THEN 10 ELSE 400 END, 10, 25.5, 'Supplier', 'Main School "
    "Store', "
    "'2026-01-10' FROM n",
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
    "INSERT INTO inventory_transactions (item_id, item_code, item_name, tx_type, quantity, recipient_name, "
    "recorded_by, tx_date) SELECT i, printf('STK-%05d', i), printf('Item %05d', i), 'OUT_ISSUED', 2, "
    "'Kitchen', 'store', '2026-02-01' FROM n",
    // 1,000 boarders in 20 houses, 600 riders on 12 routes, and full
    // sickbay, discipline and certificate registers.
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
    "INSERT INTO dormitories (house_name, gender, bed_capacity, matron_patron, house_points) "
    "SELECT printf('House %02d', i), 'Girls', 60, 'Matron', i * 3 FROM n",
    "INSERT INTO dorm_allocations (student_id, dormitory_id, cubicle, bed_no, assigned_at) "
    "SELECT id, (id % 20) + (SELECT MIN(id) FROM dormitories), printf('C%d', id % 8), printf('B%d', id), "
    "'2026-01-05' FROM students ORDER BY id LIMIT 1000",
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12) "
    "INSERT INTO transport_routes (route_name, vehicle_reg, driver_name, term_fee) "
    "SELECT printf('Route %02d', i), printf('KBX %03dA', i), 'Driver', 4500 FROM n",
    "INSERT INTO transport_allocations (student_id, route_id, stop_point, active) "
    "SELECT id, (id % 12) + (SELECT MIN(id) FROM transport_routes), 'Stage', id % 7 <> 0 FROM students "
    "ORDER BY id DESC LIMIT 600",
    "INSERT INTO sickbay_visits (student_id, visit_date, symptoms, treatment_given, recorded_by) "
    "SELECT id, '2026-02-02', 'Fever', 'Paracetamol', 'Nurse' FROM students ORDER BY id LIMIT 400",
    "INSERT INTO discipline_records (student_id, incident_date, category, description) "
    "SELECT id, '2026-02-03', 'Conduct', 'Late' FROM students ORDER BY id LIMIT 400",
    "INSERT INTO certificate_collections (student_id, cert_type, cert_serial_no, collected_by, "
    "collector_id_no, collection_date, issued_by) SELECT id, 'KCPE', printf('S%d', id), 'Parent', '1234', "
    "'2026-02-04', 'Office' FROM students ORDER BY id LIMIT 400",
    // Tier two: projects, clubs and memberships, assets and wallets.
    "INSERT INTO cbc_projects (student_id, subject, project_title, strand_substrand, evidence_type, term, "
    "academic_year, score, max_score, rubric_level, facilitator_remarks, assessed_at) "
    "SELECT id, 'Science', 'Water cycle', 'Strand', 'Portfolio Artifact', 'Term 1', '2026', 15, 20, 'ME1', "
    "'Good', '2026-02-05' FROM students ORDER BY id LIMIT 400",
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
    "INSERT INTO cocurricular_clubs (club_name, category, patron_name) "
    "SELECT printf('Club %02d', i), 'Sports', 'Patron' FROM n",
    "INSERT INTO club_memberships (club_id, student_id, role_in_club, achievement, term, academic_year) "
    "SELECT (id % 30) + (SELECT MIN(id) FROM cocurricular_clubs), id, 'Member', 'Active', 'Term 1', '2026' "
    "FROM students ORDER BY id LIMIT 1500",
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 800) "
    "INSERT INTO school_assets (asset_tag, asset_name, category, serial_or_reg_no, location, "
    "acquisition_date, "
    "purchase_value, condition_status, custodian, notes) SELECT printf('BOM-%06d', i), 'Desk', 'Furniture', "
    "'', 'Block A', '2025-01-01', 3500.5, 'Good', 'Bursar', '' FROM n",
    "INSERT INTO pocket_money_ledger (receipt_no, student_id, tx_type, amount, payment_mode, ref_code, "
    "description, tx_date, recorded_by) SELECT printf('PKT-%d', id), id, 'DEPOSIT', 500, 'Cash', '', '', "
    "'2026-02-06', 'Matron' FROM students ORDER BY id LIMIT 1200",
};

// One school copy, its portal server and a signed-in Principal. open() must have returned true
// before request() is called, since request() reads the port from server and sends token. Server
// and client live on the calling thread, so whichever event loop runs there drives both ends.
struct CampusBench
{
    std::unique_ptr<SchoolLanServer> server;
    QString token;

    // Builds in a fixed order: the school copy, the campus rows, the listening server, then the
    // token. On false the caller must leave before its benchmark loop.
    bool open(benchmark::State &state)
    {
        if (!bench::openLargeSchoolCopy(state))
            return false;
        QSqlDatabase database = QSqlDatabase::database(DatabaseManager::instance().connectionName());
        database.transaction();
        // The array's order matters: allocations and memberships add an offset to MIN(id) of
        // dormitories, routes or clubs, which must already be filled. Learner 45 gets 45 % 20 = 5,
        // the sixth house counted from the lowest id; on an empty table MIN(id) is NULL and so is
        // the sum.
        for (const char *sql : kCampusRows) {
            QSqlQuery q(database);
            if (!q.exec(QString::fromLatin1(sql))) {
                // The error text belongs to the query, so it can still be read after the rollback.
                database.rollback();
                state.SkipWithError(qPrintable(QStringLiteral("campus rows: ") + q.lastError().text()));
                return false;
            }
        }
        database.commit();
        server = std::make_unique<SchoolLanServer>();
        // Port 0 lets the system pick a free one; request() asks the server which it got.
        if (!server->start(0)) {
            state.SkipWithError("the server could not listen");
            return false;
        }
        // The name and role match the account inserted by the first of kCampusRows.
        token = server->issueSessionToken(QStringLiteral("bench.head"), QStringLiteral("Principal"));
        return true;
    }

    // One request answered on a connection of its own; the status of the answer.
    int request(const QByteArray &path)
    {
        QTcpSocket client;
        QByteArray received;
        QEventLoop loop;
        // The request is written only once the connection stands. The empty line ends the headers,
        // and a GET has no body to announce.
        QObject::connect(&client, &QTcpSocket::connected, [&] {
            client.write("GET " + path + " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer "
                + token.toLatin1() + "\r\n\r\n");
        });
        QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
        // The end of the answer is taken from the server closing the connection; no Content-Length
        // is read.
        QObject::connect(&client, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
        // Bounds the wait when no disconnect comes, as when the connection never opens. The loop
        // is the timer's receiver, so a timer that outlives this call reaches nothing.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        client.connectToHost(QHostAddress::LocalHost, server->serverPort());
        // A blocking wait on the socket would stall here, because the server needs this same
        // thread's events to accept and answer.
        loop.exec();
        received += client.readAll();
        // Runs before the return, so its cost falls within the time the caller measures.
        bench::settleDeletions();
        // In "HTTP/1.1 200 OK" the status starts at index 9, after eight characters and a space.
        // An empty answer gives 0, which the caller counts as not answered.
        return received.mid(9, 3).toInt();
    }
};

// Each benchmark builds a campus of its own here, outside the timed loop, so none sees rows or
// server state left by another.
void runCampusSnapshot(benchmark::State &state, const QByteArray &path)
{
    CampusBench campus;
    if (!campus.open(state))
        return;
    int answered = 0;
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
    for (auto _ : state) {
        const bench::StepTimer timer;
        // A failed request is only counted, and the loop goes on; the check after it decides for
        // the whole run.
        answered += campus.request(path) == 200 ? 1 : 0;
        wallNs += timer.wallNs();
        cpuNs += timer.cpuNs();
    }
    // The thread's CPU time beside the wall time; the client shares the
    // thread, so its part is in it too.
    bench::reportStep(state, "request", wallNs, cpuNs, true);
    // Every iteration must have been answered 200: 19 of 20 already marks the run as an error, so
    // quick refusals can't pass for a fast snapshot.
    if (answered != int(state.iterations()))
        state.SkipWithError("a snapshot was not answered 200");
    // Also reached when the check above failed, as SkipWithError marks the run without leaving the
    // function.
    DatabaseManager::instance().close();
}

} // namespace

// Of the 2,000 items the 400 with a number divisible by 5 hold 10 pieces, equal to their reorder
// level; the others hold 400.
static void BM_LanStoreSnapshot(benchmark::State &state)
{
    runCampusSnapshot(state, "/api/store");
}
// A fixed iteration count keeps the library from calling the function again with growing counts,
// each of which would build the school anew.
BENCHMARK(BM_LanStoreSnapshot)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(20));

// With consecutive learner ids the 1,000 boarders spread 50 to a house, within its 60 beds, and
// the 600 riders 50 to a route.
static void BM_LanWelfareSnapshot(benchmark::State &state)
{
    runCampusSnapshot(state, "/api/welfare");
}
BENCHMARK(BM_LanWelfareSnapshot)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(20));

// With consecutive ids the 1,500 memberships come to 50 for each of the 30 clubs.
static void BM_LanTierTwoSnapshot(benchmark::State &state)
{
    runCampusSnapshot(state, "/api/tier2");
}
BENCHMARK(BM_LanTierTwoSnapshot)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(20));

// None of kCampusRows describes a device; the same setup is kept so that its figures compare with
// the other three.
static void BM_LanHardwareListing(benchmark::State &state)
{
    runCampusSnapshot(state, "/api/hardware");
}
BENCHMARK(BM_LanHardwareListing)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(20));

// The BENCHMARK lines register during static initialisation, so all four are known before main
// starts; the runner's result becomes the exit code.
int main(int argc, char **argv)
{
    return bench::runConsoleBenchmarks(argc, argv);
}
