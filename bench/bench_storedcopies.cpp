// What a desk holds of the school file, read again whenever the file may
// have changed (StoredCopy), on the large school: the cost of that look on
// the hot paths, once while nothing changed ("steady": the look alone, one
// PRAGMA data_version and the held copy) and once right after another
// connection to the file committed a write ("after_other_desk": the look and
// the re-read). Each benchmark times its read on this thread (the window's,
// in the program); the counters give the CPU time per read in microseconds.
//   - BM_ActingAccount: a rights check's account row (every checked write,
//     every portal request of a staff token);
//   - BM_PunchFirstYear: a whole punch of an unknown card, whose first
//     academic year is the copy (classes, marks and ledger scanned when
//     re-read);
//   - BM_PunchKnownLearner: a learner's punch by his terminal PIN, whose
//     map of every enrolment's PIN is the copy;
//   - BM_SendGatewaySettings: a send's gateway settings (the secrets
//     decrypted when re-read);
//   - BM_DocumentCurrency: a document's or an answer's currency;
//   - BM_SignInAccessCode: the Staff Access Code at a paired sign-in;
//   - BM_WindowOtherDesksPoll: the window's look at each status tick for
//     another desk's commit (one pragma; the window's reload after it is
//     the page's own cost);
//   - BM_SharedSignInBudget: a target's budget as every desk counts it,
//     read at each sign-in; BM_SharedSignInSourceBudget: an address's,
//     read beside it at each sign-in from a new phone.
#include "core/curriculum/LocalizationManager.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TableActivity.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/lan/SharedSignInFailures.h"
#include "core/lan/SignInFailures.h"
#include "core/platform/Clock.h"
#include "fixture/BenchSupport.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

#include <functional>

using namespace orvanta;

namespace {

// Another desk's commit: a connection of its own on the same file writes
// a setting no copy reads.
void otherDeskCommits()
{
    const QString name = QStringLiteral("benchOtherDesk");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(DatabaseManager::instance().dbPath());
        if (other.open()) {
            QSqlQuery q(other);
            q.exec(QStringLiteral("INSERT OR REPLACE INTO school_settings (key, value) VALUES "
                                  "('bench_other_desk', hex(randomblob(4)))"));
        }
        other.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void eachLook(benchmark::State &state, const std::function<void()> &look)
{
    if (!bench::openLargeSchoolCopy(state))
        return;
    // The school's head signed in, as its stored row says.
    DatabaseManager &db = DatabaseManager::instance();
    db.setCurrentUser(db.userAccount(QStringLiteral("principal")));
    const bool afterOtherDesk = state.range(0) != 0;
    look(); // the first read
    qint64 cpuNs = 0;
    qint64 wallNs = 0;
    for (auto _ : state) {
        if (afterOtherDesk) {
            state.PauseTiming();
            otherDeskCommits();
            state.ResumeTiming();
        }
        const bench::StepTimer timer;
        look();
        cpuNs += timer.cpuNs();
        wallNs += timer.wallNs();
    }
    state.counters[afterOtherDesk ? "after_other_desk_cpu_us" : "steady_cpu_us"]
        = double(cpuNs) / 1000.0 / double(state.iterations());
    state.counters["wall_us"] = double(wallNs) / 1000.0 / double(state.iterations());
}

void BM_ActingAccount(benchmark::State &state)
{
    eachLook(state, [] {
        benchmark::DoNotOptimize(
            DatabaseManager::instance().actingUserMay([](const QString &) { return true; }));
    });
}
BENCHMARK(BM_ActingAccount)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PunchFirstYear(benchmark::State &state)
{
    // A punch of a card no learner holds: the first year read for it, the
    // log row written (which no copy reads).
    eachLook(state, [] {
        benchmark::DoNotOptimize(BiometricDeviceManager::instance()->processPunch(QStringLiteral("Main Gate"),
            QStringLiteral("127.0.0.1:4370"), QStringLiteral("990001"), QStringLiteral("FINGERPRINT"),
            Clock::now()));
    });
}
BENCHMARK(BM_PunchFirstYear)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PunchKnownLearner(benchmark::State &state)
{
    // A learner's punch at the gate (his terminal PIN found through the
    // map of every enrolment's PIN): "after_other_desk", another desk's
    // commit to a table the map does not come from.
    int learner = 0;
    const int learners = bench::schoolSize().learners;
    eachLook(state, [&learner, learners] {
        learner = learner % learners + 1;
        benchmark::DoNotOptimize(BiometricDeviceManager::instance()->processPunch(QStringLiteral("Main Gate"),
            QStringLiteral("127.0.0.1:4370"), QString::number(100000 + learner),
            QStringLiteral("FINGERPRINT"), Clock::now()));
    });
}
BENCHMARK(BM_PunchKnownLearner)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SendGatewaySettings(benchmark::State &state)
{
    eachLook(state, [] { benchmark::DoNotOptimize(CommunicationGatewayManager::instance().config()); });
}
BENCHMARK(BM_SendGatewaySettings)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DocumentCurrency(benchmark::State &state)
{
    eachLook(state, [] { benchmark::DoNotOptimize(LocalizationManager::instance()->formatMoney(1500.0)); });
}
BENCHMARK(BM_DocumentCurrency)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SignInAccessCode(benchmark::State &state)
{
    eachLook(state, [] { benchmark::DoNotOptimize(SchoolLanServer::instance()->pairingToken()); });
}
BENCHMARK(BM_SignInAccessCode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_WindowOtherDesksPoll(benchmark::State &state)
{
    eachLook(state, [] { benchmark::DoNotOptimize(TableActivity::instance().othersCommitsSeen()); });
}
BENCHMARK(BM_WindowOtherDesksPoll)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SharedSignInBudget(benchmark::State &state)
{
    eachLook(state, [] {
        benchmark::DoNotOptimize(SharedSignInFailures::budget(QStringLiteral("account\x1fprincipal"),
            SignInFailures::kMaxPerTarget, true, Clock::nowUtc().toSecsSinceEpoch()));
    });
}
BENCHMARK(BM_SharedSignInBudget)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SharedSignInSourceBudget(benchmark::State &state)
{
    eachLook(state, [] {
        benchmark::DoNotOptimize(SharedSignInFailures::sourceBudget(
            QStringLiteral("2001:db8:1:2::66"), Clock::nowUtc().toSecsSinceEpoch()));
    });
}
BENCHMARK(BM_SharedSignInSourceBudget)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A crowd making names up from fresh addresses (an IPv6 /64 has as many as
// it likes, each with a budget of its own): every try is a target of its own,
// and the table's bound (SharedSignInFailures::kMaxRows) keeps the school
// file's share. The argument is the crowd's live rows already in the file
// (its tries of the last half hour; past the bound, as a desk of an older
// build would leave them); each step is one more failed try's work in the
// file, as a desk does it (the target's and the address's budgets read, the
// failure written with the aged rows dropped and the table brought back to
// its bound): its CPU (try_cpu_us), the rows left, and what the table and
// its indexes take of the file (table_mib).
void BM_SharedSignInFailuresUnderAMadeUpCrowd(benchmark::State &state)
{
    if (!bench::openLargeSchoolCopy(state))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const qint64 now = Clock::nowUtc().toSecsSinceEpoch();
    const int live = int(state.range(0));
    const auto pages = [&db] {
        QSqlQuery q(QSqlDatabase::database(db.connectionName(), false));
        return q.exec(
                   QStringLiteral("SELECT SUM(pgsize) FROM dbstat WHERE name LIKE '%lan_sign_in_failures%'"))
                && q.next()
            ? q.value(0).toLongLong()
            : -1;
    };
    {
        QSqlQuery q(QSqlDatabase::database(db.connectionName(), false));
        q.exec(QStringLiteral("BEGIN IMMEDIATE"));
        q.prepare(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO lan_sign_in_failures (target, address_tag, failed_at) "
            "SELECT 'learner' || char(31) || 'MADE-UP-' || i, substr(hex(randomblob(8)), 1, 16), "
            "? - (i % 1700) FROM n"));
        q.addBindValue(live);
        q.addBindValue(now);
        if (live > 0)
            q.exec();
        // The rows as the desks wrote them: placed on the file's sign-in
        // clock, whose row follows them.
        q.prepare(QStringLiteral("INSERT INTO lan_sign_in_failures (target, address_tag, failed_at) "
                                 "VALUES (?, 'clock', ?)"));
        q.addBindValue(SharedSignInFailures::schoolClockTarget());
        q.addBindValue(now);
        q.exec();
        QSqlQuery(QSqlDatabase::database(db.connectionName(), false)).exec(QStringLiteral("COMMIT"));
    }
    qint64 cpuNs = 0;
    qint64 tries = 0;
    for (auto _ : state) {
        const QString target = QStringLiteral("learner\x1f"
                                              "FRESH-%1")
                                   .arg(tries);
        const QString from
            = QStringLiteral("2001:db8:1:2::%1:%2").arg(tries >> 16, 0, 16).arg(tries & 0xffff, 0, 16);
        ++tries;
        const bench::StepTimer timer;
        benchmark::DoNotOptimize(
            SharedSignInFailures::budget(target, SignInFailures::kMaxPerTarget, true, now));
        benchmark::DoNotOptimize(SharedSignInFailures::sourceBudget(from, now));
        benchmark::DoNotOptimize(SharedSignInFailures::record(target, from, now));
        cpuNs += timer.cpuNs();
    }
    state.counters["try_cpu_us"] = double(cpuNs) / 1000.0 / double(qMax<qint64>(1, tries));
    state.counters["rows"] = double(bench::tableRowCount(QStringLiteral("lan_sign_in_failures")));
    state.counters["table_mib"] = double(pages()) / 1024.0 / 1024.0;
}
BENCHMARK(BM_SharedSignInFailuresUnderAMadeUpCrowd)
    ->Arg(0)
    ->Arg(SharedSignInFailures::kMaxRows)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

} // namespace

int main(int argc, char **argv)
{
    return bench::runConsoleBenchmarks(argc, argv);
}
