// The companion portal's server under the load of a school's phones, on the
// large school, with clients on the loopback on the benchmark's own thread
// (the server runs on the GUI thread of the program the same way):
// - as many connections at once as one address may hold (32) are all
//   answered within 150 ms, and 1 s later no socket object is left under
//   the server;
// - the resident memory grows by under 60 KiB over 10,000 requests, after
//   10,000 that bring the heap to its size, and by little more over as many
//   again (rss_growth_after_twice_KiB); beside it, what the heap holds in
//   use (heap_growth_KiB), which tells something kept from the heap's pages
//   being touched;
// - a request with a staff token that ends in "not found" (a token check, an
//   account check and the router) takes under 1 ms, connection included;
// - a guardian's sign-in at 20,000 learners costs the server's thread under
//   2 ms of CPU time.
// Each benchmark also gives the thread's CPU time beside its wall time (the
// counters "<step>_ms" and "<step>_cpu_ms"); the clients share the thread,
// so their part is in the CPU time too.
#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/lan/SharedSignInFailures.h"
#include "core/platform/Clock.h"
#include "fixture/BenchSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <malloc.h>
#include <memory>

using namespace orvanta;

namespace {

// The resident memory now (not the peak), in KiB; 0 where it cannot be read.
qint64 residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * 4;
}

// The resident memory by kind, in KiB: anonymous (the heap, stacks), of
// files mapped in (the program, its libraries, a database read through a
// map) and shared (SQLite's log index).
struct ResidentKinds
{
    qint64 anonymous = 0;
    qint64 file = 0;
    qint64 shared = 0;
};

ResidentKinds residentKinds()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    ResidentKinds kinds;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const qint64 kib = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
        if (line.startsWith("RssAnon:"))
            kinds.anonymous = kib;
        else if (line.startsWith("RssFile:"))
            kinds.file = kib;
        else if (line.startsWith("RssShmem:"))
            kinds.shared = kib;
    }
    return kinds;
}

// The bytes the allocator's main heap has handed out and not taken back, in
// KiB: unlike the resident memory, not moved by where in its pages the heap
// happens to place what it is given.
qint64 heapInUseKiB()
{
    return qint64(mallinfo2().uordblks / 1024);
}

// The CPU time of the calling thread, in nanoseconds.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A server on a free port with a staff account to sign requests for.
struct LanBench
{
    std::unique_ptr<SchoolLanServer> server;
    QByteArray request;

    bool open(benchmark::State &state)
    {
        if (!bench::openLargeSchoolCopy(state))
            return false;
        QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
        q.prepare(
            QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, "
                           "active, created_at) VALUES ('bench.head', 'Bench Head', 'Principal', "
                           "'pbkdf2_v1', 'x', 1, '2026-01-01 08:00:00')"));
        if (!q.exec()) {
            state.SkipWithError("the bench account could not be stored");
            return false;
        }
        server = std::make_unique<SchoolLanServer>();
        if (!server->start(0)) {
            state.SkipWithError("the server could not listen");
            return false;
        }
        const QString token
            = server->issueSessionToken(QStringLiteral("bench.head"), QStringLiteral("Principal"));
        request = "GET /api/not-an-endpoint HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer "
            + token.toLatin1() + "\r\n\r\n";
        return true;
    }

    int socketsLeft() const { return int(server->findChildren<QTcpSocket *>().size()); }

    // Runs `total` requests with at most `parallel` connections open at a
    // time; the number answered 404.
    int run(int total, int parallel)
    {
        int started = 0;
        int finished = 0;
        int answered = 0;
        QEventLoop loop;
        std::function<void()> startOne = [&] {
            ++started;
            auto *client = new QTcpSocket();
            auto *received = new QByteArray();
            QObject::connect(
                client, &QTcpSocket::connected, client, [this, client] { client->write(request); });
            QObject::connect(client, &QTcpSocket::readyRead, client,
                [client, received] { *received += client->readAll(); });
            const auto done = [&, client, received] {
                QObject::disconnect(client, nullptr, nullptr, nullptr);
                if (received->startsWith("HTTP/1.1 404 "))
                    ++answered;
                delete received;
                client->deleteLater();
                ++finished;
                if (started < total)
                    startOne();
                else if (finished == total)
                    loop.quit();
            };
            QObject::connect(client, &QTcpSocket::disconnected, client, done);
            QObject::connect(
                client, &QTcpSocket::errorOccurred, client, [client, done](QAbstractSocket::SocketError e) {
                    if (e != QAbstractSocket::RemoteHostClosedError
                        || client->state() == QAbstractSocket::UnconnectedState)
                        done();
                });
            // Spread over loopback addresses, as a school's phones are.
            client->bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(2 + started % 200)));
            client->connectToHost(QHostAddress::LocalHost, server->serverPort());
        };
        for (int i = 0; i < parallel && started < total; ++i)
            startOne();
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        if (finished < total)
            loop.exec();
        bench::settleDeletions();
        return answered;
    }

    // Lets the event loop run for a while, so closed connections are released.
    static void settle(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        bench::settleDeletions();
    }
};

} // namespace

static void BM_LanTokenChecked404(benchmark::State &state)
{
    LanBench lan;
    if (!lan.open(state))
        return;
    int answered = 0;
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
    for (auto _ : state) {
        const bench::StepTimer timer;
        answered += lan.run(1, 1);
        wallNs += timer.wallNs();
        cpuNs += timer.cpuNs();
    }
    // The thread's CPU time holds the client's share as well (it runs on the
    // same thread).
    bench::reportStep(state, "request", wallNs, cpuNs, true);
    if (answered != int(state.iterations()))
        state.SkipWithError("a request was not answered 404");
    DatabaseManager::instance().close();
}
BENCHMARK(BM_LanTokenChecked404)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(500));

// The clients all come from the loopback address, which may hold at most
// this many connections at once.
static void BM_LanConnectionsOfOneAddressAtOnce(benchmark::State &state)
{
    constexpr int kAtOnce = SchoolLanServer::kMaxConnectionsPerAddress;
    LanBench lan;
    if (!lan.open(state))
        return;
    int answered = 0;
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
    for (auto _ : state) {
        const bench::StepTimer timer;
        answered = lan.run(kAtOnce, kAtOnce);
        wallNs += timer.wallNs();
        cpuNs += timer.cpuNs();
    }
    // With the clients' share, as above.
    bench::reportStep(state, "all_answered", wallNs, cpuNs, true);
    LanBench::settle(1000);
    state.counters["answered"] = answered;
    state.counters["sockets_left_after_1s"] = lan.socketsLeft();
    if (answered != kAtOnce || lan.socketsLeft() != 0)
        state.SkipWithError("not every connection was answered and released");
    DatabaseManager::instance().close();
}
BENCHMARK(BM_LanConnectionsOfOneAddressAtOnce)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(1));

static void BM_LanMemoryOver10000Requests(benchmark::State &state)
{
    LanBench lan;
    if (!lan.open(state))
        return;
    // The first ten thousand bring the allocator and the caches to their
    // size: how many sockets wait for their deletion at once, and so how
    // high the heap rises once, depends on the machine's load. After a
    // warm-up of 1,000 the next 10,000 added 100-400 KiB. After this one the
    // resident memory grew 44-88 KiB over 10,000 and 92-180 KiB over 50,000
    // (load 13-19), and the bytes in use 32 KiB over 10,000, then less with
    // each 10,000 (22, 13, 2, 1 KiB), to 70 KiB in all: something fills to a
    // bound in the first 40,000 requests, without the SQLite memory moving.
    // 2026-12-18 (load 8-10): 96-124 KiB over 10,000, all of it anonymous
    // (rss_anon_growth_KiB; nothing of files or the log's index), the bytes
    // in use 32-47 KiB. Once the allocator gives its free pages back
    // (rss_growth_after_trim_KiB) the process stands 1.8 MiB below where it
    // stood before the 10,000, and under valgrind's massif the least the
    // heap held between requests stayed at 3.968 MB within 1 KiB over the
    // second half of the run: what grows is pages the allocator keeps (and
    // chunks its per-thread caches hold, which count as in use), not
    // anything the portal keeps.
    const int requests = orvanta::bench::smokeRun() ? 500 : 10000;
    lan.run(requests, 20);
    LanBench::settle(200);
    const qint64 before = residentKiB();
    const ResidentKinds kindsBefore = residentKinds();
    const qint64 heapBefore = heapInUseKiB();
    int answered = 0;
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
    for (auto _ : state) {
        const bench::StepTimer timer;
        answered = lan.run(requests, 20);
        wallNs += timer.wallNs();
        cpuNs += timer.cpuNs();
        LanBench::settle(200);
        state.counters["rss_growth_KiB"] = double(residentKiB() - before);
        // Which kind of resident memory grew.
        const ResidentKinds kinds = residentKinds();
        state.counters["rss_anon_growth_KiB"] = double(kinds.anonymous - kindsBefore.anonymous);
        state.counters["rss_file_growth_KiB"] = double(kinds.file - kindsBefore.file);
        state.counters["rss_shared_growth_KiB"] = double(kinds.shared - kindsBefore.shared);
        // The same once the allocator has given back the free pages it
        // keeps: what is left is what the heap holds (or has scattered).
        malloc_trim(0);
        state.counters["rss_growth_after_trim_KiB"] = double(residentKiB() - before);
        state.counters["heap_growth_KiB"] = double(heapInUseKiB() - heapBefore);
        // As many again: the heap has found its size when they add little.
        const bench::StepTimer again;
        answered += lan.run(requests, 20);
        wallNs += again.wallNs();
        cpuNs += again.cpuNs();
    }
    // With the clients' share, as above.
    bench::reportStep(state, "requests", wallNs, cpuNs, true);
    LanBench::settle(200);
    const qint64 after = residentKiB();
    state.counters["answered"] = answered;
    state.counters["rss_before_KiB"] = double(before);
    state.counters["rss_growth_after_twice_KiB"] = double(after - before);
    state.counters["heap_growth_after_twice_KiB"] = double(heapInUseKiB() - heapBefore);
    state.counters["sockets_left"] = lan.socketsLeft();
    if (answered != 2 * requests)
        state.SkipWithError("not every request was answered");
    DatabaseManager::instance().close();
}
BENCHMARK(BM_LanMemoryOver10000Requests)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(1));

// A guardian's sign-in on a school of 20,000 learners (four times the large
// school): the learner is found through the index of its admission number,
// without any fee figure, and the phone compared. It runs on the thread that
// is the window's in the program, so the server thread's CPU time a sign-in
// is the figure that counts (the client's share, on the same thread, is in
// it too); wall time beside it. Target: under 2 ms of CPU time a sign-in
// (reading every learner with balances took hundreds of milliseconds).
// Arg 1: a wrong phone instead, at a learner of a thousand, each try from an
// address of its own: every try reads the learner's budget and the
// address's in the school file and writes its failure there (one
// transaction), which every desk of the school counts.
// Arg 2: as 1, at an admission number that is no learner's, a new one each
// try: a made-up name is counted in the file as a learner is.
// Arg 3: as 2, with the file's failures at their bound first (kMaxRows
// made-up names of 128 characters, one failure each): every try then
// drops a row as well.
static void BM_LanParentSignIn20000Learners(benchmark::State &state)
{
    const bool madeUp = state.range(0) >= 2;
    const bool atBound = state.range(0) == 3;
    const bool wrongPhone = state.range(0) >= 1;
    bench::LargeSchoolSize size;
    size.learners = 20000;
    const QString copy = bench::largeSchoolDatabase(bench::schoolSize(size));
    if (copy.isEmpty() || !bench::openWritable(copy)) {
        state.SkipWithError("could not open the fixture");
        bench::removeDatabaseCopy(copy);
        return;
    }
    QString admissionNo;
    QString phone;
    QStringList others;
    {
        QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
        // A learner late in the list, still at the school (the parents of
        // one who left are refused), with a phone of enough digits.
        if (q.exec(QStringLiteral("SELECT admission_no, guardian_phone FROM students "
                                  "WHERE length(guardian_phone) >= 9 AND status = 'Active' "
                                  "ORDER BY id DESC LIMIT 1000"))) {
            while (q.next()) {
                if (admissionNo.isEmpty()) {
                    admissionNo = q.value(0).toString();
                    phone = q.value(1).toString();
                }
                others << q.value(0).toString();
            }
        }
    }
    if (atBound) {
        QSqlQuery fill(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
        if (!fill.exec(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO lan_sign_in_failures (target, address_tag, failed_at) "
                "SELECT 'learner' || char(31) || hex(zeroblob(60)) || substr('0000000' || i, -8), "
                "hex(randomblob(8)), %2 FROM n")
                           .arg(SharedSignInFailures::kMaxRows)
                           .arg(Clock::nowUtc().toSecsSinceEpoch()))) {
            state.SkipWithError("could not fill the failures' table");
            bench::removeDatabaseCopy(copy);
            return;
        }
    }
    SchoolLanServer server;
    quint32 fresh = 0;
    server.setPeerAddressOf([&fresh](const QHostAddress &) {
        ++fresh;
        return QHostAddress(
            QStringLiteral("2001:db8:%1::%2").arg(fresh >> 16, 0, 16).arg(fresh & 0xffff, 0, 16));
    });
    if (admissionNo.isEmpty() || !server.start(0)) {
        state.SkipWithError("no learner with a guardian phone, or no server");
        bench::removeDatabaseCopy(copy);
        return;
    }
    const auto requestFor = [](const QString &admission, const QString &typed) -> QByteArray {
        const QByteArray body = QJsonDocument(
            QJsonObject{{QStringLiteral("mode"), QStringLiteral("parent")},
                {QStringLiteral("admission_no"), admission},
                {QStringLiteral("guardian_phone"),
                    typed}}).toJson(QJsonDocument::Compact);
        return "POST /api/login HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
               "Content-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    QByteArray request = requestFor(admissionNo, phone);
    const QByteArray refusedAnswer = "HTTP/1.1 401 ";
    qint64 tries = 0;
    const auto signIn = [&] {
        QTcpSocket client;
        QByteArray received;
        QEventLoop loop;
        QObject::connect(&client, &QTcpSocket::connected, &client, [&] { client.write(request); });
        QObject::connect(&client, &QTcpSocket::readyRead, &client, [&] { received += client.readAll(); });
        QObject::connect(&client, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        loop.exec();
        return received.startsWith("HTTP/1.1 200 ") || (wrongPhone && received.startsWith(refusedAnswer));
    };
    if (!signIn()) {
        state.SkipWithError("the guardian's sign-in was refused");
        bench::removeDatabaseCopy(copy);
        return;
    }
    qint64 cpu = 0;
    for (auto _ : state) {
        if (madeUp)
            request = requestFor(QStringLiteral("MADE-UP-%1").arg(tries++), QStringLiteral("0799 000 000"));
        else if (wrongPhone)
            request = requestFor(others.at(int(tries++ % others.size())), QStringLiteral("0799 000 000"));
        const qint64 before = threadCpuNs();
        QElapsedTimer wall;
        wall.start();
        const bool signedIn = signIn();
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        cpu += threadCpuNs() - before;
        if (!signedIn) {
            state.SkipWithError("the guardian's sign-in was refused");
            break;
        }
    }
    state.counters["cpu_ms"] = bench::milliseconds(cpu) / double(qMax<qint64>(1, state.iterations()));
    state.counters["learners"] = double(bench::tableRowCount(QStringLiteral("students")));
    state.counters["failure_rows"] = double(bench::tableRowCount(QStringLiteral("lan_sign_in_failures")));
    bench::settleDeletions();
    bench::removeDatabaseCopy(copy);
}
BENCHMARK(BM_LanParentSignIn20000Learners)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(orvanta::bench::iterations(50));

int main(int argc, char **argv)
{
    return bench::runConsoleBenchmarks(argc, argv);
}
