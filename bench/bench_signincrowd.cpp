// A crowd of staff sign-in tries against the portal of the large school:
// the server on this thread (the window's, in the program), the crowd on
// threads of its own, each keeping one try in flight (a made-up name and a
// wrong password, from an address of its own on the loopback, asking again
// as soon as it is answered), for ten seconds. Meanwhile the desk is asked
// for input every 50 ms (a timer of this thread) and the school's owner, on
// a phone that holds a staff token, asks GET /api/status once a second.
// Figures: the desk's longest gap between two ticks (desk_longest_gap_ms;
// a starved window shows here), the owner's slowest answer and the owner's
// answers served of those asked (owner_slowest_ms, owner_served), the tries
// answered (tries_answered, 503 included: tries_busy), and the load average.
// The argument: the tries kept in flight (64, 128).
#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "fixture/BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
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

// One request from `from`, read to the server's close (12 s at most): the
// answer's first line, empty when none came.
QByteArray exchange(const QByteArray &from, quint16 port, const QByteArray &request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return QByteArray();
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.constData(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval wait{12, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    QByteArray received;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0
        && ::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) == 0
        && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buffer[2048];
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            received.append(buffer, got);
        }
    }
    ::close(fd);
    return received.left(received.indexOf("\r\n"));
}

QByteArray request(const QByteArray &method, const QByteArray &target, const QByteArray &token,
    const QByteArray &body = QByteArray())
{
    QByteArray raw = method + ' ' + target + " HTTP/1.1\r\nHost: localhost\r\n";
    if (!token.isEmpty())
        raw += "Authorization: Bearer " + token + "\r\n";
    if (!body.isEmpty())
        raw += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\n";
    return raw + "Connection: close\r\n\r\n" + body;
}

void BM_StaffSignInCrowd(benchmark::State &state)
{
    if (!bench::openLargeSchoolCopy(state))
        return;
    const int crowdSize = int(state.range(0));
    SchoolLanServer server;
    if (!server.start(0)) {
        state.SkipWithError("the server could not listen");
        return;
    }
    const quint16 port = server.serverPort();
    const QByteArray token
        = server.issueSessionToken(QStringLiteral("principal"), QStringLiteral("Principal")).toLatin1();
    double longestGapMs = 0;
    double ownerSlowestMs = 0;
    int ownerAsked = 0;
    int ownerServed = 0;
    int answered = 0;
    int busy = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<int> tries{0};
        std::atomic<int> busyTries{0};
        std::atomic<int> asked{0};
        std::atomic<int> served{0};
        std::atomic<qint64> slowestNs{0};
        std::vector<std::thread> threads;
        for (int k = 0; k < crowdSize; ++k) {
            threads.emplace_back([&, k] {
                const QByteArray from
                    = "127.0." + QByteArray::number(10 + k / 200) + '.' + QByteArray::number(2 + k % 200);
                int n = 0;
                while (!stop) {
                    const QByteArray body = "{\"username\":\"nobody" + QByteArray::number(k) + '_'
                        + QByteArray::number(++n) + "\",\"password\":\"wrong-password\"}";
                    const QByteArray status = exchange(from, port, request("POST", "/api/login", {}, body));
                    if (!status.isEmpty())
                        ++tries;
                    if (status.contains(" 503 "))
                        ++busyTries;
                }
            });
        }
        threads.emplace_back([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            while (!stop) {
                QElapsedTimer timer;
                timer.start();
                ++asked;
                if (exchange("127.0.0.1", port, request("GET", "/api/status", token)).contains(" 200 "))
                    ++served;
                const qint64 took = timer.nsecsElapsed();
                if (took > slowestNs)
                    slowestNs = took;
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            }
        });
        QElapsedTimer sinceTick;
        sinceTick.start();
        qint64 longestNs = 0;
        QTimer tick;
        tick.setInterval(50);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestNs = std::max(longestNs, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        tick.start();
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        tick.stop();
        stop = true;
        // The crowd's last tries are answered while its threads end.
        std::atomic<bool> joined{false};
        std::thread joiner([&] {
            for (std::thread &thread : threads)
                thread.join();
            joined = true;
        });
        while (!joined)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        joiner.join();
        longestGapMs = std::max(longestGapMs, double(longestNs) / 1e6);
        ownerSlowestMs = std::max(ownerSlowestMs, double(slowestNs) / 1e6);
        ownerAsked += asked;
        ownerServed += served;
        answered += tries;
        busy += busyTries;
    }
    state.counters["desk_longest_gap_ms"] = longestGapMs;
    state.counters["owner_slowest_ms"] = ownerSlowestMs;
    state.counters["owner_asked"] = ownerAsked;
    state.counters["owner_served"] = ownerServed;
    state.counters["tries_answered"] = answered;
    state.counters["tries_busy"] = busy;
    state.counters["checks_in_flight_cap"] = PasswordChecks::defaultInFlight();
    state.counters["uptime_load_1min"] = loadAverage();
}
BENCHMARK(BM_StaffSignInCrowd)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return bench::runConsoleBenchmarks(argc, argv);
}
