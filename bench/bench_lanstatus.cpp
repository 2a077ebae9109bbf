// The portal's status snapshot on the large school, asked by clients on the
// loopback on the benchmark's own thread (the server runs on the GUI thread
// of the program the same way):
// - /api/status for a Principal under 200 ms once warm;
// - 20 portal tabs polling it every 5 s for 60 s: the 95th percentile of the
//   answers under 300 ms and none over 1 s.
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
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

using namespace orvanta;

namespace {

struct StatusSchool;
extern StatusSchool g_statusSchool;

// The large school with a Principal's account behind a server on a free port.
struct StatusSchool
{
    std::unique_ptr<SchoolLanServer> server;
    QByteArray request;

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
        const QString token
            = server->issueSessionToken(QStringLiteral("bench.head"), QStringLiteral("Principal"));
        request = "GET /api/status HTTP/1.1\r\nHost: school\r\nAuthorization: Bearer " + token.toLatin1()
            + "\r\n\r\n";
        return true;
    }

    // One request on a connection of its own; `done` gets the whole answer.
    void send(const std::function<void(const QByteArray &answer)> &done) const
    {
        auto *client = new QTcpSocket();
        auto received = std::make_shared<QByteArray>();
        QObject::connect(client, &QTcpSocket::connected, client, [this, client] { client->write(request); });
        QObject::connect(
            client, &QTcpSocket::readyRead, client, [client, received] { *received += client->readAll(); });
        QObject::connect(client, &QTcpSocket::disconnected, client, [client, received, done] {
            client->deleteLater();
            done(*received);
        });
        client->connectToHost(QHostAddress::LocalHost, server->serverPort());
    }

    QByteArray ask() const
    {
        QByteArray answer;
        QEventLoop loop;
        send([&](const QByteArray &received) {
            answer = received;
            loop.quit();
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        bench::settleDeletions();
        return answer;
    }
};

StatusSchool g_statusSchool;

double percentile(QList<qint64> values, double share)
{
    if (values.isEmpty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const qsizetype index = qMin(values.size() - 1, qsizetype(std::ceil(share * double(values.size()))) - 1);
    return bench::milliseconds(values.at(qMax<qsizetype>(0, index)));
}

} // namespace

static void BM_LanStatusPrincipalWarm(benchmark::State &state)
{
    if (!g_statusSchool.open(state))
        return;
    QByteArray answer = g_statusSchool.ask(); // warms the caches: the portal polls all day
    for (auto _ : state)
        answer = g_statusSchool.ask();
    if (!answer.startsWith("HTTP/1.1 200 ")) {
        state.SkipWithError("the snapshot was not answered 200");
        return;
    }
    const QJsonObject json = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
    state.counters["learners"] = double(json.value(QStringLiteral("students")).toArray().size());
    state.counters["answer_kb"] = double(answer.size()) / 1024.0;
}
BENCHMARK(BM_LanStatusPrincipalWarm)->Unit(benchmark::kMillisecond)->Iterations(20);

// Twenty open portal tabs, each polling every 5 s, their first polls spread
// over the first 5 s as tabs opened at different moments are; 60 s of it.
static void BM_LanStatus20TabsPolling60s(benchmark::State &state)
{
    if (!g_statusSchool.open(state))
        return;
    constexpr int kTabs = 20;
    constexpr int kPollMs = 5000;
    constexpr int kRunMs = 60000;
    QList<qint64> latencies;
    int failed = 0;
    for (auto _ : state) {
        latencies.clear();
        failed = 0;
        int pending = 0;
        bool running = true;
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        const auto poll = [&] {
            const qint64 sent = clock.nsecsElapsed();
            ++pending;
            g_statusSchool.send([&, sent](const QByteArray &answer) {
                --pending;
                if (answer.startsWith("HTTP/1.1 200 "))
                    latencies.append(clock.nsecsElapsed() - sent);
                else
                    ++failed;
                if (!running && pending == 0)
                    loop.quit();
            });
        };
        std::vector<std::unique_ptr<QTimer>> tabs;
        for (int tab = 0; tab < kTabs; ++tab) {
            auto timer = std::make_unique<QTimer>();
            timer->setInterval(kPollMs);
            QObject::connect(timer.get(), &QTimer::timeout, poll);
            QTimer *raw = timer.get();
            QTimer::singleShot(tab * kPollMs / kTabs, raw, [raw, poll] {
                poll();
                raw->start();
            });
            tabs.push_back(std::move(timer));
        }
        QTimer::singleShot(kRunMs, &loop, [&] {
            running = false;
            for (auto &timer : tabs)
                timer->stop();
            if (pending == 0)
                loop.quit();
        });
        loop.exec();
        bench::settleDeletions();
    }
    state.counters["requests"] = double(latencies.size());
    state.counters["failed"] = failed;
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p95_ms"] = percentile(latencies, 0.95);
    state.counters["max_ms"] = percentile(latencies, 1.0);
    if (failed > 0)
        state.SkipWithError("some polls were not answered 200");
}
BENCHMARK(BM_LanStatus20TabsPolling60s)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    return bench::runConsoleBenchmarks(argc, argv);
}
