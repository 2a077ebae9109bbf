// The backup and period page on the large school (5,000 learners, 200,000
// marks, 300,000 ledger rows): the page built (its refresh included) the
// first time after the database is opened, and its refresh shown and warm.
// And how long the window's event loop stands still while the page replaces
// the open school: a backup restored, a consultant sandbox opened and left,
// each through the page's own helpers (replaceOpenSchool) with its box. A
// probe timer of 10 ms that the replacement lets run (as it lets the
// portal's connections run) records the longest gap between its ticks, the
// action's start and end included: "stall_ms" (wall clock: a stall is what
// a phone waiting for the portal and a user watching the window meet).
// The iteration's time is the process's CPU time, every thread's. Run at 4x
// with ORVANTA_BENCH_SCALE=4.
//
// Targets: refresh under 8 ms warm and 30 ms the first time; construction
// within the shell's 200 ms. No step of a restore, a sandbox opening or
// leaving may hold the event loop over 300 ms, at 1x and at 4x; measured
// far under that (restore 48 ms at 1x and 59 ms at 4x, sandbox opened 24 and
// 28 ms, left 18 and 25 ms, at a load of 4.5 to 6.4; single runs on a busier
// machine reached 102 ms and 72 ms), the targets are a restore's longest
// stall under 175 ms and a sandbox's opening or leaving under 100 ms, at 1x
// and at 4x.
#include "app/pages/backup/BackupAndPeriodPage.h"
#include "app/pages/common/OtherSchoolBackup.h"
#include "app/pages/common/ReplaceOpenSchool.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolReplacement.h"
#include "fixture/BenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>

using namespace orvanta;

namespace {

QString g_school;

bool open()
{
    return bench::openSchool(
        g_school, bench::benchUser(QStringLiteral("admin"), QStringLiteral("Principal")));
}

void BM_BackupPageFirstConstruct(benchmark::State &state)
{
    bench::eachFirstAfterOpen(state, open, [] { BackupAndPeriodPage page; });
}
BENCHMARK(BM_BackupPageFirstConstruct)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

void BM_BackupPageFirstRefreshShown(benchmark::State &state)
{
    bench::firstRefreshShown<BackupAndPeriodPage>(state, open, &BackupAndPeriodPage::refresh);
}
BENCHMARK(BM_BackupPageFirstRefreshShown)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5));

void BM_BackupPageRefreshWarm(benchmark::State &state)
{
    bench::refreshShownWarm<BackupAndPeriodPage>(state, open(), &BackupAndPeriodPage::refresh);
}
BENCHMARK(BM_BackupPageRefreshWarm)->Unit(benchmark::kMillisecond);

// The longest the event loop stood still while `action` ran from it, in
// milliseconds.
double longestStallMs(const std::function<void()> &action)
{
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    SchoolReplacement::keepRunning(&probe);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    const auto tick = [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    };
    QObject::connect(&probe, &QTimer::timeout, tick);
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        clock.start();
        probe.start(10);
        action();
        tick();
        loop.quit();
    });
    loop.exec();
    return double(longest) / 1e6;
}

const QString kBackupPassword = QStringLiteral("bench restore");

QString backupPath()
{
    return g_school + QStringLiteral(".bench.orvbackup");
}

bool ensureBackup(benchmark::State &state)
{
    if (QFile::exists(backupPath()))
        return true;
    QString error;
    if (DatabaseManager::instance().createEncryptedBackup(backupPath(), kBackupPassword, &error))
        return true;
    state.SkipWithError(qPrintable(error));
    return false;
}

void BM_RestoreLongestStall(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open()) || !ensureBackup(state))
        return;
    BackupAndPeriodPage page;
    page.show();
    double longest = 0;
    for (auto _ : state) {
        QString error;
        bool restored = false;
        longest = std::max(longest, longestStallMs([&] {
            bool declined = false;
            restored = restoreBackupOfSchool(&page, backupPath(), kBackupPassword, false, &error, &declined);
        }));
        if (!restored) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        // The restore signs nobody out here (no window): the head stays.
        state.PauseTiming();
        open();
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = longest;
}
BENCHMARK(BM_RestoreLongestStall)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3))
    ->MeasureProcessCPUTime();

void BM_SandboxOpenAndLeaveLongestStall(benchmark::State &state)
{
    if (!bench::fixtureOpened(state, open()) || !ensureBackup(state))
        return;
    BackupAndPeriodPage page;
    page.show();
    DatabaseManager &db = DatabaseManager::instance();
    double openLongest = 0;
    double leaveLongest = 0;
    for (auto _ : state) {
        QString error;
        bool done = false;
        openLongest = std::max(openLongest, longestStallMs([&] {
            done = replaceOpenSchool(
                &page,
                [&](QString *why) {
                    return db.openConsultantSandbox(backupPath(), kBackupPassword, nullptr, why);
                },
                &error);
        }));
        if (done)
            leaveLongest = std::max(leaveLongest, longestStallMs([&] {
                done = replaceOpenSchool(
                    &page, [&](QString *why) { return db.exitConsultantSandbox(why); }, &error);
            }));
        if (!done) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    state.counters["open_stall_ms"] = openLongest;
    state.counters["leave_stall_ms"] = leaveLongest;
}
BENCHMARK(BM_SandboxOpenAndLeaveLongestStall)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3))
    ->MeasureProcessCPUTime();

} // namespace

int main(int argc, char **argv)
{
    bench::PageBenchApplication app(argc, argv);
    if (!bench::openSchoolCopy(g_school, open))
        return 1;
    const int code = bench::runThenRemove({&g_school});
    // The restores' safety backups and the backup they restored.
    QFile::remove(backupPath());
    const QDir folder(QFileInfo(g_school).absolutePath());
    for (const QString &safety :
        folder.entryList({QStringLiteral("auto_prerestore_safety*.orvbackup")}, QDir::Files))
        QFile::remove(folder.filePath(safety));
    QDir().rmdir(folder.filePath(QStringLiteral("consultant_workspaces")));
    QDir().rmdir(folder.absolutePath());
    return code;
}
