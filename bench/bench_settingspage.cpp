// The settings page on the large school (5,000 learners, 200,000 marks,
// 300,000 ledger rows): the page built (its first load included) the first
// time after the database is opened, its load shown and warm, and "Apply
// Settings" pressed with the stored choice unchanged.
//
// Targets: construction with its first load under 150 ms (also in
// bench_shell); a warm load under 6 ms; an unchanged "Apply Settings" under
// 5 ms.
#include "app/pages/settings/SettingsPage.h"
#include "core/database/DatabaseManager.h"
#include "core/ui/Prompt.h"
#include "fixture/BenchSupport.h"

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

void BM_SettingsPageFirstConstruct(benchmark::State &state)
{
    bench::eachFirstAfterOpen(state, open, [] { SettingsPage page; });
}
BENCHMARK(BM_SettingsPageFirstConstruct)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

// The page as the sidebar opens it: built, shown and painted.
void BM_SettingsPageFirstShown(benchmark::State &state)
{
    bench::firstLandingShown<SettingsPage>(state, open, [](SettingsPage &) {});
}
BENCHMARK(BM_SettingsPageFirstShown)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

void BM_SettingsPageLoadWarm(benchmark::State &state)
{
    bench::refreshShownWarm<SettingsPage>(state, open(), &SettingsPage::loadSettings);
}
BENCHMARK(BM_SettingsPageLoadWarm)->Unit(benchmark::kMillisecond);

void BM_SettingsPageApplyUnchanged(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open()))
        return;
    auto page = bench::shownPage<SettingsPage>();
    auto *apply = page->findChild<QPushButton *>(QStringLiteral("applyLocalizationButton"));
    if (!apply) {
        state.SkipWithError("no apply button");
        return;
    }
    // The success box is answered at once.
    Prompt::setResponder([](const PromptRequest &) { return PromptAnswer::pressed(QMessageBox::Ok); });
    for (auto _ : state) {
        apply->click();
        bench::settleDeletions();
    }
    Prompt::clearResponder();
}
BENCHMARK(BM_SettingsPageApplyUnchanged)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    if (!bench::openSchoolCopy(g_school, open))
        return 1;
    return bench::runThenRemove({&g_school});
}
