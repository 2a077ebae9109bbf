// The dashboard on the large-school fixture (5,000 learners, 150 staff, a
// full timetable and duty roster): its refresh in each of the three views,
// warm and the first time after the database is opened, its constructor, and
// one paint of the chart block at a laptop's width.
//
// Targets: refresh under 5 ms warm and 7 ms first after opening, in every
// view; the constructor under 50 ms; one chart paint at 1366 px under 6 ms.
#include "app/pages/dashboard/DashboardPage.h"
#include "app/pages/dashboard/GpuAnalyticsWidget.h"
#include "core/database/DatabaseManager.h"
#include "fixture/BenchSupport.h"

#include <QImage>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QString g_school;

// The views by role; the teacher is a member of the fixture's staff, so the
// view has lessons and a duty to find.
UserAccount viewUser(int view)
{
    switch (view) {
    case 0:
        return bench::benchUser(
            QStringLiteral("principal"), QStringLiteral("Principal"), QStringLiteral("Head"));
    case 1:
        return bench::benchUser(QStringLiteral("bursar"), QStringLiteral("Bursar"), QStringLiteral("Bursar"));
    default:
        return bench::benchUser(
            QStringLiteral("teacher6"), QStringLiteral("Teacher"), QStringLiteral("Grace Njoroge 6"));
    }
}

const char *viewName(int view)
{
    return view == 0 ? "school" : (view == 1 ? "bursar" : "teacher");
}

bool openAs(int view)
{
    return bench::openSchool(g_school, viewUser(view));
}

void BM_DashboardConstruct(benchmark::State &state)
{
    bench::constructEach<DashboardPage>(state, openAs(0));
}
BENCHMARK(BM_DashboardConstruct)->Unit(benchmark::kMillisecond);

void BM_DashboardRefresh(benchmark::State &state)
{
    const int view = int(state.range(0));
    state.SetLabel(viewName(view));
    bench::refreshEach<DashboardPage>(state, openAs(view), &DashboardPage::refreshAll);
}
BENCHMARK(BM_DashboardRefresh)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_DashboardRefreshFirstAfterOpen(benchmark::State &state)
{
    const int view = int(state.range(0));
    state.SetLabel(viewName(view));
    if (!bench::fixtureOpened(state, openAs(view)))
        return;
    DashboardPage page;
    page.resize(bench::kPageWidth, bench::kPageHeight);
    page.show();
    bench::eachFirstAfterOpen(
        state, [view] { return openAs(view); },
        [&page] {
            page.refreshAll();
            bench::settleDeletions();
        });
}
BENCHMARK(BM_DashboardRefreshFirstAfterOpen)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

// What every view's refresh reads first: the school's snapshot alone.
void BM_DashboardSnapshot(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, openAs(0)))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(DatabaseManager::instance().dashboardStatistics());
}
BENCHMARK(BM_DashboardSnapshot)->Unit(benchmark::kMillisecond);

// One paint of the six panels with the large school's figures, three panels a row.
void BM_DashboardChartPaint(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, openAs(0)))
        return;
    GpuAnalyticsWidget chart;
    chart.resize(1366, 500);
    chart.updateResponsiveHeight(1366);
    chart.setMetrics(DatabaseManager::instance().dashboardStatistics());
    QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        chart.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_DashboardChartPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    if (!bench::openSchoolCopy(g_school, [] { return openAs(0); }))
        return 1;
    return bench::runThenRemove({&g_school});
}
