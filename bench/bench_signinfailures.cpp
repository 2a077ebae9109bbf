// The portal's record of failed sign-ins when a crowd has filled it. The
// crowd is every address of an IPv4 /16 (argument 1) or twice as many (2),
// each failing five times, ten failures at each made-up learner:
// - both tables full take a few MB (under 8 MiB) of resident memory;
// - a failure costs under 10 us to record, while the tables fill and once
//   they are full;
// - with the tables full and the crowd gone a minute, a parent or teacher
//   who has not failed signs in at once (refused_at_once 0), and one who
//   mistypes once is not refused for it while the crowd is no larger than
//   a /16 (refused_after_one_mistype 0 at argument 1).
#include "core/lan/SignInFailures.h"
#include "fixture/LargeSchoolFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <memory>

using namespace orvanta;

namespace {

constexpr qint64 kStart = 1'780'000'000;

// The bound of both tables: the program's own, or a small one in the quick check.
qsizetype tableBound()
{
    return bench::smokeRun() ? 1024 : SignInFailures::kMaxAddresses;
}

// The resident memory now (not the peak), in KiB; 0 where it cannot be read.
qint64 residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * 4;
}

QString crowdAddress(int n)
{
    return QStringLiteral("10.%1.%2.%3").arg((n >> 16) & 255).arg((n >> 8) & 255).arg(n & 255);
}

// The crowd's failures, named before any is timed: failure k comes from
// address k / 5 at learner k / 10.
struct Crowd
{
    QStringList addresses;
    QStringList learners;

    explicit Crowd(int addressCount)
    {
        const int failures = addressCount * SignInFailures::kMaxPerAddress;
        addresses.reserve(addressCount);
        for (int n = 0; n < addressCount; ++n)
            addresses.append(crowdAddress(n));
        learners.reserve(failures / SignInFailures::kMaxPerTarget + 1);
        for (int n = 0; n <= failures / SignInFailures::kMaxPerTarget; ++n)
            learners.append(QStringLiteral("learner\x1fmade-up-%1").arg(n));
    }

    int failures() const { return int(addresses.size()) * SignInFailures::kMaxPerAddress; }

    void fail(SignInFailures &failures, qint64 now) const
    {
        for (int k = 0; k < this->failures(); ++k)
            failures.record(addresses.at(k / SignInFailures::kMaxPerAddress),
                learners.at(k / SignInFailures::kMaxPerTarget), now);
    }
};

// Crowds of /16 times the argument, as the benchmarks' arguments give them.
int crowdAddresses(const benchmark::State &state)
{
    return int(tableBound() * state.range(0));
}

// Both tables filled by a crowd: the bytes they take and what a failure costs
// while they fill.
void BM_SignInFailuresFill(benchmark::State &state)
{
    const Crowd crowd(crowdAddresses(state));
    qint64 grownKiB = 0;
    qint64 fillNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 before = residentKiB();
        auto failures = std::make_unique<SignInFailures>(tableBound(), tableBound());
        QElapsedTimer fill;
        fill.start();
        state.ResumeTiming();
        crowd.fail(*failures, kStart);
        state.PauseTiming();
        fillNs += fill.nsecsElapsed();
        grownKiB = qMax(grownKiB, residentKiB() - before);
        state.counters["addresses_kept"] = double(failures->addressesKept());
        state.counters["targets_kept"] = double(failures->targetsKept());
        failures.reset();
        state.ResumeTiming();
    }
    state.counters["resident_mib"] = double(grownKiB) / 1024.0;
    state.counters["ns_per_failure"]
        = double(fillNs) / (double(crowd.failures()) * double(state.iterations()));
}
BENCHMARK(BM_SignInFailuresFill)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(3));

// The crowd goes on failing at new learners from new addresses once both
// tables are full: what each failure costs.
void BM_SignInFailuresOnFullTables(benchmark::State &state)
{
    const Crowd crowd(crowdAddresses(state));
    SignInFailures failures(tableBound(), tableBound());
    crowd.fail(failures, kStart);
    constexpr int kNames = 50'000;
    QStringList addresses;
    QStringList learners;
    for (int n = 0; n < kNames; ++n) {
        addresses.append(QStringLiteral("172.16.%1.%2").arg(n >> 8).arg(n & 255));
        learners.append(QStringLiteral("learner\x1fmore-%1").arg(n));
    }
    int next = 0;
    for (auto _ : state) {
        failures.record(addresses.at(next % kNames), learners.at(next % kNames), kStart + 1);
        ++next;
    }
    state.counters["addresses_kept"] = double(failures.addressesKept());
    state.counters["targets_kept"] = double(failures.targetsKept());
}
BENCHMARK(BM_SignInFailuresOnFullTables)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(bench::iterations(40'000));

// Parents and teachers sign in one after another a minute after the crowd
// filled the tables: each is checked, counted as a failure until the
// password is checked, and forgiven; every other one mistypes first.
void BM_SignInFailuresNormalUsersOnFullTables(benchmark::State &state)
{
    const Crowd crowd(crowdAddresses(state));
    SignInFailures failures(tableBound(), tableBound());
    crowd.fail(failures, kStart);
    const qint64 now = kStart + SignInFailures::kOverflowRetrySeconds + 1;
    int user = 0;
    int refusedAtOnce = 0;
    int mistyped = 0;
    int refusedAfterMistype = 0;
    for (auto _ : state) {
        const QString phone = QStringLiteral("192.168.%1.%2").arg((user >> 8) & 255).arg(user & 255);
        const QString account = QStringLiteral("account\x1fteacher-%1").arg(user);
        const bool mistypes = user % 2 == 1;
        ++user;
        if (failures.blocked(phone, account, now)) {
            ++refusedAtOnce;
            continue;
        }
        if (mistypes) {
            ++mistyped;
            failures.record(phone, account, now);
            if (failures.blocked(phone, account, now)) {
                ++refusedAfterMistype;
                failures.forgive(phone, account); // signs in after the wait, in the end
                continue;
            }
        }
        failures.record(phone, account, now);
        failures.forgive(phone, account);
    }
    state.counters["users"] = user;
    state.counters["refused_at_once"] = refusedAtOnce;
    state.counters["mistyped"] = mistyped;
    state.counters["refused_after_one_mistype"] = refusedAfterMistype;
}
BENCHMARK(BM_SignInFailuresNormalUsersOnFullTables)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(bench::iterations(2'000));

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
