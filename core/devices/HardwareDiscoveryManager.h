#pragma once

#include "core/records/Records.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace orvanta {

class LanScanJob;

// What the printing system tells of one printer queue.
struct PrinterQueueFacts
{
    QString printerName;
    QString makeAndModel;
    QString description;
    QString location;
    bool isDefault = false;
    bool inError = false;
};

// What the serial-port enumeration tells of one port. The ids are four
// lower-case hexadecimal digits, or empty when the port reports none.
struct SerialPortFacts
{
    QString portName;
    QString systemLocation;
    QString manufacturer;
    QString description;
    QString vendorId;
    QString productId;
};

// One network interface as the LAN scan sees it.
struct NetworkInterfaceFacts
{
    QString name;
    bool up = false;
    bool loopback = false;
    bool pointToPoint = false;
    QStringList ipv4Addresses;
};

// One host and port to try a TCP connection to.
struct TcpEndpoint
{
    QString host;
    quint16 port = 0;
};

// True when a TCP connection to host and port was established within the
// timeout (blocking, without processing events); the connection is closed
// again at once.
bool probeTcpPort(const QString &host, quint16 port, int timeoutMs);

// What the caller of probeTcpEndpoints may do while it runs (from any
// thread): ask it to stop, read how many endpoints were tried, and, for
// tests and benchmarks only, dial another address in place of each endpoint
// (the answer still counts for the endpoint as given).
struct LanProbeControl
{
    std::atomic_bool stop{false};
    std::atomic_int probed{0};
    std::function<TcpEndpoint(const TcpEndpoint &endpoint)> dial;
};

// Tries every endpoint, at most maxParallel at once, each batch waiting
// until all of its endpoints have answered or timeoutMs after its last
// attempt started; a stop asked through `control` lets the batch in flight
// go at once and tries no more. It waits in an event loop of the calling
// thread's own, so it runs on a worker thread only: called on the
// application's thread (the window's, the portal's) it tries nothing and
// answers an empty set. The keys ("host:port") of the endpoints that
// accepted a connection.
QSet<QString> probeTcpEndpoints(
    const QList<TcpEndpoint> &endpoints, int timeoutMs, int maxParallel, LanProbeControl *control = nullptr);

// What one scan of the network tries: the hosts in order, the endpoints of
// each and where the demo terminal answers. Made on the window's thread.
struct LanScanPlan
{
    QStringList hosts;
    QList<TcpEndpoint> endpoints;
    bool probeDemo = false;
    quint16 demoPort = 0;
    QString scanTime;
    // Filled by the probes' thread, read once it has ended.
    QSet<QString> open;
};

// The process-wide discovery of peripherals: the printer queues of the
// system, serial ports, USB printers, fingerprint readers and cameras the
// platform reports, the keyboard-wedge scanner and, on request, attendance
// terminals and network printers on the local network. Every found device is
// upserted into the device registry, where a role and default flag chosen by
// the user survive later scans.
class HardwareDiscoveryManager : public QObject
{
    Q_OBJECT

public:
    static HardwareDiscoveryManager *instance();
    ~HardwareDiscoveryManager() override;

    // Printers, serial and USB devices, not the network (quick: nothing is
    // waited for); every record is saved, then the whole registry is read
    // back and returned.
    QList<PeripheralDeviceRecord> scanAll();
    // The same and the network, whose probes take seconds and so run off
    // the window's thread: registers the local devices as scanAll does and
    // returns at once with the network's scan under way, which stores what
    // it found into the school it began in and then tells
    // LanScanJob::finished. One scan at a time: while one runs, that one is
    // returned (whatever hosts were asked for); one that was stopped is not
    // joined, a new one starts beside its end. `hosts`: as for
    // setLanHosts; empty takes those set there, else the machine's networks.
    LanScanJob *startFullScan(const QStringList &hosts = QStringList());
    // The scan under way, or null.
    LanScanJob *runningScan() const;
    // The program ends (called as the application quits, and again as it is
    // destroyed): every scan under way or ending stops at once, its thread
    // is waited for and nothing is stored.
    void endScanAtExit();
    // Tests and benchmarks: the address each network endpoint is dialled
    // on in place of its own (null: its own).
    void setProbeAddressMap(std::function<TcpEndpoint(const TcpEndpoint &endpoint)> map);
    QList<PeripheralDeviceRecord> osPrinters() const;
    QList<PeripheralDeviceRecord> scanSerialAndUsb() const;
    // The receipt printer every thermal receipt goes to: the default receipt
    // printer of the registry, else its first one, else a fallback that
    // spools to a file (never stored).
    PeripheralDeviceRecord defaultReceiptPrinter() const;
    // Whether a receipt's bytes reach a printer (on the network, a serial
    // line or a device node) rather than the spool file kept when none is
    // set up: the one test of every place that says a receipt printer is ready.
    static bool receiptPrinterIsSetUp(const PeripheralDeviceRecord &printer);

    // The program's own stand-ins (the virtual print queues, the keyboard
    // wedge, the demonstration reader): registry rows that no device stands behind.
    static bool isStandIn(const PeripheralDeviceRecord &device);
    // Whether the device answered since the program started: found by a
    // scan (a queue the printing system reports, a serial port or USB device
    // present, a terminal or printer that took a connection) or reached when
    // it was registered. A registry row alone is no answer.
    bool hasAnswered(const PeripheralDeviceRecord &device) const;
    void noteAnswered(const QString &deviceUid);
    // Forgets every answer, as at start-up (for tests).
    void forgetAnswers()
    {
        const QMutexLocker lock(&m_answeredLock);
        m_answered.clear();
    }
    // What a device list says of a registry row: "Connected" once the
    // device answered, "Error" when the printing system reports one, a
    // receipt printer that receiptPrinterIsSetUp refuses "Not set up", else
    // "Registered" (with "built in" for a stand-in).
    QString presenceText(const PeripheralDeviceRecord &device) const;

    // The peripheral rule: writes category and role and returns true when a
    // keyword or vendor row matches; leaves both as preset otherwise.
    static bool classifyDevice(
        const QString &vendorId, const QString &text, QString &category, QString &role);
    // The printer-queue rule: always ends with a category and a role.
    static void classifyPrinterQueue(const QString &text, QString *category, QString *role);

    // What a scan of the network tries on the given hosts (empty: those
    // set with setLanHosts, else the machine's networks).
    LanScanPlan lanScanPlan(const QStringList &hosts) const;
    // The attendance terminals and network printers of a plan whose
    // endpoints in `plan.open` took a connection.
    static QList<PeripheralDeviceRecord> lanRecords(const LanScanPlan &plan);
    // The devices the platform's own device database reports (the Windows
    // registry; USB devices from sysfs on Linux), appended to `devices`
    // unless already there.
    void scanWindowsDevices(QList<PeripheralDeviceRecord> &devices, const QString &scanTime) const;

    // Pure parts of the scans, shared with the tests.
    // `queuesKnown` false: the printing system has not answered yet, so an
    // empty list says nothing and no fallback document queue is added.
    static QList<PeripheralDeviceRecord> printerQueueRecords(
        const QList<PrinterQueueFacts> &queues, const QString &scanTime, bool queuesKnown = true);
    static QList<PeripheralDeviceRecord> serialPortRecords(
        const QList<SerialPortFacts> &ports, const QString &scanTime);
    static QStringList lanHostList(const QList<NetworkInterfaceFacts> &interfaces);
    static QList<NetworkInterfaceFacts> systemInterfaces();
    static PeripheralDeviceRecord fallbackReceiptPrinter();

    // Where the facts come from. The core library cannot ask the printing
    // system (that needs the GUI library), so the program installs the
    // printer source at start-up; without one no queue is reported. Tests
    // set every source, so no scan depends on the machine it runs on.
    using PrinterQueueSource = std::function<QList<PrinterQueueFacts>()>;
    using SerialPortSource = std::function<QList<SerialPortFacts>()>;
    void setPrinterQueueSource(PrinterQueueSource source);
    // The program's way: without a source, a scan asks the printing system
    // through `request`, which returns at once, and uses the last queues
    // that arrived; the answer comes later to takePrinterQueues. Nothing
    // waits for the printing system. Setting a request forgets the queues
    // listed before.
    using PrinterQueueRequest = std::function<void()>;
    void setPrinterQueueRequest(PrinterQueueRequest request);
    // Stores the queues the printing system listed and registers them as a
    // scan does (announcing hardwareScanCompleted).
    void takePrinterQueues(const QList<PrinterQueueFacts> &queues);
    // Whether the printing system has answered since the start.
    bool printerQueuesKnown() const { return m_printerQueuesKnown; }
    // Empty: the system's serial-port enumeration.
    void setSerialPortSource(SerialPortSource source);
    // The folder of USB devices in sysfs (Linux); empty: /sys/bus/usb/devices.
    void setUsbDeviceFolder(const QString &folder);
    QString usbDeviceFolder() const;
    // Hosts the LAN scan takes in place of the machine's networks when it is
    // given no hosts; empty: the machine's networks.
    void setLanHosts(const QStringList &hosts);

    static constexpr int lanProbeTimeoutMs = 150;
    static constexpr int lanProbeParallel = 96;
    static constexpr int manualProbeTimeoutMs = 350;

signals:
    void hardwareScanCompleted(int totalDevicesFound);
    // The printing system's queues arrived and are in the registry.
    void printerQueuesRegistered();

private:
    friend class LanScanJob;
    HardwareDiscoveryManager();
    // A scan's probes have ended: stores what it found when the school it
    // began in is open, and tells its end.
    void finishScan(LanScanJob *job);

    // Saves what a scan found and notes the devices that answered.
    void registerFound(const QList<PeripheralDeviceRecord> &found);

    PrinterQueueSource m_printerSource;
    PrinterQueueRequest m_printerRequest;
    QList<PrinterQueueFacts> m_printerQueues;
    bool m_printerQueuesKnown = false;
    SerialPortSource m_serialSource;
    QString m_usbDeviceFolder;
    QStringList m_lanHosts;
    std::function<TcpEndpoint(const TcpEndpoint &endpoint)> m_probeAddressMap;
    QPointer<LanScanJob> m_scan;
    // Asked by the portal's status read on a worker too.
    mutable QMutex m_answeredLock;
    QSet<QString> m_answered;
};

} // namespace orvanta
