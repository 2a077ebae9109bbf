// The demonstration school:
//   - seeding an empty database should take under 1.5 s (nine password
//     hashes of 210,000 PBKDF2 rounds take about 0.5 s of it);
//   - a second call on the seeded database should take under 0.07 ms, and a
//     call on a copy of the large school (refused: it is in use) under 0.2 ms.
#include "core/database/DatabaseManager.h"
#include "fixture/BenchSupport.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QTemporaryDir &demoFolder()
{
    static QTemporaryDir dir;
    return dir;
}

// A new empty database file, opened as the program's database.
bool openEmptyDemoDatabase()
{
    static int counter = 0;
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    db.setCurrentUser(UserAccount());
    return db.initialize(demoFolder().filePath(QStringLiteral("demo%1.sqlite3").arg(++counter)));
}

} // namespace

static void BM_SeedEmptyDatabase(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (!openEmptyDemoDatabase()) {
            state.SkipWithError("could not open an empty database");
            return;
        }
        state.ResumeTiming();
        QString error;
        bool seeded = false;
        if (!DatabaseManager::instance().seedDemoData(&error, &seeded) || !seeded) {
            state.SkipWithError(qPrintable(error.isEmpty() ? QStringLiteral("not seeded") : error));
            return;
        }
    }
}
BENCHMARK(BM_SeedEmptyDatabase)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(3));

static void BM_SecondCall(benchmark::State &state)
{
    if (!openEmptyDemoDatabase() || !DatabaseManager::instance().seedDemoData()) {
        state.SkipWithError("could not seed");
        return;
    }
    for (auto _ : state) {
        bool seeded = true;
        if (!DatabaseManager::instance().seedDemoData(nullptr, &seeded) || seeded) {
            state.SkipWithError("the second call wrote");
            return;
        }
    }
}
BENCHMARK(BM_SecondCall)->Unit(benchmark::kMillisecond);

static void BM_RefusedOnLargeSchool(benchmark::State &state)
{
    if (!bench::openLargeSchoolCopy(state))
        return;
    for (auto _ : state) {
        bool seeded = true;
        if (!DatabaseManager::instance().seedDemoData(nullptr, &seeded) || seeded) {
            state.SkipWithError("the school in use was seeded");
            return;
        }
    }
    state.counters["learners"] = bench::tableRowCount(QStringLiteral("students"));
}
BENCHMARK(BM_RefusedOnLargeSchool)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return bench::runConsoleBenchmarks(argc, argv);
}
