// The exam studio page on the large-school fixture with 500 saved question papers: its
// constructor, the page first shown and painted, its refresh shown and painted (first after
// the database is opened, and warm), and "Analyse Results" for the whole school until the
// analysis, read off the window's thread, is shown.
//
// Targets (about three times the medians measured on a quiet machine): the first constructor
// under 150 ms; the studio first shown and painted under 150 ms; the first refresh under
// 30 ms, warm under 20 ms; the whole-school analysis shown under 0.75 s on every run, not
// only the first.
#include "app/pages/examstudio/ExamStudioPage.h"
#include "core/database/DatabaseManager.h"
#include "fixture/BenchSupport.h"

#include <QComboBox>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QString g_school;

bool open()
{
    return bench::openSchool(
        g_school, bench::benchUser(QStringLiteral("admin"), QStringLiteral("Principal")));
}

bool addSavedPapers()
{
    if (!open())
        return false;
    DatabaseManager &db = DatabaseManager::instance();
    for (int i = 0; i < 500; ++i) {
        ExamPaperRecord paper;
        paper.paperCode = QStringLiteral("BENCH-%1/1").arg(i);
        paper.title = QStringLiteral("END OF TERM 1 SUMMATIVE ASSESSMENT");
        paper.gradeLevel = QStringLiteral("Grade 8 (JSS)");
        paper.subject = QStringLiteral("Integrated Science");
        paper.term = QStringLiteral("Term 1");
        paper.academicYear = QStringLiteral("2026");
        paper.questionsJson
            = QStringLiteral("[{\"questionNo\":1,\"questionText\":\"Define force.\",\"marks\":4}]");
        if (!db.saveExamPaper(paper))
            return false;
    }
    return true;
}

void BM_ExamStudioFirstConstruct(benchmark::State &state)
{
    bench::firstConstructShowing<ExamStudioPage>(state, open, "questionTable", "questions");
}
BENCHMARK(BM_ExamStudioFirstConstruct)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

void BM_ExamStudioFirstRefreshShown(benchmark::State &state)
{
    bench::firstRefreshShown<ExamStudioPage>(state, open, &ExamStudioPage::refreshAll);
}
BENCHMARK(BM_ExamStudioFirstRefreshShown)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

void BM_ExamStudioRefreshWarm(benchmark::State &state)
{
    if (const auto page = bench::refreshShownWarm<ExamStudioPage>(state, open(), &ExamStudioPage::refreshAll))
        state.counters["papers"] = page->findChild<QComboBox *>(QStringLiteral("savedPaperCombo"))->count();
}
BENCHMARK(BM_ExamStudioRefreshWarm)->Unit(benchmark::kMillisecond);

// Waits (in the event loop, without spinning) until `page` shows the
// analysis of its latest request.
bool waitForAnalysis(ExamStudioPage &page)
{
    if (page.isAnalysing()) {
        QEventLoop loop;
        QObject::connect(&page, &ExamStudioPage::analysisShown, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return !page.isAnalysing();
}

// The studio first shown (built, shown and painted) at the laptop size,
// each the first use after opening: the analysis is on its way meanwhile
// and not waited for (its arrival and the page's end are not timed).
void BM_ExamStudioFirstShown(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (!open()) {
            state.SkipWithError("fixture");
            return;
        }
        state.ResumeTiming();
        auto page = bench::shownPage<ExamStudioPage>();
        page->repaint();
        state.PauseTiming();
        waitForAnalysis(*page);
        page.reset();
        bench::settleDeletions();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ExamStudioFirstShown)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(5));

// "Analyse Results" for the whole school on the shown page, until the cards
// and both tables show it and are painted: every run, not only the first
// (a second run into full tables once froze the window for minutes).
void BM_ExamStudioAnalyseWholeSchool(benchmark::State &state)
{
    if (!open()) {
        state.SkipWithError("fixture");
        return;
    }
    auto page = bench::shownPage<ExamStudioPage>();
    if (!waitForAnalysis(*page)) {
        state.SkipWithError("the first analysis never arrived");
        return;
    }
    auto *analyse = page->findChild<QPushButton *>(QStringLiteral("analyseResultsButton"));
    int learners = 0;
    for (auto _ : state) {
        analyse->click();
        if (!waitForAnalysis(*page)) {
            state.SkipWithError("the analysis never arrived");
            return;
        }
        page->repaint();
        learners = bench::tableRows(*page, "learnerTable");
    }
    state.counters["learners"] = learners;
}
BENCHMARK(BM_ExamStudioAnalyseWholeSchool)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    if (!bench::openSchoolCopy(g_school, addSavedPapers))
        return 1;
    return bench::runThenRemove({&g_school});
}
