// The official documents a school prints for everyone at once, written as one PDF each.
// Targets: fee reminder notices for the large school's 5,000 learners (about 1,667 pages, with
// the school's logo on every slip) under 3 s and 150 MB peak memory, the file under 15 MB.
#include "fixture/BenchSupport.h"

#include "core/database/DatabaseManager.h"
#include "core/documents/DocumentRenderer.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QTemporaryDir *g_output = nullptr;

void BM_FeeNoticesWholeSchool(benchmark::State &state)
{
    const QList<StudentRecord> learners = DatabaseManager::instance().students();
    const QString path = g_output->filePath(QStringLiteral("fee_notices.pdf"));
    int failures = 0;
    for (auto _ : state) {
        QString error;
        if (!DocumentRenderer::exportFeeNoticesPdf(learners, 3, QStringLiteral("Term 3"),
                QStringLiteral("14 Days"), QString(), QString(), path, &error)) {
            ++failures;
            state.SkipWithError(qPrintable(error));
        }
    }
    state.counters["learners"] = double(learners.size());
    state.counters["pages"] = double((learners.size() + 2) / 3);
    state.counters["file_MB"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = bench::peakMegabytes();
    state.counters["failures"] = failures;
}
BENCHMARK(BM_FeeNoticesWholeSchool)->Iterations(orvanta::bench::iterations(1))->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runDocumentBenchmarks(argc, argv, [](QTemporaryDir &output) {
        g_output = &output;
        return true;
    });
}
