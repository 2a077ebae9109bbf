// The backup and period page on the large school (5,000 learners, 200,000
// marks, 300,000 ledger rows): the page built (its refresh included) the
// first time after the database is opened, and its refresh shown and warm.
//
// Targets: refresh under 8 ms warm and 30 ms the first time; construction
// within the shell's 200 ms.
#include "app/pages/backup/BackupAndPeriodPage.h"
#include "core/database/DatabaseManager.h"
#include "fixture/BenchSupport.h"

#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QString g_school;

bool open()
{
    return bench::openSchool(
        g_school, bench::benchUser(QStringLiteral("admin"), QStringLiteral("Principal")));
}

void BM_BackupPageFirstConstruct(benchmark::State &state)
{
    bench::eachFirstAfterOpen(state, open, [] { BackupAndPeriodPage page; });
}
BENCHMARK(BM_BackupPageFirstConstruct)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

void BM_BackupPageFirstRefreshShown(benchmark::State &state)
{
    bench::firstRefreshShown<BackupAndPeriodPage>(state, open, &BackupAndPeriodPage::refresh);
}
BENCHMARK(BM_BackupPageFirstRefreshShown)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

void BM_BackupPageRefreshWarm(benchmark::State &state)
{
    bench::refreshShownWarm<BackupAndPeriodPage>(state, open(), &BackupAndPeriodPage::refresh);
}
BENCHMARK(BM_BackupPageRefreshWarm)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    if (!bench::openSchoolCopy(g_school, open))
        return 1;
    return bench::runThenRemove({&g_school});
}
