// The portal while the desk runs a batch: the batch's steps hold the
// window's thread for a fixed amount of work (200 steps of about 10 ms of
// the processor each), painting its box every 30 ms, where the portal's
// share of each tick (ActionSteps::runStepsTick) reads, accepts and tells
// phones to ask again. A crowd on threads of its own meanwhile:
//   0 none;
//   1 four knockers opening and closing connections back to back;
//   2 whole 1 MB posts from 8 addresses x 4 connections, each reconnecting
//     as soon as it is answered.
// Figures: the batch's wall time (batch_ms), the share of it the portal's
// ticks took (tick_pct, a few ms of each 30 ms tick at most), the window's
// memory over its start at the batch's end and its highest during the batch
// (rss_end_mib, rss_peak_mib: bounded by the bytes the portal lends its
// clients, 32 MiB, not by the batch's length), and the machine's load.
// Measured 2026-12-17 on 8 shared cores (load 22-25), wall time:
// - 200 steps: none 2.2 s (tick 0.2 %); knockers 2.1 s (3 %, +0.9 MiB);
//   1 MB posts 2.9 s (29 %, +121 MiB at the end, +104 MiB after);
// - 600 steps: none 14.3 s; knockers 11.4 s (11 %, +0.8 MiB); 1 MB posts
//   16.0 s (35 %, peak +137 MiB, +128 MiB after): the memory stays bounded
//   as the batch goes on, where it grew by gigabytes before; the portal's
//   share of the ticks under whole 1 MB posts is still far above its 4 ms.
// Run by hand (ORVANTA_BENCH_BATCH_STEPS=600 for the longer batch):
//   build/bench/bench_portalduringbatch
#include "core/database/DatabaseManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/ActionSteps.h"
#include "fixture/BenchSupport.h"

#include <QCryptographicHash>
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

// The process's resident memory, in MiB.
double residentMib()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

int connectFrom(const QString &from, quint16 port)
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
    timeval wait{0, 200 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    return fd;
}

struct Crowd
{
    int load = 0;
    quint16 port = 0;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;

    void knock(int knocker)
    {
        int n = 0;
        while (!stop) {
            const int fd = connectFrom(QStringLiteral("127.0.5.%1").arg(1 + knocker * 50 + n++ % 50), port);
            if (fd >= 0)
                ::close(fd);
        }
    }

    // Posts a whole megabyte, reads whatever answer comes, and again.
    void post(int poster)
    {
        const QByteArray body = "\"" + QByteArray(1024 * 1024 - 2, 'p') + "\"";
        const QByteArray request = "POST /api/mark-attendance HTTP/1.1\r\nHost: localhost\r\n"
                                   "Content-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        const QString from = QStringLiteral("127.0.6.%1").arg(1 + poster % 8);
        char buffer[4096];
        while (!stop) {
            const int fd = connectFrom(from, port);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            qsizetype sent = 0;
            while (!stop && sent < request.size()) {
                const ssize_t n
                    = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
                if (n > 0)
                    sent += n;
                else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    break;
            }
            while (!stop) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                    break;
            }
            ::close(fd);
        }
    }

    void begin()
    {
        if (load == 1) {
            for (int i = 0; i < 4; ++i)
                threads.emplace_back([this, i] { knock(i); });
        } else if (load == 2) {
            for (int i = 0; i < 32; ++i)
                threads.emplace_back([this, i] { post(i); });
        }
    }

    void end()
    {
        stop = true;
        for (std::thread &thread : threads)
            thread.join();
        threads.clear();
    }
};

// About `ms` of the processor's work.
void work(int ms)
{
    QElapsedTimer spent;
    spent.start();
    QByteArray bytes(4096, 'w');
    while (spent.elapsed() < ms)
        bytes = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).repeated(128);
    benchmark::DoNotOptimize(bytes);
}

void runLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

static void BM_BatchUnderPortalLoad(benchmark::State &state)
{
    const int load = int(state.range(0));
    if (!bench::openLargeSchoolCopy(state))
        return;
    SchoolLanServer server(nullptr, lanRoutes());
    if (!server.start(0)) {
        state.SkipWithError("the server could not listen");
        return;
    }
    // ORVANTA_BENCH_BATCH_STEPS runs a longer batch, to see the memory stay
    // bounded however long the batch.
    const int asked = qEnvironmentVariableIntValue("ORVANTA_BENCH_BATCH_STEPS");
    const int steps = asked > 0 ? asked : qEnvironmentVariableIntValue("ORVANTA_BENCH_SMOKE") == 1 ? 50 : 200;
    for (auto _ : state) {
        Crowd crowd;
        crowd.load = load;
        crowd.port = server.serverPort();
        runLoopFor(300);
        const double before = residentMib();
        crowd.begin();
        // The crowd comes before the batch does.
        runLoopFor(500);
        double peak = residentMib();
        qint64 tickNs = 0;
        QElapsedTimer batch;
        batch.start();
        {
            const ActionSteps::Scope action;
            QElapsedTimer sincePaint;
            sincePaint.start();
            for (int step = 0; step < steps; ++step) {
                work(10);
                if (sincePaint.elapsed() < 30)
                    continue;
                sincePaint.restart();
                QElapsedTimer tick;
                tick.start();
                ActionSteps::runStepsTick();
                tickNs += tick.nsecsElapsed();
                peak = std::max(peak, residentMib());
            }
        }
        const qint64 batchMs = batch.elapsed();
        const double end = residentMib();
        crowd.end();
        runLoopFor(1000);
        state.counters["batch_ms"] = double(batchMs);
        state.counters["tick_pct"] = batchMs > 0 ? 100.0 * double(tickNs) / 1e6 / double(batchMs) : 0;
        state.counters["rss_end_mib"] = end - before;
        state.counters["rss_peak_mib"] = peak - before;
        state.counters["rss_after_mib"] = residentMib() - before;
        state.counters["uptime_load_1min"] = loadAverage();
    }
}
BENCHMARK(BM_BatchUnderPortalLoad)
    ->ArgName("load")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    return bench::runConsoleBenchmarks(argc, argv);
}
