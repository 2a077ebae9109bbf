// The attendance-terminal sync against the large school (5,000 learners,
// each with a terminal PIN, and 500,000 punches already in the punch log):
//   - downloading and applying a log of 5,000 punches, one per learner,
//     should take under 3 s;
//   - syncing the same log again adds no log row and should take under
//     0.4 s.
// The log is served by the demo terminal on its own thread.
//
// A log of 10,000 punches (400,004 bytes) through a link that carries the
// terminal's answers at 7 KB/s, about a minute of bytes and longer than the
// sync's own deadline, should be stored whole in under 70 s
// ("slow_link_sync_ms"), and the window's thread, which handles a timer
// every 5 ms meanwhile, should never go more than 100 ms without one
// ("longest_stall_ms": the download runs on a thread of its own and the
// punches are stored a few at a time). The same for the two parts of the
// sync alone: the download ("longest_download_stall_ms", when the window's
// thread has nothing of the sync's to do) and the storing
// ("longest_store_stall_ms"). On a loaded machine a stall is also the
// scheduler's: "longest_busy_cpu_ms" is the most CPU time the window's
// thread spent between two ticks, its own work alone, "longest_stall_cpu_ms"
// what it spent in the longest gap ("longest_stall_at_s" into the sync), and
// "idle_stall_ms" the longest gap of
// the same timer over 20 s before the sync, with nothing else to do: the
// machine's own part of a stall at that load. "download_cpu_ms" and
// "store_cpu_ms" are the window's thread's CPU time in each part.
//
// A scan at the desk, resolved on the window's thread against the large
// school's 300,000 ledger rows: a receipt number, a receipt's QR payload and
// its A4 barcode ("receipt-admission") should each take within 2x of a
// learner card's CPU time (the "*_to_card" counters), and an unknown "RCT-"
// code, which is then looked for among the learners and the books too,
// under 2.5 ms ("unknown_receipt_cpu_ms": 0.57-0.99 ms at load 22), and a
// text of 2,000 dashes under 20 ms ("many_dashes_cpu_ms").
//
// The start's device scan on the large school while the printing system
// accepts and stays silent (a stand-in lister that sleeps 30 s): the scan
// asks for the queues and does not wait, so it should be back in under
// 150 ms ("start_scan"; 29.4 ms, and 51.8 ms at a load of 3, measured), the
// lister still running.
//
// The LAN scan of the 253 loopback hosts 127.0.0.2 to 127.0.0.254 (four ports
// each) with three listeners of its own should take under 150 ms and find
// exactly the three devices (121 ms wall and 149 ms at load 14, 100 and 34 ms
// of its own CPU: the time to the scan's stored end, its probes off the
// window's thread).
//
// The window during a full device scan of a /24 where nothing answers
// ("BM_LanScanWindowStall"): the scan started as the hardware page starts
// it, on the large school, every endpoint of 127.0.217.1-254 (1,016 with the
// four ports) dialled at a silent peer of the tests' own (a loopback
// listener that never accepts and whose queue is full, so a connection
// attempt is neither accepted nor refused and waits out the probe's 150 ms,
// as a LAN address where nothing stands). A timer of the window's thread
// beats every 5 ms from the start call to the scan's stored end;
// "longest_stall_ms" is the longest gap between two beats (the start call
// itself, which registers the local devices, counts: "first_beat_ms") and
// should be under 100 ms; "idle_stall_ms" is the same timer's longest gap
// over 2 s before each scan with nothing to do (the machine's own part at
// that load), "window_cpu_ms" the window thread's CPU over the whole scan.
// Measured at load 14.3 (uptime): longest stall 45.7 ms (27.0 ms of it the
// thread's own CPU), idle baseline 87.6 ms, scan 1.75 s wall, window CPU
// 113 ms. Before, the same scan held the window for the whole of its wall
// time (the 1.9-2.5 s).
#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/DemoAttendanceTerminal.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/devices/LanScanJob.h"
#include "core/devices/PrinterQueueLister.h"
#include "core/devices/TerminalSyncJob.h"
#include "core/devices/widgets/BarcodeScannerService.h"
#include "core/platform/Clock.h"
#include "fixture/BenchGrowth.h"
#include "fixture/BenchSupport.h"
#include "support/SilentTcpPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <optional>

using namespace orvanta;

namespace {

// A sync started as the pages start one and waited for in the benchmark's
// own loop (the program never waits for one).
TerminalSyncResult syncAndWait(BiometricDeviceManager *manager, quint16 port, QString *summary)
{
    TerminalSyncJob *job = manager->startTerminalSync(QStringLiteral("127.0.0.1"), port);
    TerminalSyncResult result;
    QEventLoop loop;
    QObject::connect(
        job, &TerminalSyncJob::finished, &loop, [&](const TerminalSyncResult &done, const QString &said) {
            result = done;
            *summary = said;
            loop.quit();
        });
    loop.exec();
    return result;
}

// One punch per learner, 5,000 on the large school (fewer in the quick run).
const int kPunches = qMin(5000, bench::schoolSize().learners);

int punchLogRows()
{
    return bench::tableRowCount(QStringLiteral("biometric_punch_logs"));
}

// A link on 127.0.0.1 in front of a terminal: what the client sends goes
// through at once, what the terminal answers goes out at `bytesPerSecond`,
// in twentieths of it. Served from a thread of its own, as the sync waits
// blocking.
class SlowLink : public QThread
{
public:
    SlowLink(quint16 terminalPort, int bytesPerSecond)
        : m_terminalPort(terminalPort)
        , m_bytesPerSecond(bytesPerSecond)
    {
        start();
        m_ready.acquire();
    }
    ~SlowLink() override
    {
        quit();
        wait();
    }
    quint16 port() const { return m_port; }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket *client = server.nextPendingConnection()) {
                auto *terminal = new QTcpSocket(client);
                auto *pace = new QTimer(client);
                auto pending = std::make_shared<QByteArray>();
                terminal->connectToHost(QHostAddress::LocalHost, m_terminalPort);
                terminal->waitForConnected(5000);
                QObject::connect(client, &QTcpSocket::readyRead, terminal,
                    [client, terminal] { terminal->write(client->readAll()); });
                QObject::connect(terminal, &QTcpSocket::readyRead, client,
                    [terminal, pending] { pending->append(terminal->readAll()); });
                QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                QObject::connect(pace, &QTimer::timeout, client, [this, client, pending] {
                    const qsizetype slice = std::max(1, m_bytesPerSecond / 20);
                    client->write(pending->left(slice));
                    pending->remove(0, std::min(slice, pending->size()));
                });
                pace->start(50);
            }
        });
        m_ready.release();
        exec();
    }

private:
    quint16 m_terminalPort;
    int m_bytesPerSecond;
    quint16 m_port = 0;
    QSemaphore m_ready;
};

// The longest gap between two ticks of a 5 ms timer while the thread has
// nothing else to do for `ms`: the machine's own part of any stall measured
// beside it.
qint64 idleLongestStallNs(int ms)
{
    qint64 longest = 0;
    QEventLoop idle;
    QElapsedTimer sinceBeat;
    sinceBeat.start();
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceBeat.nsecsElapsed());
        sinceBeat.restart();
    });
    heartbeat.start();
    QTimer::singleShot(bench::smokeRun() ? 200 : ms, &idle, &QEventLoop::quit);
    idle.exec();
    return longest;
}

} // namespace

// How long the window's thread is watched idle before the slow-link sync.
constexpr int kIdleBaselineMs = 20000;

static void BM_TerminalSyncSlowLink(benchmark::State &state)
{
    if (!bench::openLargeSchoolCopy(state))
        return;
    // 10,000 punches, two a learner (a fiftieth in the quick run).
    const int learners = bench::schoolSize().learners;
    const int punches = qMin(10000, 2 * learners);
    const QDate day(2026, 11, 17);
    Clock::setFixed(QDateTime(day, QTime(18, 0)));
    DemoAttendanceTerminal terminal;
    for (int i = 0; i < punches; ++i) {
        terminal.appendLine(QStringLiteral("%1|FINGERPRINT|%2")
                                .arg(QString::number(100001 + i % learners),
                                    QDateTime(day, QTime(6, 0).addSecs(i)).toString(Qt::ISODate)));
    }
    if (!terminal.listen(0)) {
        state.SkipWithError("the demo terminal could not listen");
        return;
    }
    BiometricDeviceManager *manager = BiometricDeviceManager::instance();
    const int rowsBefore = punchLogRows();
    // The machine's own part first: the longest gap between two ticks of
    // the same timer while the thread has nothing else to do.
    const qint64 idleStallNs = idleLongestStallNs(kIdleBaselineMs);
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
    qint64 longestStallNs = 0;
    qint64 phaseStallNs[2] = {0, 0};
    qint64 longestBusyNs = 0;
    qint64 longestStallCpuNs = 0;
    qint64 longestStallAtNs = 0;
    qint64 phaseCpuNs[2] = {0, 0};
    int beats = 0;
    for (auto _ : state) {
        SlowLink link(terminal.port(), 7000);
        bool finished = false;
        TerminalSyncResult result;
        QString summary;
        bench::StepTimer timer;
        TerminalSyncJob *job = manager->startTerminalSync(QStringLiteral("127.0.0.1"), link.port());
        int phase = 0;
        QObject::connect(job, &TerminalSyncJob::storing, job, [&phase] { phase = 1; });
        QObject::connect(
            job, &TerminalSyncJob::finished, job, [&](const TerminalSyncResult &r, const QString &s) {
                finished = true;
                result = r;
                summary = s;
            });
        // The window's thread: a timer every 5 ms, and the longest time
        // between two of its ticks.
        QElapsedTimer sinceBeat;
        sinceBeat.start();
        qint64 cpuAtBeat = bench::threadCpuNanoseconds();
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(5);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 gap = sinceBeat.nsecsElapsed();
            const qint64 cpuNow = bench::threadCpuNanoseconds();
            if (gap > longestStallNs) {
                longestStallNs = gap;
                longestStallCpuNs = cpuNow - cpuAtBeat;
                longestStallAtNs = timer.wallNs();
            }
            phaseStallNs[phase] = std::max(phaseStallNs[phase], gap);
            phaseCpuNs[phase] += cpuNow - cpuAtBeat;
            sinceBeat.restart();
            longestBusyNs = std::max(longestBusyNs, cpuNow - cpuAtBeat);
            cpuAtBeat = cpuNow;
            ++beats;
        });
        heartbeat.start();
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        longestStallNs = std::max(longestStallNs, sinceBeat.nsecsElapsed());
        wallNs = timer.wallNs();
        cpuNs = timer.cpuNs();
        if (!result.complete || result.stored != punches || punchLogRows() != rowsBefore + punches) {
            state.SkipWithError(qPrintable(summary));
            break;
        }
    }
    bench::reportStep(state, "slow_link_sync", wallNs, cpuNs);
    state.counters["longest_stall_ms"] = double(longestStallNs) / 1e6;
    state.counters["longest_download_stall_ms"] = double(phaseStallNs[0]) / 1e6;
    state.counters["longest_store_stall_ms"] = double(phaseStallNs[1]) / 1e6;
    state.counters["idle_stall_ms"] = double(idleStallNs) / 1e6;
    state.counters["longest_busy_cpu_ms"] = double(longestBusyNs) / 1e6;
    state.counters["longest_stall_cpu_ms"] = double(longestStallCpuNs) / 1e6;
    state.counters["longest_stall_at_s"] = double(longestStallAtNs) / 1e9;
    state.counters["download_cpu_ms"] = double(phaseCpuNs[0]) / 1e6;
    state.counters["store_cpu_ms"] = double(phaseCpuNs[1]) / 1e6;
    state.counters["heartbeats"] = beats;
    terminal.close();
    Clock::reset();
    DatabaseManager::instance().close();
}
BENCHMARK(BM_TerminalSyncSlowLink)->Unit(benchmark::kMillisecond)->Iterations(1);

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
        const int first = syncAndWait(manager, manager->demoTerminalPort(), &summary).stored;
        firstNs = timer.wallNs();
        firstCpuNs = timer.cpuNs();
        if (first != kPunches || punchLogRows() != rowsBefore + kPunches) {
            state.SkipWithError(qPrintable(QStringLiteral("first sync: ") + summary));
            break;
        }
        timer.start();
        const int second = syncAndWait(manager, manager->demoTerminalPort(), &summary).stored;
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
        // A text a scanner made of dashes: only the dashes an admission
        // number could follow are tried.
        {"many_dashes", QStringLiteral("RCT-") + QString(2000, QLatin1Char('-')), false},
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

namespace {

// Runs the full device scan on `hosts` to its end, the window's thread
// serving its event loop meanwhile; `tick` runs on each of its timer's
// beats. The outcome, or nothing when it did not end within a minute.
std::optional<LanScanOutcome> scanToItsEnd(const QStringList &hosts, const std::function<void()> &tick = {})
{
    std::optional<LanScanOutcome> outcome;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(5);
    if (tick) {
        QObject::connect(&heartbeat, &QTimer::timeout, tick);
        heartbeat.start();
    }
    QEventLoop loop;
    LanScanJob *job = HardwareDiscoveryManager::instance()->startFullScan(hosts);
    QObject::connect(job, &LanScanJob::finished, &loop, [&](const LanScanOutcome &result) {
        outcome = result;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!outcome)
        loop.exec();
    return outcome;
}

int networkFinds(const QList<PeripheralDeviceRecord> &devices)
{
    int count = 0;
    for (const PeripheralDeviceRecord &device : devices)
        count += device.deviceUid.startsWith(QLatin1String("ZKTECO:"))
            || device.deviceUid.startsWith(QLatin1String("NET_"));
    return count;
}

} // namespace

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
        const std::optional<LanScanOutcome> outcome = scanToItsEnd(hosts);
        elapsedNs = timer.wallNs();
        cpuNs = timer.cpuNs();
        if (!outcome || networkFinds(outcome->found) != 3) {
            state.SkipWithError(qPrintable(
                QStringLiteral("found %1 devices").arg(outcome ? networkFinds(outcome->found) : -1)));
            break;
        }
    }
    bench::reportStep(state, "scan", elapsedNs, cpuNs);
}
BENCHMARK(BM_LanScan)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_LanScanWindowStall(benchmark::State &state)
{
    test::SilentTcpPeer silent;
    if (!silent.open()) {
        state.SkipWithError("the system accepts connections beyond the listen backlog");
        return;
    }
    if (!bench::openLargeSchoolCopy(state))
        return;
    HardwareDiscoveryManager *discovery = HardwareDiscoveryManager::instance();
    discovery->setPrinterQueueSource([] { return QList<PrinterQueueFacts>(); });
    // A /24 where nothing answers: every endpoint of 127.0.217.1-254 is
    // dialled at the silent peer, which neither accepts nor refuses.
    discovery->setProbeAddressMap([&silent](const TcpEndpoint &) {
        return TcpEndpoint{silent.host(), silent.port()};
    });
    QStringList hosts;
    for (int i = 1; i <= 254; ++i)
        hosts.append(QStringLiteral("127.0.217.%1").arg(i));

    qint64 scanWallNs = 0;
    qint64 longestStallNs = 0;
    qint64 longestStallCpuNs = 0;
    qint64 windowCpuNs = 0;
    qint64 startCallNs = 0;
    qint64 idleStallNs = 0;
    int probed = 0;
    int total = 0;
    for (auto _ : state) {
        // The machine's own part at this moment: the same timer, idle, for
        // as long as a scan lasts.
        idleStallNs = std::max(idleStallNs, idleLongestStallNs(2000));
        QElapsedTimer sinceBeat;
        sinceBeat.start();
        qint64 cpuAtBeat = bench::threadCpuNanoseconds();
        const auto tick = [&] {
            const qint64 gap = sinceBeat.nsecsElapsed();
            const qint64 cpuNow = bench::threadCpuNanoseconds();
            if (gap > longestStallNs) {
                longestStallNs = gap;
                longestStallCpuNs = cpuNow - cpuAtBeat;
            }
            sinceBeat.restart();
            cpuAtBeat = cpuNow;
        };
        bench::StepTimer timer;
        const std::optional<LanScanOutcome> outcome = scanToItsEnd(hosts, [&] {
            if (startCallNs == 0)
                startCallNs = timer.wallNs();
            tick();
        });
        // The gap from the last beat to the end counts too.
        tick();
        scanWallNs = timer.wallNs();
        windowCpuNs = timer.cpuNs();
        if (!outcome || !outcome->stored || networkFinds(outcome->found) != 0) {
            state.SkipWithError("the scan did not end, was not stored, or found a device");
            break;
        }
        probed = outcome->probed;
        total = outcome->total;
    }
    discovery->setProbeAddressMap({});
    discovery->setPrinterQueueSource({});
    state.counters["scan_wall_ms"] = double(scanWallNs) / 1e6;
    state.counters["window_cpu_ms"] = double(windowCpuNs) / 1e6;
    state.counters["first_beat_ms"] = double(startCallNs) / 1e6;
    state.counters["longest_stall_ms"] = double(longestStallNs) / 1e6;
    state.counters["longest_stall_cpu_ms"] = double(longestStallCpuNs) / 1e6;
    state.counters["idle_stall_ms"] = double(idleStallNs) / 1e6;
    state.counters["endpoints"] = total;
    state.counters["probed"] = probed;
    state.counters["load1"] = bench::loadAverage();
    DatabaseManager::instance().close();
}
BENCHMARK(BM_LanScanWindowStall)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_StartScanWithSilentPrintService(benchmark::State &state)
{
    if (!bench::openLargeSchoolCopy(state))
        return;
    HardwareDiscoveryManager *discovery = HardwareDiscoveryManager::instance();
    qint64 elapsedNs = 0;
    qint64 cpuNs = 0;
    for (auto _ : state) {
        PrinterQueueLister lister(
            {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep 30")}});
        discovery->setPrinterQueueSource({});
        discovery->setPrinterQueueRequest([&lister] { lister.start(); });
        bench::StepTimer timer;
        (void)discovery->scanAll();
        elapsedNs = timer.wallNs();
        cpuNs = timer.cpuNs();
        const bool waited = !lister.isRunning();
        discovery->setPrinterQueueRequest({});
        if (waited) {
            state.SkipWithError("the scan waited for the printer list");
            break;
        }
    }
    bench::reportStep(state, "start_scan", elapsedNs, cpuNs);
    DatabaseManager::instance().close();
}
BENCHMARK(BM_StartScanWithSilentPrintService)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    return bench::runConsoleBenchmarks(argc, argv);
}
