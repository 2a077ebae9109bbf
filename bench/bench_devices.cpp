// The attendance-terminal sync against the large school (5,000 learners,
// each with a terminal PIN, and 500,000 punches already in the punch log):
//   - downloading and applying a log of 5,000 punches, one per learner,
//     should take under 3 s (1.1 s measured on a quiet machine);
//   - syncing the same log again adds no log row and should take under
//     0.4 s (0.14 s measured there).
// The log is served by the demo terminal on its own thread.
//
// The LAN scan of the 253 loopback hosts 127.0.0.2 to 127.0.0.254 (four ports
// each) with three listeners of its own should take under 150 ms and find
// exactly the three devices.
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/platform/Clock.h"
#include "fixture/BenchSupport.h"

#include <QTcpServer>
#include <benchmark/benchmark.h>

using namespace orvanta;

namespace {

// One punch per learner, 5,000 on the large school (fewer in the quick run).
const int kPunches = qMin(5000, bench::schoolSize().learners);

int punchLogRows()
{
    return bench::tableRowCount(QStringLiteral("biometric_punch_logs"));
}

} // namespace

static void BM_TerminalSync(benchmark::State &state)
{
    if (!bench::openLargeSchoolCopy(state))
        return;
    DatabaseManager &db = DatabaseManager::instance();
    // A school day after the fixture's term, so every punch marks afresh.
    const QDate day(2026, 11, 16);
    Clock::setFixed(QDateTime(day, QTime(9, 0)));
    BiometricDeviceManager *manager = BiometricDeviceManager::instance();
    for (int i = 1; i <= kPunches; ++i) {
        manager->addDemoPunch(QString::number(100000 + i), QStringLiteral("FINGERPRINT"),
            QDateTime(day, QTime(6, 30).addSecs(i)));
    }
    if (!manager->startDemoTerminal(0)) {
        state.SkipWithError("the demo terminal could not listen");
        return;
    }
    const int rowsBefore = punchLogRows();
    bench::StepTimer timer;
    qint64 firstNs = 0;
    qint64 firstCpuNs = 0;
    qint64 secondNs = 0;
    qint64 secondCpuNs = 0;
    for (auto _ : state) {
        QString summary;
        timer.start();
        const int first
            = manager->syncTerminal(QStringLiteral("127.0.0.1"), manager->demoTerminalPort(), &summary);
        firstNs = timer.wallNs();
        firstCpuNs = timer.cpuNs();
        if (first != kPunches || punchLogRows() != rowsBefore + kPunches) {
            state.SkipWithError(qPrintable(QStringLiteral("first sync: ") + summary));
            break;
        }
        timer.start();
        const int second
            = manager->syncTerminal(QStringLiteral("127.0.0.1"), manager->demoTerminalPort(), &summary);
        secondNs = timer.wallNs();
        secondCpuNs = timer.cpuNs();
        if (second != 0 || punchLogRows() != rowsBefore + kPunches) {
            state.SkipWithError(qPrintable(QStringLiteral("second sync: ") + summary));
            break;
        }
    }
    bench::reportStep(state, "first_sync", firstNs, firstCpuNs);
    bench::reportStep(state, "second_sync", secondNs, secondCpuNs);
    manager->stopDemoTerminal();
    Clock::reset();
    db.close();
}
BENCHMARK(BM_TerminalSync)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_LanScan(benchmark::State &state)
{
    // Three listeners on hosts of the range whose port is free there.
    std::vector<std::unique_ptr<QTcpServer>> listeners;
    const quint16 ports[] = {4370, 9100, 9100};
    int host = 20;
    for (quint16 port : ports) {
        for (; host <= 254 && listeners.size() < 3; host += 7) {
            auto server = std::make_unique<QTcpServer>();
            if (server->listen(QHostAddress(QStringLiteral("127.0.0.%1").arg(host)), port)) {
                listeners.push_back(std::move(server));
                host += 7;
                break;
            }
        }
    }
    if (listeners.size() != 3) {
        state.SkipWithError("could not listen on three loopback hosts");
        return;
    }
    QStringList hosts;
    for (int i = 2; i <= 254; ++i)
        hosts.append(QStringLiteral("127.0.0.%1").arg(i));
    qint64 elapsedNs = 0;
    qint64 cpuNs = 0;
    for (auto _ : state) {
        bench::StepTimer timer;
        const QList<PeripheralDeviceRecord> found = HardwareDiscoveryManager::instance()->scanLan(hosts);
        elapsedNs = timer.wallNs();
        cpuNs = timer.cpuNs();
        if (found.size() != 3) {
            state.SkipWithError(qPrintable(QStringLiteral("found %1 devices").arg(found.size())));
            break;
        }
    }
    bench::reportStep(state, "scan", elapsedNs, cpuNs);
}
BENCHMARK(BM_LanScan)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    return bench::runConsoleBenchmarks(argc, argv);
}
