// The built program's two demonstration modes, each run in a home of its own
// under the offscreen platform, timed from launch to exit with the child's
// peak resident memory and its CPU time (child_cpu_ms: all its threads and
// the programs it ran, pdflatex among them), which a busy machine does not
// stretch as it stretches the wall time.
//
// Targets: the screenshots under 30 s; the documents of the demonstration
// school (seeded by the run, pdflatex included) under 3 s; the documents of
// a copy of the large school with all the fixture's accounts under 3 s and
// 200 MB at peak.
#include "core/platform/AppIdentity.h"
#include "fixture/LargeSchoolFixture.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

using namespace orvanta;

namespace {

struct ChildRun
{
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
};

// The program with the arguments in a home of its own; its output goes to
// files in the home. wait4 gives the peak memory of this child alone, and
// its CPU time with that of the programs it waited for.
ChildRun runProgram(const QTemporaryDir &home, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR", "XDG_DATA_HOME"}) {
        const QString folder = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        env.insert(QString::fromLatin1(name), folder);
    }
    QFile::setPermissions(home.filePath(QStringLiteral("XDG_RUNTIME_DIR")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("ORVANTA_DEMO_HARDWARE"));

    std::vector<QByteArray> envBytes;
    for (const QString &entry : env.toStringList())
        envBytes.push_back(entry.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &entry : envBytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<QByteArray> argBytes{QByteArray(ORVANTA_EXECUTABLE)};
    for (const QString &argument : arguments)
        argBytes.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : argBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const QByteArray out = QFile::encodeName(home.filePath(QStringLiteral("stdout.txt")));
    const QByteArray err = QFile::encodeName(home.filePath(QStringLiteral("stderr.txt")));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    ChildRun run;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.peakMegabytes = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

void report(benchmark::State &state, const ChildRun &run)
{
    state.SetIterationTime(run.seconds);
    state.counters["peak_MB"] = run.peakMegabytes;
    // Averaged over the iterations, beside the wall time of the Time column.
    benchmark::Counter &cpu = state.counters["child_cpu_ms"];
    cpu.flags = benchmark::Counter::kAvgIterations;
    cpu.value += run.cpuSeconds * 1000.0;
}

// One run of the program a benchmark iteration, each in a home of its own.
void runModeEachIteration(
    benchmark::State &state, const QString &option, const QString &folder, const char *failure)
{
    for (auto _ : state) {
        QTemporaryDir home;
        const ChildRun run = runProgram(home, {option, home.filePath(folder)});
        if (!run.ok) {
            state.SkipWithError(failure);
            return;
        }
        report(state, run);
    }
}

void BM_CaptureScreenshots(benchmark::State &state)
{
    runModeEachIteration(
        state, QStringLiteral("--capture-screenshots"), QStringLiteral("shots"), "the screenshot run failed");
}
BENCHMARK(BM_CaptureScreenshots)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(2));

void BM_ExportDemoSchool(benchmark::State &state)
{
    runModeEachIteration(state, QStringLiteral("--export-demo-reports"), QStringLiteral("out"),
        "the export failed (is pdflatex on the path?)");
}
BENCHMARK(BM_ExportDemoSchool)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(2));

// A copy of the large school with its accounts (the principal among them), as
// the program finds it at its default place: nothing is seeded, every learner
// is on the card sheet.
void BM_ExportLargeSchool(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("XDG_DATA_HOME/")) + AppIdentity::publisher
            + QLatin1Char('/') + AppIdentity::productName;
        const QString copy = bench::largeSchoolDatabase();
        bool placed = !copy.isEmpty() && QDir().mkpath(folder);
        const QString target = folder + QStringLiteral("/orvanta_standalone.sqlite3");
        placed = placed && QFile::rename(copy, target);
        if (!placed) {
            bench::removeDatabaseCopy(copy);
            state.SkipWithError("could not place the fixture");
            return;
        }
        const ChildRun run = runProgram(
            home, {QStringLiteral("--export-demo-reports"), home.filePath(QStringLiteral("out"))});
        if (!run.ok) {
            state.SkipWithError("the export failed (is pdflatex on the path?)");
            return;
        }
        report(state, run);
    }
}
BENCHMARK(BM_ExportLargeSchool)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(orvanta::bench::iterations(2));

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
