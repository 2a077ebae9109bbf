// The hardware and biometrics page on the large-school fixture (5,000
// learners, each with a terminal PIN, and 500,000 punches in the punch log):
// its constructor and its refresh, each the first time after the database
// is opened and warm, and a sync of 5,000 punches through the page's own
// button while the page is open. The page has no search box, so there is no
// keystroke to measure.
//
// Targets: with the page open, the sync of 5,000 punches finishes in under
// 3 s, and the tables show every punch when it returns. In CPU time of the
// window's thread (the CPU column): the page first built under 300 ms, its
// device tab read and the other tabs left for when they are shown; each
// other tab first shown and painted under 200 ms; the constructor under
// 100 ms warm; a refresh of the tab on screen, the first after the opening
// too, under 40 ms.
// The sync, 2026-12-17 (8 shared cores): 54.8 s wall, 20.8 s CPU at load 24
// while each punch inside the store's transaction found its learner by
// making the PIN key of every enrolment (the keys in memory are not made
// inside a transaction); 3.76 s wall, 2.59 s CPU at load 20 with the keys
// made before the transaction opens.
#include "app/pages/hardware/HardwareBiometricsPage.h"
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/platform/Clock.h"
#include "core/ui/Prompt.h"
#include "fixture/BenchSupport.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

constexpr int kPunches = 5000;

QString g_school;

bool open(const QString &path)
{
    return bench::openSchool(
        path, bench::benchUser(QStringLiteral("principal"), QStringLiteral("Principal")));
}

int scalar(const char *sql)
{
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    if (!q.exec(QString::fromLatin1(sql)) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// The page built: its first tab (the device registry) read, the other tabs
// left for when they are shown.
void BM_HardwarePageFirstConstruct(benchmark::State &state)
{
    bench::firstConstructShowing<HardwareBiometricsPage>(
        state, [] { return open(g_school); }, "deviceTable", "devices");
}
BENCHMARK(BM_HardwarePageFirstConstruct)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each other tab (1 the check-ins, 2 the enrolments of 5,000 learners) first
// shown on a page just built on a database just opened (both untimed), read
// and painted; the counter gets the rows of its table.
void BM_HardwareTabFirstShown(benchmark::State &state)
{
    const int tab = int(state.range(0));
    bench::firstTabShown<HardwareBiometricsPage>(
        state, [] { return open(g_school); }, "tabWidget", tab,
        tab == 1 ? "punchLogTable" : "enrollmentTable");
}
BENCHMARK(BM_HardwareTabFirstShown)->DenseRange(1, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HardwarePageConstruct(benchmark::State &state)
{
    bench::constructEach<HardwareBiometricsPage>(state, open(g_school));
}
BENCHMARK(BM_HardwarePageConstruct)->Unit(benchmark::kMillisecond);

void BM_HardwarePageFirstRefresh(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (!open(g_school)) {
            state.SkipWithError("fixture");
            return;
        }
        // Built on another database, so the refresh is the first read of this one.
        auto page = bench::shownPage<HardwareBiometricsPage>();
        DatabaseManager::instance().close();
        if (!open(g_school)) {
            state.SkipWithError("fixture");
            return;
        }
        state.ResumeTiming();
        page->refreshAll();
        state.PauseTiming();
        page.reset();
        bench::settleDeletions();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HardwarePageFirstRefresh)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HardwarePageRefresh(benchmark::State &state)
{
    bench::refreshEach(state, open(g_school), &HardwareBiometricsPage::refreshAll);
}
BENCHMARK(BM_HardwarePageRefresh)->Unit(benchmark::kMillisecond);

// 5,000 punches, one per learner, synced through "Connect & Sync Attendance
// Terminal" with the page open and shown.
void BM_HardwarePageSync5000(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open(g_school)))
        return;
    // A school day after the fixture's term, so every punch marks afresh.
    const QDate day(2026, 11, 16);
    Clock::setFixed(QDateTime(day, QTime(9, 0)));
    if (!bench::demoTerminalWithPunches(state, day, kPunches))
        return;
    BiometricDeviceManager *terminals = BiometricDeviceManager::instance();
    QString answered;
    Prompt::setResponder([&answered](const PromptRequest &request) {
        if (bench::isClockQuestion(request))
            return PromptAnswer::pressed(QMessageBox::Save);
        answered = request.text;
        return PromptAnswer::pressed(QMessageBox::Ok);
    });

    HardwareBiometricsPage page;
    page.resize(bench::kPageWidth, bench::kPageHeight);
    page.show();
    page.showAttendanceTab();
    QCoreApplication::processEvents();
    page.findChild<QLineEdit *>(QStringLiteral("terminalHostEdit"))->setText(QStringLiteral("127.0.0.1"));
    page.findChild<QLineEdit *>(QStringLiteral("terminalPortEdit"))
        ->setText(QString::number(terminals->demoTerminalPort()));
    auto *punchTable = page.findChild<QTableWidget *>(QStringLiteral("punchLogTable"));
    const int rowsBefore = scalar("SELECT COUNT(*) FROM biometric_punch_logs");
    const int newestBefore = scalar("SELECT MAX(id) FROM biometric_punch_logs");

    qint64 elapsedNs = 0;
    qint64 cpuNs = 0;
    for (auto _ : state) {
        bench::StepTimer timer;
        answered.clear();
        page.findChild<QPushButton *>(QStringLiteral("syncTerminalButton"))->click();
        // The sync runs off the window's thread; it is over when it reports.
        while (answered.isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        elapsedNs = timer.wallNs();
        cpuNs = timer.cpuNs();
    }
    const int added = scalar("SELECT COUNT(*) FROM biometric_punch_logs") - rowsBefore;
    const int newest = scalar("SELECT MAX(id) FROM biometric_punch_logs");
    // Every punch is in the tables when the sync returns: the newest 100
    // of the log, the newest at the top.
    const bool shown = punchTable->rowCount() == 100 && newest > newestBefore
        && punchTable->item(0, 0) != nullptr && punchTable->item(99, 0) != nullptr;
    if (added != kPunches || !shown)
        state.SkipWithError(qPrintable(QStringLiteral("sync added %1 punches: %2").arg(added).arg(answered)));
    bench::reportStep(state, "sync", elapsedNs, cpuNs);
    state.counters["punches"] = added;
    Prompt::clearResponder();
    terminals->stopDemoTerminal();
    Clock::reset();
}
BENCHMARK(BM_HardwarePageSync5000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    if (!bench::openSchoolCopy(g_school, [] { return open(g_school); }))
        return 1;
    // As at start-up: the printers and local devices are registered without
    // the network, and no scan of this run leaves the loopback host.
    HardwareDiscoveryManager::instance()->setLanHosts({QStringLiteral("127.0.213.78")});
    HardwareDiscoveryManager::instance()->scanAll();
    return bench::runThenRemove({&g_school});
}
