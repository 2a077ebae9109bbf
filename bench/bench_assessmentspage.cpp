// The assessments page on the large-school fixture (5,000 learners, 200,000
// marks): its constructor, its refresh, one search keystroke and paging,
// the first time after the database is opened and warm, signed in as a
// Principal (every mark) and as a Teacher (the teacher scope).
//
// Targets: one search keystroke under 250 ms; paging under 50 ms.
#include "app/pages/AssessmentsPage.h"
#include "core/curriculum/CurriculumCatalog.h"
#include "core/database/DatabaseManager.h"
#include "core/platform/AppResources.h"
#include "core/ui/AppTheme.h"
#include "fixture/LargeSchoolFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace orvanta;

namespace {

QString g_school;

bool open(const QString &role)
{
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    if (!db.initialize(g_school))
        return false;
    CurriculumCatalog::instance().loadFromSettings();
    UserAccount user;
    user.id = 7;
    // The fixture's first teacher, whose staff row carries this login.
    user.username
        = role == QLatin1String("Teacher") ? QStringLiteral("teacher1") : QStringLiteral("principal");
    user.fullName = QStringLiteral("Bench User");
    user.role = role;
    user.active = true;
    db.setCurrentUser(user);
    return true;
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
    for (auto _ : state) {
        state.PauseTiming();
        if (!open(QString::fromLatin1(roleOf(state)))) {
            state.SkipWithError("fixture");
            return;
        }
        state.ResumeTiming();
        AssessmentsPage page;
        benchmark::DoNotOptimize(page.totalRows());
    }
}
BENCHMARK(BM_AssessmentsPageFirstConstruct)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AssessmentsPageRefresh(benchmark::State &state)
{
    if (!open(QString::fromLatin1(roleOf(state)))) {
        state.SkipWithError("fixture");
        return;
    }
    AssessmentsPage page;
    page.resize(1366, 850);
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
        search->setText(QStringLiteral("W"));
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AssessmentsPageFirstKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AssessmentsPageSearchKeystroke(benchmark::State &state)
{
    if (!open(QString::fromLatin1(roleOf(state)))) {
        state.SkipWithError("fixture");
        return;
    }
    AssessmentsPage page;
    page.resize(1366, 850);
    auto *search = page.findChild<QLineEdit *>(QStringLiteral("searchEdit"));
    int index = 0;
    for (auto _ : state)
        search->setText(keystrokes().at(index++ % keystrokes().size()));
}
BENCHMARK(BM_AssessmentsPageSearchKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// "Next ›" through the list, with "Last »" and "« First" in between: the
// last page lies 200,000 marks into the list.
void BM_AssessmentsPagePaging(benchmark::State &state)
{
    if (!open(QString::fromLatin1(roleOf(state)))) {
        state.SkipWithError("fixture");
        return;
    }
    AssessmentsPage page;
    page.resize(1366, 850);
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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    registerAppResources();
    QApplication app(argc, argv);
    registerRecordMetaTypes();
    AppTheme::applyLightTheme(app);
    benchmark::Initialize(&argc, argv);

    QString error;
    g_school = orvanta::bench::largeSchoolDatabase(orvanta::bench::LargeSchoolSize(), &error);
    if (g_school.isEmpty() || !open(QStringLiteral("Principal"))) {
        std::fprintf(stderr, "large-school fixture: %s\n", qPrintable(error));
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    DatabaseManager::instance().close();
    orvanta::bench::removeDatabaseCopy(g_school);
    return 0;
}
