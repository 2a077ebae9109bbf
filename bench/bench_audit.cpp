// The audit log on a long history: one append, and a full verification.
// Targets: logAudit median under 0.2 ms with 200,000 rows; verifyAuditChain
// over 200,000 rows under 2 s.
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "fixture/LargeSchoolFixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>

using orvanta::DatabaseManager;

namespace {

// A hundredth of the history in the quick check.
const int kRows = orvanta::bench::smokeRun() ? 2000 : 200000;

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

void prepareLog()
{
    static bool ready = false;
    if (ready)
        return;
    DatabaseManager &db = DatabaseManager::instance();
    db.initialize(folder().filePath(QStringLiteral("audit.sqlite3")));
    orvanta::TransactionGuard tx(QSqlDatabase::database(db.connectionName()));
    for (int i = 0; i < kRows; ++i) {
        if (!db.logAudit(
                QStringLiteral("FINANCE_PAYMENT"), QStringLiteral("Recorded payment RCT-2026-%1").arg(i)))
            std::abort(); // timing a log short of its rows would measure nothing
    }
    tx.commit();
    ready = true;
}

} // namespace

static void BM_LogAuditOnLongLog(benchmark::State &state)
{
    prepareLog();
    DatabaseManager &db = DatabaseManager::instance();
    for (auto _ : state)
        benchmark::DoNotOptimize(db.logAudit(QStringLiteral("USER_LOGIN"), QStringLiteral("Authenticated user admin")));
}
BENCHMARK(BM_LogAuditOnLongLog)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(orvanta::bench::iterations(5))
    ->ReportAggregatesOnly(true);

static void BM_VerifyAuditChain(benchmark::State &state)
{
    prepareLog();
    DatabaseManager &db = DatabaseManager::instance();
    int count = 0;
    for (auto _ : state) {
        if (!db.verifyAuditChain(&count))
            state.SkipWithError("chain broken");
    }
    state.counters["rows"] = count;
}
BENCHMARK(BM_VerifyAuditChain)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(3));

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DatabaseManager::instance().close();
    return 0;
}
