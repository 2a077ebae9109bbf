// The attendance-terminal sync against the large school (5,000 learners,
// each with a terminal PIN, and 500,000 punches already in the punch log):
//   - downloading and applying a log of 5,000 punches, one per learner,
//     should take under 3 s;
//   - syncing the same log again adds no log row and should take under
//     0.4 s.
// The log is served by the demo terminal on its own thread.
//
// A scan at the desk, resolved on the window's thread against the large
// school's 300,000 ledger rows: a receipt number, a receipt's QR payload and
// its A4 barcode ("receipt-admission") should each take within 2x of a
// learner card's CPU time (the "*_to_card" counters), and an unknown "RCT-"
// code, which is then looked for among the learners and the books too,
// under 20 ms ("unknown_receipt_cpu_ms").
//
// The LAN scan of the 253 loopback hosts 127.0.0.2 to 127.0.0.254 (four ports
// each) with three listeners of its own should take under 150 ms and find
// exactly the three devices.
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/devices/widgets/BarcodeScannerService.h"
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

// The CPU time of each kind of scan, averaged over the iterations, and each
// against a learner card's.
static void BM_ScanAtTheDesk(benchmark::State &state)
{
    if (!bench::openLargeSchoolCopy(state))
        return;
    // A receipt deep in the ledger and a learner near its middle.
    const QString receipt
        = QStringLiteral("RCT-2026-%1").arg(bench::schoolSize().learners * 30, 6, 10, QLatin1Char('0'));
    const QString admission
        = QStringLiteral("ADM-%1").arg(bench::schoolSize().learners / 2, 5, 10, QLatin1Char('0'));
    struct Scan
    {
        const char *name;
        QString text;
        bool named;
        qint64 cpuNs = 0;
    };
    std::vector<Scan> scans = {
        {"card", admission, true},
        {"receipt", receipt.toLower(), true},
        {"receipt_qr",
            QStringLiteral("ORVANTA|RECEIPT|%1|%2|1500.00").arg(receipt, QStringLiteral("ADM-00000")), true},
        {"receipt_barcode", QString(), true},
        {"unknown_receipt", QStringLiteral("RCT-9999-999999"), false},
    };
    BarcodeScannerService *scanner = BarcodeScannerService::instance();
    // The A4 barcode carries the receipt's own learner.
    const QString summary = scanner->dispatchPayload(receipt, false);
    const QList<FeeTransactionRecord> found
        = DatabaseManager::instance().feeTransactionsWithReceiptNumbers({receipt});
    if (found.size() != 1 || !summary.startsWith(QStringLiteral("Scanned Receipt"))) {
        state.SkipWithError("the receipt is not in the fixture");
        return;
    }
    scans[2].text.replace(QStringLiteral("ADM-00000"), found.first().admissionNo);
    scans[3].text = receipt + QLatin1Char('-') + found.first().admissionNo;
    for (auto _ : state) {
        for (Scan &scan : scans) {
            const qint64 before = bench::threadCpuNanoseconds();
            const QString result = scanner->dispatchPayload(scan.text, false);
            scan.cpuNs += bench::threadCpuNanoseconds() - before;
            if (result.startsWith(QStringLiteral("Scanned Code")) == scan.named) {
                state.SkipWithError(qPrintable(scan.text + QStringLiteral(": ") + result));
                return;
            }
        }
    }
    const double card = double(scans.front().cpuNs) / double(state.iterations());
    for (const Scan &scan : scans) {
        const double perScan = double(scan.cpuNs) / double(state.iterations());
        state.counters[std::string(scan.name) + "_cpu_ms"] = perScan / 1e6;
        if (&scan != &scans.front())
            state.counters[std::string(scan.name) + "_to_card"] = card > 0 ? perScan / card : 0.0;
    }
    DatabaseManager::instance().close();
}
BENCHMARK(BM_ScanAtTheDesk)->Unit(benchmark::kMillisecond)->Iterations(bench::iterations(200));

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
