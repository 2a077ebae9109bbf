// The portal while the desk runs a batch: the batch's steps hold the
// window's thread for a fixed amount of work (200 steps of about 10 ms of
// the processor each), painting its box every 30 ms, where the portal's
// share of each tick (ActionSteps::runStepsTick) reads, accepts and tells
// phones to ask again, a few ms of it at most. A crowd on threads of its own meanwhile:
//   0 none;
//   1 four knockers opening and closing connections back to back;
//   2 whole 1 MB posts from 8 addresses x 4 connections, each reconnecting
//     as soon as it is answered;
//   3 the same 1 MB posts sent chunked (Transfer-Encoding: chunked, 64
//     chunks of 16 KiB): no length announced, so no room is reserved and
//     the body grows as its chunks come.
// Figures: the batch's wall time (batch_ms), the share of it the portal's
// ticks took (tick_pct; a 4 ms share of each tick of about 30 ms is 12 %),
// the longest tick and the one nine ticks in ten stay under (tick_max_ms,
// tick_p90_ms: a few ms each), the window's memory over its start at the
// batch's end and its highest during the batch (rss_end_mib, rss_peak_mib:
// bounded by the bytes the portal lends its clients, 32 MiB, and the
// crowd's own 64 MiB of posts in this process, not by the batch's length),
// and the machine's load.
// Measured 2026-12-17 on 8 shared cores, where memory handed over anew is
// slow (about 30 ms for 1 MB), wall time:
// - before a tick read one piece of each connection: 200 steps, 1 MB posts
//   2.9 s (tick 29 %), 600 steps 16.0 s (35 %): a tick copied up to a
//   megabyte per connection, and a body doubling its buffer copied all of
//   it into fresh memory, 10-45 ms in one tick;
// - now (16 KiB a connection a tick, the body's room reserved at its head,
//   the body handed over without a copy), load 14-15: 200 steps none 2.0 s
//   (tick 0.1 %); knockers 2.3 s (4.1 %, p90 5.7 ms, +0.8 MiB); 1 MB posts
//   2.2 s (10.1 %, p90 4.3 ms, max 5.2 ms, +127 MiB at the end, +4 MiB
//   after); 600 steps knockers 6.4 s (2.5 %); 1 MB posts 6.6 s (7.8 %, p90
//   4.3 ms, peak +128 MiB, +13 MiB after).
// - chunked 1 MB posts beside whole ones, same run, load 20-21 on 8 cores
//   (every tick slow): 200 steps, whole 3.1 s (18.8 %, p90 12.2 ms, max
//   27.9 ms, peak +117 MiB, +5 MiB after); chunked 2.6 s (16.8 %, p90
//   9.2 ms, max 13.0 ms, peak +136 MiB, +87 MiB after). A chunked body is
//   read a piece a tick like any other; its doubling buffer costs no tick
//   time beyond a whole body's, but more of its memory stays with the
//   process after the batch.
// - the longest tick's own CPU time beside its wall time, with the times
//   its thread was put off its core (tick_max_own_cpu_ms,
//   tick_max_preempted), the most CPU any tick took (tick_cpu_max_ms) and
//   the longest tick that kept its core (tick_unpreempted_max_ms):
//   2026-12-18, 200 steps, load 10.5-11: knockers wall 22.1 ms of which
//   4.1 ms CPU and one preemption (18 ms waiting for a core), most CPU of a
//   tick 4.9 ms (the accepting share a tick always takes, up to 32
//   connections, and the knockers' closed sockets deleted); 1 MB posts
//   5.4 ms wall, 1.2 ms CPU, most CPU 1.5 ms; chunked 5.4 ms wall, 1.4 ms
//   CPU, most CPU 4.2 ms. The portal's share keeps to its few ms of CPU;
//   a tick past 4 ms of wall is one the machine took the core from.
// - a tick's reading (and deleting ended sockets) ends 1 ms before its 4 ms
//   share and takes 8 newcomers however the share went, more while it
//   lasts; knockers, side by side, 2026-12-18: load 20-26, most CPU of a
//   tick main 4.32 / 4.75 ms, this build 4.29 / 4.15 ms, p90 10.0 / 11.9
//   against 4.1 / 3.2 ms, tick 6.9 / 7.3 % against 3.3 / 4.1 %; load 12,
//   main 4.78 ms (p90 4.77) against 4.39 ms (p90 4.39; the longest tick's
//   own CPU 2.96 ms). The system's queue meanwhile (knocks_per_s,
//   knocks_waited: connections kept past half a second, the system's
//   queue full, tried again after a second; knock_longest_ms): 286-437 a
//   second, 8-12 of about 700-1,000 waited (1.03 s at most). The 4 ms is
//   still passed by a few tenths.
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

#include <algorithm>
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
    // The knockers' connections made while counting, and those of them the
    // system kept waiting past half a second (its queue full, the knock is
    // tried again a second later); the longest wait for one, in ms.
    std::atomic<bool> counting{false};
    std::atomic<int> knocks{0};
    std::atomic<int> slowKnocks{0};
    std::atomic<qint64> longestKnockMs{0};

    void knock(int knocker)
    {
        int n = 0;
        while (!stop) {
            QElapsedTimer took;
            took.start();
            const int fd = connectFrom(QStringLiteral("127.0.5.%1").arg(1 + knocker * 50 + n++ % 50), port);
            const qint64 ms = took.elapsed();
            if (fd >= 0 && counting) {
                ++knocks;
                if (ms > 500)
                    ++slowKnocks;
                qint64 longest = longestKnockMs.load();
                while (ms > longest && !longestKnockMs.compare_exchange_weak(longest, ms))
                    ;
            }
            if (fd >= 0)
                ::close(fd);
        }
    }

    // Posts a whole megabyte (chunked: in chunks of 16 KiB), reads whatever
    // answer comes, and again.
    void post(int poster, bool chunked)
    {
        const QByteArray body = "\"" + QByteArray(1024 * 1024 - 2, 'p') + "\"";
        QByteArray request = "POST /api/mark-attendance HTTP/1.1\r\nHost: localhost\r\n"
                             "Content-Type: application/json\r\n";
        if (chunked) {
            request += "Transfer-Encoding: chunked\r\n\r\n";
            constexpr qsizetype kChunk = 16 * 1024;
            for (qsizetype at = 0; at < body.size(); at += kChunk) {
                const QByteArray chunk = body.mid(at, kChunk);
                request += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
            }
            request += "0\r\n\r\n";
        } else {
            request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        }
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
        } else if (load == 2 || load == 3) {
            for (int i = 0; i < 32; ++i)
                threads.emplace_back([this, i] { post(i, load == 3); });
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
        std::vector<qint64> ticks;
        std::vector<qint64> tickCpu;
        struct
        {
            qint64 wallNs = 0;
            qint64 cpuNs = 0;
            qint64 waited = 0;
            qint64 preempted = 0;
        } longest;
        qint64 longestUnpreempted = 0;
        QElapsedTimer batch;
        batch.start();
        crowd.counting = true;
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
                const bench::ThreadSwitches switchesBefore = bench::threadSwitches();
                const qint64 cpuBefore = bench::threadCpuNanoseconds();
                tick.start();
                ActionSteps::runStepsTick();
                const qint64 took = tick.nsecsElapsed();
                const qint64 cpu = bench::threadCpuNanoseconds() - cpuBefore;
                const bench::ThreadSwitches switchesAfter = bench::threadSwitches();
                tickNs += took;
                ticks.push_back(took);
                tickCpu.push_back(cpu);
                if (took > longest.wallNs)
                    longest = {took, cpu, switchesAfter.waited - switchesBefore.waited,
                        switchesAfter.preempted - switchesBefore.preempted};
                if (switchesAfter.preempted == switchesBefore.preempted)
                    longestUnpreempted = std::max(longestUnpreempted, took);
                peak = std::max(peak, residentMib());
            }
        }
        const qint64 batchMs = batch.elapsed();
        crowd.counting = false;
        const double end = residentMib();
        crowd.end();
        runLoopFor(1000);
        state.counters["batch_ms"] = double(batchMs);
        state.counters["tick_pct"] = batchMs > 0 ? 100.0 * double(tickNs) / 1e6 / double(batchMs) : 0;
        // The longest tick and the one nine in ten stay under: a share of a
        // few milliseconds each, not only on average.
        std::sort(ticks.begin(), ticks.end());
        state.counters["tick_max_ms"] = ticks.empty() ? 0 : double(ticks.back()) / 1e6;
        state.counters["tick_p90_ms"] = ticks.empty() ? 0 : double(ticks.at(ticks.size() * 9 / 10)) / 1e6;
        // Where the longest tick's time went: the thread's CPU time in it,
        // the times it waited and the times the machine put it off its core;
        // beside it the most CPU any tick took and the longest tick that
        // kept its core throughout (the portal's own work alone).
        std::sort(tickCpu.begin(), tickCpu.end());
        state.counters["tick_max_own_cpu_ms"] = double(longest.cpuNs) / 1e6;
        state.counters["tick_max_waits"] = double(longest.waited);
        state.counters["tick_max_preempted"] = double(longest.preempted);
        state.counters["tick_cpu_max_ms"] = tickCpu.empty() ? 0 : double(tickCpu.back()) / 1e6;
        state.counters["tick_unpreempted_max_ms"] = double(longestUnpreempted) / 1e6;
        state.counters["rss_end_mib"] = end - before;
        state.counters["rss_peak_mib"] = peak - before;
        state.counters["rss_after_mib"] = residentMib() - before;
        if (load == 1) {
            // What the ticks' share of newcomers leaves in the system's
            // queue: connections made a second, those kept waiting for a
            // second try, the longest wait.
            state.counters["knocks_per_s"] = batchMs > 0 ? 1000.0 * crowd.knocks / double(batchMs) : 0;
            state.counters["knocks_waited"] = crowd.slowKnocks.load();
            state.counters["knock_longest_ms"] = double(crowd.longestKnockMs.load());
        }
        state.counters["uptime_load_1min"] = loadAverage();
    }
}
BENCHMARK(BM_BatchUnderPortalLoad)
    ->ArgName("load")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    return bench::runConsoleBenchmarks(argc, argv);
}
