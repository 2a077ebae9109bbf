// The full device scan, the printer-queue and serial-port sources, the
// classification rules and the choice of the receipt printer.
#include "core/devices/HardwareDiscoveryManager.h"

#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryInternal.h"
#include "core/devices/RawPrinterTransport.h"
#include "core/platform/Clock.h"

#include <QSerialPortInfo>

namespace orvanta {

namespace HardwareDiscovery::detail {

// The format runs from year to second with leading zeros, so that stored times compare as text in
// the order of time. Each source takes the text once and hands it down, which gives all records of
// that source the same lastSeen.
QString scanTimeText()
{
    return Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A plain, case-sensitive substring test: the words must be lower case like the text, and a word
// also matches inside a longer one, as "finger" does in "fingerprint". An empty list of words
// gives false.
bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (text.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

// Compares uids exactly, case included, so a source has to build the uid of a device the same way
// each time for a repeat to be noticed.
bool hasDeviceUid(const QList<PeripheralDeviceRecord> &devices, const QString &deviceUid)
{
    for (const PeripheralDeviceRecord &device : devices) {
        if (device.deviceUid == deviceUid)
            return true;
    }
    return false;
}

// The status set here is "Online", which registerFound takes as a sign that the device answered. A
// caller that knows better has to overwrite it afterwards, as builtIn does with "Ready" and
// printerQueueRecords does with "Error". isDefault is not touched here.
PeripheralDeviceRecord deviceRecord(const QString &deviceUid, const QString &name, const QString &category,
    const QString &transport, const QString &endpoint, const QString &vendorProductId, const QString &role,
    const QString &scanTime)
{
    PeripheralDeviceRecord device;
    device.deviceUid = deviceUid;
    device.name = name;
    device.category = category;
    device.transport = transport;
    device.endpoint = endpoint;
    device.vendorProductId = vendorProductId;
    device.roleAssignment = role;
    device.status = QStringLiteral("Online");
    device.lastSeen = scanTime;
    return device;
}

} // namespace HardwareDiscovery::detail

using namespace HardwareDiscovery::detail;

namespace {

// The program's own stand-ins (virtual queues, the keyboard wedge, the demo
// reader) are ready defaults of their role from their first scan.
PeripheralDeviceRecord builtIn(const char *uid, const char *name, const char *category, const char *transport,
    const char *endpoint, const char *vendorProduct, const char *role, const QString &scanTime)
{
    PeripheralDeviceRecord device = deviceRecord(QLatin1String(uid), QString::fromUtf8(name),
        QLatin1String(category), QLatin1String(transport), QLatin1String(endpoint),
        QLatin1String(vendorProduct), QLatin1String(role), scanTime);
    device.isDefault = true;
    // "Ready" instead of "Online" also keeps these records out of the answered set, since
    // registerFound notes "Online" ones alone.
    device.status = QStringLiteral("Ready");
    return device;
}

PeripheralDeviceRecord virtualQueue(const char *uid, const char *name, const char *category,
    const char *endpoint, const char *role, const QString &scanTime)
{
    return builtIn(uid, name, category, "OS_SPOOLER", endpoint, "", role, scanTime);
}

// Pads to four digits because classifyDevice compares whole ids as text: 0x4b8 becomes "04b8",
// which its tables hold, while an unpadded "4b8" would match none of them.
QString hex4(quint16 id)
{
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toLower();
}

QList<SerialPortFacts> systemSerialPorts()
{
    QList<SerialPortFacts> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        SerialPortFacts port;
        port.portName = info.portName();
        port.systemLocation = info.systemLocation();
        port.manufacturer = info.manufacturer();
        port.description = info.description();
        // Qt gives 0 for an id the port does not report. Without the two checks such a port would
        // carry "0000" and no longer count as one without a vendor.
        if (info.hasVendorIdentifier())
            port.vendorId = hex4(info.vendorIdentifier());
        if (info.hasProductIdentifier())
            port.productId = hex4(info.productIdentifier());
        ports.append(port);
    }
    return ports;
}

// Legacy ports ttyS2 and up exist on every Linux machine whether or not
// anything is wired to them; without any fact about them they are noise.
bool isSilentLegacyPort(const SerialPortFacts &port, const QString &descriptiveText)
{
    // Any vendor id or descriptive text keeps the port, whatever its number.
    if (!port.vendorId.isEmpty() || !descriptiveText.isEmpty()
        || !port.portName.startsWith(QLatin1String("ttyS")))
        return false;
    // The digits after "ttyS" decide: ttyS4 gives 4 and is dropped, ttyS0 and ttyS1 are kept. A
    // name such as ttySAC0 leaves "AC0", which does not parse, counts as 0 and is kept too.
    return port.portName.mid(4).toInt() > 1;
}

} // namespace

HardwareDiscoveryManager *HardwareDiscoveryManager::instance()
{
    // Built on the first call; C++ makes that first construction happen once even when several
    // threads ask together.
    static HardwareDiscoveryManager manager;
    return &manager;
}

HardwareDiscoveryManager::HardwareDiscoveryManager() = default;
HardwareDiscoveryManager::~HardwareDiscoveryManager() = default;

// An installed source takes precedence over a request: scanAll then asks for nothing, and
// osPrinters calls the source directly and waits for its answer.
void HardwareDiscoveryManager::setPrinterQueueSource(PrinterQueueSource source)
{
    m_printerSource = std::move(source);
}

void HardwareDiscoveryManager::setSerialPortSource(SerialPortSource source)
{
    m_serialSource = std::move(source);
}

void HardwareDiscoveryManager::setUsbDeviceFolder(const QString &folder)
{
    m_usbDeviceFolder = folder;
}

QString HardwareDiscoveryManager::usbDeviceFolder() const
{
    return m_usbDeviceFolder.isEmpty() ? QStringLiteral("/sys/bus/usb/devices") : m_usbDeviceFolder;
}

void HardwareDiscoveryManager::setLanHosts(const QStringList &hosts)
{
    m_lanHosts = hosts;
}

void HardwareDiscoveryManager::setPrinterQueueRequest(PrinterQueueRequest request)
{
    m_printerRequest = std::move(request);
    m_printerQueues.clear();
    // Until takePrinterQueues runs, an empty queue list now means "no answer yet", and osPrinters
    // leaves out the fallback A4 queue.
    m_printerQueuesKnown = false;
}

// Works in three steps: collect the local devices, save them, read the registry back. The result
// and the count in the signal therefore cover the whole registry, including devices of earlier
// scans that this one did not find. The printer queues used are those of the last answer, since
// the request made here is answered later through takePrinterQueues.
QList<PeripheralDeviceRecord> HardwareDiscoveryManager::scanAll()
{
    // A print service that hangs would hold whoever waits for it: the
    // queues are asked for here and registered when they come.
    if (!m_printerSource && m_printerRequest)
        m_printerRequest();
    QList<PeripheralDeviceRecord> found = osPrinters();
    found += scanSerialAndUsb();
    registerFound(found);

    const QList<PeripheralDeviceRecord> registry = DatabaseManager::instance().hardwareDevices(QString());
    emit hardwareScanCompleted(int(registry.size()));
    return registry;
}

void HardwareDiscoveryManager::registerFound(const QList<PeripheralDeviceRecord> &found)
{
    // A device the database refuses is left out; the re-read shows what
    // was stored.
    DatabaseManager &db = DatabaseManager::instance();
    // What the system lists is the program's own finding, not the signed-in
    // user's write: a Teacher at the desk when the start-up scan ends must
    // not keep the printers out of the registry.
    const SystemActorScope system;
    // Saving and noting are separate: ttyS0 without ids gets its row but no answer, while a port
    // with both ids gets a row and is noted. A queue in "Error" is saved and not noted, though an
    // answer noted earlier stays.
    for (const PeripheralDeviceRecord &device : found) {
        // A built-in serial port without a vendor (ttyS0, COM1) is there
        // whether or not anything is wired to it: no answer of a device.
        const bool barePort = device.transport == QLatin1String("SERIAL_COM")
            && device.vendorProductId == QLatin1String("RS232-UART");
        if (db.saveHardwareDevice(device) && !isStandIn(device) && !barePort
            && device.status == QLatin1String("Online"))
            noteAnswered(device.deviceUid);
    }
}

// Keeps the queues before registering them, so that later scans can list them again without
// waiting. An empty list counts as an answer too: from then on the fallback A4 queue is added.
void HardwareDiscoveryManager::takePrinterQueues(const QList<PrinterQueueFacts> &queues)
{
    m_printerQueues = queues;
    m_printerQueuesKnown = true;
    registerFound(printerQueueRecords(queues, scanTimeText()));
    // Both signals follow the save, so that a receiver reading the registry finds the new rows.
    emit printerQueuesRegistered();
    emit hardwareScanCompleted(int(DatabaseManager::instance().hardwareDevices(QString()).size()));
}

QList<PeripheralDeviceRecord> HardwareDiscoveryManager::osPrinters() const
{
    const QString scanTime = scanTimeText();
    if (m_printerSource)
        return printerQueueRecords(m_printerSource(), scanTime);
    // With neither source nor request no answer can be pending, so an empty list is final and the
    // A4 fallback is added. With a request, the list is final once takePrinterQueues has run.
    return printerQueueRecords(m_printerQueues, scanTime, m_printerQueuesKnown || !m_printerRequest);
}

// Gives one record for each queue and then the program's virtual ones. It touches neither the
// database nor the members, so the caller decides whether the records are stored.
QList<PeripheralDeviceRecord> HardwareDiscoveryManager::printerQueueRecords(
    const QList<PrinterQueueFacts> &queues, const QString &scanTime, bool queuesKnown)
{
    QList<PeripheralDeviceRecord> devices;
    for (const PrinterQueueFacts &queue : queues) {
        QString category;
        QString role;
        // The spaces keep the end of one field and the start of the next from forming a keyword
        // together. The location is left out, so a room name has no say in the category.
        classifyPrinterQueue(
            queue.printerName + QLatin1Char(' ') + queue.makeAndModel + QLatin1Char(' ') + queue.description,
            &category, &role);
        // A queue's location is text its print server wrote ("Staff room",
        // or a path under /dev): it names the queue for the user and is
        // never where receipts go. A queue prints through the print service.
        QStringList about;
        if (!queue.makeAndModel.isEmpty())
            about << queue.makeAndModel;
        if (!queue.location.trimmed().isEmpty())
            about << queue.location.trimmed();
        // A queue "Office" located in "Staff room" without a model becomes "Office (Staff room)";
        // with neither detail the bare name stays.
        QString name = queue.printerName;
        if (!about.isEmpty())
            name += QStringLiteral(" (%1)").arg(about.join(QStringLiteral(", ")));
        const QString endpoint = QStringLiteral("Spooler://%1").arg(queue.printerName);
        // The uid is built from the queue's name alone, so a new model text or location keeps the
        // same uid, while a renamed queue counts as another device.
        PeripheralDeviceRecord device = deviceRecord(QStringLiteral("OS_PRINTER:%1").arg(queue.printerName),
            name, category, QStringLiteral("OS_SPOOLER"), endpoint, QString(), role, scanTime);
        device.isDefault = queue.isDefault;
        device.status = queue.inError ? QStringLiteral("Error") : QStringLiteral("Online");
        devices.append(device);
    }
    devices.append(virtualQueue("VIRTUAL:BURSAR_ESCPOS_80MM", "Receipt Counter Printer (80mm Thermal / PDF)",
        "RECEIPT_PRINTER", "80mm Counter Printer Queue", "BURSAR_POS", scanTime));
    devices.append(virtualQueue("VIRTUAL:CR80_CARD_PRESS", "CR-80 Student & Staff ID Card Printer Queue",
        "CARD_PRINTER", "CR-80 Card Print Queue", "ID_CARD_PRESS", scanTime));
    if (queues.isEmpty() && queuesKnown) {
        devices.append(virtualQueue("VIRTUAL:VECTOR_1200DPI_A4", "Standard A4 PDF & Document Printer",
            "REPORT_PRINTER", "System A4 Print / PDF Export", "GENERAL_OFFICE", scanTime));
    }
    return devices;
}

// The order matters at the end: the serial ports and the platform's devices are collected first,
// so that the demo reader can be left out when a real fingerprint reader was found.
QList<PeripheralDeviceRecord> HardwareDiscoveryManager::scanSerialAndUsb() const
{
    const QString scanTime = scanTimeText();
    QList<PeripheralDeviceRecord> devices
        = serialPortRecords(m_serialSource ? m_serialSource() : systemSerialPorts(), scanTime);
    scanWindowsDevices(devices, scanTime);

    // Added without any detection, since such a scanner types like a keyboard.
    devices.append(builtIn("USB_HID:BARCODE_QR_WEDGE", "USB Barcode & QR Code Scanner", "BARCODE_SCANNER",
        "USB_HID", "Keyboard input (types into the field in focus)", "USB-SCANNER", "BURSAR_POS", scanTime));

    // The variable counts when it is set at all; its value is not looked at, so "0" turns the demo
    // reader on as well.
    if (qEnvironmentVariableIsSet("ORVANTA_DEMO_HARDWARE")) {
        bool hasReader = false;
        for (const PeripheralDeviceRecord &device : devices)
            hasReader = hasReader || device.category == QLatin1String("FINGERPRINT_SCANNER");
        if (!hasReader) {
            devices.append(
                builtIn("USB_BIO:ZK4500_OPTICAL", "USB Fingerprint Reader (Demo Mode)", "FINGERPRINT_SCANNER",
                    "USB_DIRECT", "usb://demo-scanner", "1b55:8500", "ATTENDANCE_GATE", scanTime));
        }
    }
    return devices;
}

QList<PeripheralDeviceRecord> HardwareDiscoveryManager::serialPortRecords(
    const QList<SerialPortFacts> &ports, const QString &scanTime)
{
    QList<PeripheralDeviceRecord> devices;
    for (const SerialPortFacts &port : ports) {
        // Trimming turns two missing fields into an empty text instead of a lone space. The
        // legacy-port test and the choice of name below both rely on that.
        const QString text = QString(port.manufacturer + QLatin1Char(' ') + port.description).trimmed();
        if (isSilentLegacyPort(port, text))
            continue;
        // Presets for a port that no rule recognises: classifyDevice leaves them alone when
        // nothing matches, which is why its result is not needed here.
        QString category = QStringLiteral("SERIAL_BRIDGE");
        QString role = QStringLiteral("BURSAR_POS");
        classifyDevice(port.vendorId, text, category, role);
        const QString name = text.isEmpty() ? QStringLiteral("Serial Peripheral (%1)").arg(port.portName)
                                            : QStringLiteral("%1 (%2)").arg(text, port.portName);
        // Both ids are needed: 1a86 and 7523 give "1a86:7523". Otherwise the port gets
        // "RS232-UART", the very text by which registerFound knows a bare port, so the two places
        // must change together.
        const QString vendorProduct = !port.vendorId.isEmpty() && !port.productId.isEmpty()
            ? QStringLiteral("%1:%2").arg(port.vendorId.toLower(), port.productId.toLower())
            : QStringLiteral("RS232-UART");
        // The uid follows the port name, not the device behind it: an adapter that comes up under
        // another port name gets another uid.
        devices.append(deviceRecord(QStringLiteral("SERIAL:%1").arg(port.portName), name, category,
            QStringLiteral("SERIAL_COM"), port.systemLocation.isEmpty() ? port.portName : port.systemLocation,
            vendorProduct, role, scanTime));
    }
    return devices;
}

// Shares its uid with the virtual receipt queue of printerQueueRecords, so isStandIn recognises it
// and hasAnswered denies it.
PeripheralDeviceRecord HardwareDiscoveryManager::fallbackReceiptPrinter()
{
    PeripheralDeviceRecord device;
    device.deviceUid = QStringLiteral("VIRTUAL:BURSAR_ESCPOS_80MM");
    device.name = QStringLiteral("Bursar 80mm Thermal POS & ESC/POS Engine");
    device.category = QStringLiteral("RECEIPT_PRINTER");
    device.transport = QStringLiteral("OS_SPOOLER");
    device.endpoint = QStringLiteral("ESC/POS + 80mm Roll Vector Spooler");
    device.roleAssignment = QStringLiteral("BURSAR_POS");
    device.isDefault = true;
    device.status = QStringLiteral("Ready");
    return device;
}

PeripheralDeviceRecord HardwareDiscoveryManager::defaultReceiptPrinter() const
{
    const QList<PeripheralDeviceRecord> printers
        = DatabaseManager::instance().hardwareDevices(QStringLiteral("RECEIPT_PRINTER"));
    for (const PeripheralDeviceRecord &printer : printers) {
        if (printer.isDefault)
            return printer;
    }
    return printers.isEmpty() ? fallbackReceiptPrinter() : printers.first();
}

bool HardwareDiscoveryManager::receiptPrinterIsSetUp(const PeripheralDeviceRecord &printer)
{
    // The transport's own rule, so that the banner and the send never differ.
    return rawPrinterIsChosen(printer);
}

bool HardwareDiscoveryManager::isStandIn(const PeripheralDeviceRecord &device)
{
    return device.deviceUid.startsWith(QLatin1String("VIRTUAL:"))
        || device.deviceUid == QLatin1String("USB_HID:BARCODE_QR_WEDGE")
        || device.deviceUid == QLatin1String("USB_BIO:ZK4500_OPTICAL");
}

bool HardwareDiscoveryManager::hasAnswered(const PeripheralDeviceRecord &device) const
{
    if (isStandIn(device))
        return false;
    const QMutexLocker lock(&m_answeredLock);
    return m_answered.contains(device.deviceUid);
}

// Noting a uid twice changes nothing. It stays until forgetAnswers, so a device unplugged later
// still counts as having answered.
void HardwareDiscoveryManager::noteAnswered(const QString &deviceUid)
{
    const QMutexLocker lock(&m_answeredLock);
    m_answered.insert(deviceUid);
}

// The order of the tests sets the rank. An error hides everything else, and a receipt printer that
// receiptPrinterIsSetUp refuses reads "Not set up" even when its queue has answered.
QString HardwareDiscoveryManager::presenceText(const PeripheralDeviceRecord &device) const
{
    if (device.status == QLatin1String("Error"))
        return QStringLiteral("Error");
    // A receipt printer is judged by the one test the finance page, the
    // dashboard and the receipt itself use: a row that would only spool to a
    // PDF is no printer set up, however it is registered.
    if (device.category == QLatin1String("RECEIPT_PRINTER") && !receiptPrinterIsSetUp(device))
        return QStringLiteral("Not set up (receipts saved as PDF)");
    if (hasAnswered(device))
        return QStringLiteral("Connected");
    return isStandIn(device) ? QStringLiteral("Registered (built in)") : QStringLiteral("Registered");
}

// The first matching group wins, so a text with both "80mm" and "card" becomes a receipt printer.
// Text without any keyword, even an empty one, ends as a REPORT_PRINTER. Both pointers are written
// without a check and must not be null.
void HardwareDiscoveryManager::classifyPrinterQueue(const QString &text, QString *category, QString *role)
{
    const QString lower = text.toLower();
    if (containsAny(
            lower, {"tm-t", "tsp", "pos", "receipt", "thermal", "80mm", "58mm", "xprinter", "bixolon"})) {
        *category = QStringLiteral("RECEIPT_PRINTER");
        *role = QStringLiteral("BURSAR_POS");
    } else if (containsAny(lower,
                   {"zebra", "zxp", "zc100", "zc300", "evolis", "primacy", "fargo", "magicard", "card"})) {
        *category = QStringLiteral("CARD_PRINTER");
        *role = QStringLiteral("ID_CARD_PRESS");
    } else {
        *category = QStringLiteral("REPORT_PRINTER");
        *role = QStringLiteral("GENERAL_OFFICE");
    }
}

// Rules run from the most telling to the least, and the first match ends the search. The vendors
// of the SERIAL_BRIDGE rule come last because such a chip may sit inside another device: vendor
// 1a86 with the text "USB thermal printer" becomes a RECEIPT_PRINTER, and with no text a
// SERIAL_BRIDGE.
bool HardwareDiscoveryManager::classifyDevice(
    const QString &vendorId, const QString &text, QString &category, QString &role)
{
    const QString vendor = vendorId.trimmed().toLower();
    const QString lower = text.toLower();
    // Compares the whole id, so an empty vendor matches no row, and ids have to come as four
    // digits, as hex4 makes them.
    auto vendorIs = [&vendor](std::initializer_list<const char *> ids) {
        for (const char *id : ids) {
            if (vendor == QLatin1String(id))
                return true;
        }
        return false;
    };
    // Returns true so that a rule can write both values and leave in one statement; nothing is
    // written before a rule has matched.
    auto set = [&](const char *newCategory, const char *newRole) {
        category = QLatin1String(newCategory);
        role = QLatin1String(newRole);
        return true;
    };

    // A pointing-device maker that also makes fingerprint sensors is trusted
    // only with a sensor word; a touchpad of a sensor maker is not a reader.
    const bool pointing = containsAny(lower, {"touchpad", "trackpad", "mouse", "touchscreen", "digitizer"});
    const bool dedicatedVendor = vendorIs(
        {"1b55", "05ba", "1162", "1491", "2c0f", "0a86", "138a", "08ff", "1c7a", "147e", "2808", "10a5"});
    const bool sharedVendor = vendorIs({"06cb", "27c6", "04f3"});
    // Vendor 06cb with "match sensor" is a reader; with an empty text, or with "touchpad sensor",
    // this rule passes it on. The words of the last line count for any vendor and even beside a
    // pointing word.
    if ((dedicatedVendor && !pointing)
        || (sharedVendor && !pointing && containsAny(lower, {"finger", "bio", "wbdi", "match", "sensor"}))
        || containsAny(lower, {"fingerprint", "zk4500", "zk9500", "slk20", "biometric", "u.are.u", "wbdi"}))
        return set("FINGERPRINT_SCANNER", "ATTENDANCE_GATE");
    if (vendorIs({"0c2e", "05e0", "05f9", "1eab", "2dd6"})
        || containsAny(lower, {"barcode", "scanner", "qr"}))
        return set("BARCODE_SCANNER", "BURSAR_POS");
    if (vendorIs({"04b8", "0519", "1504", "0416", "0fe6"})
        || containsAny(lower, {"receipt", "thermal", "pos", "printer", "xprinter"}))
        return set("RECEIPT_PRINTER", "BURSAR_POS");
    if (containsAny(lower, {"zebra", "evolis", "fargo", "card"}))
        return set("CARD_PRINTER", "ID_CARD_PRESS");
    if (vendorIs({"1a86", "0403", "10c4", "067b"})
        || containsAny(lower, {"uart", "serial", "ch340", "cp210"}))
        return set("SERIAL_BRIDGE", "BURSAR_POS");
    return false;
}

} // namespace orvanta
