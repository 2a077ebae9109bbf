// The report studio page on the large-school fixture (5,000 learners with a term of marks each
// and a fee ledger), signed in as the principal: the constructor and the refresh, the first time
// after the database is opened and warm; choosing another learner; and one keystroke in the
// visual editor with the repaint of the report card it causes.
//
// Targets: the page built under 300 ms, the first time after the database is opened and warm;
// one keystroke (the edit and the repaint) under 15 ms; a refresh under 45 ms; choosing another
// learner under 4 ms. In CPU time of the window's thread (the CPU column).
#include "app/pages/reportstudio/ReportStudioPage.h"
#include "core/database/DatabaseManager.h"
#include "core/documents/VectorDocumentCanvas.h"
#include "fixture/BenchSupport.h"
#include "fixture/LargeSchoolFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace orvanta;

namespace {

QString g_school;

bool open()
{
    return bench::openSchool(g_school,
        bench::benchUser(
            QStringLiteral("admin"), QStringLiteral("Principal"), QStringLiteral("Grace Wanjiku")));
}

void BM_ReportStudioFirstConstruct(benchmark::State &state)
{
    bench::eachFirstAfterOpen(state, open, [] {
        ReportStudioPage page;
        benchmark::DoNotOptimize(&page);
    });
}
BENCHMARK(BM_ReportStudioFirstConstruct)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

void BM_ReportStudioConstruct(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open()))
        return;
    for (auto _ : state) {
        ReportStudioPage page;
        benchmark::DoNotOptimize(&page);
    }
}
BENCHMARK(BM_ReportStudioConstruct)->Unit(benchmark::kMillisecond);

void BM_ReportStudioRefresh(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open()))
        return;
    ReportStudioPage page;
    for (auto _ : state)
        page.refreshLearners();
}
BENCHMARK(BM_ReportStudioRefresh)->Unit(benchmark::kMillisecond);

void BM_ReportStudioSelectLearner(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open()))
        return;
    ReportStudioPage page;
    auto *learners = page.findChild<QComboBox *>(QStringLiteral("learnerCombo"));
    int index = 0;
    for (auto _ : state)
        learners->setCurrentIndex(1 + (index++ % (learners->count() - 1)));
}
BENCHMARK(BM_ReportStudioSelectLearner)->Unit(benchmark::kMillisecond);

// One character typed into a remark of the report card shown at 100 %, and the canvas painted
// again as the event loop would.
void BM_ReportStudioKeystroke(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open()))
        return;
    ReportStudioPage page;
    page.resize(bench::kPageWidth, bench::kPageHeight);
    page.show();
    page.findChild<QComboBox *>(QStringLiteral("zoomCombo"))->setCurrentIndex(3);
    auto *remarks = page.findChild<QPlainTextEdit *>(QStringLiteral("teacherRemarksEdit"));
    auto *canvas = page.findChild<VectorDocumentCanvas *>();
    QCoreApplication::processEvents();
    int typed = 0;
    for (auto _ : state) {
        remarks->insertPlainText(QStringLiteral("x"));
        canvas->repaint();
        if (++typed % 40 == 0) {
            state.PauseTiming();
            remarks->setPlainText(QStringLiteral("Steady progress."));
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ReportStudioKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);

    QTemporaryDir logoFolder;
    QString error;
    g_school = bench::openDocumentSchool(logoFolder.path(), &error);
    if (g_school.isEmpty() || !open()) {
        std::fprintf(stderr, "large-school fixture: %s\n", qPrintable(error));
        return 1;
    }

    return bench::runThenRemove({&g_school});
}
