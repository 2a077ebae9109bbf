// Report cards of a whole year group as PDF files, the way a school prints them at the end of a
// term: each learner's marks of the term read from the store, the card written as its own PDF.
// Targets: under 60 ms and under 100 KB per card, the school's crest read and scaled once for
// the whole run rather than once per card.
#include "fixture/BenchSupport.h"

#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace orvanta;

namespace {

QList<StudentRecord> g_learners;
QTemporaryDir *g_output = nullptr;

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

} // namespace

int main(int argc, char **argv)
{
    return bench::runDocumentBenchmarks(argc, argv, [](QTemporaryDir &output) {
        g_output = &output;
        g_learners = DatabaseManager::instance().students().mid(0, 1000);
        if (g_learners.isEmpty()) {
            std::fprintf(stderr, "the fixture has no learners\n");
            return false;
        }
        return true;
    });
}
