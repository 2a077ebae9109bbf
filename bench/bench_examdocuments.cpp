// The exam studio's question paper: its PDF file, and one repaint of the builder's preview at the
// size the tab shows it. Targets: the PDF under 50 ms, a repaint at 600 x 850 under 12 ms.
#include "fixture/BenchSupport.h"

#include "core/engines/ExamAnalyzerEngine.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QTemporaryDir *g_output = nullptr;

// The command line's sample paper: eight questions from the built-in bank.
const ExamPaperData &benchExamPaper()
{
    // No AI key: the bank answers before the call returns.
    static const ExamPaperData paper = [] {
        ExamPaperData made;
        ExamAnalyzerEngine::instance().generateExamPaper(nullptr, QStringLiteral("Grade 8 (JSS)"),
            QStringLiteral("Integrated Science"), QStringLiteral("END OF TERM 3 SUMMATIVE ASSESSMENT"),
            QStringLiteral("Force, Energy and Electric Circuits"), 8,
            QStringLiteral("Balanced KNEC CBC Standard"),
            [&made](const ExamPaperData &done, const QString &, bool) { made = done; });
        return made;
    }();
    return paper;
}

void BM_QuestionPaperPdf(benchmark::State &state)
{
    const ExamPaperData &paper = benchExamPaper();
    const QString path = g_output->filePath(QStringLiteral("question_paper.pdf"));
    int failures = 0;
    for (auto _ : state) {
        QString error;
        if (!ExamAnalyzerEngine::exportExamPaperPdf(paper, false, path, &error)) {
            ++failures;
            state.SkipWithError(qPrintable(error));
        }
    }
    state.counters["failures"] = failures;
}
BENCHMARK(BM_QuestionPaperPdf)->Unit(benchmark::kMillisecond);

// One paint of the page into a widget-sized image, as the preview canvas repaints.
void BM_QuestionPaperPreviewRepaint(benchmark::State &state)
{
    const ExamPaperData &paper = benchExamPaper();
    QImage canvas(600, 850, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        ExamAnalyzerEngine::paintExamPaper(&painter, QRectF(0, 0, 600, 850), paper, false);
    }
}
BENCHMARK(BM_QuestionPaperPreviewRepaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runDocumentBenchmarks(argc, argv, [](QTemporaryDir &output) {
        g_output = &output;
        return true;
    });
}
