// The portal's record of failed sign-ins when a crowd has filled it. The
// crowd is every address of an IPv4 /16 (argument 1) or twice as many (2),
// each failing five times, ten failures at each made-up learner:
// - both tables full take under 8 MiB of resident memory (resident_mib).
//   Side by side at load 15 on 8 shared cores: 5.4-5.5 MiB at /16 and
//   7.6-7.7 MiB at twice as many (the crowd of a routed prefix below:
//   5.6-5.7 and 7.6-7.7 MiB), the same as when a table kept its times after
//   a base of its own, from 10.8, 11.8 and 12.5 MiB while each key was a
//   node of a hash map (80 bytes an address, 120 a made-up target, with its
//   bucket). Every table keeps its keys alike in arrays side by side (48
//   bits of the key and the high 16 bits of its first failure's time in one
//   word, its count, its failures' tags, the low 16 bits of their times)
//   behind an index of 32-bit slots four fifths full: about 39 and 69 bytes
//   a key, and 5 bytes of index; a failure of 6 bytes where it took 8;
// - a failure costs under 2 us to record while the tables fill
//   (ns_per_failure: 0.11-0.12 us at load 15, the build before 0.14-0.40),
//   and under 10 us once they are full (0.18-0.45 us; before 0.95-1.2, when
//   the overflow list was searched for aged failures at each one);
// - with the tables full, a parent or teacher who has not failed signs in at
//   once (refused_at_once 0), and one who mistypes once is not refused for
//   it (refused_after_one_mistype 0).
// - with the wall clock stepped past the window in no steady time
//   (BM_SignInFailuresOnFullTablesStepped), the full tables hold the crowd's
//   keys and each failure goes to the overflow list: 0.96-0.97 us a failure
//   either way at load 12-14 (0.41-1.16 us unstepped in the same run).
// And the school's own roll (BM_SignInFailuresSchoolRoll): 20,400 targets
// that exist failed once each take 2.1 MiB, and each at its limit (ten
// failures, twenty kept) 7.3 MiB, its own process at load 12; 0.43 and
// 0.87 us a failure.
// And the crowds of a routed IPv6 prefix (BM_SignInFailuresUnderACrowd):
// 70,000 addresses failing five times each at made-up learners, or 70,000
// made-up learners failed ten times each, while the crowd goes on failing
// and guesses at the head's account from a fresh address every second:
// - newcomers at accounts not under attack sign in at once, 100 of 100
//   (signed_in_at_once), and so do those who mistype once;
// - the head's account, once at its limit, takes one guess a minute
//   (head_guesses_a_minute 1);
// - what the full tables take (resident_mib) and what the crowd's failures
//   cost to record (fill_cpu_ms).
// And the device tokens that keep an owner in (BM_DeviceTokens), kept in the
// school's lan_device_tokens table:
// - the table full at its bound, kMaxTargets targets with kMaxPerTarget
//   tokens each (rows_at_bound), takes table_mib of the school file (each
//   row a target, a 32-byte hash, a 32-byte binding and a time, with its two
//   indexes);
// - a try with a device token costs lookup_ns to judge (one read of the
//   table's key, no write within a minute of its last use), and a try with
//   a made-up one refused_token_ns, writing nothing (refused_token_writes 0);
// - a phone new to a target the full table does not hold costs
//   new_target_us (the targets counted and the least recently used dropped,
//   each a read of the whole index);
// - a failure of a device costs device_failure_ns to record, a failure
//   without one at a target under attack (refused, before any password is
//   checked) attack_failure_ns. Measured at load 43 on 8 shared cores (wall
//   clock): 44.3 MiB for 262,144 rows at the bound, 110 us a lookup, 40 us a
//   refused token, 148 ms a new target at the bound, 75 ns a device's
//   failure, 7.3 us a refused failure of the crowd.
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/lan/DeviceTokens.h"
#include "core/lan/SignInFailures.h"
#include "fixture/BenchSupport.h"
#include "fixture/LargeSchoolFixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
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
                learners.at(k / SignInFailures::kMaxPerTarget), SignInFailures::Target::MadeUp, now);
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
        state.counters["targets_kept"] = double(failures->madeUpTargetsKept());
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
        failures.record(addresses.at(next % kNames), learners.at(next % kNames),
            SignInFailures::Target::MadeUp, kStart + 1);
        ++next;
    }
    state.counters["addresses_kept"] = double(failures.addressesKept());
    state.counters["targets_kept"] = double(failures.madeUpTargetsKept());
}
BENCHMARK(BM_SignInFailuresOnFullTables)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(bench::iterations(40'000));

// The same with the wall clock stepped a window and more away from the
// crowd's failures in no steady time (a time service's step): the full
// tables make room by the steady time's line as well, where the crowd's keys
// are live, so each failure goes to the overflow list (searched for what
// aged by both clocks while its ends have aged by the wall clock): what each
// failure costs then (Arg: 1 stepped forward, -1 back).
void BM_SignInFailuresOnFullTablesStepped(benchmark::State &state)
{
    const Crowd crowd{int(tableBound())};
    SignInFailures failures(tableBound(), tableBound());
    constexpr qint64 kSteady = 1'000;
    for (int k = 0; k < crowd.failures(); ++k)
        failures.record(crowd.addresses.at(k / SignInFailures::kMaxPerAddress),
            crowd.learners.at(k / SignInFailures::kMaxPerTarget), SignInFailures::Target::MadeUp, kStart,
            kSteady);
    constexpr int kNames = 50'000;
    QStringList addresses;
    QStringList learners;
    for (int n = 0; n < kNames; ++n) {
        addresses.append(QStringLiteral("172.16.%1.%2").arg(n >> 8).arg(n & 255));
        learners.append(QStringLiteral("learner\x1fmore-%1").arg(n));
    }
    const qint64 stepped = kStart + state.range(0) * (SignInFailures::kWindowSeconds + 100);
    int next = 0;
    for (auto _ : state) {
        failures.record(addresses.at(next % kNames), learners.at(next % kNames),
            SignInFailures::Target::MadeUp, stepped, kSteady + next / 100'000);
        ++next;
    }
    state.counters["addresses_kept"] = double(failures.addressesKept());
    state.counters["address_overflow_kept"] = double(failures.addressOverflowKept());
}
BENCHMARK(BM_SignInFailuresOnFullTablesStepped)
    ->Arg(1)
    ->Arg(-1)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(bench::iterations(40'000));

// The school's whole roll failing at its own accounts and learners (20,000
// learners and 400 staff, each failed once from an address of its own, and
// then ten times): what the table of targets that exist takes, which is
// bounded by the school's size alone.
void BM_SignInFailuresSchoolRoll(benchmark::State &state)
{
    const int roll = bench::smokeRun() ? 2'040 : 20'400;
    const int each = int(state.range(0));
    QStringList targets;
    QStringList addresses;
    for (int n = 0; n < roll; ++n) {
        targets.append(n < roll / 51 * 50 ? QStringLiteral("learner\x1f%1").arg(n)
                                          : QStringLiteral("account\x1fstaff-%1").arg(n));
        addresses.append(crowdAddress(n));
    }
    qint64 grownKiB = 0;
    qint64 fillNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 before = residentKiB();
        auto failures = std::make_unique<SignInFailures>();
        QElapsedTimer fill;
        fill.start();
        state.ResumeTiming();
        for (int i = 0; i < each; ++i) {
            for (int n = 0; n < roll; ++n)
                failures->record(addresses.at((n + i) % roll), targets.at(n),
                    SignInFailures::Target::Existing, kStart + i);
        }
        state.PauseTiming();
        fillNs += fill.nsecsElapsed();
        grownKiB = qMax(grownKiB, residentKiB() - before);
        state.counters["targets_kept"] = double(failures->targetsKept());
        failures.reset();
        state.ResumeTiming();
    }
    state.counters["resident_mib"] = double(grownKiB) / 1024.0;
    state.counters["ns_per_failure"] = double(fillNs) / (double(roll) * each * double(state.iterations()));
}
BENCHMARK(BM_SignInFailuresSchoolRoll)
    ->Arg(1)
    ->Arg(SignInFailures::kMaxPerTarget)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::iterations(3));

// A tell, measured: once a crowd has filled the made-up names' table with
// names at their limit, a guesser times a failure at a name that exists
// (Arg 0) against one at a made-up name (Arg 1), each fresh, from fresh
// addresses, checked as the sign-in checks it and then counted; and reads
// whether the tenth failure at the name holds it back ("held"). The time
// of an iteration is that of ten failures.
void BM_SignInFailuresTellOnFullTables(benchmark::State &state)
{
    const Crowd crowd(int(tableBound() * 2));
    SignInFailures failures(tableBound(), tableBound());
    crowd.fail(failures, kStart);
    const auto kind = state.range(0) == 0 ? SignInFailures::Target::Existing : SignInFailures::Target::MadeUp;
    const qint64 now = kStart + 1;
    int name = 0;
    int held = 0;
    for (auto _ : state) {
        const QString target = QStringLiteral("account\x1fprobe-%1").arg(name);
        for (int i = 0; i < SignInFailures::kMaxPerTarget; ++i) {
            const QString phone = QStringLiteral("fd00::%1:%2").arg(name, 0, 16).arg(i, 0, 16);
            benchmark::DoNotOptimize(failures.blocked(phone, target, kind, now));
            failures.record(phone, target, kind, now);
        }
        held += failures.blocked(QStringLiteral("fd00::ffff"), target, kind, now) ? 1 : 0;
        ++name;
    }
    state.counters["names"] = name;
    state.counters["held"] = held;
}
BENCHMARK(BM_SignInFailuresTellOnFullTables)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(bench::iterations(3'000));

// Parents and teachers sign in one after another a minute after the crowd
// filled the tables: each is checked, counted as a failure until the
// password is checked, and forgiven; every other one mistypes first.
void BM_SignInFailuresNormalUsersOnFullTables(benchmark::State &state)
{
    const Crowd crowd(crowdAddresses(state));
    SignInFailures failures(tableBound(), tableBound());
    crowd.fail(failures, kStart);
    const qint64 now = kStart + SignInFailures::kTargetRetrySeconds + 1;
    int user = 0;
    int refusedAtOnce = 0;
    int mistyped = 0;
    int refusedAfterMistype = 0;
    constexpr auto kAccount = SignInFailures::Target::Existing;
    for (auto _ : state) {
        const QString phone = QStringLiteral("192.168.%1.%2").arg((user >> 8) & 255).arg(user & 255);
        const QString account = QStringLiteral("account\x1fteacher-%1").arg(user);
        const bool mistypes = user % 2 == 1;
        ++user;
        if (failures.blocked(phone, account, kAccount, now)) {
            ++refusedAtOnce;
            continue;
        }
        if (mistypes) {
            ++mistyped;
            failures.record(phone, account, kAccount, now);
            if (failures.blocked(phone, account, kAccount, now)) {
                ++refusedAfterMistype;
                failures.forgive(phone, account); // signs in after the wait, in the end
                continue;
            }
        }
        failures.record(phone, account, kAccount, now);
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

// A crowd of a routed IPv6 prefix: 70,000 addresses of its own at made-up
// learners (argument 0), or 70,000 made-up learners from twice as many
// addresses (argument 1); in the quick check, a fiftieth of either.
void BM_SignInFailuresUnderACrowd(benchmark::State &state)
{
    const bool byTargets = state.range(0) == 1;
    const int crowdSize = bench::smokeRun() ? 1400 : 70'000;
    const int addressCount = byTargets ? crowdSize * 2 : crowdSize;
    const int learnerCount = byTargets ? crowdSize : crowdSize / 2;
    constexpr auto kMadeUp = SignInFailures::Target::MadeUp;
    constexpr auto kAccount = SignInFailures::Target::Existing;
    QStringList addresses;
    QStringList learners;
    addresses.reserve(addressCount);
    for (int n = 0; n < addressCount; ++n)
        addresses.append(QStringLiteral("2001:db8:1:2::%1:%2").arg(n >> 16, 0, 16).arg(n & 0xffff, 0, 16));
    learners.reserve(learnerCount);
    for (int n = 0; n < learnerCount; ++n)
        learners.append(QStringLiteral("learner\x1fmade-up-%1").arg(n));
    const QString head = QStringLiteral("account\x1fhead");
    for (auto _ : state) {
        const qint64 before = residentKiB();
        auto failures = std::make_unique<SignInFailures>();
        bench::StepTimer fill;
        int k = 0;
        for (int n = 0; n < addressCount; ++n) {
            for (int i = 0; i < SignInFailures::kMaxPerAddress; ++i, ++k)
                failures->record(addresses.at(n),
                    learners.at(k / SignInFailures::kMaxPerTarget % learnerCount), kMadeUp, kStart);
        }
        bench::reportStep(state, "fill", fill.wallNs(), fill.cpuNs());
        state.counters["failures"] = k;
        state.counters["resident_mib"] = double(residentKiB() - before) / 1024.0;
        state.counters["addresses_kept"] = double(failures->addressesKept());
        state.counters["made_up_targets_kept"] = double(failures->madeUpTargetsKept());

        // Ten minutes: the crowd adds a failure every 20 s at a made-up
        // learner from a fresh address, a guesser tries the head's account
        // every second from a fresh address, and from the second minute on a
        // teacher signs in every 5 s from a phone of the network, every other
        // one after one mistype (counted a failure until the password is
        // checked, then forgiven, as the portal does).
        int guesses = 0;
        int guessesAfterLimit = 0;
        int signedIn = 0;
        int newcomers = 0;
        int limitAt = -1;
        for (int second = 0; second < 600; ++second) {
            const qint64 now = kStart + 1 + second;
            if (second % 20 == 0)
                failures->record(QStringLiteral("2001:db8:1:4::%1").arg(second + 1, 0, 16),
                    QStringLiteral("learner\x1flate-%1").arg(second), kMadeUp, now);
            const QString guesser = QStringLiteral("2001:db8:1:3::%1").arg(second + 1, 0, 16);
            if (!failures->blocked(guesser, head, kAccount, now)) {
                failures->record(guesser, head, kAccount, now);
                ++guesses;
                if (limitAt >= 0)
                    ++guessesAfterLimit;
                else if (guesses == SignInFailures::kMaxPerTarget)
                    limitAt = second;
            }
            if (second >= 60 && second % 5 == 0 && newcomers < 100) {
                const QString phone = QStringLiteral("2001:db8:1:2::aaaa:%1").arg(newcomers + 1, 0, 16);
                const QString account = QStringLiteral("account\x1fteacher-%1").arg(newcomers);
                bool refused = failures->blocked(phone, account, kAccount, now);
                if (!refused && newcomers % 2 == 1) {
                    failures->record(phone, account, kAccount, now);
                    refused = failures->blocked(phone, account, kAccount, now);
                }
                if (!refused) {
                    failures->record(phone, account, kAccount, now);
                    failures->forgive(phone, account);
                    ++signedIn;
                }
                ++newcomers;
            }
        }
        state.counters["newcomers"] = newcomers;
        state.counters["signed_in_at_once"] = signedIn;
        const int minutesAfterLimit = limitAt < 0 ? 0 : (599 - limitAt) / 60;
        state.counters["head_guesses_a_minute"]
            = minutesAfterLimit > 0 ? double(guessesAfterLimit) / minutesAfterLimit : 0.0;
        state.counters["head_guesses_in_10_min"] = guesses;
        failures.reset();
    }
}
BENCHMARK(BM_SignInFailuresUnderACrowd)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The device token table of a school filled to its bound, and what the tries
// of an owner with a token and of a crowd at the owner's account cost.
void BM_DeviceTokens(benchmark::State &state)
{
    const qsizetype targets = bench::smokeRun() ? 256 : DeviceTokens::kMaxTargets;
    // About the length of the program's stamps (an account's id, version,
    // salt, hash, active flag and role).
    const QByteArray stamp = "staff\x1f" + QByteArray(120, 's');
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tokens.sqlite3"));
        if (!folder.isValid() || !bench::openSchool(path)) {
            state.SkipWithError("fixture");
            return;
        }
        DatabaseManager &db = DatabaseManager::instance();
        const DeviceTokens tokens(targets);
        // The first target's tokens through the store (its key made with
        // them), every other target's with their binding in one write.
        QString owner;
        for (qsizetype n = 0; n < DeviceTokens::kMaxPerTarget; ++n) {
            const QString token = tokens.issue(QStringLiteral("learner\x1f0"), stamp, QString(),
                kStart + DeviceTokens::kUseResolutionSeconds * n);
            if (n == 0)
                owner = token;
        }
        const QSqlDatabase database = QSqlDatabase::database(db.connectionName(), false);
        const qint64 emptySize = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
        {
            QSqlQuery read(database);
            if (owner.isEmpty() || !read.exec(QStringLiteral("SELECT binding FROM lan_device_tokens LIMIT 1"))
                || !read.next()) {
                state.SkipWithError("fixture");
                return;
            }
            const QByteArray binding = read.value(0).toByteArray();
            read.finish();
            TransactionGuard tx(database);
            QSqlQuery insert(database);
            insert.prepare(QStringLiteral("INSERT INTO lan_device_tokens (target, token_hash, binding, "
                                          "last_used) VALUES (?, ?, ?, ?)"));
            for (qsizetype t = 1; t < targets; ++t) {
                for (qsizetype n = 0; n < DeviceTokens::kMaxPerTarget; ++n) {
                    insert.addBindValue(QStringLiteral("learner\x1f%1").arg(t));
                    insert.addBindValue(QCryptographicHash::hash(
                        QByteArray::number(t * 100 + n), QCryptographicHash::Sha256));
                    insert.addBindValue(binding);
                    insert.addBindValue(kStart + t);
                    insert.exec();
                }
            }
            if (!tx.commit()) {
                state.SkipWithError("fixture");
                return;
            }
        }
        (void)QSqlQuery(database).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        state.counters["rows_at_bound"] = double(tokens.tokensKept());
        state.counters["table_mib"] = double(QFileInfo(path).size() - emptySize) / (1024.0 * 1024.0);
        state.ResumeTiming();

        const QString target = QStringLiteral("learner\x1f0");
        constexpr int kTries = 20000;
        const qint64 later = kStart + 100'000;
        QElapsedTimer timer;
        timer.start();
        QString device;
        for (int i = 0; i < kTries; ++i)
            device = tokens.deviceKey(target, owner, stamp, later);
        state.counters["lookup_ns"] = double(timer.nsecsElapsed()) / kTries;
        benchmark::DoNotOptimize(device);

        // An attacker's try presents a made-up token or none: one read of
        // the table, no write.
        const qint64 changes = db.changeCount();
        timer.restart();
        for (int i = 0; i < kTries; ++i)
            benchmark::DoNotOptimize(
                tokens.deviceKey(target, QStringLiteral("made-up-%1").arg(i), stamp, later));
        state.counters["refused_token_ns"] = double(timer.nsecsElapsed()) / kTries;
        state.counters["refused_token_writes"] = double(db.changeCount() - changes);

        // A phone new to a target not in the full table: the least recently
        // used target gives way.
        constexpr int kNewTargets = 20;
        timer.restart();
        for (int i = 0; i < kNewTargets; ++i)
            benchmark::DoNotOptimize(
                tokens.issue(QStringLiteral("account\x1fnew%1").arg(i), stamp, QString(), later + i));
        state.counters["new_target_us"] = double(timer.nsecsElapsed()) / kNewTargets / 1000.0;
        state.counters["targets_after"] = double(tokens.targetsKept());

        SignInFailures failures;
        timer.restart();
        for (int i = 0; i < kTries; ++i) {
            if (!failures.deviceBlocked(device, kStart + 100 + i * 1000))
                failures.recordDevice(device, target, kStart + 100 + i * 1000);
        }
        state.counters["device_failure_ns"] = double(timer.nsecsElapsed()) / kTries;
        for (int i = 0; i < SignInFailures::kMaxPerTarget; ++i)
            failures.record(crowdAddress(i), target, SignInFailures::Target::Existing, kStart);
        timer.restart();
        int refused = 0;
        for (int i = 0; i < kTries; ++i) {
            const QString from = crowdAddress(1000 + i);
            if (failures.blocked(from, target, SignInFailures::Target::Existing, kStart + 1))
                ++refused;
            else
                failures.record(from, target, SignInFailures::Target::Existing, kStart + 1);
        }
        state.counters["attack_failure_ns"] = double(timer.nsecsElapsed()) / kTries;
        state.counters["attack_refused"] = refused;
        state.PauseTiming();
        db.close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeviceTokens)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
