// The exam studio page on the large-school fixture with 500 saved question papers: its
// constructor, its refresh shown and painted (first after the database is opened, and warm),
// and "Analyse Results" for the whole school.
//
// Targets: the constructor within bench_shell's 200 ms; refresh under 150 ms; the whole-school
// analysis under 1.2 s.
#include "app/pages/examstudio/ExamStudioPage.h"
#include "core/database/DatabaseManager.h"
#include "fixture/BenchSupport.h"

#include <QComboBox>
#include <QPushButton>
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
BENCHMARK(BM_ExamStudioFirstConstruct)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExamStudioFirstRefreshShown(benchmark::State &state)
{
    bench::firstRefreshShown<ExamStudioPage>(state, open, &ExamStudioPage::refreshAll);
}
BENCHMARK(BM_ExamStudioFirstRefreshShown)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExamStudioRefreshWarm(benchmark::State &state)
{
    if (const auto page = bench::refreshShownWarm<ExamStudioPage>(state, open(), &ExamStudioPage::refreshAll))
        state.counters["papers"] = page->findChild<QComboBox *>(QStringLiteral("savedPaperCombo"))->count();
}
BENCHMARK(BM_ExamStudioRefreshWarm)->Unit(benchmark::kMillisecond);

void BM_ExamStudioAnalyseWholeSchool(benchmark::State &state)
{
    if (!open()) {
        state.SkipWithError("fixture");
        return;
    }
    ExamStudioPage page;
    auto *analyse = page.findChild<QPushButton *>(QStringLiteral("analyseResultsButton"));
    for (auto _ : state)
        analyse->click();
}
BENCHMARK(BM_ExamStudioAnalyseWholeSchool)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    if (!bench::openSchoolCopy(g_school, addSavedPapers))
        return 1;
    return bench::runThenRemove({&g_school});
}
