// The students page on the large-school fixture (5,000 learners; four times
// as many with ORVANTA_BENCH_SCALE=4): its constructor, its refresh (shown
// and painted) and one keystroke in the search box, each the first time after
// the database is opened and warm; and the import of 5,000 learners through
// the page's import dialog, with its progress.
//
// Targets: the constructor under 300 ms, the first time and warm; one search
// keystroke filtered and shown under 30 ms; the refresh under 200 ms, the
// first time and warm; importing 5,000 learners under 2 s. Keystroke and
// refresh grow linearly with the school.
#include "app/pages/students/StudentsPage.h"
#include "core/ui/Prompt.h"
#include "fixture/BenchGrowth.h"
#include "fixture/BenchSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QString g_school;

bool open(const QString &path)
{
    return bench::openSchool(
        path, bench::benchUser(QStringLiteral("principal"), QStringLiteral("Principal")));
}

void BM_StudentsPageFirstConstruct(benchmark::State &state)
{
    int rows = 0;
    bench::eachFirstAfterOpen(
        state, [] { return open(g_school); },
        [&rows] {
            StudentsPage page;
            rows = bench::tableRows(page, "studentTable");
        });
    state.counters["rows"] = rows;
}
BENCHMARK(BM_StudentsPageFirstConstruct)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

void BM_StudentsPageConstruct(benchmark::State &state)
{
    bench::constructEach<StudentsPage>(state, open(g_school));
}
BENCHMARK(BM_StudentsPageConstruct)->Unit(benchmark::kMillisecond);

void BM_StudentsPageRefresh(benchmark::State &state)
{
    bench::refreshEach(state, open(g_school), &StudentsPage::refreshStudents);
}
BENCHMARK(BM_StudentsPageRefresh)->Unit(benchmark::kMillisecond);

void BM_StudentsPageRefreshShown(benchmark::State &state)
{
    if (auto page = bench::refreshShownWarm(state, open(g_school), &StudentsPage::refreshStudents))
        state.counters["rows"] = bench::tableRows(*page, "studentTable");
}
BENCHMARK(BM_StudentsPageRefreshShown)->Unit(benchmark::kMillisecond);

void BM_StudentsPageFirstRefreshShown(benchmark::State &state)
{
    bench::firstRefreshShown(
        state, [] { return open(g_school); }, &StudentsPage::refreshStudents);
}
BENCHMARK(BM_StudentsPageFirstRefreshShown)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

// The page opened on a large school as a user meets it: built, shown and
// painted ("shown_ms"/"shown_cpu_ms", the window thread's CPU), then the
// event loop run until the rest of the list has been read in its slices,
// while a 10 ms timer ticks: the longest gap between two ticks is
// "slice_ms" (wall) and "slice_cpu_ms" (the thread's CPU in it), the time
// until the whole list is read "filled_ms". Target: shown under 300 ms of
// CPU, no slice over the window's 25 ms tick budget of CPU.
void BM_StudentsPageShownThenFilled(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    qint64 shownWall = 0;
    qint64 shownCpu = 0;
    qint64 sliceWall = 0;
    qint64 sliceCpu = 0;
    qint64 filledNs = 0;
    int rows = 0;
    for (auto _ : state) {
        const bench::StepTimer shown;
        StudentsPage page;
        page.resize(bench::kPageWidth, bench::kPageHeight);
        page.show();
        page.repaint();
        shownWall += shown.wallNs();
        shownCpu += shown.cpuNs();
        QElapsedTimer filling;
        filling.start();
        bench::StepTimer sinceTick;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            sliceWall = qMax(sliceWall, sinceTick.wallNs());
            sliceCpu = qMax(sliceCpu, sinceTick.cpuNs());
            sinceTick.start();
        });
        ticks.start(10);
        QEventLoop loop;
        QObject::connect(&page, &StudentsPage::learnersFilled, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        if (!page.isFilled())
            loop.exec();
        filledNs += filling.nsecsElapsed();
        rows = bench::tableRows(page, "studentTable");
    }
    bench::reportStep(state, "shown", shownWall, shownCpu, true);
    state.counters["slice_ms"] = double(sliceWall) / 1e6;
    state.counters["slice_cpu_ms"] = double(sliceCpu) / 1e6;
    state.counters["filled_ms"]
        = benchmark::Counter(double(filledNs) / 1e6, benchmark::Counter::kAvgIterations);
    state.counters["rows"] = rows;
    state.counters["load1"] = bench::loadAverage();
}
BENCHMARK(BM_StudentsPageShownThenFilled)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

// One character typed into an empty search box, applied and shown: the
// table goes from every learner to the matching ones.
void searchKeystroke(benchmark::State &state, bool firstAfterOpen)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    bench::searchKeystroke<StudentsPage>(
        state, [] { return open(g_school); }, firstAfterOpen, "searchEdit", "studentTable",
        QStringLiteral("a"));
}

void BM_StudentsPageSearchKeystrokeFirst(benchmark::State &state)
{
    searchKeystroke(state, true);
}
BENCHMARK(BM_StudentsPageSearchKeystrokeFirst)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

void BM_StudentsPageSearchKeystroke(benchmark::State &state)
{
    searchKeystroke(state, false);
}
BENCHMARK(BM_StudentsPageSearchKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(10));

// 5,000 new learners pasted into the import dialog and imported, the table
// reloaded with 10,000 learners, on a fresh copy each time.
void BM_StudentsPageImport5000(benchmark::State &state)
{
    QString csv
        = QStringLiteral("AdmissionNo,FullName,Gender,DOB,NEMIS_UPI,GradeLevel,Stream,Pathway,BoardingStatus,"
                         "GuardianName,GuardianPhone\n");
    for (int n = 1; n <= 5000; ++n) {
        csv += QStringLiteral("IMP-%1,Imported Learner %1,Female,2012-03-04,NEM-%1,Grade 7,East,,Day Scholar,"
                              "Guardian %1,+2547%2\n")
                   .arg(n)
                   .arg(10000000 + n);
    }
    int imported = 0;
    bench::answerPastedImport(
        csv, "importTextEdit", QStringLiteral("Records Imported / Updated: "), imported);
    const bool ran = bench::onFreshSchool<StudentsPage>(state, open, "onImportCsv");
    Prompt::clearResponder();
    state.counters["imported"] = imported;
    if (ran && imported != 5000)
        state.SkipWithError("the import did not take every learner");
}
BENCHMARK(BM_StudentsPageImport5000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    if (!bench::openSchoolCopy(g_school, [] { return open(g_school); }))
        return 1;
    return bench::runThenRemove({&g_school});
}
