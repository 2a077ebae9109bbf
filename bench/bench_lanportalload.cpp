// The portal under a crowd, on the large school: the server on this thread
// (the window's, in the program), the crowd and ten honest phones on threads
// of their own with plain sockets from many loopback addresses. Each load
// runs for ten seconds while the desk is asked for input every 50 ms; the
// figures are the desk's longest wait (desk_longest_wait_ms: a late timer,
// under 100 ms under any load), the honest phones served (phones_served, of
// ten, each asking GET /api/status with a staff token once a second, or
// posting a 4 KB form at 600 B/s for the 2G row), the share of their tries
// answered 200 (tries_served_pct), and the machine's load average beside
// them (uptime_load_1min), since a loaded machine stretches every wait.
// The second argument: 0, the phones ask GET /api/status; 1, a request with
// the token that is answered at once, so that the figure is the portal's
// connection handling alone (the status snapshot is built again after any
// write, which the crowd's failed sign-ins make, and that build holds the
// thread for itself on the large school).
// Loads, by the first argument:
//   0 empty portal;
//   1 four clients opening connections back to back against 256 held places;
//   2 288 holders (9 addresses x 32) nudging every held connection each 0.05 s;
//   3 whole POST heads, the body at 1.1 KB/s, kept open after the answer,
//     8 addresses of one IPv6 /64 x 32;
//   4 the same from 256 IPv4 addresses;
//   5 9 addresses x 32 sending a whole GET at once, never reading, reopening;
//   6 false alarm: 2G phones posting 4 KB at 600 B/s while 140 connections
//     trickle heads (the portal past half full);
//   7 false alarm: 16 steady uploads with a valid token (6.5 KB/s) among 240
//     without; the phones are served and the token's uploads are answered
//     (uploads_done).
#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "fixture/BenchSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSqlQuery>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvanta;

namespace {

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

// A connection from `from` to the server, non-blocking once connected; -1
// when it could not be made.
int connectFrom(const QString &from, quint16 port, bool block = false)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.toLatin1().constData(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
        || ::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    if (!block)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// False when the connection is gone (reset, or closed by the server).
bool sendSome(int fd, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return true;
    const ssize_t sent = ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    return sent >= 0 || errno == EAGAIN || errno == EWOULDBLOCK;
}

// One request on a new connection, read to the server's close within 10 s:
// whether it was answered 200. `paced`: the body at 600 B/s after the head.
bool askOnce(const QString &from, quint16 port, const QByteArray &request, bool paced)
{
    const int fd = connectFrom(from, port, true);
    if (fd < 0)
        return false;
    timeval wait{0, 100 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const auto started = std::chrono::steady_clock::now();
    qsizetype sent = 0;
    QByteArray received;
    char buffer[4096];
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(12)) {
        if (sent < request.size()) {
            const qsizetype piece = !paced ? request.size()
                : sent == 0                ? request.indexOf("\r\n\r\n") + 4
                                           : 60;
            if (!sendSome(fd, request.mid(sent, piece)))
                break;
            sent += piece;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            break;
        if (got > 0)
            received.append(buffer, got);
    }
    ::close(fd);
    return received.startsWith("HTTP/1.1 200 ");
}

// The crowd of one load: sockets that say their piece, then go on as the
// load says, each opened again once the server has let it go.
struct Crowd
{
    int load = 0;
    quint16 port = 0;
    QByteArray token;
    std::atomic<bool> stop{false};
    std::atomic<int> uploadsDone{0};

    QString addressOf(int n, int addresses) const
    {
        const int a = n % addresses;
        return QStringLiteral("127.0.%1.%2").arg(1 + a / 200).arg(1 + a % 200);
    }

    void knock(int knocker)
    {
        int n = 0;
        while (!stop) {
            const int fd
                = connectFrom(QStringLiteral("127.0.5.%1").arg(1 + knocker * 50 + n++ % 50), port, true);
            if (fd >= 0)
                ::close(fd);
        }
    }

    void hold()
    {
        int connections = 0;
        int addresses = 0;
        QByteArray say;
        QByteArray then; // sent every tick after `say`, up to `thenBytes`
        qsizetype thenBytes = 0;
        int tickMs = 100;
        const QByteArray body2000 = "\"" + QByteArray(1998, 'b') + "\"";
        switch (load) {
        case 1:
            connections = 256, addresses = 8, tickMs = 500;
            break;
        case 2:
            connections = 288, addresses = 9, say = "G", then = "E", thenBytes = 1 << 30, tickMs = 50;
            break;
        case 3:
        case 4:
            connections = 256, addresses = load == 3 ? 8 : 256;
            say = "POST /api/login HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                  "Content-Length: 2000\r\n\r\n";
            then = body2000, thenBytes = body2000.size();
            break;
        case 5:
            connections = 288, addresses = 9, say = "GET /api/status HTTP/1.1\r\nHost: localhost\r\n\r\n";
            tickMs = 500;
            break;
        case 6:
            connections = 140, addresses = 140, say = "G", then = "E", thenBytes = 1 << 30, tickMs = 300;
            break;
        case 7:
            connections = 256, addresses = 8;
            then = QByteArray(60000, ' '), thenBytes = 60000;
            break;
        default:
            return;
        }
        struct Held
        {
            int fd = -1;
            qsizetype sent = 0;
        };
        std::vector<Held> held(static_cast<size_t>(connections));
        const auto open = [&](size_t i) {
            Held &h = held[i];
            h.fd = connectFrom(addressOf(int(i), addresses), port);
            h.sent = 0;
            QByteArray first = say;
            if (load == 7) {
                // The first 16 carry a valid token (one identity's share).
                first = "POST /api/take HTTP/1.1\r\nHost: localhost\r\n"
                    + (i < 16 ? "Authorization: Bearer " + token + "\r\n" : QByteArray())
                    + "Content-Type: application/json\r\nContent-Length: 60000\r\n\r\n";
            }
            if (h.fd >= 0 && !sendSome(h.fd, first)) {
                ::close(h.fd);
                h.fd = -1;
            }
        };
        for (size_t i = 0; i < held.size(); ++i)
            open(i);
        const qsizetype perTick = load == 3 || load == 4 ? 110 : load == 7 ? 650 : 1;
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(tickMs));
            for (size_t i = 0; i < held.size(); ++i) {
                Held &h = held[i];
                if (h.fd < 0) {
                    open(i);
                    continue;
                }
                // What is still to send, else a byte that tells whether the
                // server let the connection go (it is never read).
                QByteArray next = h.sent < thenBytes
                    ? then.mid(h.sent % qMax<qsizetype>(1, then.size()), perTick)
                    : QByteArray("\r\n");
                if (load == 7 && h.sent >= thenBytes && i < 16) {
                    char buffer[256];
                    const ssize_t got = ::recv(h.fd, buffer, sizeof buffer, MSG_PEEK);
                    if (got > 0 && QByteArray(buffer, int(got)).startsWith("HTTP/1.1 200 ")) {
                        ++uploadsDone;
                        ::close(h.fd);
                        h.fd = -2; // done, not opened again
                        continue;
                    }
                }
                if (h.fd == -2)
                    continue;
                if (!sendSome(h.fd, next)) {
                    ::close(h.fd);
                    h.fd = -1;
                    continue;
                }
                h.sent += next.size();
            }
        }
        for (Held &h : held) {
            if (h.fd >= 0)
                ::close(h.fd);
        }
    }
};

} // namespace

static void BM_LanDeskWaitUnderPortalLoad(benchmark::State &state)
{
    const int load = int(state.range(0));
    // 0: the phones ask GET /api/status; 1: a token-checked request that
    // ends in "not found", so that the figure is the connection handling
    // alone (the status snapshot is built again after any write, and the
    // crowd's failed sign-ins write their lines).
    const bool statusPhones = state.range(1) == 0;
    if (!bench::openLargeSchoolCopy(state))
        return;
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    if (!q.exec(QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, password_hash, "
                               "active, created_at) VALUES ('bench.head', 'Bench Head', 'Principal', "
                               "'pbkdf2_v1', 'x', 1, '2026-01-01 08:00:00')"))) {
        state.SkipWithError("the bench account could not be stored");
        return;
    }
    QList<LanRoute> routes = lanRoutes();
    const auto ok = [](LanExchange &exchange) { exchange.reply(200, "OK", R"({"ok":true})"); };
    routes.append({QStringLiteral("/api/take"), QStringLiteral("POST"), false, ok});
    routes.append({QStringLiteral("/api/not-an-endpoint"), QStringLiteral("GET"), false, ok});
    SchoolLanServer server(nullptr, routes);
    if (!server.start(0)) {
        state.SkipWithError("the server could not listen");
        return;
    }
    if (load == 3) {
        // The crowd's addresses are phones of one IPv6 network.
        server.setPeerAddressOf([](const QHostAddress &peer) {
            const quint32 v4 = peer.toIPv4Address();
            if ((v4 >> 8) == 0x7f0009)
                return peer; // the honest phones
            return QHostAddress(QStringLiteral("2001:db8:1:2::%1:%2").arg((v4 >> 8) & 255).arg(v4 & 255));
        });
    }
    const QByteArray token
        = server.issueSessionToken(QStringLiteral("bench.head"), QStringLiteral("Principal")).toLatin1();
    const QByteArray status = "GET " + QByteArray(statusPhones ? "/api/status" : "/api/not-an-endpoint")
        + " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token + "\r\n\r\n";
    const QByteArray form = "\"" + QByteArray(4094, 'f') + "\"";
    const QByteArray post = "POST /api/take HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(form.size())
        + "\r\n\r\n" + form;
    const int seconds = qEnvironmentVariableIntValue("ORVANTA_BENCH_SMOKE") == 1 ? 2 : 10;

    // Warm: the status snapshot is built once and kept while nothing changes
    // (its first build on the large school holds the thread for itself).
    {
        std::atomic<bool> warmed{false};
        std::thread warm(
            [&] { warmed = askOnce(QStringLiteral("127.0.9.1"), server.serverPort(), status, false); });
        QElapsedTimer waiting;
        waiting.start();
        while (!warmed && waiting.elapsed() < 15000) {
            QEventLoop wait;
            QTimer::singleShot(20, &wait, &QEventLoop::quit);
            wait.exec();
        }
        warm.join();
        if (!warmed) {
            state.SkipWithError("the status was not answered");
            return;
        }
    }
    for (auto _ : state) {
        Crowd crowd;
        crowd.load = load;
        crowd.port = server.serverPort();
        crowd.token = token;
        std::vector<std::thread> threads;
        threads.emplace_back([&crowd] { crowd.hold(); });
        if (load == 1) {
            for (int k = 0; k < 4; ++k)
                threads.emplace_back([&crowd, k] { crowd.knock(k); });
        }
        // The crowd takes its places first.
        {
            QEventLoop settle;
            QTimer::singleShot(1500, &settle, &QEventLoop::quit);
            settle.exec();
        }
        std::atomic<int> phonesServed{0};
        std::atomic<int> triesServed{0};
        std::atomic<int> tries{0};
        std::atomic<bool> phonesStop{false};
        for (int p = 0; p < 10; ++p) {
            threads.emplace_back([&, p] {
                bool served = false;
                const QString from = QStringLiteral("127.0.9.%1").arg(1 + p);
                while (!phonesStop) {
                    const auto started = std::chrono::steady_clock::now();
                    ++tries;
                    if (askOnce(from, crowd.port, load == 6 ? post : status, load == 6)) {
                        ++triesServed;
                        served = true;
                        if (load == 6)
                            break; // one form each
                    }
                    std::this_thread::sleep_until(started + std::chrono::seconds(1));
                }
                if (served)
                    ++phonesServed;
            });
        }
        // The desk: a timer every 50 ms; its longest lateness is the
        // longest the window's thread was held.
        qint64 longest = 0;
        QElapsedTimer since;
        since.start();
        QTimer desk;
        desk.setTimerType(Qt::PreciseTimer);
        QObject::connect(&desk, &QTimer::timeout, [&] { longest = qMax(longest, since.restart() - 50); });
        desk.start(50);
        QEventLoop run;
        QTimer::singleShot(seconds * 1000, &run, &QEventLoop::quit);
        run.exec();
        phonesStop = true;
        crowd.stop = true;
        // The threads end while the server still answers them.
        QElapsedTimer ending;
        ending.start();
        std::atomic<int> ended{0};
        std::thread joiner([&] {
            for (std::thread &thread : threads)
                thread.join();
            ended = 1;
        });
        while (!ended && ending.elapsed() < 30000) {
            QEventLoop wait;
            QTimer::singleShot(20, &wait, &QEventLoop::quit);
            wait.exec();
        }
        joiner.join();
        desk.stop();
        state.counters["desk_longest_wait_ms"] = double(longest);
        state.counters["phones_served"] = double(phonesServed);
        state.counters["tries_served_pct"] = tries > 0 ? 100.0 * triesServed / tries : 0;
        state.counters["uptime_load_1min"] = loadAverage();
        if (load == 7)
            state.counters["uploads_done"] = double(crowd.uploadsDone);
    }
    bench::settleDeletions();
}
BENCHMARK(BM_LanDeskWaitUnderPortalLoad)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char **argv)
{
    return bench::runConsoleBenchmarks(argc, argv);
}
