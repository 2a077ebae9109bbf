// The staff attendance and duty board on the large-school fixture (150 staff,
// 3,000 lessons, a 30-post duty roster, 500,000 terminal punches), the clock
// inside a lesson of a school day: its constructor and its refresh shown and
// painted, the first time after the database is opened and warm.
//
// Target: refresh under 60 ms, the first time and warm; the constructor under
// 150 ms.
#include "app/pages/staffduty/FacultyTelemetryPage.h"
#include "core/platform/Clock.h"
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

void BM_StaffBoardFirstConstruct(benchmark::State &state)
{
    bench::firstConstructShowing<FacultyTelemetryPage>(state, open, "staffTable", "rows");
}
BENCHMARK(BM_StaffBoardFirstConstruct)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

void BM_StaffBoardFirstRefreshShown(benchmark::State &state)
{
    bench::firstRefreshShown<FacultyTelemetryPage>(state, open, &FacultyTelemetryPage::refreshAll);
}
BENCHMARK(BM_StaffBoardFirstRefreshShown)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

void BM_StaffBoardRefreshWarm(benchmark::State &state)
{
    if (const auto page
        = bench::refreshShownWarm<FacultyTelemetryPage>(state, open(), &FacultyTelemetryPage::refreshAll))
        state.counters["rows"] = bench::tableRows(*page, "staffTable");
}
BENCHMARK(BM_StaffBoardRefreshWarm)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    // A Wednesday of the fixture's term, in the middle of the morning.
    Clock::setFixed(QDateTime(QDate(2026, 3, 11), QTime(10, 10)));
    if (!bench::openSchoolCopy(g_school, open))
        return 1;
    return bench::runThenRemove({&g_school});
}
