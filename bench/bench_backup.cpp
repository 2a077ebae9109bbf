// Encrypted backups: the container with a 100 MB payload in memory (write and
// open), and the whole backup and restore of the large-school fixture.
//
// Targets, against the AES-256-GCM speed of this machine for 16 KiB blocks
// (`openssl speed -evp aes-256-gcm -bytes 16384`, measured in the same run, or
// through SecurityUtils when that program is missing):
// - the container in memory: writing and opening at no less than 0.15 of it,
//   and the process's peak memory under three times the payload;
// - the school: the container stage (sealing the snapshot file and opening it
//   to a file again) at no less than 0.25 of it, the whole backup under 2.5 s
//   and the whole restore under 5 s, the backup raising the peak memory by
//   under 10 MB and the restore by under 15 MB.
// The ratios are that loose because on a shared virtual machine they vary
// threefold from run to run, the first touch of fresh memory dominating.
//
// Each write and open also costs one PBKDF2 derivation of 210000 iterations
// (a restore two: its own open and the safety backup). It is timed apart, on
// containers with an empty payload, and taken out of the figures. The same
// file work without a cipher is timed too, so that the summary shows how much
// of the time the file system takes. The container in memory is timed in the
// process's CPU time, as `openssl speed` counts it; the school's file-to-file
// stages run reading, cipher and writing on three threads at once, so they
// are timed by the wall clock (the table's CPU column shows the whole
// process's CPU time beside it, all threads and the kernel's copies).
//
// Container files go to /dev/shm when it exists, so that the disk's speed does
// not hide the container code's; the school's database and its restore stay
// where the fixture keeps them. Run: build/bench/bench_backup
#include "core/database/DatabaseManager.h"
#include "core/database/RestoreTidy.h"
#include "core/security/SecurityUtils.h"
#include "fixture/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

using orvanta::BackupHeader;
using orvanta::DatabaseManager;
namespace SecurityUtils = orvanta::SecurityUtils;

namespace {

constexpr qsizetype kPayloadBytes = 100 * 1000 * 1000;

// The head's targets, as the summary at the end prints and checks them.
constexpr double kContainerShareTarget = 0.15;   // of the baseline, at least
constexpr double kSchoolStageShareTarget = 0.25; // of the baseline, at least
constexpr double kPeakPayloadsTarget = 3.0;      // payloads of peak memory, under
constexpr double kBackupSecondsTarget = 2.5;     // without PBKDF2, under
constexpr double kRestoreSecondsTarget = 5.0;    // without PBKDF2, under
constexpr double kBackupPeakUpMBTarget = 10.0;   // under
constexpr double kRestorePeakUpMBTarget = 15.0;  // under
// The piece size of the container code.
constexpr qsizetype kPieceBytes = qsizetype(1) << 20;
const QString kPassword = QStringLiteral("bench password");

// Time is the process's CPU time (user and system), as `openssl speed`
// counts it, so that other work on a shared machine disturbs the figures
// less; the kernel's file copies are charged as system time.
struct Clock
{
    using time_point = double;
    static double now()
    {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
};

double secondsSince(Clock::time_point start)
{
    return Clock::now() - start;
}

using WallClock = std::chrono::steady_clock;

double wallSecondsSince(WallClock::time_point start)
{
    return std::chrono::duration<double>(WallClock::now() - start).count();
}

struct Figures
{
    QString folder;
    double fixedWriteSeconds = 0;
    double fixedOpenSeconds = 0;
    double baselineBytesPerSecond = 0;
    QString baselineSource;
    double writeBytesPerSecond = 0;
    double openBytesPerSecond = 0;
    double plainWriteBytesPerSecond = 0;
    double plainReadBytesPerSecond = 0;
    // The same fixed costs by the wall clock, for the school's stages.
    double fixedWriteWallSeconds = 0;
    double fixedOpenWallSeconds = 0;
    // The large school.
    QString school;
    QString snapshot;
    qint64 snapshotBytes = 0;
    double sealBytesPerSecond = 0;
    double unsealBytesPerSecond = 0;
    double backupSeconds = 0;
    double restoreSeconds = 0;
    double backupPeakUpMB = -1;
    double restorePeakUpMB = -1;
};

Figures &figures()
{
    static Figures value;
    return value;
}

QString containerPath()
{
    return figures().folder + QStringLiteral("/bench.orvbackup");
}

const QByteArray &payload()
{
    static const QByteArray bytes = [] {
        QByteArray data(kPayloadBytes, Qt::Uninitialized);
        for (qsizetype i = 0; i < data.size(); ++i)
            data[i] = char((i * 131) ^ (i >> 9));
        return data;
    }();
    return bytes;
}

// Fixed costs of one write and one open (the PBKDF2 derivation above all),
// from containers with an empty payload; the fastest of several rounds.
void measureFixedCosts()
{
    const QString file = figures().folder + QStringLiteral("/empty.orvbackup");
    double bestWrite = 1e9;
    double bestOpen = 1e9;
    double bestWriteWall = 1e9;
    double bestOpenWall = 1e9;
    for (int round = 0; round < 7; ++round) {
        auto start = Clock::now();
        auto wallStart = WallClock::now();
        SecurityUtils::writeEncryptedBackup(QByteArray(), BackupHeader(), file, kPassword);
        bestWrite = std::min(bestWrite, secondsSince(start));
        bestWriteWall = std::min(bestWriteWall, wallSecondsSince(wallStart));
        QByteArray out;
        start = Clock::now();
        wallStart = WallClock::now();
        SecurityUtils::decryptBackup(file, kPassword, &out);
        bestOpen = std::min(bestOpen, secondsSince(start));
        bestOpenWall = std::min(bestOpenWall, wallSecondsSince(wallStart));
    }
    figures().fixedWriteSeconds = bestWrite;
    figures().fixedOpenSeconds = bestOpen;
    figures().fixedWriteWallSeconds = bestWriteWall;
    figures().fixedOpenWallSeconds = bestOpenWall;
}

// The machine's AES-256-GCM speed for 16 KiB blocks in bytes per second.
double measureBaseline(QString *source)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (!openssl.isEmpty()) {
        QProcess speed;
        speed.start(openssl,
            {QStringLiteral("speed"), QStringLiteral("-evp"), QStringLiteral("aes-256-gcm"),
                QStringLiteral("-bytes"), QStringLiteral("16384"), QStringLiteral("-seconds"),
                QStringLiteral("1")});
        if (speed.waitForFinished(60000) && speed.exitCode() == 0) {
            // Last line: "AES-256-GCM   1234567.89k" in thousands of bytes per second.
            const QString out = QString::fromLocal8Bit(speed.readAllStandardOutput());
            const QRegularExpression line(
                QStringLiteral("(?i)aes-256-gcm\\s+([0-9.]+)k\\s*$"), QRegularExpression::MultilineOption);
            QRegularExpressionMatch match;
            for (auto it = line.globalMatch(out); it.hasNext();)
                match = it.next();
            if (match.hasMatch()) {
                *source = QStringLiteral("openssl speed -evp aes-256-gcm -bytes 16384");
                return match.captured(1).toDouble() * 1000.0;
            }
        }
    }
    *source = QStringLiteral("SecurityUtils::aesGcmEncrypt on 16 KiB blocks");
    const QByteArray key(32, 'k');
    const QByteArray block(16384, 'b');
    QByteArray iv;
    QByteArray tag;
    QByteArray ciphertext;
    qint64 bytes = 0;
    const auto start = Clock::now();
    while (secondsSince(start) < 1.0) {
        SecurityUtils::aesGcmEncrypt(key, block, &iv, &tag, &ciphertext);
        bytes += block.size();
    }
    return double(bytes) / secondsSince(start);
}

qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts a new peak: the kernel sets the peak resident memory back to what
// the process holds now. False where it cannot (the rise is then not shown).
bool resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Runs `step` and hands back by how many megabytes it raised the process's
// peak resident memory above what the process held before it; -1 when the
// peak cannot be reset.
template <typename Step> double peakRiseMB(Step step)
{
    const bool reset = resetPeakResident();
    const qint64 before = residentKiB();
    step();
    if (!reset || before < 0)
        return -1;
    return double(peakResidentKiB() - before) / 1024.0;
}

// ---- The large school ---------------------------------------------------------

QString schoolBackupPath()
{
    return figures().folder + QStringLiteral("/school.orvbackup");
}

// The container stage alone: the school's snapshot (a standalone copy of the
// fixture) sealed into a container, file to file.
void BM_SchoolSnapshotSeal(benchmark::State &state)
{
    Figures &f = figures();
    const QString out = f.folder + QStringLiteral("/snapshot.orvbackup");
    BackupHeader header;
    header.schoolName = QStringLiteral("Benchmark School");
    double best = 1e9;
    for (auto _ : state) {
        const auto start = WallClock::now();
        QString error;
        if (!SecurityUtils::encryptSnapshotFile(f.snapshot, header, out, kPassword, &error))
            state.SkipWithError(qPrintable(error));
        best = std::min(best, wallSecondsSince(start) - f.fixedWriteWallSeconds);
    }
    f.sealBytesPerSecond = double(f.snapshotBytes) / best;
    state.SetBytesProcessed(state.iterations() * f.snapshotBytes);
    state.counters["best_MBps"] = f.sealBytesPerSecond / 1e6;
}
BENCHMARK(BM_SchoolSnapshotSeal)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5))
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_SchoolSnapshotOpen(benchmark::State &state)
{
    Figures &f = figures();
    const QString sealed = f.folder + QStringLiteral("/snapshot.orvbackup");
    const QString out = f.folder + QStringLiteral("/snapshot-opened.sqlite3");
    if (!QFile::exists(sealed))
        SecurityUtils::encryptSnapshotFile(f.snapshot, BackupHeader(), sealed, kPassword);
    double best = 1e9;
    for (auto _ : state) {
        const auto start = WallClock::now();
        QString error;
        if (!SecurityUtils::decryptSnapshotFile(sealed, out, kPassword, &error))
            state.SkipWithError(qPrintable(error));
        best = std::min(best, wallSecondsSince(start) - f.fixedOpenWallSeconds);
    }
    QFile::remove(out);
    f.unsealBytesPerSecond = double(f.snapshotBytes) / best;
    state.SetBytesProcessed(state.iterations() * f.snapshotBytes);
    state.counters["best_MBps"] = f.unsealBytesPerSecond / 1e6;
}
BENCHMARK(BM_SchoolSnapshotOpen)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5))
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Runs `step` (a whole backup or restore) once an iteration and keeps its
// best wall time and the largest rise of peak memory it caused.
// `settle` runs after each step, untimed (a restore's tidy, which goes on
// on a thread of its own after the restore returns).
template <typename Step>
void measureSchoolStep(
    benchmark::State &state, double &bestSeconds, double &peakUpMB, Step step, void (*settle)() = nullptr)
{
    double best = 1e9;
    for (auto _ : state) {
        QString error;
        bool ok = false;
        double seconds = 0;
        const double rise = peakRiseMB([&] {
            const auto start = WallClock::now();
            ok = step(&error);
            seconds = wallSecondsSince(start);
            if (settle)
                settle();
        });
        if (!ok)
            state.SkipWithError(qPrintable(error));
        best = std::min(best, seconds);
        peakUpMB = std::max(peakUpMB, rise);
    }
    bestSeconds = best;
    state.counters["best_s"] = best;
    state.counters["peak_up_MB"] = peakUpMB;
}

// The whole backup as the backup page runs it: snapshot of the live school on
// a second connection, sealing, settings and audit entry.
void BM_SchoolBackup(benchmark::State &state)
{
    Figures &f = figures();
    measureSchoolStep(state, f.backupSeconds, f.backupPeakUpMB, [](QString *error) {
        return DatabaseManager::instance().createEncryptedBackup(schoolBackupPath(), kPassword, error);
    });
}
BENCHMARK(BM_SchoolBackup)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5))
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The whole restore: open and check the backup beside the live file, the
// safety backup, the swap, reopening and reloading the services.
void BM_SchoolRestore(benchmark::State &state)
{
    Figures &f = figures();
    if (!QFile::exists(schoolBackupPath()))
        DatabaseManager::instance().createEncryptedBackup(schoolBackupPath(), kPassword);
    measureSchoolStep(
        state, f.restoreSeconds, f.restorePeakUpMB,
        [](QString *error) {
            return DatabaseManager::instance().restoreEncryptedBackup(schoolBackupPath(), kPassword, error);
        },
        &orvanta::RestoreTidy::finish);
}
BENCHMARK(BM_SchoolRestore)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(5))
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Where a restore's time goes, by the steps it passes (seconds of wall time,
// the mean over the iterations). The backup is decrypted and checked on one
// thread while the safety backup is sealed on another: "decrypt_s" the
// backup decrypted into the copy beside the school; "check_s" from then on
// until the fence: the copy checked, the safety backup's seal waited for,
// recorded; "seal_s" the safety backup sealed from the school's file (from
// the restore's start, beside the two before); "fence_s" the school's log
// copied into its file, the school closed and no other connection found
// holding it; "copy_s" the copy opened (its schema pass and the DB_RESTORE
// entry), the numbers handed out and the messages sent carried into it;
// "mark_s" the copy closed and marked with the restore's token; "pages_s"
// the restored pages written into the school's file in one transaction
// (SQLite's backup API, through the school's log); "log_s" that log copied
// into the file and emptied; "reopen_s" the school reopened and its services
// reloaded; "tidy_s" the rest of the restore, up to its return. Beside them,
// "tidy_after_s", the tidy's thread (the copy and old safety backups
// removed) waited for after the restore returned, counted in no other
// figure; the school's page size and the pages written.
void BM_SchoolRestoreSteps(benchmark::State &state)
{
    if (!QFile::exists(schoolBackupPath()))
        DatabaseManager::instance().createEncryptedBackup(schoolBackupPath(), kPassword);
    // Each figure runs from one step to another (an empty end: the restore's
    // return).
    struct Span
    {
        const char *from;
        const char *to;
        const char *counter;
    };
    static const Span kSpans[]
        = {{"decrypt", "check", "decrypt_s"}, {"check", "fence", "check_s"}, {"decrypt", "sealed", "seal_s"},
            {"fence", "open-copy", "fence_s"}, {"open-copy", "mark-copy", "copy_s"},
            {"mark-copy", "write-pages", "mark_s"}, {"write-pages", "copy-pages-log", "pages_s"},
            {"copy-pages-log", "reopen", "log_s"}, {"reopen", "tidy", "reopen_s"}, {"tidy", "", "tidy_s"}};
    constexpr int kSpanCount = int(std::size(kSpans));
    // Steps are heard from the restore's threads as well, one at a time.
    std::mutex stepsHeard;
    QHash<QString, double> at;
    WallClock::time_point start;
    DatabaseManager::setRestoreStepHookForTests([&](const QString &step) {
        const std::lock_guard<std::mutex> lock(stepsHeard);
        if (!at.contains(step))
            at.insert(step, wallSecondsSince(start));
        return false;
    });
    double sums[kSpanCount] = {};
    double tidyAfter = 0;
    int runs = 0;
    for (auto _ : state) {
        {
            const std::lock_guard<std::mutex> lock(stepsHeard);
            at.clear();
        }
        QString error;
        start = WallClock::now();
        const bool ok
            = DatabaseManager::instance().restoreEncryptedBackup(schoolBackupPath(), kPassword, &error);
        const double whole = wallSecondsSince(start);
        orvanta::RestoreTidy::finish();
        tidyAfter += wallSecondsSince(start) - whole;
        const std::lock_guard<std::mutex> lock(stepsHeard);
        bool passed = ok;
        for (const Span &span : kSpans)
            passed = passed && at.contains(QString::fromLatin1(span.from))
                && (!*span.to || at.contains(QString::fromLatin1(span.to)));
        if (!passed) {
            state.SkipWithError(qPrintable(ok ? QStringLiteral("a step was not passed") : error));
            break;
        }
        for (int i = 0; i < kSpanCount; ++i) {
            const double end = *kSpans[i].to ? at.value(QString::fromLatin1(kSpans[i].to)) : whole;
            sums[i] += end - at.value(QString::fromLatin1(kSpans[i].from));
        }
        ++runs;
    }
    DatabaseManager::setRestoreStepHookForTests({});
    const double n = std::max(1, runs);
    for (int i = 0; i < kSpanCount; ++i)
        state.counters[kSpans[i].counter] = sums[i] / n;
    state.counters["tidy_after_s"] = tidyAfter / n;
    QSqlQuery q(QSqlDatabase::database(DatabaseManager::instance().connectionName()));
    if (q.exec(QStringLiteral("PRAGMA page_size")) && q.next())
        state.counters["page_size"] = q.value(0).toDouble();
    if (q.exec(QStringLiteral("PRAGMA page_count")) && q.next())
        state.counters["pages"] = q.value(0).toDouble();
}
BENCHMARK(BM_SchoolRestoreSteps)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(3))
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// ---- The container in memory ----------------------------------------------

void BM_Pbkdf2Derivation(benchmark::State &state)
{
    const QByteArray salt = SecurityUtils::randomBytes(16);
    for (auto _ : state) {
        QByteArray key;
        SecurityUtils::pbkdf2Sha256(QByteArray(32, 'k'), salt, SecurityUtils::kPbkdf2Iterations, 32, &key);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_Pbkdf2Derivation)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(7));

// The machine is shared and its first touch of fresh memory is slow, so each
// figure is taken from the fastest of several rounds.
void reportBest(benchmark::State &state, double bestSeconds, double *bytesPerSecond)
{
    state.SetBytesProcessed(state.iterations() * kPayloadBytes);
    *bytesPerSecond = double(kPayloadBytes) / bestSeconds;
    state.counters["best_MBps"] = *bytesPerSecond / 1e6;
}

void BM_WriteEncryptedBackup(benchmark::State &state)
{
    BackupHeader header;
    header.schoolName = QStringLiteral("Benchmark School");
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        QString error;
        if (!SecurityUtils::writeEncryptedBackup(payload(), header, containerPath(), kPassword, &error))
            state.SkipWithError(qPrintable(error));
        best = std::min(best, secondsSince(start) - figures().fixedWriteSeconds);
    }
    reportBest(state, best, &figures().writeBytesPerSecond);
}
BENCHMARK(BM_WriteEncryptedBackup)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(7));

void BM_DecryptBackup(benchmark::State &state)
{
    if (!QFile::exists(containerPath()))
        SecurityUtils::writeEncryptedBackup(payload(), BackupHeader(), containerPath(), kPassword);
    double best = 1e9;
    for (auto _ : state) {
        QByteArray out;
        const auto start = Clock::now();
        QString error;
        if (!SecurityUtils::decryptBackup(containerPath(), kPassword, &out, nullptr, &error))
            state.SkipWithError(qPrintable(error));
        best = std::min(best, secondsSince(start) - figures().fixedOpenSeconds);
        benchmark::DoNotOptimize(out);
    }
    reportBest(state, best, &figures().openBytesPerSecond);
}
BENCHMARK(BM_DecryptBackup)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(7));

// The file system's share alone: the same bytes written through a temporary
// file and read back in the same pieces, without any cipher.
void BM_PlainFileWrite(benchmark::State &state)
{
    const QString file = figures().folder + QStringLiteral("/plain.bin");
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        QSaveFile out(file);
        bool ok = out.open(QIODevice::WriteOnly);
        for (qsizetype offset = 0; ok && offset < kPayloadBytes; offset += kPieceBytes)
            ok = out.write(payload().constData() + offset, std::min(kPieceBytes, kPayloadBytes - offset)) > 0;
        if (!ok || !out.commit())
            state.SkipWithError("plain write failed");
        best = std::min(best, secondsSince(start));
    }
    reportBest(state, best, &figures().plainWriteBytesPerSecond);
}
BENCHMARK(BM_PlainFileWrite)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(7));

void BM_PlainFileRead(benchmark::State &state)
{
    const QString file = figures().folder + QStringLiteral("/plain.bin");
    QByteArray into(kPayloadBytes, '\0');
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        QFile in(file);
        bool ok = in.open(QIODevice::ReadOnly);
        for (qsizetype offset = 0; ok && offset < kPayloadBytes; offset += kPieceBytes)
            ok = in.read(into.data() + offset, std::min(kPieceBytes, kPayloadBytes - offset)) > 0;
        if (!ok)
            state.SkipWithError("plain read failed");
        best = std::min(best, secondsSince(start));
    }
    reportBest(state, best, &figures().plainReadBytesPerSecond);
}
BENCHMARK(BM_PlainFileRead)->Unit(benchmark::kMillisecond)->Iterations(orvanta::bench::iterations(7));

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    std::unique_ptr<QTemporaryDir> folder;
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        folder = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/orvanta-bench-XXXXXX"));
    if (!folder || !folder->isValid())
        folder = std::make_unique<QTemporaryDir>();
    Figures &f = figures();
    f.folder = folder->path();
    measureFixedCosts();
    f.baselineBytesPerSecond = measureBaseline(&f.baselineSource);

    // The live school, opened with a Principal signed in (only the head
    // roles may restore), and a standalone copy of it as the snapshot that
    // the container stage seals.
    const auto openLive = [&f] {
        return orvanta::bench::openSchool(f.school,
            orvanta::bench::benchUser(
                QStringLiteral("principal"), QStringLiteral("Principal"), QStringLiteral("Grace Wanjiku")));
    };
    if (!orvanta::bench::openSchoolCopy(f.school, openLive))
        return 1;
    QString error;
    f.snapshot = orvanta::bench::largeSchoolDatabase(orvanta::bench::LargeSchoolSize(), &error);
    if (f.snapshot.isEmpty()) {
        std::fprintf(stderr, "large-school fixture: %s\n", qPrintable(error));
        return 1;
    }
    f.snapshotBytes = QFileInfo(f.snapshot).size();
    payload();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Each restore saved a safety backup of its own.
    const QDir schoolFolder(QFileInfo(f.school).absolutePath());
    const QStringList safetyBackups
        = schoolFolder.entryList({QStringLiteral("auto_prerestore_safety*.orvbackup")}, QDir::Files);
    orvanta::bench::removeDatabaseCopy(f.school);
    orvanta::bench::removeDatabaseCopy(f.snapshot);
    for (const QString &safety : safetyBackups)
        QFile::remove(schoolFolder.filePath(safety));

    const qint64 peakKiB = peakResidentKiB();
    const double peakRatio = double(peakKiB) * 1024.0 / double(kPayloadBytes);
    const double baseline = f.baselineBytesPerSecond;
    std::printf("\nfiles in                 %s\n", qPrintable(f.folder));
    std::printf("fixed cost of a write    %.1f ms, of an open %.1f ms (mostly PBKDF2, 210000 iterations;\n"
                "                         taken out of the figures below)\n",
        f.fixedWriteSeconds * 1000, f.fixedOpenSeconds * 1000);
    std::printf("baseline AES-256-GCM     %.0f MB/s (%s)\n", baseline / 1e6, qPrintable(f.baselineSource));
    // Cipher share: the container's time less what the same file work costs
    // without any cipher.
    const auto line = [baseline](const char *name, double container, double plain) {
        if (container <= 0)
            return;
        std::printf("%-24s %.0f MB/s, %.2f of baseline (target >= %.2f) %s\n", name, container / 1e6,
            container / baseline, kContainerShareTarget,
            container >= kContainerShareTarget * baseline ? "OK" : "BELOW TARGET");
        if (plain > container) {
            const double cipher = 1.0 / (1.0 / container - 1.0 / plain);
            std::printf("%-24s %.0f MB/s for the file alone; cipher share %.0f MB/s, %.2f of baseline\n", "",
                plain / 1e6, cipher / 1e6, cipher / baseline);
        }
    };
    line("write", f.writeBytesPerSecond, f.plainWriteBytesPerSecond);
    line("open", f.openBytesPerSecond, f.plainReadBytesPerSecond);
    std::printf("peak resident memory     %lld KiB, %.2f x the payload (target < %.2f) %s\n",
        static_cast<long long>(peakKiB), peakRatio, kPeakPayloadsTarget,
        peakRatio < kPeakPayloadsTarget ? "OK" : "ABOVE TARGET");

    std::printf(
        "\nlarge school             %s, %.1f MB\n", qPrintable(f.school), double(f.snapshotBytes) / 1e6);
    const auto stage = [baseline](const char *name, double bytesPerSecond) {
        if (bytesPerSecond <= 0)
            return;
        std::printf("%-24s %.0f MB/s by the wall clock, %.2f of baseline (target >= %.2f) %s\n", name,
            bytesPerSecond / 1e6, bytesPerSecond / baseline, kSchoolStageShareTarget,
            bytesPerSecond >= kSchoolStageShareTarget * baseline ? "OK" : "BELOW TARGET");
    };
    stage("seal snapshot (file)", f.sealBytesPerSecond);
    stage("open snapshot (file)", f.unsealBytesPerSecond);
    const auto whole = [](const char *name, double seconds, double pbkdf2, double secondsTarget,
                           double riseMB, double riseTarget) {
        if (seconds <= 0)
            return;
        std::printf(
            "%-24s %.2f s, %.2f s without PBKDF2 (target < %g s) %s; peak memory up %.1f MB (target < "
            "%g MB) %s\n",
            name, seconds, seconds - pbkdf2, secondsTarget,
            seconds - pbkdf2 < secondsTarget ? "OK" : "ABOVE TARGET", riseMB, riseTarget,
            riseMB < 0                ? "NOT MEASURED"
                : riseMB < riseTarget ? "OK"
                                      : "ABOVE TARGET");
    };
    whole("whole backup", f.backupSeconds, f.fixedWriteWallSeconds, kBackupSecondsTarget, f.backupPeakUpMB,
        kBackupPeakUpMBTarget);
    whole("whole restore", f.restoreSeconds, f.fixedWriteWallSeconds + f.fixedOpenWallSeconds,
        kRestoreSecondsTarget, f.restorePeakUpMB, kRestorePeakUpMBTarget);
    return 0;
}
