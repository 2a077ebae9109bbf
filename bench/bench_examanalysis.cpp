// The exam studio's cohort analysis on the large-school fixture (5,000
// learners, 200,000 marks of 2026 over three terms): the whole school over
// every term, and one grade of about 550 learners.
//
// Targets: the whole school under 1 s; one grade under 150 ms.
#include "core/database/DatabaseManager.h"
#include "core/engines/ExamAnalyzerEngine.h"
#include "fixture/BenchSupport.h"

#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QString g_school;

bool open(const QString &path)
{
    if (!bench::openSchool(path))
        return false;
    // The fixture's marks are of 2026; the analysis reads the current year only.
    return DatabaseManager::instance().setSetting(QStringLiteral("academic_year"), QStringLiteral("2026"));
}

void analyse(benchmark::State &state, const QString &className)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    ExamCohortAnalysis analysis;
    for (auto _ : state) {
        analysis = ExamAnalyzerEngine::instance().analyzeCohort(className, QString(), 75.0);
        benchmark::DoNotOptimize(analysis.meanScore);
    }
    state.counters["marks"] = analysis.assessmentCount;
    state.counters["learners"] = analysis.learnerCount;
    if (analysis.assessmentCount == 0)
        state.SkipWithError("the analysis read no marks");
}

void BM_AnalyzeCohortWholeSchool(benchmark::State &state)
{
    analyse(state, QString());
}
BENCHMARK(BM_AnalyzeCohortWholeSchool)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

void BM_AnalyzeCohortOneGrade(benchmark::State &state)
{
    analyse(state, QStringLiteral("Grade 5"));
}
BENCHMARK(BM_AnalyzeCohortOneGrade)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(10));

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    if (!bench::openSchoolCopy(g_school, [] { return open(g_school); }))
        return 1;
    return bench::runThenRemove({&g_school});
}
