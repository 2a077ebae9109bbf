// The library page on the large-school fixture (2,000 titles, 20,000 loans):
// its constructor the first time after the database is opened, and its
// refresh warm.
//
// Target: refresh under 300 ms.
#include "app/pages/LibraryPage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/AppResources.h"
#include "core/ui/AppTheme.h"
#include "fixture/LargeSchoolFixture.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace orvanta;

namespace {

QString g_school;

bool open()
{
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    if (!db.initialize(g_school))
        return false;
    CurriculumCatalog::instance().loadFromSettings();
    return true;
}

void BM_LibraryPageFirstConstruct(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (!open()) {
            state.SkipWithError("fixture");
            return;
        }
        state.ResumeTiming();
        LibraryPage page;
        benchmark::DoNotOptimize(&page);
    }
}
BENCHMARK(BM_LibraryPageFirstConstruct)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LibraryPageRefresh(benchmark::State &state)
{
    if (!open()) {
        state.SkipWithError("fixture");
        return;
    }
    LibraryPage page;
    page.resize(1366, 850);
    page.show();
    for (auto _ : state) {
        page.refresh();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_LibraryPageRefresh)->Unit(benchmark::kMillisecond);

// What the refresh reads, without the tables: the catalogue and every loan.
void BM_LibraryRowsRead(benchmark::State &state)
{
    if (!open()) {
        state.SkipWithError("fixture");
        return;
    }
    DatabaseManager &db = DatabaseManager::instance();
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.libraryBooks(QString()));
        benchmark::DoNotOptimize(db.bookLoans(false));
    }
}
BENCHMARK(BM_LibraryRowsRead)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    registerAppResources();
    QApplication app(argc, argv);
    registerRecordMetaTypes();
    AppTheme::applyLightTheme(app);
    benchmark::Initialize(&argc, argv);

    QString error;
    g_school = orvanta::bench::largeSchoolDatabase(orvanta::bench::LargeSchoolSize(), &error);
    if (g_school.isEmpty() || !open()) {
        std::fprintf(stderr, "large-school fixture: %s\n", qPrintable(error));
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    DatabaseManager::instance().close();
    orvanta::bench::removeDatabaseCopy(g_school);
    return 0;
}
