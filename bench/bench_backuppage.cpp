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
// And how long the steps tick (the portal's busy answer, the box's painting)
// stands still while the page runs a batch with its box: a year closed with
// promotion, billing and its safety backup, a closing package applied, a
// plain backup, each from the page's own button on a fresh copy of the
// school. From the last answer before the action (the file chosen, the
// question answered) to its result's box: "gap_ms" the longest time between
// two ticks, the start and the result included, "first_ms" the time to the
// first tick, "tail_ms" from the last tick to the result (the page's refresh
// after the batch included), "ticks" their number. Target: no gap over
// about 100 ms, at 1x and at 4x. At 4x (load 11-16 on 8 shared cores) the
// close's longest gap was 681 ms and the package's 560 while the billing
// read each grade's learners with their ledger balances and the promotion
// sorted every learner before its first report; with both reporting from
// their first rows, 75-234 and 49-201 ms (load 14-19), the plain backup
// 47-64 ms; at 1x 68, 65 and 51 ms (load 15). What stays is the box's own
// painting, which waits for Qt's image threads on a loaded machine, and
// the batch's reads on the window's thread waiting for the disk: once, at
// load 25 with other builds writing, one read stood 1.9 s.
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
#include "core/platform/ActionSteps.h"
#include "core/ui/Prompt.h"
#include "fixture/BenchSupport.h"
#include "fixture/LargeSchoolFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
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

// A fresh copy of the school, its head signed in, on Term 3 of 2026 with a
// fee item for that term in every grade a learner is in now or after
// promotion, as the closing benchmarks have it. Empty on failure.
QString openClosingCopy()
{
    const QString copy = bench::largeSchoolDatabase(bench::LargeSchoolSize());
    if (copy.isEmpty()
        || !bench::openSchool(copy, bench::benchUser(QStringLiteral("admin"), QStringLiteral("Principal")))) {
        bench::removeDatabaseCopy(copy);
        return {};
    }
    DatabaseManager &db = DatabaseManager::instance();
    db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026"));
    db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 3"));
    db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Junior Academy"));
    QStringList grades = db.gradeLevels();
    grades.append(QStringLiteral("Grade 6 (KPSEA)"));
    for (const QString &grade : std::as_const(grades)) {
        FeeStructureRecord item;
        item.gradeLevel = grade;
        item.term = QStringLiteral("Term 3");
        item.academicYear = QStringLiteral("2026");
        item.votehead = QStringLiteral("Tuition");
        item.amount = 18000;
        db.addFeeStructureItem(item);
    }
    return copy;
}

void removeClosingCopy(const QString &copy)
{
    const QString folder = QFileInfo(copy).absolutePath();
    bench::removeDatabaseCopy(copy);
    QFile::remove(folder + QStringLiteral("/PreClose_2026_Term3.orvbackup"));
}

// The steps tick's times while `action` runs a batch from the page, every
// prompt answered: the question Yes, a file chosen `file`. Timed from the
// last answer before the result to the result.
struct TickGaps
{
    double longestMs = 0;
    double firstMs = 0;
    double tailMs = 0;
    int ticks = 0;
    QString result;
};

TickGaps tickGapsOf(const QString &file, const std::function<void()> &action)
{
    QElapsedTimer clock;
    clock.start();
    qint64 lastAnswer = 0;
    qint64 resultAt = -1;
    TickGaps gaps;
    Prompt::setResponder([&](const PromptRequest &request) {
        if (request.kind == PromptKind::Information || request.kind == PromptKind::Warning
            || request.kind == PromptKind::Critical) {
            if (resultAt < 0) {
                resultAt = clock.nsecsElapsed();
                gaps.result = request.title;
            }
            return PromptAnswer::pressed(QMessageBox::Ok);
        }
        lastAnswer = clock.nsecsElapsed();
        if (request.kind == PromptKind::SaveFile || request.kind == PromptKind::OpenFile)
            return PromptAnswer::chosen(file);
        if (request.kind == PromptKind::Text)
            return PromptAnswer::chosen(QString());
        return PromptAnswer::pressed(QMessageBox::Yes);
    });
    QList<qint64> ticks;
    QObject owner;
    ActionSteps::addStepsTickWork(&owner, [&] { ticks.append(clock.nsecsElapsed()); });
    action();
    Prompt::clearResponder();
    if (resultAt < 0)
        return gaps;
    qint64 last = lastAnswer;
    qint64 longest = 0;
    for (const qint64 tick : std::as_const(ticks)) {
        if (tick < lastAnswer || tick > resultAt)
            continue;
        if (gaps.ticks == 0)
            gaps.firstMs = double(tick - lastAnswer) / 1e6;
        ++gaps.ticks;
        longest = std::max(longest, tick - last);
        last = tick;
    }
    gaps.tailMs = double(resultAt - last) / 1e6;
    gaps.longestMs = double(std::max(longest, resultAt - last)) / 1e6;
    return gaps;
}

// kind 0: a year closed with promotion and billing, its safety backup
// first; 1: the same as a closing package applied; 2: a plain backup.
void BM_BatchLongestTickGap(benchmark::State &state)
{
    const int kind = int(state.range(0));
    QTemporaryDir files;
    const QString package = files.filePath(QStringLiteral("close.orvclose"));
    TickGaps worst;
    for (auto _ : state) {
        state.PauseTiming();
        QString copy = openClosingCopy();
        PeriodCloseRequest request;
        request.targetTerm = QStringLiteral("Term 1");
        request.targetYear = QStringLiteral("2027");
        request.promoteClasses = true;
        request.batchInvoiceNewTerm = true;
        QString error;
        if (kind == 1 && !copy.isEmpty()) {
            // The package is made in a copy of its own, applied to another.
            if (!DatabaseManager::instance().exportPeriodClosePackage(package, request, QString(), &error)) {
                state.SkipWithError(qPrintable(error));
                return;
            }
            removeClosingCopy(copy);
            copy = openClosingCopy();
        }
        if (copy.isEmpty()) {
            state.SkipWithError("fixture");
            return;
        }
        const QString out = files.filePath(QStringLiteral("out.orvbackup"));
        QFile::remove(out);
        auto page = bench::shownPage<BackupAndPeriodPage>();
        page->findChild<QComboBox *>(QStringLiteral("targetTerm"))->setCurrentText(request.targetTerm);
        page->findChild<QLineEdit *>(QStringLiteral("targetYear"))->setText(request.targetYear);
        page->findChild<QCheckBox *>(QStringLiteral("promoteOption"))->setChecked(true);
        page->findChild<QCheckBox *>(QStringLiteral("invoiceOption"))->setChecked(true);
        state.ResumeTiming();
        const TickGaps gaps = tickGapsOf(out, [&] {
            if (kind == 0)
                page->findChild<QPushButton *>(QStringLiteral("closePeriodButton"))->click();
            else if (kind == 1)
                page->openExternalFile(package);
            else
                page->findChild<QPushButton *>(QStringLiteral("createBackupButton"))->click();
        });
        state.PauseTiming();
        page.reset();
        bench::settleDeletions();
        removeClosingCopy(copy);
        state.ResumeTiming();
        const QStringList done = {QStringLiteral("Period Closed Successfully"),
            QStringLiteral("Period-Closing Package Applied"), QStringLiteral("Encrypted Backup Created")};
        // A closing that left learners unbilled or outside a class says so in its title.
        const bool closedNeedingAttention
            = kind == 0 && gaps.result == QLatin1String("Period Closed: Learners Need Attention");
        if (gaps.result != done.at(kind) && !closedNeedingAttention) {
            state.SkipWithError(qPrintable(QStringLiteral("the batch ended with \"%1\"").arg(gaps.result)));
            return;
        }
        if (gaps.longestMs >= worst.longestMs)
            worst = gaps;
    }
    state.counters["gap_ms"] = worst.longestMs;
    state.counters["first_ms"] = worst.firstMs;
    state.counters["tail_ms"] = worst.tailMs;
    state.counters["ticks"] = worst.ticks;
}
BENCHMARK(BM_BatchLongestTickGap)
    ->ArgName("kind")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(1));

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
