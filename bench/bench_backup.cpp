// The encrypted backup container with a 100 MB payload: write and open.
//
// Targets: writing and opening run at no less than half the AES-256-GCM
// speed of this machine for 16 KiB blocks (taken from `openssl speed`, or
// measured through SecurityUtils when that program is missing), and the
// process's peak memory stays under three times the payload.
//
// Each write and open also costs one PBKDF2 derivation of 210000 iterations.
// It is timed apart, on containers with an empty payload, and taken out of
// the throughput figures. The same file work without a cipher is timed too,
// so that the summary shows how much of the time the file system takes.
//
// Files go to /dev/shm when it exists, so that the disk's speed does not
// hide the container code's. Run: build/bench/bench_backup
#include "core/security/SecurityUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <memory>

using orvanta::BackupHeader;
namespace SecurityUtils = orvanta::SecurityUtils;

namespace {

constexpr qsizetype kPayloadBytes = 100 * 1000 * 1000;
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
        timespec ts {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
};

double secondsSince(Clock::time_point start)
{
    return Clock::now() - start;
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
    for (int round = 0; round < 7; ++round) {
        auto start = Clock::now();
        SecurityUtils::writeEncryptedBackup(QByteArray(), BackupHeader(), file, kPassword);
        bestWrite = std::min(bestWrite, secondsSince(start));
        QByteArray out;
        start = Clock::now();
        SecurityUtils::decryptBackup(file, kPassword, &out);
        bestOpen = std::min(bestOpen, secondsSince(start));
    }
    figures().fixedWriteSeconds = bestWrite;
    figures().fixedOpenSeconds = bestOpen;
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

void BM_Pbkdf2Derivation(benchmark::State &state)
{
    const QByteArray salt = SecurityUtils::randomBytes(16);
    for (auto _ : state) {
        QByteArray key;
        SecurityUtils::pbkdf2Sha256(QByteArray(32, 'k'), salt, SecurityUtils::kPbkdf2Iterations, 32, &key);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_Pbkdf2Derivation)->Unit(benchmark::kMillisecond)->Iterations(7);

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
BENCHMARK(BM_WriteEncryptedBackup)->Unit(benchmark::kMillisecond)->Iterations(7);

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
BENCHMARK(BM_DecryptBackup)->Unit(benchmark::kMillisecond)->Iterations(7);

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
BENCHMARK(BM_PlainFileWrite)->Unit(benchmark::kMillisecond)->Iterations(7);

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
BENCHMARK(BM_PlainFileRead)->Unit(benchmark::kMillisecond)->Iterations(7);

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
    payload();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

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
        std::printf("%-24s %.0f MB/s, %.2f of baseline (target >= 0.50) %s\n", name, container / 1e6,
            container / baseline, container >= baseline / 2 ? "OK" : "BELOW TARGET");
        if (plain > container) {
            const double cipher = 1.0 / (1.0 / container - 1.0 / plain);
            std::printf("%-24s %.0f MB/s for the file alone; cipher share %.0f MB/s, %.2f of baseline\n", "",
                plain / 1e6, cipher / 1e6, cipher / baseline);
        }
    };
    line("write", f.writeBytesPerSecond, f.plainWriteBytesPerSecond);
    line("open", f.openBytesPerSecond, f.plainReadBytesPerSecond);
    std::printf("peak resident memory     %lld KiB, %.2f x the payload (target < 3.00) %s\n",
        static_cast<long long>(peakKiB), peakRatio, peakRatio < 3.0 ? "OK" : "ABOVE TARGET");
    return 0;
}
