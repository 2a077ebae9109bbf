// Opening a school database: the connection, PRAGMAs, the whole schema pass
// and the start-up settings, on a new file and on one that already exists,
// and the quick check over every page of the file, which an existing school
// gets off the window's thread once the window is up.
//
// Targets: a new file under 40 ms; the small school reopened under 5 ms; the
// large school reopened under 20 ms; the large school's quick check under 2 s.
#include "core/database/DatabaseManager.h"
#include "fixture/LargeSchoolFixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using orvanta::DatabaseManager;

static void BM_OpenNewDatabase(benchmark::State &state)
{
    QTemporaryDir dir;
    int n = 0;
    for (auto _ : state) {
        const QString path = dir.filePath(QStringLiteral("new%1.sqlite3").arg(++n));
        if (!DatabaseManager::instance().initialize(path))
            state.SkipWithError("initialize failed");
        state.PauseTiming();
        DatabaseManager::instance().close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenNewDatabase)->Unit(benchmark::kMillisecond);

static void BM_ReopenExistingDatabase(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("school.sqlite3"));
    DatabaseManager::instance().initialize(path);
    DatabaseManager::instance().close();
    for (auto _ : state) {
        if (!DatabaseManager::instance().initialize(path))
            state.SkipWithError("initialize failed");
        state.PauseTiming();
        DatabaseManager::instance().close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReopenExistingDatabase)->Unit(benchmark::kMillisecond);

// The whole open of the large school (no integrity check: the program runs
// the full check off the window's thread once the window is up), and the
// quick check alone, run again on the school just opened.
static void BM_ReopenLargeSchool(benchmark::State &state)
{
    QString error;
    const QString path = orvanta::bench::largeSchoolDatabase(orvanta::bench::LargeSchoolSize(), &error);
    if (path.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    DatabaseManager &db = DatabaseManager::instance();
    for (auto _ : state) {
        if (!db.initialize(path))
            state.SkipWithError(qPrintable(db.openError()));
        state.PauseTiming();
        db.close();
        state.ResumeTiming();
    }
    orvanta::bench::removeDatabaseCopy(path);
}
BENCHMARK(BM_ReopenLargeSchool)->Unit(benchmark::kMillisecond);

static void BM_QuickCheckLargeSchool(benchmark::State &state)
{
    QString error;
    const QString path = orvanta::bench::largeSchoolDatabase(orvanta::bench::LargeSchoolSize(), &error);
    if (path.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    DatabaseManager &db = DatabaseManager::instance();
    for (auto _ : state) {
        state.PauseTiming();
        db.close();
        if (!db.initialize(path))
            state.SkipWithError(qPrintable(db.openError()));
        state.ResumeTiming();
        if (!db.quickCheck(&error))
            state.SkipWithError(qPrintable(error));
    }
    orvanta::bench::removeDatabaseCopy(path);
}
BENCHMARK(BM_QuickCheckLargeSchool)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
