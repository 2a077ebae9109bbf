// The library page on the large-school fixture (2,000 titles, 20,000 loans):
// its constructor the first time after the database is opened, and its
// refresh warm.
//
// Targets: the page first built under 250 ms; refresh under 150 ms.
#include "app/pages/library/LibraryPage.h"
#include "core/database/DatabaseManager.h"
#include "fixture/BenchSupport.h"

#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QString g_school;

bool open()
{
    return bench::openSchool(g_school);
}

void BM_LibraryPageFirstConstruct(benchmark::State &state)
{
    bench::eachFirstAfterOpen(state, open, [] {
        LibraryPage page;
        benchmark::DoNotOptimize(&page);
    });
}
BENCHMARK(BM_LibraryPageFirstConstruct)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

void BM_LibraryPageRefresh(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open()))
        return;
    LibraryPage page;
    page.resize(bench::kPageWidth, bench::kPageHeight);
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
    if (!bench::fixtureOpened(state, open()))
        return;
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
    bench::PageBenchApplication app(argc, argv);
    if (!bench::openSchoolCopy(g_school, open))
        return 1;
    return bench::runThenRemove({&g_school});
}
