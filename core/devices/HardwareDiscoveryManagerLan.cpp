// Network probes and the LAN source of the device scan: attendance terminals
// and network printers are found by trying TCP connections to the ports
// they stand for; no protocol is spoken.
#include "core/devices/HardwareDiscoveryManager.h"

#include "core/database/DatabaseManager.h"
#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/HardwareDiscoveryInternal.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <memory>
#include <vector>

namespace orvanta {

using namespace HardwareDiscovery::detail;

namespace {

const QString kLocalHost = QStringLiteral("127.0.0.1");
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
    const QString trimmed = host.trimmed();
    if (!trimmed.isEmpty() && !hosts.contains(trimmed))
        hosts.append(trimmed);
}

PeripheralDeviceRecord lanRecord(const QString &uid, const QString &name, const char *category,
    const char *transport, const QString &endpoint, const char *vendorProduct, const char *role,
    bool isDefault, const QString &scanTime)
{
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
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.disconnectFromHost();
    return true;
}

namespace {

// The batches, each waited for in a loop of the calling thread's own: a
// worker's, never the window's.
QSet<QString> probeBatchesHere(const QList<TcpEndpoint> &endpoints, int timeoutMs, int maxParallel)
{
    QSet<QString> answered;
    const int batchSize = qMax(1, maxParallel);
    for (qsizetype start = 0; start < endpoints.size(); start += batchSize) {
        const qsizetype end = qMin(endpoints.size(), start + batchSize);
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);

        int pending = int(end - start);
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        std::vector<bool> done(size_t(end - start), false);
        sockets.reserve(size_t(end - start));
        for (qsizetype i = start; i < end; ++i) {
            const size_t slot = size_t(i - start);
            const QString key = endpointKey(endpoints.at(i).host, endpoints.at(i).port);
            sockets.push_back(std::make_unique<QTcpSocket>());
            QTcpSocket *socket = sockets.back().get();
            // Each endpoint counts once, whichever of its signals come.
            auto finish = [&, slot, socket, key](bool connected) {
                if (done[slot])
                    return;
                done[slot] = true;
                if (connected)
                    answered.insert(key);
                QObject::disconnect(socket, nullptr, &loop, nullptr);
                socket->abort();
                if (--pending <= 0)
                    loop.quit();
            };
            QObject::connect(socket, &QTcpSocket::connected, &loop, [finish] { finish(true); });
            QObject::connect(socket, &QTcpSocket::errorOccurred, &loop, [finish] { finish(false); });
            socket->connectToHost(endpoints.at(i).host, endpoints.at(i).port, QIODevice::ReadWrite,
                QAbstractSocket::AnyIPProtocol);
        }
        timer.start(timeoutMs);
        if (pending > 0)
            loop.exec();
        for (const auto &socket : sockets) {
            QObject::disconnect(socket.get(), nullptr, &loop, nullptr);
            socket->abort();
        }
    }
    return answered;
}

} // namespace

QSet<QString> probeTcpEndpoints(const QList<TcpEndpoint> &endpoints, int timeoutMs, int maxParallel)
{
    // The sockets are waited for on a thread of their own. The caller's
    // thread (the window's, or the portal's request) only waits for that
    // thread, running none of its own events meanwhile: neither the window
    // nor the portal acts inside the scan, so the school the scan stores
    // its finds in afterwards is the one it began on. The wait is bounded by
    // the batches' time limits.
    QSet<QString> answered;
    const std::unique_ptr<QThread> worker(
        QThread::create([&] { answered = probeBatchesHere(endpoints, timeoutMs, maxParallel); }));
    worker->start();
    worker->wait();
    return answered;
}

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
        if (!entry.up || entry.loopback || entry.pointToPoint || name.startsWith(QLatin1String("docker"))
            || name.startsWith(QLatin1String("veth")) || name.startsWith(QLatin1String("br-"))
            || name.startsWith(QLatin1String("virbr")))
            continue;
        for (const QString &address : entry.ipv4Addresses) {
            addHost(hosts, address);
            const QStringList parts = address.split(QLatin1Char('.'));
            // Only the /24 around the machine's own address, whatever the
            // netmask, and only for the first two networks.
            if (parts.size() != 4 || expanded > 1)
                continue;
            const QString prefix = QStringLiteral("%1.%2.%3.").arg(parts.at(0), parts.at(1), parts.at(2));
            addHost(hosts, prefix + QStringLiteral("201"));
            addHost(hosts, prefix + QStringLiteral("1"));
            for (int host = 2; host <= 254; ++host)
                addHost(hosts, prefix + QString::number(host));
            ++expanded;
        }
    }
    return hosts;
}

QList<PeripheralDeviceRecord> HardwareDiscoveryManager::scanLan(const QStringList &givenHosts) const
{
    const QString scanTime = scanTimeText();
    QStringList hosts;
    const QStringList &chosen = !givenHosts.isEmpty() ? givenHosts : m_lanHosts;
    if (!chosen.isEmpty()) {
        for (const QString &host : chosen)
            addHost(hosts, host);
    } else {
        hosts = lanHostList(systemInterfaces());
    }

    QList<TcpEndpoint> endpoints;
    for (const QString &host : hosts) {
        for (quint16 port : {kTerminalPort, kRawPrinterPort, kIppPort, kLpdPort})
            endpoints.append({host, port});
    }
    // The demo terminal falls back to a free port when its own is taken;
    // the probe follows it there.
    BiometricDeviceManager *terminals = BiometricDeviceManager::instance();
    const bool demoRunning = terminals->isDemoTerminalRunning();
    const quint16 demoPort
        = demoRunning ? terminals->demoTerminalPort() : BiometricDeviceManager::defaultDemoPort;
    const bool probeDemo
        = hosts.contains(kLocalHost) && (demoRunning || qEnvironmentVariableIsSet("ORVANTA_DEMO_HARDWARE"));
    if (probeDemo)
        endpoints.append({kLocalHost, demoPort});

    const QSet<QString> open = probeTcpEndpoints(endpoints, lanProbeTimeoutMs, lanProbeParallel);

    QList<PeripheralDeviceRecord> devices;
    for (const QString &host : hosts) {
        if (open.contains(endpointKey(host, kTerminalPort))) {
            devices.append(lanRecord(QStringLiteral("ZKTECO:%1:4370").arg(host),
                QStringLiteral("ZKTeco K40 / iClock Biometric Terminal (%1)").arg(host), "ZKTECO_TERMINAL",
                "ZKTECO_TCP_4370", endpointKey(host, kTerminalPort), "ZK-4370", "ATTENDANCE_GATE", true,
                scanTime));
        }
        if (host == kLocalHost && probeDemo && open.contains(endpointKey(host, demoPort))) {
            const QString endpoint = endpointKey(host, demoPort);
            devices.append(lanRecord(QStringLiteral("ZKTECO:%1").arg(endpoint),
                QStringLiteral("ZKTeco K40 Pro Biometric Terminal (%1)").arg(endpoint), "ZKTECO_TERMINAL",
                "ZKTECO_TCP_4370", endpoint, "ZK-4370", "ATTENDANCE_GATE", true, scanTime));
        }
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

} // namespace orvanta
