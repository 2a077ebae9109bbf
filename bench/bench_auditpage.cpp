// The activity log page on a copy of the large school whose audit log holds
// 200,000 chained entries: the page built (its refresh included) the first
// time after the database is opened, its refresh shown the first time and
// warm, one search keystroke (the filter the pause after typing runs, with
// the repaint) and the verification of the whole chain from the page's
// button.
//
// Targets: refresh under 15 ms warm and 20 ms first (the page built or its
// refresh shown); a keystroke under 10 ms; verification under 1.5 s, of
// which under 250 ms of CPU time on the window's thread (the check runs on a
// thread of its own; the window only shows its progress) and the click
// itself under 2 ms.
#include "app/pages/audit/AuditTrailPage.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/ui/Prompt.h"
#include "fixture/BenchSupport.h"

#include <QEventLoop>
#include <QListWidget>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

constexpr int kAuditRows = 200000;

QString g_school;

bool open()
{
    return bench::openSchool(
        g_school, bench::benchUser(QStringLiteral("admin"), QStringLiteral("Principal")));
}

// The long history, chained as the program writes it.
bool addAuditHistory()
{
    DatabaseManager &db = DatabaseManager::instance();
    TransactionGuard tx(QSqlDatabase::database(db.connectionName()));
    for (int i = 0; i < kAuditRows; ++i) {
        const bool payment = i % 3 != 0;
        if (!db.logAudit(payment ? QStringLiteral("FINANCE_PAYMENT") : QStringLiteral("STUDENT_UPDATE"),
                payment ? QStringLiteral("Recorded payment RCT-2026-%1 for ADM-%2")
                              .arg(i)
                              .arg(i % 5000, 4, 10, QLatin1Char('0'))
                        : QStringLiteral("Updated learner ADM-%1 guardian phone")
                              .arg(i % 5000, 4, 10, QLatin1Char('0'))))
            return false;
    }
    return tx.commit();
}

int shownLines(const AuditTrailPage &page)
{
    return page.findChild<QListWidget *>(QStringLiteral("logList"))->count();
}

void BM_AuditPageFirstConstruct(benchmark::State &state)
{
    int lines = 0;
    bench::eachFirstAfterOpen(state, open, [&lines] {
        AuditTrailPage page;
        lines = shownLines(page);
    });
    state.counters["lines"] = lines;
}
BENCHMARK(BM_AuditPageFirstConstruct)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

// The page shown, then refreshed and painted right after the database is opened.
void BM_AuditPageFirstRefreshShown(benchmark::State &state)
{
    bench::firstRefreshShown<AuditTrailPage>(state, open, &AuditTrailPage::refresh);
}
BENCHMARK(BM_AuditPageFirstRefreshShown)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

void BM_AuditPageRefreshWarm(benchmark::State &state)
{
    if (const auto page = bench::refreshShownWarm<AuditTrailPage>(state, open(), &AuditTrailPage::refresh))
        state.counters["lines"] = shownLines(*page);
}
BENCHMARK(BM_AuditPageRefreshWarm)->Unit(benchmark::kMillisecond);

// One keystroke: the filter over the loaded lines and the repaint, first
// narrowing and then widening again (the two alternate).
void BM_AuditPageKeystroke(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open()))
        return;
    auto page = bench::shownPage<AuditTrailPage>();
    bool narrow = true;
    int lines = 0;
    for (auto _ : state) {
        QMetaObject::invokeMethod(page.get(), "onSearchChanged",
            Q_ARG(QString, narrow ? QStringLiteral("adm-48") : QStringLiteral("adm-4")));
        page->repaint();
        if (narrow)
            lines = shownLines(*page);
        narrow = !narrow;
    }
    state.counters["lines"] = lines;
}
BENCHMARK(BM_AuditPageKeystroke)->Unit(benchmark::kMillisecond);

// The verification from the page's button to its answer. It runs on a
// thread of its own: the time is the check's, the CPU time (the window's
// thread) what the window spent meanwhile, its event loop free.
void BM_AuditPageVerify(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open()))
        return;
    auto page = bench::shownPage<AuditTrailPage>();
    QString answer;
    QEventLoop answered;
    Prompt::setResponder([&answer, &answered](const PromptRequest &request) {
        answer = request.title;
        answered.quit();
        return PromptAnswer::pressed(QMessageBox::Ok);
    });
    qint64 clickNs = 0;
    qint64 clickCpuNs = 0;
    for (auto _ : state) {
        answer.clear();
        bench::StepTimer click;
        QMetaObject::invokeMethod(page.get(), "onVerifyAuditLog");
        clickNs = qMax(clickNs, click.wallNs());
        clickCpuNs = qMax(clickCpuNs, click.cpuNs());
        if (answer.isEmpty())
            answered.exec();
    }
    bench::reportStep(state, "click", clickNs, clickCpuNs);
    Prompt::clearResponder();
    if (answer != QLatin1String("Activity Log Verified"))
        state.SkipWithError("chain broken");
}
BENCHMARK(BM_AuditPageVerify)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(3));

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    if (!bench::openSchoolCopy(g_school, open))
        return 1;
    if (!addAuditHistory()) {
        std::fprintf(stderr, "could not write the audit history\n");
        bench::removeDatabaseCopy(g_school);
        return 1;
    }
    return bench::runThenRemove({&g_school});
}
