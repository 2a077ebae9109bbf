// Network probes and the LAN source of the device scan: attendance terminals
// and network printers are found by trying TCP connections to the ports
// they stand for; no protocol is spoken.
#include "core/devices/HardwareDiscoveryManager.h"

#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/HardwareDiscoveryInternal.h"
#include "core/devices/LanScanJob.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <memory>
#include <utility>
#include <vector>

namespace orvanta {

using namespace HardwareDiscovery::detail;

namespace {

// Compared as text wherever the demo terminal is concerned, so a host given as "localhost" does
// not count as this one.
const QString kLocalHost = QStringLiteral("127.0.0.1");
// lanScanPlan tries these four ports on each host. The uids and several names in lanRecords spell
// the numbers out again, so a changed constant needs the same change there.
constexpr quint16 kTerminalPort = 4370;
constexpr quint16 kRawPrinterPort = 9100;
constexpr quint16 kIppPort = 631;
constexpr quint16 kLpdPort = 515;

QString endpointKey(const QString &host, quint16 port)
{
    return host + QLatin1Char(':') + QString::number(port);
}

// An ordered host list without repeats or empty entries.
void addHost(QStringList &hosts, const QString &host)
{
    // Repeats are found after trimming and by exact text, and the first position is kept.
    // lanHostList relies on this to move some hosts to the front.
    const QString trimmed = host.trimmed();
    if (!trimmed.isEmpty() && !hosts.contains(trimmed))
        hosts.append(trimmed);
}

PeripheralDeviceRecord lanRecord(const QString &uid, const QString &name, const char *category,
    const char *transport, const QString &endpoint, const char *vendorProduct, const char *role,
    bool isDefault, const QString &scanTime)
{
    // The status stays "Online" as deviceRecord sets it, so registerFound counts the device as
    // having answered.
    PeripheralDeviceRecord device = deviceRecord(uid, name, QLatin1String(category), QLatin1String(transport),
        endpoint, QLatin1String(vendorProduct), QLatin1String(role), scanTime);
    device.isDefault = isDefault;
    return device;
}

} // namespace

bool probeTcpPort(const QString &host, quint16 port, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    // A refused connection ends the wait early and a silent host uses up the timeout; both give
    // false.
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.disconnectFromHost();
    return true;
}

QSet<QString> probeTcpEndpoints(
    const QList<TcpEndpoint> &endpoints, int timeoutMs, int maxParallel, LanProbeControl *control)
{
    // A loop of the window's (or the portal's) own thread here would let
    // them act inside the scan, and a wait for a worker would hold them for
    // seconds: the probes belong on a worker thread.
    const QCoreApplication *app = QCoreApplication::instance();
    // Also refuses when there is no application object, since the calling thread cannot be told
    // apart from the application's then.
    if (!app || QThread::currentThread() == app->thread()) {
        qCritical("probeTcpEndpoints was called on the application's thread; nothing was tried");
        return {};
    }
    // Without a control nobody can ask for a stop, and the probes run to the end of the list.
    const auto stopAsked = [control] { return control && control->stop.load(); };
    QSet<QString> answered;
    // A limit of 0 or less becomes 1; with a step of 0 the loop would not move on.
    const int batchSize = qMax(1, maxParallel);
    // With 200 endpoints and a limit of 96 the batches hold 96, 96 and 8. One silent host holds
    // its batch for the full timeout, so the number of batches sets the longest running time.
    for (qsizetype start = 0; start < endpoints.size() && !stopAsked(); start += batchSize) {
        const qsizetype end = qMin(endpoints.size(), start + batchSize);
        // Loop and timers are new for each batch, so no late quit reaches the next one. The loop
        // is also the context object of the connections below, which lets one disconnect call
        // remove them.
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        // A stop is seen within a few milliseconds, not at the batch's end.
        QTimer stopWatch;
        QObject::connect(&stopWatch, &QTimer::timeout, &loop, [&loop, &stopAsked] {
            if (stopAsked())
                loop.quit();
        });

        // The handlers below hold pending, done and answered by reference, so no connection may
        // outlive this round of the loop.
        int pending = int(end - start);
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        std::vector<bool> done(size_t(end - start), false);
        sockets.reserve(size_t(end - start));
        for (qsizetype i = start; i < end; ++i) {
            const size_t slot = size_t(i - start);
            const TcpEndpoint &endpoint = endpoints.at(i);
            // The key comes from the endpoint as given and the target from `dial`, so an answer
            // from a substituted address is still recorded under the original one.
            const QString key = endpointKey(endpoint.host, endpoint.port);
            const TcpEndpoint target = control && control->dial ? control->dial(endpoint) : endpoint;
            sockets.push_back(std::make_unique<QTcpSocket>());
            QTcpSocket *socket = sockets.back().get();
            // Each endpoint counts once, whichever of its signals come.
            auto finish = [&, slot, socket, key](bool connected) {
                if (done[slot])
                    return;
                done[slot] = true;
                if (connected)
                    answered.insert(key);
                if (control)
                    ++control->probed;
                // Disconnected before the abort, so that signals raised by closing the socket do
                // not come back into this handler.
                QObject::disconnect(socket, nullptr, &loop, nullptr);
                socket->abort();
                if (--pending <= 0)
                    loop.quit();
            };
            QObject::connect(socket, &QTcpSocket::connected, &loop, [finish] { finish(true); });
            QObject::connect(socket, &QTcpSocket::errorOccurred, &loop, [finish] { finish(false); });
            socket->connectToHost(
                target.host, target.port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
        }
        // One timer serves the whole batch and starts after the last attempt, which gives that
        // attempt its full time and the earlier ones slightly more.
        timer.start(timeoutMs);
        if (control)
            stopWatch.start(10);
        // An attempt can fail while it is being started, and a quit sent before exec has no
        // effect. If all have ended by now, entering the loop would mean waiting for the timer for
        // nothing.
        if (pending > 0 && !stopAsked())
            loop.exec();
        // Cuts what is still open. The disconnect is needed here too: `done` is destroyed before
        // the sockets, and a signal from a dying socket would write to it.
        for (size_t slot = 0; slot < sockets.size(); ++slot) {
            QObject::disconnect(sockets[slot].get(), nullptr, &loop, nullptr);
            sockets[slot]->abort();
            // Timed out: tried all the same. One cut by a stop was not.
            if (!done[slot] && control && !stopAsked())
                ++control->probed;
        }
    }
    // After a stop this holds the answers that came before it, and finishScan still makes use of
    // them.
    return answered;
}

// Copies the facts without judging them; which interfaces count is decided in lanHostList, which
// can thus be given made-up ones. Addresses other than IPv4 are left out.
QList<NetworkInterfaceFacts> HardwareDiscoveryManager::systemInterfaces()
{
    QList<NetworkInterfaceFacts> interfaces;
    for (const QNetworkInterface &entry : QNetworkInterface::allInterfaces()) {
        NetworkInterfaceFacts facts;
        facts.name = entry.name();
        facts.up = entry.flags().testFlag(QNetworkInterface::IsUp);
        facts.loopback = entry.flags().testFlag(QNetworkInterface::IsLoopBack);
        facts.pointToPoint = entry.flags().testFlag(QNetworkInterface::IsPointToPoint);
        for (const QNetworkAddressEntry &address : entry.addressEntries()) {
            if (address.ip().protocol() == QAbstractSocket::IPv4Protocol)
                facts.ipv4Addresses.append(address.ip().toString());
        }
        interfaces.append(facts);
    }
    return interfaces;
}

QStringList HardwareDiscoveryManager::lanHostList(const QList<NetworkInterfaceFacts> &interfaces)
{
    QStringList hosts;
    addHost(hosts, kLocalHost);
    int expanded = 0;
    for (const NetworkInterfaceFacts &entry : interfaces) {
        const QString name = entry.name.toLower();
        // Skips interfaces that are down, lead back to this machine or to a single peer, or carry
        // the name of a container or virtual-machine bridge.
        if (!entry.up || entry.loopback || entry.pointToPoint || name.startsWith(QLatin1String("docker"))
            || name.startsWith(QLatin1String("veth")) || name.startsWith(QLatin1String("br-"))
            || name.startsWith(QLatin1String("virbr")))
            continue;
        for (const QString &address : entry.ipv4Addresses) {
            // Added before the limit is checked, so the machine's own address on a third network
            // is still tried, without its neighbours.
            addHost(hosts, address);
            const QStringList parts = address.split(QLatin1Char('.'));
            // Only the /24 around the machine's own address, whatever the
            // netmask, and only for the first two networks.
            if (parts.size() != 4 || expanded > 1)
                continue;
            const QString prefix = QStringLiteral("%1.%2.%3.").arg(parts.at(0), parts.at(1), parts.at(2));
            addHost(hosts, prefix + QStringLiteral("201"));
            addHost(hosts, prefix + QStringLiteral("1"));
            // Runs over .201 and the machine's own address again; addHost drops the repeats.
            for (int host = 2; host <= 254; ++host)
                addHost(hosts, prefix + QString::number(host));
            // Counts addresses, not interfaces: two addresses on one interface use up both places.
            ++expanded;
        }
    }
    return hosts;
}

// Hosts given by the caller come first, then those of setLanHosts, then the machine's networks. A
// list that holds nothing but blank entries still counts as given and leads to an empty plan, not
// to the machine's networks.
LanScanPlan HardwareDiscoveryManager::lanScanPlan(const QStringList &givenHosts) const
{
    LanScanPlan plan;
    plan.scanTime = scanTimeText();
    const QStringList &chosen = !givenHosts.isEmpty() ? givenHosts : m_lanHosts;
    if (!chosen.isEmpty()) {
        for (const QString &host : chosen)
            addHost(plan.hosts, host);
    } else {
        plan.hosts = lanHostList(systemInterfaces());
    }

    // All ports of one host come before the next host, so a scan stopped early has covered the
    // front of the list.
    for (const QString &host : std::as_const(plan.hosts)) {
        for (quint16 port : {kTerminalPort, kRawPrinterPort, kIppPort, kLpdPort})
            plan.endpoints.append({host, port});
    }
    // The demo terminal falls back to a free port when its own is taken;
    // the probe follows it there.
    BiometricDeviceManager *terminals = BiometricDeviceManager::instance();
    const bool demoRunning = terminals->isDemoTerminalRunning();
    plan.demoPort = demoRunning ? terminals->demoTerminalPort() : BiometricDeviceManager::defaultDemoPort;
    plan.probeDemo = plan.hosts.contains(kLocalHost)
        && (demoRunning || qEnvironmentVariableIsSet("ORVANTA_DEMO_HARDWARE"));
    if (plan.probeDemo)
        plan.endpoints.append({kLocalHost, plan.demoPort});
    return plan;
}

// Needs `plan.open` filled by the probes. It walks the hosts of the plan and not the set, whose
// order is not fixed, so the records come in a stable order. A host gives one record per open
// port: a printer that accepts 9100, 631 and 515 appears three times.
QList<PeripheralDeviceRecord> HardwareDiscoveryManager::lanRecords(const LanScanPlan &plan)
{
    const QSet<QString> &open = plan.open;
    const QString &scanTime = plan.scanTime;
    const bool probeDemo = plan.probeDemo;
    const quint16 demoPort = plan.demoPort;
    QList<PeripheralDeviceRecord> devices;
    for (const QString &host : plan.hosts) {
        if (open.contains(endpointKey(host, kTerminalPort))) {
            devices.append(lanRecord(QStringLiteral("ZKTECO:%1:4370").arg(host),
                QStringLiteral("ZKTeco K40 / iClock Biometric Terminal (%1)").arg(host), "ZKTECO_TERMINAL",
                "ZKTECO_TCP_4370", endpointKey(host, kTerminalPort), "ZK-4370", "ATTENDANCE_GATE", true,
                scanTime));
        }
        // A second terminal record for this machine, told apart from the one above by the demo's
        // port in its uid.
        if (host == kLocalHost && probeDemo && open.contains(endpointKey(host, demoPort))) {
            const QString endpoint = endpointKey(host, demoPort);
            devices.append(lanRecord(QStringLiteral("ZKTECO:%1").arg(endpoint),
                QStringLiteral("ZKTeco K40 Pro Biometric Terminal (%1)").arg(endpoint), "ZKTECO_TERMINAL",
                "ZKTECO_TCP_4370", endpoint, "ZK-4370", "ATTENDANCE_GATE", true, scanTime));
        }
        // Not marked as default, unlike the terminals, so that a port found open does not by
        // itself claim the receipts.
        if (open.contains(endpointKey(host, kRawPrinterPort))) {
            devices.append(lanRecord(QStringLiteral("NET_RAW:%1:9100").arg(host),
                QStringLiteral("Network JetDirect / Thermal POS Printer (%1:9100)").arg(host),
                "RECEIPT_PRINTER", "NETWORK_RAW_9100", endpointKey(host, kRawPrinterPort), "TCP:9100",
                "BURSAR_POS", false, scanTime));
        }
        if (open.contains(endpointKey(host, kIppPort))) {
            devices.append(lanRecord(QStringLiteral("NET_IPP:%1:631").arg(host),
                QStringLiteral("IPP / CUPS Print Server (%1:631)").arg(host), "REPORT_PRINTER",
                "NETWORK_IPP_631", QStringLiteral("ipp://%1:631/printers").arg(host), "IPP:631",
                "GENERAL_OFFICE", false, scanTime));
        }
        if (open.contains(endpointKey(host, kLpdPort))) {
            devices.append(lanRecord(QStringLiteral("NET_LPD:%1:515").arg(host),
                QStringLiteral("LPD / Network Line Printer (%1:515)").arg(host), "REPORT_PRINTER",
                "NETWORK_LPD_515", QStringLiteral("lpd://%1:515").arg(host), "LPD:515", "GENERAL_OFFICE",
                false, scanTime));
        }
    }
    return devices;
}

// startFullScan copies the map into each new job, so a change reaches the next scan and not the
// one under way. The probes call it on their worker thread, so what it uses must bear that.
void HardwareDiscoveryManager::setProbeAddressMap(std::function<TcpEndpoint(const TcpEndpoint &endpoint)> map)
{
    m_probeAddressMap = std::move(map);
}

LanScanJob *HardwareDiscoveryManager::runningScan() const
{
    // Still gives a scan that was asked to stop, until finishScan clears it; the pointer also
    // turns null by itself when the job is deleted.
    return m_scan;
}

// The local devices are registered before the plan is made, so they are in the registry even if
// the network's scan is stopped.
LanScanJob *HardwareDiscoveryManager::startFullScan(const QStringList &hosts)
{
    // A scan under way is joined; one that was stopped is only ending, and
    // whoever asks now asked for the whole network, not for its remains.
    if (m_scan && !m_scan->stopRequested())
        return m_scan;
    // A quit stops a scan under way at once and stores nothing: the school
    // may be closing, and no thread of the scan outlives the application.
    static bool hooked = false;
    // Set up once per process, and not before an application object exists. The second hook covers
    // an application destroyed without a quit; it takes a plain function, hence the call through
    // instance().
    if (!hooked && QCoreApplication::instance()) {
        hooked = true;
        connect(
            QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { endScanAtExit(); });
        qAddPostRoutine([] { HardwareDiscoveryManager::instance()->endScanAtExit(); });
    }
    // The local devices are there at once (the printing system asked, as
    // a quick scan asks it); the network's come when its probes end.
    (void)scanAll();
    // Lets the outcome be carried by queued signal connections; registering it again on a later
    // scan does no harm.
    qRegisterMetaType<LanScanOutcome>();
    auto plan = std::make_unique<LanScanPlan>(lanScanPlan(hosts));
    // The generation number marks which school is open now; finishScan compares it before it
    // stores anything. The manager becomes the parent so that endScanAtExit can find the job among
    // its children.
    auto *job = new LanScanJob(std::move(plan), DatabaseManager::instance().openGeneration(), this);
    // Set before begin, since the probes' thread reads it.
    job->m_control->dial = m_probeAddressMap;
    m_scan = job;
    job->begin();
    return job;
}

// May run twice at the end of the program; the second time no children are left and nothing
// happens. m_scan is cleared first so that nobody is handed a job that is being deleted.
void HardwareDiscoveryManager::endScanAtExit()
{
    m_scan = nullptr;
    // A stopped scan may still be ending beside the one under way.
    const QList<LanScanJob *> jobs = findChildren<LanScanJob *>(Qt::FindDirectChildrenOnly);
    for (LanScanJob *job : jobs)
        delete job;
}

void HardwareDiscoveryManager::finishScan(LanScanJob *job)
{
    // A stopped scan can end after a newer one has begun, and must not clear the pointer to that
    // one.
    if (m_scan == job)
        m_scan = nullptr;
    LanScanOutcome outcome;
    outcome.stopped = job->stopRequested();
    outcome.probed = job->probed();
    outcome.total = job->total();
    const QList<PeripheralDeviceRecord> lan = lanRecords(*job->m_plan);
    const DatabaseManager &db = DatabaseManager::instance();
    // The network answered the school the scan began in: another opened
    // meanwhile (a sandbox, a restore) gets none of it.
    outcome.otherSchool = !db.isOpen() || db.openGeneration() != job->m_generation;
    if (outcome.otherSchool) {
        // The devices are still handed to the receiver to be shown, with `stored` left unset and
        // no registry list.
        outcome.found = lan;
        outcome.message = QStringLiteral(
            "Another school file was opened while the network was scanned; nothing was stored. Scan "
            "again to record its devices.");
    } else {
        // The local devices are listed afresh, so the outcome holds the full set, including
        // printer queues that arrived while the probes ran.
        outcome.found = osPrinters();
        outcome.found += scanSerialAndUsb();
        outcome.found += lan;
        registerFound(outcome.found);
        outcome.registry = db.hardwareDevices(QString());
        // A stopped scan is stored as well, with what it found so far. Stopped after 300 of 1020
        // endpoints, its message names both numbers.
        outcome.stored = true;
        if (outcome.stopped)
            outcome.message = QStringLiteral(
                "The scan was stopped after %1 of %2 network addresses; the devices that answered before "
                "were recorded.")
                                  .arg(QString::number(outcome.probed), QString::number(outcome.total));
    }
    // Set before the signals, so that a receiver asking the job already sees it as ended.
    job->m_finished = true;
    // Left out when nothing was stored, since the registry did not change; the job's own signal is
    // sent either way.
    if (outcome.stored)
        emit hardwareScanCompleted(int(outcome.registry.size()));
    emit job->finished(outcome);
    // Deleted later, not here, because receivers of the signal and the caller may still be using
    // the job.
    job->deleteLater();
}

} // namespace orvanta
