// Grading a score and resolving a curriculum text run once per mark when
// class results are computed. The rate is reported as items per second.
//
// Targets: grading a score, resolving a display name and resolving from the
// grade alone over 8 million calls a second; resolving an identifier or a
// padded short name over 25 million; resolving a stored label or a text
// that matches nothing over 1.5 million.
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "fixture/BenchSupport.h"
#include "fixture/LargeSchoolFixture.h"

#include <QCoreApplication>
#include <QStringList>
#include <benchmark/benchmark.h>

using orvanta::CurriculumCatalog;

static void BM_GradeForScore(benchmark::State &state, const QString &curriculumId)
{
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    double score = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(catalog.gradeForScore(score, curriculumId));
        score += 7.3;
        if (score > 100.0)
            score -= 100.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_GradeForScore, cbc_identifier, QStringLiteral("kenyan_cbc"));
BENCHMARK_CAPTURE(BM_GradeForScore, kcse_identifier, QStringLiteral("kenyan_844"));
BENCHMARK_CAPTURE(BM_GradeForScore, american_identifier, QStringLiteral("american_k12"));
BENCHMARK_CAPTURE(BM_GradeForScore, current_curriculum, QString());
BENCHMARK_CAPTURE(BM_GradeForScore, short_name, QStringLiteral("IGCSE"));

static void BM_ResolveCurriculumId(benchmark::State &state, const QString &text, const QString &grade)
{
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    for (auto _ : state)
        benchmark::DoNotOptimize(catalog.resolveCurriculumId(text, grade));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_ResolveCurriculumId, identifier, QStringLiteral("kenyan_cbc"), QString());
BENCHMARK_CAPTURE(BM_ResolveCurriculumId, last_identifier, QStringLiteral("generic"), QString());
BENCHMARK_CAPTURE(BM_ResolveCurriculumId, display_name,
    QStringLiteral("Universal / Custom Flexible System (GPA & Percentage)"), QString());
BENCHMARK_CAPTURE(BM_ResolveCurriculumId, stored_label, QStringLiteral("Kenyan CBC (2-6-3-3-3)"),
    QStringLiteral("Grade 4"));
BENCHMARK_CAPTURE(BM_ResolveCurriculumId, unmatched_text_and_grade, QStringLiteral("Some other programme"),
    QStringLiteral("Grade 4"));
BENCHMARK_CAPTURE(BM_ResolveCurriculumId, grade_hint, QString(), QStringLiteral("Form 3"));
BENCHMARK_CAPTURE(BM_ResolveCurriculumId, padded_text, QStringLiteral("  igcse  "), QString());

// Grading a mark with no curriculum of its own with the large school open
// (registered last: the school stays open to the end): the school's
// curricula are read from the file whenever another desk may have written
// them, so each grade asks the file whether it moved.
static QString g_school;

static void BM_GradeForScoreSchoolOpen(benchmark::State &state)
{
    if (g_school.isEmpty()
        && !orvanta::bench::openSchoolCopy(g_school, [] { return orvanta::bench::openSchool(g_school); })) {
        state.SkipWithError("the large school could not be opened");
        return;
    }
    const CurriculumCatalog &catalog = CurriculumCatalog::instance();
    double score = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(catalog.gradeForScore(score));
        score += 7.3;
        if (score > 100.0)
            score -= 100.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GradeForScoreSchoolOpen);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    return orvanta::bench::runThenRemove({&g_school});
}
