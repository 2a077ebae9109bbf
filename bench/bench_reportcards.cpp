// Report cards of a whole year group as PDF files, the way a school prints them at the end of a
// term: each learner's marks of the term read from the store, the card written as its own PDF.
// Targets: under 60 ms and under 100 KB per card, the school's crest read and scaled once for
// the whole run rather than once per card.
//
// The batch of one grade ("BM_GradeReportCards", school:1 and school:4): every Active learner
// of the fixture's first grade in turn, the marks read and the card written, on the school and
// on one four times as large (so the grade has four times the learners). Bound: the batch grows
// with its cards, no faster: the exponent log(t4x / t1x) / log 4 of the thread's CPU time
// ("exponent" of the school:4 row) at most 1.2, read beside the cases' own variation
// ("spread_pct", and "exponent_low"/"exponent_high" from their quickest and slowest
// iterations; three iterations each, the first card of a case written untimed so that no
// iteration is a cold start). "cpu_ms_per_card" should stay under 60.
// Measured 2026-12-16 on 8 shared cores (other builds and tests beside it), CPU time of one
// batch: 545 cards at 1x 13.24 s (24.3 ms a card, spread 4.4 %, load 17.2; an earlier run
// 13.27 s, spread 11.9 %, load 19.2), 2,178 cards at 4x 50.93 s (23.4 ms a card, spread
// 12.7 %, load 15.8): exponent 0.97, 0.92 to 1.04 from the cases' extremes.
#include "fixture/BenchGrowth.h"
#include "fixture/BenchSupport.h"

#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

using namespace orvanta;

namespace {

QList<StudentRecord> g_learners;
QTemporaryDir *g_output = nullptr;
// The document school runDocumentBenchmarks opened, and its settings the
// 4x school is given too.
QString g_path;
QString g_path4;

// One card per iteration, learners in turn; the counters give the average file size.
void BM_ReportCardPdf(benchmark::State &state)
{
    const DatabaseManager &db = DatabaseManager::instance();
    qint64 bytes = 0;
    qint64 largest = 0;
    int cards = 0;
    int failures = 0;
    for (auto _ : state) {
        const StudentRecord &learner = g_learners.at(cards % g_learners.size());
        const QList<AssessmentRecord> marks
            = db.reportCardAssessments(learner.id, QStringLiteral("Term 1"), QStringLiteral("2026"));
        const QString path = g_output->filePath(QStringLiteral("card_%1.pdf").arg(cards % 1000));
        QString error;
        if (!DocumentRenderer::exportReportCardPdf(
                learner, marks, QStringLiteral("Term 1"), QStringLiteral("2026"), path, &error))
            ++failures;
        state.PauseTiming();
        const qint64 size = QFileInfo(path).size();
        bytes += size;
        largest = std::max(largest, size);
        ++cards;
        state.ResumeTiming();
    }
    state.counters["avg_KB"] = cards ? double(bytes) / cards / 1024.0 : 0.0;
    state.counters["max_KB"] = double(largest) / 1024.0;
    state.counters["failures"] = failures;
}
BENCHMARK(BM_ReportCardPdf)->Iterations(orvanta::bench::iterations(1000))->Unit(benchmark::kMillisecond);

// Opens the school at `scale` as the program's database: the document school at 1x, a copy of
// the school four times as large (made once, named and with the crest of the 1x) otherwise.
bool openAtScale(int scale)
{
    DatabaseManager &db = DatabaseManager::instance();
    if (scale == 1)
        return db.dbPath() == g_path || bench::openWritable(g_path);
    // Read before the large school is made: making it closes the one open.
    const QString logo = db.setting(QStringLiteral("school_logo_path"));
    const QString name = db.setting(QStringLiteral("school_name"));
    if (g_path4.isEmpty()) {
        bench::LargeSchoolSize size;
        size.learners *= scale;
        size.staff *= scale;
        QString error;
        g_path4 = bench::largeSchoolDatabase(size, &error);
        if (g_path4.isEmpty()) {
            std::fprintf(stderr, "fixture at %dx: %s\n", scale, qPrintable(error));
            return false;
        }
    }
    if (!bench::openWritable(g_path4)) {
        std::fprintf(stderr, "fixture at %dx: could not open %s\n", scale, qPrintable(g_path4));
        return false;
    }
    return db.setSetting(QStringLiteral("school_logo_path"), logo)
        && db.setSetting(QStringLiteral("school_name"), name);
}

void BM_GradeReportCards(benchmark::State &state)
{
    const int scale = int(state.range(0));
    if (!openAtScale(scale)) {
        state.SkipWithError("fixture");
        return;
    }
    const DatabaseManager &db = DatabaseManager::instance();
    const QString grade = db.gradeLevels().value(0);
    QList<StudentRecord> learners;
    for (const StudentRecord &learner : db.students()) {
        if (learner.gradeLevel == grade && learner.status == QLatin1String("Active"))
            learners.append(learner);
    }
    if (learners.isEmpty()) {
        state.SkipWithError("the grade has no learners");
        return;
    }
    QTemporaryDir output;
    const QString term = QStringLiteral("Term 1");
    const QString year = QStringLiteral("2026");
    const auto writeCard = [&](const StudentRecord &learner, int index) {
        const QList<AssessmentRecord> marks = db.reportCardAssessments(learner.id, term, year);
        QString error;
        return DocumentRenderer::exportReportCardPdf(
            learner, marks, term, year, output.filePath(QStringLiteral("card_%1.pdf").arg(index)), &error);
    };
    // The first card of the case (the crest read and scaled, the fonts
    // loaded) is no part of a batch's growth.
    if (!writeCard(learners.first(), -1)) {
        state.SkipWithError("the first card could not be written");
        return;
    }
    std::vector<double> samplesMs;
    int failures = 0;
    for (auto _ : state) {
        const qint64 cpuBefore = bench::threadCpuNanoseconds();
        for (int i = 0; i < learners.size(); ++i)
            failures += writeCard(learners.at(i), i) ? 0 : 1;
        samplesMs.push_back(double(bench::threadCpuNanoseconds() - cpuBefore) / 1e6);
    }
    double total = 0;
    for (double sample : samplesMs)
        total += sample;
    state.counters["cards"] = double(learners.size());
    state.counters["failures"] = failures;
    state.counters["cpu_ms_per_card"]
        = samplesMs.empty() ? 0.0 : total / double(samplesMs.size()) / learners.size();
    state.counters["load1"] = bench::loadAverage();
    bench::reportGrowth(state, QStringLiteral("grade cards"), scale, samplesMs);
    if (scale != 1) {
        // The 1x school again for what follows; the large copy is let go.
        bench::openWritable(g_path);
        bench::removeDatabaseCopy(g_path4);
        g_path4.clear();
    }
}
BENCHMARK(BM_GradeReportCards)
    ->ArgName("school")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

} // namespace

int main(int argc, char **argv)
{
    return bench::runDocumentBenchmarks(argc, argv, [](QTemporaryDir &output) {
        g_output = &output;
        g_path = DatabaseManager::instance().dbPath();
        g_learners = DatabaseManager::instance().students().mid(0, 1000);
        if (g_learners.isEmpty()) {
            std::fprintf(stderr, "the fixture has no learners\n");
            return false;
        }
        return true;
    });
}
