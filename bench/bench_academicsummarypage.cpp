// The academic summary on the large-school fixture (5,000 learners with their
// marks and fee ledger): its constructor and its refresh shown and painted,
// the first time after the database is opened and warm.
//
// Targets: refresh under 20 ms; the constructor under 150 ms.
#include "app/pages/academicsummary/AcademicDiagnosticsPage.h"
#include "fixture/BenchSupport.h"

#include <QTableWidget>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QString g_school;

bool open()
{
    return bench::openSchool(
        g_school, bench::benchUser(QStringLiteral("admin"), QStringLiteral("Principal")));
}

void BM_AcademicSummaryFirstConstruct(benchmark::State &state)
{
    bench::firstConstructShowing<AcademicDiagnosticsPage>(state, open, "leaderboardTable", "subjects");
}
BENCHMARK(BM_AcademicSummaryFirstConstruct)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

void BM_AcademicSummaryFirstRefreshShown(benchmark::State &state)
{
    bench::firstRefreshShown<AcademicDiagnosticsPage>(state, open, &AcademicDiagnosticsPage::refreshAll);
}
BENCHMARK(BM_AcademicSummaryFirstRefreshShown)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

void BM_AcademicSummaryRefreshWarm(benchmark::State &state)
{
    if (const auto page = bench::refreshShownWarm<AcademicDiagnosticsPage>(
            state, open(), &AcademicDiagnosticsPage::refreshAll))
        state.counters["subjects"] = bench::tableRows(*page, "leaderboardTable");
}
BENCHMARK(BM_AcademicSummaryRefreshWarm)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    if (!bench::openSchoolCopy(g_school, open))
        return 1;
    return bench::runThenRemove({&g_school});
}
