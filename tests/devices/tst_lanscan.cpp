// The LAN probes run only against listeners of the test's own on loopback
// addresses from 127.0.0.2 up (and the demo terminal on 127.0.0.1); the
// machine's real network is never probed.
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolReplacement.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/devices/LanScanJob.h"
#include "core/platform/ActionSteps.h"
#include "support/SilentTcpPeer.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <optional>

using namespace orvanta;

namespace {

// A listener on a loopback address of its own: the address is drawn at
// random from 127.0.x.y (x, y at least 2), so parallel test runs do not
// meet, and drawn again when the port is taken there.
std::unique_ptr<QTcpServer> listenOnLoopback(quint16 port, QString *host)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString candidate = QStringLiteral("127.0.%1.%2")
                                      .arg(QRandomGenerator::global()->bounded(2, 250))
                                      .arg(QRandomGenerator::global()->bounded(2, 250));
        auto server = std::make_unique<QTcpServer>();
        if (server->listen(QHostAddress(candidate), port)) {
            *host = candidate;
            return server;
        }
    }
    return nullptr;
}

NetworkInterfaceFacts interface(const QString &name, const QStringList &addresses, bool up = true)
{
    NetworkInterfaceFacts facts;
    facts.name = name;
    facts.up = up;
    facts.ipv4Addresses = addresses;
    return facts;
}

QStringList run(const QString &prefix, int from, int to, int skip1 = -1, int skip2 = -1)
{
    QStringList hosts;
    for (int i = from; i <= to; ++i) {
        if (i != skip1 && i != skip2)
            hosts.append(prefix + QString::number(i));
    }
    return hosts;
}

// The probes as the scan runs them: on a thread of their own.
QSet<QString> probeOffThread(const QList<TcpEndpoint> &endpoints, int timeoutMs, int maxParallel)
{
    QSet<QString> open;
    const std::unique_ptr<QThread> worker(
        QThread::create([&] { open = probeTcpEndpoints(endpoints, timeoutMs, maxParallel); }));
    worker->start();
    worker->wait();
    return open;
}

// Follows a scan to its end (or not): the outcome lands in `outcome`.
struct ScanWatch
{
    explicit ScanWatch(LanScanJob *scan)
        : job(scan)
    {
        QObject::connect(scan, &LanScanJob::finished, scan, [this](const LanScanOutcome &result) {
            outcome = result;
            ++finishedCount;
        });
    }
    bool waitForEnd(int timeoutMs = 15000)
    {
        QElapsedTimer timer;
        timer.start();
        while (finishedCount == 0 && timer.elapsed() < timeoutMs)
            QTest::qWait(10);
        return finishedCount == 1;
    }
    QPointer<LanScanJob> job;
    LanScanOutcome outcome;
    int finishedCount = 0;
};

QStringList scannedUids(const QList<PeripheralDeviceRecord> &devices, const QString &prefix = QString())
{
    QStringList uids;
    for (const PeripheralDeviceRecord &device : devices) {
        if (device.deviceUid.startsWith(prefix))
            uids.append(device.deviceUid);
    }
    return uids;
}

QList<PeripheralDeviceRecord> networkFinds(const QList<PeripheralDeviceRecord> &devices)
{
    QList<PeripheralDeviceRecord> lan;
    for (const PeripheralDeviceRecord &device : devices) {
        if (device.deviceUid.startsWith(QLatin1String("ZKTECO:"))
            || device.deviceUid.startsWith(QLatin1String("NET_")))
            lan.append(device);
    }
    return lan;
}

} // namespace

class TestLanScan : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hostList_data();
    void hostList();
    void probeOnePort();
    void probeManyFindsOnlyAnsweringEndpoints();
    void lateAcceptIsNotReported();
    void probesRefusedOnTheApplicationThread();
    void scanRecordsPerPort();
    void demoTerminalRecord();
    void scanEnds_data();
    void scanEnds();
    void slash24OfPeerShapes_data();
    void slash24OfPeerShapes();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestLanScan::init()
{
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
}

void TestLanScan::cleanup()
{
    HardwareDiscoveryManager::instance()->endScanAtExit();
    HardwareDiscoveryManager::instance()->setProbeAddressMap({});
    BiometricDeviceManager::instance()->stopDemoTerminal();
    env.reset();
}

void TestLanScan::hostList_data()
{
    QTest::addColumn<QList<NetworkInterfaceFacts>>("interfaces");
    QTest::addColumn<QStringList>("hosts");

    const QString local = QStringLiteral("127.0.0.1");
    QTest::newRow("no interface") << QList<NetworkInterfaceFacts>() << QStringList{local};

    NetworkInterfaceFacts loopback = interface(QStringLiteral("lo"), {QStringLiteral("127.0.0.1")});
    loopback.loopback = true;
    NetworkInterfaceFacts tunnel = interface(QStringLiteral("tun0"), {QStringLiteral("10.8.0.2")});
    tunnel.pointToPoint = true;
    QTest::newRow("virtual, down, loopback and tunnel interfaces add nothing")
        << QList<NetworkInterfaceFacts>{interface(QStringLiteral("Docker0"), {QStringLiteral("172.17.0.1")}),
               interface(QStringLiteral("veth12"), {QStringLiteral("172.18.0.1")}),
               interface(QStringLiteral("br-5a"), {QStringLiteral("172.19.0.1")}),
               interface(QStringLiteral("virbr0"), {QStringLiteral("192.168.122.1")}),
               interface(QStringLiteral("eth1"), {QStringLiteral("10.1.1.1")}, false), loopback, tunnel}
        << QStringList{local};

    // The /24 around the address whatever the netmask; .201 before .1, and
    // the repeats dropped.
    QStringList one{
        local, QStringLiteral("172.16.5.10"), QStringLiteral("172.16.5.201"), QStringLiteral("172.16.5.1")};
    one += run(QStringLiteral("172.16.5."), 2, 254, 10, 201);
    QTest::newRow("one network") << QList<NetworkInterfaceFacts>{interface(
        QStringLiteral("eth0"), {QStringLiteral("172.16.5.10")})}
                                 << one;

    QStringList three = one;
    three
        += QStringList{QStringLiteral("10.0.0.7"), QStringLiteral("10.0.0.201"), QStringLiteral("10.0.0.1")};
    three += run(QStringLiteral("10.0.0."), 2, 254, 7, 201);
    three += QStringLiteral("192.168.9.9");
    QTest::newRow("a third address adds only itself")
        << QList<NetworkInterfaceFacts>{interface(QStringLiteral("eth0"), {QStringLiteral("172.16.5.10")}),
               interface(
                   QStringLiteral("wlan0"), {QStringLiteral("10.0.0.7"), QStringLiteral("192.168.9.9")})}
        << three;
}

void TestLanScan::hostList()
{
    QFETCH(QList<NetworkInterfaceFacts>, interfaces);
    QFETCH(QStringList, hosts);
    QCOMPARE(HardwareDiscoveryManager::lanHostList(interfaces), hosts);
}

void TestLanScan::probeOnePort()
{
    QString host;
    auto server = listenOnLoopback(0, &host);
    QVERIFY(server);
    const quint16 port = server->serverPort();
    QVERIFY(probeTcpPort(host, port, HardwareDiscoveryManager::manualProbeTimeoutMs));
    server->close();
    QVERIFY(!probeTcpPort(host, port, HardwareDiscoveryManager::manualProbeTimeoutMs));
}

void TestLanScan::probeManyFindsOnlyAnsweringEndpoints()
{
    QString hostA;
    QString hostB;
    auto a = listenOnLoopback(0, &hostA);
    auto b = listenOnLoopback(0, &hostB);
    QVERIFY(a && b);
    QList<TcpEndpoint> endpoints;
    for (int i = 0; i < 40; ++i)
        endpoints.append({hostA, quint16(a->serverPort() + 1 + i)});
    endpoints.append({hostA, a->serverPort()});
    endpoints.append({hostB, b->serverPort()});

    QElapsedTimer timer;
    timer.start();
    // Small batches: the answering endpoints sit in the last one.
    const QSet<QString> open = probeOffThread(endpoints, 2000, 8);
    QCOMPARE(open,
        QSet<QString>({hostA + QLatin1Char(':') + QString::number(a->serverPort()),
            hostB + QLatin1Char(':') + QString::number(b->serverPort())}));
    // Refused or accepted at once: no batch waits for its timer.
    QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(probeOffThread({}, 150, 96).isEmpty());
}

void TestLanScan::lateAcceptIsNotReported()
{
    // A listener whose accept queue is full drops new connection attempts;
    // the client would try again only after a second, long after its batch.
    QString host;
    auto server = std::make_unique<QTcpServer>();
    server->setListenBacklogSize(0);
    {
        auto candidate = listenOnLoopback(0, &host);
        QVERIFY(candidate);
        const quint16 port = candidate->serverPort();
        candidate->close();
        QVERIFY(server->listen(QHostAddress(host), port));
        server->pauseAccepting();
    }
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    bool queueFull = false;
    for (int i = 0; i < 8 && !queueFull; ++i) {
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost(host, server->serverPort());
        queueFull = !fillers.back()->waitForConnected(300);
    }
    if (!queueFull)
        QSKIP("the system accepts connections beyond the listen backlog");

    QElapsedTimer timer;
    timer.start();
    const QSet<QString> open = probeOffThread({{host, server->serverPort()}}, 150, 96);
    QVERIFY(open.isEmpty());
    QVERIFY2(timer.elapsed() >= 140 && timer.elapsed() < 900, qPrintable(QString::number(timer.elapsed())));
}

// A loop of the window's own thread inside the probes would let the window
// and the portal act in the scan; a wait for a worker would hold them.
void TestLanScan::probesRefusedOnTheApplicationThread()
{
    QString host;
    auto server = listenOnLoopback(0, &host);
    QVERIFY(server);
    QTest::ignoreMessage(
        QtCriticalMsg, "probeTcpEndpoints was called on the application's thread; nothing was tried");
    QVERIFY(probeTcpEndpoints({{host, server->serverPort()}}, 150, 96).isEmpty());
    QVERIFY(!server->waitForNewConnection(100));
}

void TestLanScan::scanRecordsPerPort()
{
    QString terminalHost;
    auto terminal = listenOnLoopback(4370, &terminalHost);
    QString printerHost;
    auto raw = listenOnLoopback(9100, &printerHost);
    QVERIFY(terminal && raw);
    // The print-server ports need the right to bind below 1024.
    QTcpServer ipp;
    QTcpServer lpd;
    const bool privileged
        = ipp.listen(QHostAddress(printerHost), 631) && lpd.listen(QHostAddress(printerHost), 515);

    ScanWatch scan(HardwareDiscoveryManager::instance()->startFullScan(
        {terminalHost, QStringLiteral(" ") + printerHost}));
    QVERIFY(scan.waitForEnd());
    const QList<PeripheralDeviceRecord> devices = networkFinds(scan.outcome.found);
    const QStringList uids = scannedUids(devices);
    QStringList expected{QStringLiteral("ZKTECO:%1:4370").arg(terminalHost),
        QStringLiteral("NET_RAW:%1:9100").arg(printerHost)};
    if (privileged)
        expected += {QStringLiteral("NET_IPP:%1:631").arg(printerHost),
            QStringLiteral("NET_LPD:%1:515").arg(printerHost)};
    QCOMPARE(uids, expected);

    const PeripheralDeviceRecord zk = devices.at(0);
    QCOMPARE(zk.name, QStringLiteral("ZKTeco K40 / iClock Biometric Terminal (%1)").arg(terminalHost));
    QCOMPARE(zk.category, QStringLiteral("ZKTECO_TERMINAL"));
    QCOMPARE(zk.endpoint, terminalHost + QStringLiteral(":4370"));
    QVERIFY(zk.isDefault);
    const PeripheralDeviceRecord printer = devices.at(1);
    QCOMPARE(printer.transport, QStringLiteral("NETWORK_RAW_9100"));
    QCOMPARE(printer.endpoint, printerHost + QStringLiteral(":9100"));
    QCOMPARE(printer.roleAssignment, QStringLiteral("BURSAR_POS"));
    QVERIFY(!printer.isDefault);
    if (privileged) {
        QCOMPARE(devices.at(2).endpoint, QStringLiteral("ipp://%1:631/printers").arg(printerHost));
        QCOMPARE(devices.at(3).endpoint, QStringLiteral("lpd://%1:515").arg(printerHost));
    }
}

void TestLanScan::demoTerminalRecord()
{
    BiometricDeviceManager *terminals = BiometricDeviceManager::instance();
    QVERIFY(terminals->startDemoTerminal(BiometricDeviceManager::defaultDemoPort));
    const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(terminals->demoTerminalPort());
    bool found = false;
    ScanWatch scan(HardwareDiscoveryManager::instance()->startFullScan({QStringLiteral("127.0.0.1")}));
    QVERIFY(scan.waitForEnd());
    for (const PeripheralDeviceRecord &device : std::as_const(scan.outcome.found)) {
        if (device.endpoint == endpoint) {
            found = true;
            QCOMPARE(device.category, QStringLiteral("ZKTECO_TERMINAL"));
            QCOMPARE(device.roleAssignment, QStringLiteral("ATTENDANCE_GATE"));
        }
    }
    QVERIFY(found);
}

// What can befall a scan under way, each with what it must come to: the
// terminal that answers at once is on the first host, the other hosts do
// not answer (their probes wait out their time), so the scan lasts several
// batches.
void TestLanScan::scanEnds_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("finishes");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<bool>("otherSchool");

    QTest::newRow("runs to its end") << "nothing" << true << true << false << false;
    QTest::newRow("stopped mid-scan: what answered before is kept")
        << "stop" << true << true << true << false;
    QTest::newRow("another school opened mid-scan: stored in neither")
        << "other school" << true << false << false << true;
    QTest::newRow("ends inside another action's steps: stored after them")
        << "action" << true << true << false << false;
    QTest::newRow("the program quits mid-scan: ends at once, stores nothing")
        << "quit" << false << false << false << false;
    QTest::newRow("Stop pressed twice: one stopped end")
        << "stop twice" << true << true << true << false;
    QTest::newRow("Stop, then a new scan at once: the new one is a whole scan")
        << "stop and start" << true << true << true << false;
    QTest::newRow("another school opened and left mid-scan: stored in neither, with word")
        << "other school and back" << true << false << false << true;
    QTest::newRow("a replacement that changed nothing settles inside another action: stored after it")
        << "replacement then action" << true << true << false << false;
}

void TestLanScan::scanEnds()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, finishes);
    QFETCH(bool, stored);
    QFETCH(bool, stopped);
    QFETCH(bool, otherSchool);

    test::SilentTcpPeer silent;
    if (!silent.open())
        QSKIP("the system accepts connections beyond the listen backlog");
    QString terminalHost;
    auto terminal = listenOnLoopback(4370, &terminalHost);
    QVERIFY(terminal);
    QStringList hosts{terminalHost};
    for (int i = 2; i < 70; ++i)
        hosts.append(QStringLiteral("127.0.214.%1").arg(i));
    HardwareDiscoveryManager *discovery = HardwareDiscoveryManager::instance();
    discovery->setProbeAddressMap([terminalHost, &silent](const TcpEndpoint &endpoint) {
        return endpoint.host == terminalHost ? endpoint : TcpEndpoint{silent.host(), silent.port()};
    });
    const QString terminalUid = QStringLiteral("ZKTECO:%1:4370").arg(terminalHost);
    const QString firstSchool = DatabaseManager::instance().dbPath();

    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&ticks] { ++ticks; });
    tick.start(10);
    std::optional<ActionSteps::Scope> action;
    if (meanwhile == QLatin1String("action"))
        action.emplace();

    ScanWatch scan(discovery->startFullScan(hosts));
    // Under way in the background: one scan at a time, joined by a second
    // start.
    QVERIFY(scan.job && !scan.job->isFinished());
    QCOMPARE(discovery->runningScan(), scan.job.data());
    QCOMPARE(discovery->startFullScan(), scan.job.data());
    QCOMPARE(scan.job->total(), int(hosts.size()) * 4);

    // The terminal's endpoint answers in the first batch.
    QTRY_VERIFY(scan.job->probed() >= 1);
    std::optional<ScanWatch> again;
    if (meanwhile == QLatin1String("stop")) {
        scan.job->stop();
    } else if (meanwhile == QLatin1String("stop twice")) {
        scan.job->stop();
        scan.job->stop();
    } else if (meanwhile == QLatin1String("stop and start")) {
        scan.job->stop();
        // Whoever asks now asked for a scan of the whole network, not for
        // the remains of one stopped by someone else.
        LanScanJob *second = discovery->startFullScan(hosts);
        QVERIFY(second);
        QVERIFY(second != scan.job.data());
        QVERIFY(!second->stopRequested());
        again.emplace(second);
    } else if (meanwhile == QLatin1String("replacement then action")) {
        // The probes end while a replacement runs (one that fails and
        // leaves the school as it was); it settles while another action's
        // steps wait in a box of theirs.
        std::optional<SchoolReplacement> replacing;
        replacing.emplace(SchoolReplacement::Kind::Restore);
        QTRY_COMPARE_WITH_TIMEOUT(scan.job->probed(), scan.job->total(), 10000);
        QTest::qWait(100);
        QCOMPARE(scan.finishedCount, 0);
        action.emplace();
        replacing.reset();
        QTest::qWait(200);
        QCOMPARE(scan.finishedCount, 0);
        QVERIFY(!scannedUids(DatabaseManager::instance().hardwareDevices(QString())).contains(terminalUid));
        action.reset();
    } else if (meanwhile == QLatin1String("other school and back")) {
        const QString first = DatabaseManager::instance().dbPath();
        (void)env->freshDatabase(QStringLiteral("sandbox.sqlite3"));
        DatabaseManager::instance().close();
        QVERIFY(DatabaseManager::instance().initialize(first));
    } else if (meanwhile == QLatin1String("other school")) {
        (void)env->freshDatabase(QStringLiteral("other.sqlite3"));
    } else if (meanwhile == QLatin1String("quit")) {
        QElapsedTimer timer;
        timer.start();
        discovery->endScanAtExit();
        // The probes in flight are let go, not waited out.
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!scan.job);
        QVERIFY(!discovery->runningScan());
    } else if (meanwhile == QLatin1String("action")) {
        // Every probe ends, but nothing is stored while the action runs.
        QTRY_COMPARE_WITH_TIMEOUT(scan.job->probed(), scan.job->total(), 10000);
        QTest::qWait(100);
        QCOMPARE(scan.finishedCount, 0);
        QVERIFY(!scannedUids(DatabaseManager::instance().hardwareDevices(QString())).contains(terminalUid));
        action.reset();
    }

    if (!finishes) {
        QTest::qWait(300);
        QCOMPARE(scan.finishedCount, 0);
    } else {
        QVERIFY(scan.waitForEnd());
        if (!again)
            QVERIFY(!discovery->runningScan());
        const LanScanOutcome &outcome = scan.outcome;
        QCOMPARE(outcome.stored, stored);
        QCOMPARE(outcome.stopped, stopped);
        QCOMPARE(outcome.otherSchool, otherSchool);
        QCOMPARE(outcome.total, int(hosts.size()) * 4);
        if (stopped)
            QVERIFY2(outcome.probed < outcome.total, qPrintable(QString::number(outcome.probed)));
        else
            QCOMPARE(outcome.probed, outcome.total);
        // The terminal answered in every case that ran to a store.
        QCOMPARE(scannedUids(networkFinds(outcome.found)), QStringList{terminalUid});
        QCOMPARE(scannedUids(outcome.registry).contains(terminalUid), stored);
        QCOMPARE(outcome.message.isEmpty(), !stopped && !otherSchool);
        // The window's own timer ran while the network was probed.
        QVERIFY(ticks > 0);
    }
    // What the school the scan began in holds, and the school open now.
    QCOMPARE(
        scannedUids(DatabaseManager::instance().hardwareDevices(QString())).contains(terminalUid), stored);
    if (again) {
        QVERIFY(again->waitForEnd());
        QVERIFY(!discovery->runningScan());
        QVERIFY(again->outcome.stored && !again->outcome.stopped);
        QCOMPARE(again->outcome.probed, again->outcome.total);
        QCOMPARE(scannedUids(networkFinds(again->outcome.found)), QStringList{terminalUid});
    }
    if (meanwhile == QLatin1String("other school and back"))
        QVERIFY(!scannedUids(DatabaseManager::instance().hardwareDevices(QString())).contains(terminalUid));
    else if (otherSchool) {
        DatabaseManager::instance().close();
        QVERIFY(DatabaseManager::instance().initialize(firstSchool));
        QVERIFY(!scannedUids(DatabaseManager::instance().hardwareDevices(QString())).contains(terminalUid));
    }
}

// A /24 as a LAN has it, every endpoint dialled to a peer of one shape on
// loopback: a device that talks first, one that takes the connection and
// closes it, one that takes it and never answers, one whose address does
// not answer at all, one that refuses. The scan ends within its batches'
// time, finds exactly the endpoints that took a connection, stores them,
// and the window's thread never stalls as long as the bound
// (measured beside the same thread's idle stall in this run).
void TestLanScan::slash24OfPeerShapes_data()
{
    QTest::addColumn<QStringList>("shapes");
    // The peers that take connections are served on the window's thread
    // too (their work is the test's): the stall is judged where they do none.
    QTest::addColumn<bool>("judgeStall");
    QTest::newRow("every shape, host by host")
        << QStringList{"banner", "close", "mute", "silent", "refuse"} << false;
    QTest::newRow("every host takes the connection: a full /24 of finds")
        << QStringList{"banner", "close", "mute"} << false;
    QTest::newRow("nothing answers") << QStringList{"silent", "refuse"} << true;
}

void TestLanScan::slash24OfPeerShapes()
{
    QFETCH(QStringList, shapes);
    QFETCH(bool, judgeStall);
    test::SilentTcpPeer silent;
    if (!silent.open())
        QSKIP("the system accepts connections beyond the listen backlog");
    // Each peer's accept queue is long: one of the default length drops
    // connections the window's thread has not taken yet, and every probe
    // must meet its peer's own shape.
    const auto listenWide = [](QString *host) {
        auto server = std::make_unique<QTcpServer>();
        server->setListenBacklogSize(2048);
        auto probe = listenOnLoopback(0, host);
        if (!probe)
            return std::unique_ptr<QTcpServer>();
        probe->close();
        return server->listen(QHostAddress(*host), 0) ? std::move(server) : std::unique_ptr<QTcpServer>();
    };
    QString bannerHost;
    auto banner = listenWide(&bannerHost);
    QString closeHost;
    auto closer = listenWide(&closeHost);
    QString muteHost;
    auto mute = listenWide(&muteHost);
    QVERIFY(banner && closer && mute);
    mute->pauseAccepting();
    QString refuseHost;
    quint16 refusePort = 0;
    {
        auto gone = listenOnLoopback(0, &refuseHost);
        QVERIFY(gone);
        refusePort = gone->serverPort();
    }
    connect(banner.get(), &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *peer = banner->nextPendingConnection()) {
            peer->write("220 ZK iClock ready\r\n");
            peer->flush();
        }
    });
    connect(closer.get(), &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *peer = closer->nextPendingConnection())
            peer->abort();
    });

    // 127.0.213.1-254: the host part picks the shape; the print-server
    // ports (below 1024) refuse.
    QStringList hosts;
    QSet<QString> expected;
    QHash<QString, TcpEndpoint> dial;
    for (int i = 1; i <= 254; ++i) {
        const QString host = QStringLiteral("127.0.213.%1").arg(i);
        hosts.append(host);
        const QString shape = shapes.at(i % shapes.size());
        for (quint16 port : {quint16(4370), quint16(9100)}) {
            TcpEndpoint to{refuseHost, refusePort};
            if (shape == QLatin1String("banner"))
                to = {bannerHost, banner->serverPort()};
            else if (shape == QLatin1String("close"))
                to = {closeHost, closer->serverPort()};
            else if (shape == QLatin1String("mute"))
                to = {muteHost, mute->serverPort()};
            else if (shape == QLatin1String("silent"))
                to = {silent.host(), silent.port()};
            dial.insert(host + QLatin1Char(':') + QString::number(port), to);
            if (shape == QLatin1String("banner") || shape == QLatin1String("close")
                || shape == QLatin1String("mute"))
                expected.insert(port == 4370 ? QStringLiteral("ZKTECO:%1:4370").arg(host)
                                             : QStringLiteral("NET_RAW:%1:9100").arg(host));
        }
    }
    HardwareDiscoveryManager *discovery = HardwareDiscoveryManager::instance();
    discovery->setProbeAddressMap([dial, refuseHost, refusePort](const TcpEndpoint &endpoint) {
        return dial.value(endpoint.host + QLatin1Char(':') + QString::number(endpoint.port),
            TcpEndpoint{refuseHost, refusePort});
    });

    // The window's thread as a timer sees it: its longest gap idle, then
    // from the start of the scan to its stored end.
    QElapsedTimer gap;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    connect(&tick, &QTimer::timeout, this, [&] {
        longest = qMax(longest, gap.restart());
    });
    gap.start();
    tick.start(5);
    QTest::qWait(1500);
    const qint64 idle = longest;

    QElapsedTimer wall;
    wall.start();
    longest = 0;
    gap.restart();
    ScanWatch scan(discovery->startFullScan(hosts));
    QVERIFY(scan.waitForEnd(20000));
    const qint64 during = longest;
    const qint64 took = wall.elapsed();
    tick.stop();
    qInfo("slash24: %d hosts, %d finds, scan %lld ms, window's longest stall %lld ms (idle %lld ms)",
        int(hosts.size()), int(expected.size()), took, during, idle);
    const QStringList found = scannedUids(networkFinds(scan.outcome.found));
    QStringList missing;
    for (const QString &uid : std::as_const(expected)) {
        if (!found.contains(uid)) {
            const int hostPart = uid.section(QLatin1Char(':'), 1, 1).section(QLatin1Char('.'), 3).toInt();
            missing.append(uid + QLatin1Char('=') + shapes.at(hostPart % shapes.size()));
        }
    }
    missing.sort();
    if (!missing.isEmpty())
        qInfo("missing %d: %s", int(missing.size()), qPrintable(missing.mid(0, 12).join(QLatin1Char(' '))));
    QCOMPARE(QSet<QString>(found.cbegin(), found.cend()), expected);
    QVERIFY(scan.outcome.stored);
    QCOMPARE(scan.outcome.probed, scan.outcome.total);
    const QStringList stored = scannedUids(networkFinds(DatabaseManager::instance().hardwareDevices(QString())));
    QCOMPARE(QSet<QString>(stored.cbegin(), stored.cend()), expected);
    // The figure against the bound is the benchmark's, read on a
    // quiet machine; here the window must not wait for the probes at all
    // (they took two seconds a /24 when it did).
    if (judgeStall)
        QVERIFY2(during < qMax<qint64>(took / 2, idle + 100),
            qPrintable(QStringLiteral("%1 ms against %2 ms idle").arg(during).arg(idle)));
}

QTEST_GUILESS_MAIN(TestLanScan)
#include "tst_lanscan.moc"
