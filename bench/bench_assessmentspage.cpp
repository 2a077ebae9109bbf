// The assessments page on the large-school fixture (5,000 learners, 200,000
// marks): its constructor, its refresh, one search keystroke and paging,
// the first time after the database is opened and warm, signed in as a
// Principal (every mark) and as a Teacher (the teacher scope).
//
// Targets: the constructor under 300 ms; a refresh under 100 ms; one search
// keystroke under 150 ms, and under 150 ms CPU for a text that matches
// nothing (BM_AssessmentsPageSearchNoMatch); paging under 8 ms as a
// Principal and 20 ms as a Teacher.
#include "app/pages/assessments/AssessmentsPage.h"
#include "core/database/DatabaseManager.h"
#include "fixture/BenchSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

QString g_school;

bool open(const QString &role)
{
    // The fixture's first teacher, whose staff row carries this login.
    const QString username
        = role == QLatin1String("Teacher") ? QStringLiteral("teacher1") : QStringLiteral("principal");
    return bench::openSchool(g_school, bench::benchUser(username, role, QStringLiteral("Bench User"), 7));
}

const char *roleOf(const benchmark::State &state)
{
    return state.range(0) == 0 ? "Principal" : "Teacher";
}

// Typing a name one letter at a time, and clearing it again.
const QStringList &keystrokes()
{
    static const QStringList texts = {QStringLiteral("W"), QStringLiteral("Wa"), QStringLiteral("Wan"),
        QStringLiteral("Wanj"), QStringLiteral("Wanji"), QString()};
    return texts;
}

void BM_AssessmentsPageFirstConstruct(benchmark::State &state)
{
    bench::eachFirstAfterOpen(
        state, [&state] { return open(QString::fromLatin1(roleOf(state))); },
        [] {
            AssessmentsPage page;
            benchmark::DoNotOptimize(page.totalRows());
        });
}
BENCHMARK(BM_AssessmentsPageFirstConstruct)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

void BM_AssessmentsPageRefresh(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(QString::fromLatin1(roleOf(state)))))
        return;
    AssessmentsPage page;
    page.resize(bench::kPageWidth, bench::kPageHeight);
    for (auto _ : state)
        page.refresh();
}
BENCHMARK(BM_AssessmentsPageRefresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The first keystroke after opening: the page is built, then one letter.
void BM_AssessmentsPageFirstKeystroke(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (!open(QString::fromLatin1(roleOf(state)))) {
            state.SkipWithError("fixture");
            return;
        }
        auto page = std::make_unique<AssessmentsPage>();
        auto *search = page->findChild<QLineEdit *>(QStringLiteral("searchEdit"));
        state.ResumeTiming();
        // The search applies once the typist pauses; Enter applies it at once,
        // which is the work a user waits for.
        search->setText(QStringLiteral("W"));
        emit search->returnPressed();
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AssessmentsPageFirstKeystroke)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3));

void BM_AssessmentsPageSearchKeystroke(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(QString::fromLatin1(roleOf(state)))))
        return;
    AssessmentsPage page;
    page.resize(bench::kPageWidth, bench::kPageHeight);
    auto *search = page.findChild<QLineEdit *>(QStringLiteral("searchEdit"));
    int index = 0;
    for (auto _ : state) {
        search->setText(keystrokes().at(index++ % keystrokes().size()));
        emit search->returnPressed();
    }
}
BENCHMARK(BM_AssessmentsPageSearchKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A text that no mark, learner, subject or remark holds, typed into the
// shown page: the search must read every mark before it can say so.
void BM_AssessmentsPageSearchNoMatch(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(QString::fromLatin1(roleOf(state)))))
        return;
    const QString role = QString::fromLatin1(roleOf(state));
    bench::searchKeystroke<AssessmentsPage>(
        state, [role] { return open(role); }, false, "searchEdit", "assessmentTable", QStringLiteral("zqx"));
}
BENCHMARK(BM_AssessmentsPageSearchNoMatch)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

// "Next ›" through the list, with "Last »" and "« First" in between: the
// last page lies 200,000 marks into the list.
void BM_AssessmentsPagePaging(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(QString::fromLatin1(roleOf(state)))))
        return;
    AssessmentsPage page;
    page.resize(bench::kPageWidth, bench::kPageHeight);
    auto *next = page.findChild<QPushButton *>(QStringLiteral("nextPageButton"));
    auto *last = page.findChild<QPushButton *>(QStringLiteral("lastPageButton"));
    auto *first = page.findChild<QPushButton *>(QStringLiteral("firstPageButton"));
    int step = 0;
    for (auto _ : state) {
        switch (step++ % 4) {
        case 0:
        case 1:
            next->click();
            break;
        case 2:
            last->click();
            break;
        default:
            first->click();
            break;
        }
    }
}
BENCHMARK(BM_AssessmentsPagePaging)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The marks' count taken whole in one statement: what the page's count
// falls back to after three restarts under writes that never stop (another
// desk writing anything, since its commits name no table), so the longest
// step it then takes on the window's thread.
void BM_AssessmentsCountWholeOneStatement(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(QString::fromLatin1(roleOf(state)))))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const UserAccount user = db.currentUser();
    const int ceiling = db.learnerIdCeiling().value_or(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.assessmentCountForUser(
            user, QStringLiteral("All Grades"), QStringLiteral("All Terms"), 0, QString(), 1, ceiling));
    }
}
BENCHMARK(BM_AssessmentsCountWholeOneStatement)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    if (!bench::openSchoolCopy(g_school, [] { return open(QStringLiteral("Principal")); }))
        return 1;
    return bench::runThenRemove({&g_school});
}
