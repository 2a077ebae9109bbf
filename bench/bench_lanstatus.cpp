// The portal's status snapshot on the large school, as the phones meet it:
// the server runs on the benchmark's main thread, as it runs on the window's
// thread of the program, and its clients on a thread of their own on the
// loopback; a latency is from a client's connect to the last byte it read.
// Targets, about three times the medians measured (three runs on a quiet
// machine, load 1-3 on 8 cores):
// - one poll of /api/status for a Principal, warm: under 2 ms (0.78 ms);
// - the first snapshot of a portal tab, with the learner list for its
//   drop-down (?students=1): under 6 ms (2.1 ms);
// - 100 tabs polling together on one 5 s beat, six polls each 5 s apart
//   (25 s): the 95th percentile of the answers under 120 ms and the
//   server's thread busy under 2% of the time (p95 48 ms, busy 0.8%; on a
//   machine loaded far past its cores the clients' threads wait for a core
//   and the p95 grows with the load);
// - the same hundred tabs while the check of the school's whole content runs
//   beside them, as after an unclean end ("checking:1", the check started
//   again whenever it ends, so that it runs over the whole of the polls),
//   and with nothing beside them ("checking:0"): the p95 while it runs
//   within 1.3x of the p95 without it.
// Beside the latencies, the CPU time the server's thread (the window's in
// the program) spent: "request_cpu_ms" a request, "run_cpu_ms" and
// "server_cpu_ms_per_poll" for the hundred tabs.
#include "app/SchoolFileCheck.h"
#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "fixture/BenchSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>

using namespace orvanta;

namespace {

struct StatusSchool;
extern StatusSchool g_statusSchool;

// The large school with a Principal's account behind a server on a free port.
struct StatusSchool
{
    std::unique_ptr<SchoolLanServer> server;
    QString token;

    bool open(benchmark::State &state)
    {
        if (server)
            return true;
        if (!bench::openLargeSchoolCopy(state))
            return false;
        QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
        if (!q.exec(
                QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, "
                               "active, created_at) VALUES ('bench.head', 'Bench Head', 'Principal', "
                               "'pbkdf2_v1', 'x', 1, '2026-01-01 08:00:00')"))) {
            state.SkipWithError("the bench account could not be stored");
            return false;
        }
        server = std::make_unique<SchoolLanServer>();
        qAddPostRoutine([] { g_statusSchool.server.reset(); });
        if (!server->start(0)) {
            state.SkipWithError("the server could not listen");
            server.reset();
            return false;
        }
        token = server->issueSessionToken(QStringLiteral("bench.head"), QStringLiteral("Principal"));
        return true;
    }

    QByteArray request(const QByteArray &target) const
    {
        return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token.toLatin1()
            + "\r\n\r\n";
    }
};

StatusSchool g_statusSchool;

// What the clients of one run saw.
struct ClientResults
{
    QList<qint64> latencies;  // of the answers "200", in nanoseconds
    QList<qint64> firstBytes; // from the connect to the answer's first byte
    int failed = 0;
    QByteArray lastAnswer;
};

// Clients on a thread of their own: `clients` connections opened at once on
// every beat, `beats` beats `beatMs` apart; the thread ends when the last
// answer of the last beat is in.
class PollingClients : public QThread
{
public:
    PollingClients(quint16 port, QByteArray request, int clients, int beats, int beatMs)
        : m_port(port)
        , m_request(std::move(request))
        , m_clients(clients)
        , m_beats(beats)
        , m_beatMs(beatMs)
    { }

    ClientResults results;

protected:
    void run() override
    {
        QEventLoop loop;
        int pending = 0;
        int beatsLeft = m_beats;
        int sent = 0;
        const auto finishedOne = [&] {
            if (--pending == 0 && beatsLeft == 0)
                loop.quit();
        };
        const auto send = [&] {
            const int phone = sent++;
            auto *client = new QTcpSocket();
            auto received = std::make_shared<QByteArray>();
            auto clock = std::make_shared<QElapsedTimer>();
            clock->start();
            ++pending;
            // A connection ends once: by the server's close after its answer,
            // or by an error before one.
            const auto end = [&, client, received, clock] {
                if (client->property("ended").toBool())
                    return;
                client->setProperty("ended", true);
                const qint64 waited = clock->nsecsElapsed();
                *received += client->readAll();
                if (received->startsWith("HTTP/1.1 200 ")) {
                    results.latencies.append(waited);
                    results.lastAnswer = *received;
                } else {
                    ++results.failed;
                }
                client->deleteLater();
                finishedOne();
            };
            QObject::connect(
                client, &QTcpSocket::connected, client, [this, client] { client->write(m_request); });
            QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, received, clock] {
                if (received->isEmpty())
                    results.firstBytes.append(clock->nsecsElapsed());
                *received += client->readAll();
            });
            QObject::connect(client, &QTcpSocket::disconnected, client, end);
            QObject::connect(
                client, &QTcpSocket::errorOccurred, client, [client, end](QAbstractSocket::SocketError) {
                    if (client->state() == QAbstractSocket::UnconnectedState)
                        end();
                });
            // Each phone from a loopback address of its own, as phones are.
            client->bind(
                QHostAddress(QStringLiteral("127.0.%1.%2").arg(1 + phone / 200).arg(2 + phone % 200)));
            client->connectToHost(QHostAddress::LocalHost, m_port);
        };
        QTimer beat;
        beat.setInterval(m_beatMs);
        const auto fire = [&] {
            --beatsLeft;
            if (beatsLeft == 0)
                beat.stop();
            for (int i = 0; i < m_clients; ++i)
                send();
        };
        QObject::connect(&beat, &QTimer::timeout, fire);
        beat.start();
        fire();
        loop.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    quint16 m_port;
    QByteArray m_request;
    int m_clients;
    int m_beats;
    int m_beatMs;
};

// The CPU time of the calling thread, in nanoseconds.
qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The wall time of a run and the CPU time this (the server's) thread spent
// in it.
struct ServerTime
{
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
};

// Runs the clients while this (the server's) thread serves them; the share
// of the wall time this thread was busy goes to `busyShare`, and the run's
// times are added to `time`.
ClientResults runClients(const QByteArray &target, int clients, int beats, int beatMs,
    double *busyShare = nullptr, ServerTime *time = nullptr)
{
    PollingClients thread(
        g_statusSchool.server->serverPort(), g_statusSchool.request(target), clients, beats, beatMs);
    QEventLoop loop;
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QElapsedTimer wall;
    wall.start();
    const qint64 cpuBefore = threadCpuNanoseconds();
    thread.start();
    loop.exec();
    thread.wait();
    const qint64 cpuNs = threadCpuNanoseconds() - cpuBefore;
    if (busyShare)
        *busyShare = double(cpuNs) / double(qMax<qint64>(1, wall.nsecsElapsed()));
    if (time) {
        time->wallNs += wall.nsecsElapsed();
        time->cpuNs += cpuNs;
    }
    bench::settleDeletions();
    return thread.results;
}

double percentile(QList<qint64> values, double share)
{
    if (values.isEmpty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const qsizetype index = qMin(values.size() - 1, qsizetype(std::ceil(share * double(values.size()))) - 1);
    return bench::milliseconds(values.at(qMax<qsizetype>(0, index)));
}

// One request an iteration, timed by the client from its own thread.
void measureOneClient(benchmark::State &state, const QByteArray &target)
{
    if (!g_statusSchool.open(state))
        return;
    ClientResults warm = runClients(target, 1, 1, 0); // the portal polls all day: caches are warm
    ServerTime server;
    qint64 latencyNs = 0;
    for (auto _ : state) {
        const ClientResults one = runClients(target, 1, 1, 0, nullptr, &server);
        if (one.latencies.size() != 1) {
            state.SkipWithError("the snapshot was not answered 200");
            return;
        }
        state.SetIterationTime(double(one.latencies.first()) / 1e9);
        latencyNs += one.latencies.first();
        warm = one;
    }
    // The client's wait, and the CPU time the server's thread (the window's
    // in the program) spent on the request.
    bench::reportStep(state, "request", latencyNs, server.cpuNs, true);
    const QByteArray &answer = warm.lastAnswer;
    const QJsonObject json = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
    state.counters["learners"] = double(json.value(QStringLiteral("students")).toArray().size());
    state.counters["answer_kb"] = double(answer.size()) / 1024.0;
}

} // namespace

// The snapshot is built once, then kept until a write or the next minute.
static void BM_LanStatusPrincipalWarm(benchmark::State &state)
{
    measureOneClient(state, "/api/status");
}
BENCHMARK(BM_LanStatusPrincipalWarm)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::iterations(20));

// A portal tab's first snapshot, with the learner list for its drop-down.
static void BM_LanStatusWithLearnerList(benchmark::State &state)
{
    measureOneClient(state, "/api/status?students=1");
}
BENCHMARK(BM_LanStatusWithLearnerList)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::iterations(10));

// A hundred open portal tabs after a bell: every tab refreshes on the same
// 5 s beat, so a hundred polls arrive together; six beats.
static void BM_LanStatus100TabsTogether(benchmark::State &state)
{
    if (!g_statusSchool.open(state))
        return;
    constexpr int kTabs = 100;
    // The quick run of the test suite checks that the clients get answers,
    // not the figures: one beat.
    const int kBeatMs = bench::smokeRun() ? 100 : 5000;
    const int kBeats = bench::smokeRun() ? 1 : 6;
    ClientResults results;
    double busy = 0.0;
    ServerTime server;
    for (auto _ : state)
        results = runClients("/api/status", kTabs, kBeats, kBeatMs, &busy, &server);
    // The server thread's CPU time a poll beside the run's wall time.
    bench::reportStep(state, "run", server.wallNs, server.cpuNs);
    state.counters["server_cpu_ms_per_poll"]
        = bench::milliseconds(server.cpuNs) / double(qMax<qsizetype>(1, results.latencies.size()));
    state.counters["requests"] = double(results.latencies.size());
    state.counters["failed"] = results.failed;
    state.counters["p50_ms"] = percentile(results.latencies, 0.50);
    state.counters["p95_ms"] = percentile(results.latencies, 0.95);
    state.counters["max_ms"] = percentile(results.latencies, 1.0);
    state.counters["p95_first_byte_ms"] = percentile(results.firstBytes, 0.95);
    state.counters["server_busy_pct"] = 100.0 * busy;
    if (results.failed > 0)
        state.SkipWithError("some polls were not answered 200");
}
BENCHMARK(BM_LanStatus100TabsTogether)->Unit(benchmark::kMillisecond)->Iterations(1);

// The hundred tabs while the check of the whole content runs on its thread,
// as the program runs it, or with nothing beside them.
static void BM_LanStatus100TabsWhileTheContentCheckRuns(benchmark::State &state)
{
    const bool checking = state.range(0) != 0;
    if (!g_statusSchool.open(state))
        return;
    const int kBeatMs = bench::smokeRun() ? 100 : 5000;
    const int kBeats = bench::smokeRun() ? 1 : 6;
    QObject context;
    std::unique_ptr<SchoolFileCheck> check;
    int checksEnded = 0;
    bool stopped = false;
    std::function<void()> startCheck;
    startCheck = [&] {
        if (stopped)
            return;
        check = std::make_unique<SchoolFileCheck>(DatabaseManager::instance().dbPath(),
            DatabaseManager::FileCheck::Content, &context, [&](const QString &problem) {
                if (!problem.isEmpty())
                    state.SkipWithError(qPrintable(problem));
                ++checksEnded;
                QTimer::singleShot(0, &context, startCheck);
            });
    };
    // The portal polls all day: its snapshot is built before either run.
    runClients("/api/status", 1, 1, 0);
    ClientResults results;
    ServerTime server;
    double busy = 0.0;
    for (auto _ : state) {
        if (checking)
            startCheck();
        results = runClients("/api/status", 100, kBeats, kBeatMs, &busy, &server);
        stopped = true;
        check.reset();
    }
    bench::reportStep(state, "run", server.wallNs, server.cpuNs);
    state.counters["requests"] = double(results.latencies.size());
    state.counters["failed"] = results.failed;
    state.counters["p50_ms"] = percentile(results.latencies, 0.50);
    state.counters["p95_ms"] = percentile(results.latencies, 0.95);
    state.counters["max_ms"] = percentile(results.latencies, 1.0);
    state.counters["server_busy_pct"] = 100.0 * busy;
    state.counters["checks_ended"] = checksEnded;
    if (results.failed > 0)
        state.SkipWithError("some polls were not answered 200");
}
BENCHMARK(BM_LanStatus100TabsWhileTheContentCheckRuns)
    ->ArgName("checking")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The longest the server's thread (the window's in the program) went
// without turning its event loop while it lives: a timer of 1 ms notes the
// widest gap between two of its ticks.
class LongestStall
{
public:
    LongestStall()
    {
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            longestNs = std::max(longestNs, m_sinceTick.nsecsElapsed());
            m_sinceTick.restart();
        });
        m_sinceTick.start();
        m_timer.start();
    }

    qint64 longestNs = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
};

// The first poll after the figures over whole tables went stale, as after
// a batch or the first poll of the day: a learner, a payment, a mark and a
// register mark written before each poll (untimed). The learners, the whole
// ledger, every mark and today's register are read on a connection of
// their own off the server's thread (1.2-3.3 s of the window's thread at 4x
// before, load 20-28); "longest_stall_ms" is the widest gap of the server
// thread's loop while the poll was served, over every iteration;
// "built_on_thread_cpu_ms" the CPU the same snapshot costs when built whole
// on the server's thread after the same writes (the largest of three), as
// it was built before.
// Since the whole snapshot is read off the window's thread through the
// phone-read seam (the window's thread answers only a snapshot kept for the
// school as it stands), side by side, load 19-20, "request_cpu_ms" /
// "longest_stall_ms": 1x 28.6 / 58.2 ms before, 4.4 / 5.6 ms after; 4x
// 64.8 / 91.8 ms before, 18.0 / 17.5 ms after.
static void BM_LanStatusFirstPollAfterWrites(benchmark::State &state)
{
    if (!g_statusSchool.open(state))
        return;
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    const auto write = [&q] {
        return q.exec(QStringLiteral("UPDATE students SET full_name = full_name WHERE id = 1"))
            && q.exec(QStringLiteral("UPDATE fee_transactions SET amount = amount WHERE id = 1"))
            && q.exec(QStringLiteral("UPDATE assessments SET score = score WHERE id = 1"))
            && q.exec(QStringLiteral("UPDATE attendance SET status = status WHERE id = 1"));
    };
    ServerTime server;
    qint64 latencyNs = 0;
    qint64 longestNs = 0;
    for (auto _ : state) {
        if (!write()) {
            state.SkipWithError("the writes before the poll failed");
            return;
        }
        LongestStall stall;
        const ClientResults one = runClients("/api/status?students=1", 1, 1, 0, nullptr, &server);
        longestNs = std::max(longestNs, stall.longestNs);
        if (one.latencies.size() != 1) {
            state.SkipWithError("the snapshot was not answered 200");
            return;
        }
        state.SetIterationTime(double(one.latencies.first()) / 1e9);
        latencyNs += one.latencies.first();
    }
    bench::reportStep(state, "request", latencyNs, server.cpuNs, true);
    state.counters["longest_stall_ms"] = bench::milliseconds(longestNs);
    // The same snapshot built whole on this thread after the same writes,
    // as every first poll was built before its figures were read off it:
    // the stall the window had then, measured in the same run.
    qint64 onThreadNs = 0;
    for (int i = 0; i < 3; ++i) {
        if (!write())
            break;
        const qint64 before = threadCpuNanoseconds();
        benchmark::DoNotOptimize(
            g_statusSchool.server->roleDashboardJson(0, QStringLiteral("Principal"), true));
        onThreadNs = std::max(onThreadNs, threadCpuNanoseconds() - before);
    }
    state.counters["built_on_thread_cpu_ms"] = bench::milliseconds(onThreadNs);
}
BENCHMARK(BM_LanStatusFirstPollAfterWrites)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench::iterations(5));

int main(int argc, char **argv)
{
    return bench::runConsoleBenchmarks(argc, argv);
}
