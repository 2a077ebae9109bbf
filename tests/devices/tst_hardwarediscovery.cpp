/*
 * Checks how hardware facts become registry records: first the static rules that classify a device
 * or turn printer queues and serial ports into records, then whole scans that store rows in a
 * database and read them back. The scanning tests feed a shared manager through replaceable
 * sources: one function for printer queues, one for serial ports, and a folder laid out like sysfs
 * for USB. As that manager outlives each test, init() must put its sources, folder and remembered
 * answers back before anything scans. Rows persist between scans inside one test, which the tests
 * on rescans, default printers and presence rely on.
 */
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace orvanta;

namespace {

// The instance is shared by the whole test program, so a source set here stays in force until
// another call replaces it.
HardwareDiscoveryManager *manager()
{
    return HardwareDiscoveryManager::instance();
}

// Keeps the order of the list, so comparing the result checks sorting and missing or extra devices
// in one step.
QStringList uidsOf(const QList<PeripheralDeviceRecord> &devices)
{
    QStringList uids;
    for (const PeripheralDeviceRecord &device : devices)
        uids.append(device.deviceUid);
    return uids;
}

// With no match the caller gets a default-constructed record, not an error. Compare a field that a
// blank record would not satisfy before drawing conclusions from the result.
PeripheralDeviceRecord findUid(const QList<PeripheralDeviceRecord> &devices, const QString &uid)
{
    for (const PeripheralDeviceRecord &device : devices) {
        if (device.deviceUid == uid)
            return device;
    }
    return PeripheralDeviceRecord();
}

// QVERIFY returns from the function it stands in, so a failed open marks the test as failed but
// the caller carries on with its next line. It also requires this helper to return void.
void writeAttribute(const QString &folder, const QString &name, const QByteArray &value)
{
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // sysfs attributes end in a newline, so the fixture does too. The reader has to strip it: the
    // expected uid is "USB_PRINT:04b8:0e15", with no line break inside.
    file.write(value + '\n');
}

// A USB device in a sysfs-shaped folder: ids, texts and one interface.
void addUsbDevice(const QString &root, const QString &name, const QByteArray &vendor,
    const QByteArray &product, const QByteArray &text, const QByteArray &interfaceClass,
    const QString &nodeFolder = QString())
{
    const QString folder = root + QLatin1Char('/') + name;
    writeAttribute(folder, QStringLiteral("idVendor"), vendor);
    writeAttribute(folder, QStringLiteral("idProduct"), product);
    writeAttribute(folder, QStringLiteral("product"), text);
    // sysfs names an interface after its device plus configuration and interface number, so device
    // "1-1" gets "1-1/1-1:1.0". The class is written there and not beside the vendor and product
    // ids.
    const QString interfaceFolder = folder + QLatin1Char('/') + name + QStringLiteral(":1.0");
    writeAttribute(interfaceFolder, QStringLiteral("bInterfaceClass"), interfaceClass);
    // The node is only an empty folder whose name matters: "usbmisc/lp0" below the interface is
    // what leads to the endpoint "/dev/usb/lp0". Without a node folder the device has no such
    // path.
    if (!nodeFolder.isEmpty())
        QDir().mkpath(interfaceFolder + QLatin1Char('/') + nodeFolder);
}

} // namespace

// Qt Test runs init() and cleanup() around each test function, and around each row when a _data()
// function supplies rows. No test may therefore count on registry rows left by another.
class TestHardwareDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void peripheralRule_data();
    void peripheralRule();
    void printerQueueRule_data();
    void printerQueueRule();
    void printerQueueRecords();
    void serialPortRecords();

    void bareMachineRegistersVirtualDevices_data();
    void bareMachineRegistersVirtualDevices();
    void rescanKeepsUserRoleAndCountsEveryRow();
    void receiptPrinterChoice();
    void usbDevicesFromSysfs();
    void registryRowsAreConnectedOnlyOnceTheDeviceAnswered();

private:
    // Owned for the length of one test or data row: created in init(), released in cleanup().
    std::unique_ptr<test::TestEnvironment> env;
};

void TestHardwareDiscovery::init()
{
    // Must come first, since the database and the USB folder below are both obtained through this
    // object.
    env = std::make_unique<test::TestEnvironment>();
    env->freshDatabase();
    // The variable may be set in the shell that starts the tests, and would then add a
    // demonstration device to the expected lists.
    qunsetenv("ORVANTA_DEMO_HARDWARE");
    // Nothing of the machine the tests run on: no queue, no port, no USB.
    manager()->setPrinterQueueSource([] { return QList<PrinterQueueFacts>(); });
    manager()->setSerialPortSource([] { return QList<SerialPortFacts>(); });
    // Points the scan at a folder of this environment; usbDevicesFromSysfs() is the test that
    // fills it with devices.
    manager()->setUsbDeviceFolder(env->path(QStringLiteral("usb")));
    // Answers are held by the manager and not by the fresh database, so a device seen in an
    // earlier test could otherwise still count as connected.
    manager()->forgetAnswers();
}

// Runs after a failed check as well, so a test that stopped early does not leave the demonstration
// variable set.
void TestHardwareDiscovery::cleanup()
{
    qunsetenv("ORVANTA_DEMO_HARDWARE");
    env.reset();
}

// Each row gives a vendor id and a text, then the expected result. Rows with matched false expect
// SERIAL_BRIDGE and BURSAR_POS because those are the values peripheralRule() starts from, not
// because the device was recognised as a bridge.
void TestHardwareDiscovery::peripheralRule_data()
{
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matched");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("role");

    const QString reader = QStringLiteral("FINGERPRINT_SCANNER");
    const QString gate = QStringLiteral("ATTENDANCE_GATE");
    const QString pos = QStringLiteral("BURSAR_POS");
    // The vendor id alone is enough here, with an empty text, and its letter case does not matter:
    // the next row uses "1b55".
    QTest::newRow("dedicated vendor in upper case") << "1B55"
                                                    << "" << true << reader << gate;
    QTest::newRow("dedicated vendor vetoed by touchpad") << "1b55"
                                                         << "Touchpad" << false << "SERIAL_BRIDGE" << pos;
    // Three rows pin down the shared vendor 06cb. "sensor" is enough to make it a reader,
    // "touchpad" rules that out, and "fingerprint" overrides "touchpad". Changing the order of
    // these tests in the rule breaks at least one row.
    QTest::newRow("shared vendor, touchpad fingerprint module")
        << "06cb"
        << "touchpad fingerprint module" << true << reader << gate;
    QTest::newRow("shared vendor, touchpad sensor") << "06cb"
                                                    << "touchpad sensor" << false << "SERIAL_BRIDGE" << pos;
    QTest::newRow("shared vendor, sensor") << "06cb"
                                           << "sensor" << true << reader << gate;
    // No vendor id is given, so the text decides alone, and it holds words for two kinds of
    // device. This and the following rows fix which kind is tried first.
    QTest::newRow("fingerprint word beats mouse") << ""
                                                  << "ZK4500 Mouse" << true << reader << gate;
    QTest::newRow("scanner beats printer") << ""
                                           << "Printer Scanner" << true << "BARCODE_SCANNER" << pos;
    QTest::newRow("barcode vendor") << "0c2e"
                                    << "" << true << "BARCODE_SCANNER" << pos;
    QTest::newRow("printer beats zebra") << ""
                                         << "Zebra Printer" << true << "RECEIPT_PRINTER" << pos;
    // Words are found inside longer ones: "position" contains "pos", which makes this a receipt
    // printer. Without a known vendor, "sensor" does not make it a fingerprint reader.
    QTest::newRow("position sensor is pos") << ""
                                            << "position sensor" << true << "RECEIPT_PRINTER" << pos;
    // The vendor id 04b8 is weighed before the serial words, so a receipt printer behind a USB
    // serial link is not filed as a bare bridge.
    QTest::newRow("receipt vendor beats serial words") << "04b8"
                                                       << "USB Serial" << true << "RECEIPT_PRINTER" << pos;
    QTest::newRow("card printer brand") << ""
                                        << "Evolis Primacy" << true << "CARD_PRINTER"
                                        << "ID_CARD_PRESS";
    // The expected category and role equal the starting values, so in this row and the next only
    // the matched column tells recognition from no match.
    QTest::newRow("usb serial port") << ""
                                     << "usb serial port" << true << "SERIAL_BRIDGE" << pos;
    QTest::newRow("prolific vendor") << "067b"
                                     << "" << true << "SERIAL_BRIDGE" << pos;
    QTest::newRow("nothing known") << "abcd"
                                   << "Keyboard" << false << "SERIAL_BRIDGE" << pos;
}

void TestHardwareDiscovery::peripheralRule()
{
    QFETCH(QString, vendor);
    QFETCH(QString, text);
    QFETCH(bool, matched);
    QFETCH(QString, category);
    QFETCH(QString, role);
    // Preset because the rule reports through these two variables, and a device it does not
    // recognise must leave the caller with exactly this pair.
    QString gotCategory = QStringLiteral("SERIAL_BRIDGE");
    QString gotRole = QStringLiteral("BURSAR_POS");
    QCOMPARE(HardwareDiscoveryManager::classifyDevice(vendor, text, gotCategory, gotRole), matched);
    QCOMPARE(gotCategory, category);
    QCOMPARE(gotRole, role);
}

// There is no matched column, as every row expects a category and role: a queue that is neither a
// receipt nor a card printer is filed as a report printer for the general office.
void TestHardwareDiscovery::printerQueueRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("role");
    QTest::newRow("epson tm-t in mixed case") << "Epson TM-T20II"
                                              << "RECEIPT_PRINTER"
                                              << "BURSAR_POS";
    QTest::newRow("card in description") << "Office ID Card Printer"
                                         << "CARD_PRINTER"
                                         << "ID_CARD_PRESS";
    // Both a receipt word and "card" occur, and the receipt rule wins. Testing for cards first
    // would send this queue to ID_CARD_PRESS.
    QTest::newRow("receipt word before card") << "Thermal card"
                                              << "RECEIPT_PRINTER"
                                              << "BURSAR_POS";
    QTest::newRow("laser printer") << "HP LaserJet M404"
                                   << "REPORT_PRINTER"
                                   << "GENERAL_OFFICE";
}

void TestHardwareDiscovery::printerQueueRule()
{
    QFETCH(QString, text);
    QFETCH(QString, category);
    QFETCH(QString, role);
    // Left empty on purpose, unlike in peripheralRule(): the rule has to fill both, even for a
    // queue with no telling word in its text.
    QString gotCategory;
    QString gotRole;
    HardwareDiscoveryManager::classifyPrinterQueue(text, &gotCategory, &gotRole);
    QCOMPARE(gotCategory, category);
    QCOMPARE(gotRole, role);
}

// Works on plain facts passed to a static function, so the result depends neither on the manager's
// sources nor on stored rows.
void TestHardwareDiscovery::printerQueueRecords()
{
    PrinterQueueFacts receipt;
    receipt.printerName = QStringLiteral("Counter");
    receipt.makeAndModel = QStringLiteral("Epson TM-T88V");
    receipt.isDefault = true;
    // No make and model is set, so the location is the only detail left for the display name.
    PrinterQueueFacts office;
    office.printerName = QStringLiteral("Office");
    office.location = QStringLiteral("Staff room");
    office.inError = true;
    // A queue whose location (text its print server wrote) names a device
    // node: it prints through the print service, never raw to that node.
    PrinterQueueFacts placed;
    placed.printerName = QStringLiteral("Till");
    placed.makeAndModel = QStringLiteral("POS-80 Receipt");
    placed.location = QStringLiteral("/dev/usb/lp0");
    const QList<PeripheralDeviceRecord> devices = HardwareDiscoveryManager::printerQueueRecords(
        {receipt, office, placed}, QStringLiteral("2026-03-16 09:00:00"));

    // Real queues keep their input order and the two virtual printers follow, even though two real
    // receipt printers are present.
    QCOMPARE(uidsOf(devices),
        QStringList({"OS_PRINTER:Counter", "OS_PRINTER:Office", "OS_PRINTER:Till",
            "VIRTUAL:BURSAR_ESCPOS_80MM", "VIRTUAL:CR80_CARD_PRESS"}));
    // The name is the queue name followed by the known details in brackets. Empty ones are left
    // out: Counter shows its model, Office its location, and Till both, joined by a comma.
    QCOMPARE(devices.at(0).name, QStringLiteral("Counter (Epson TM-T88V)"));
    QCOMPARE(devices.at(0).category, QStringLiteral("RECEIPT_PRINTER"));
    QCOMPARE(devices.at(0).endpoint, QStringLiteral("Spooler://Counter"));
    QVERIFY(devices.at(0).isDefault);
    QCOMPARE(devices.at(0).status, QStringLiteral("Online"));
    // The location names the queue for the user; the queue is reached by
    // its name.
    QCOMPARE(devices.at(1).name, QStringLiteral("Office (Staff room)"));
    QCOMPARE(devices.at(1).endpoint, QStringLiteral("Spooler://Office"));
    QCOMPARE(devices.at(1).status, QStringLiteral("Error"));
    // Neither "Office" nor "Staff room" holds a receipt or card word, so the queue falls through
    // to the report category.
    QCOMPARE(devices.at(1).category, QStringLiteral("REPORT_PRINTER"));
    QCOMPARE(devices.at(1).lastSeen, QStringLiteral("2026-03-16 09:00:00"));
    QCOMPARE(devices.at(2).name, QStringLiteral("Till (POS-80 Receipt, /dev/usb/lp0)"));
    QCOMPARE(devices.at(2).category, QStringLiteral("RECEIPT_PRINTER"));
    QCOMPARE(devices.at(2).transport, QStringLiteral("OS_SPOOLER"));
    QCOMPARE(devices.at(2).endpoint, QStringLiteral("Spooler://Till"));
    // Being classified as RECEIPT_PRINTER is not enough to count as set up.
    QVERIFY(!HardwareDiscoveryManager::receiptPrinterIsSetUp(devices.at(2)));
    // A row stored by an older scan, the location as its endpoint, is no
    // printer set up either.
    PeripheralDeviceRecord older = devices.at(2);
    // Only the endpoint changes, while the transport stays OS_SPOOLER. A device path in the
    // endpoint must not by itself make a spooler queue count as set up.
    older.endpoint = QStringLiteral("/dev/usb/lp0");
    QVERIFY(!HardwareDiscoveryManager::receiptPrinterIsSetUp(older));
}

void TestHardwareDiscovery::serialPortRecords()
{
    // The facts are filled by position: port name, system location, maker, description, vendor id,
    // product id. All but one are plain strings in a row, so reordering the struct's fields would
    // swap values here without a compile error.
    SerialPortFacts silentLegacy{QStringLiteral("ttyS5"), QStringLiteral("/dev/ttyS5"), {}, {}, {}, {}};
    SerialPortFacts firstLegacy{QStringLiteral("ttyS1"), QString(), {}, {}, {}, {}};
    SerialPortFacts bridge{QStringLiteral("ttyUSB0"), QStringLiteral("/dev/ttyUSB0"),
        QStringLiteral("Prolific"), QStringLiteral("USB-Serial Controller"), QStringLiteral("067b"),
        QStringLiteral("2303")};
    SerialPortFacts printer{QStringLiteral("ttyACM0"), QStringLiteral("/dev/ttyACM0"), QString(),
        QStringLiteral("Thermal Receipt"), QString(), QString()};
    const QList<PeripheralDeviceRecord> devices = HardwareDiscoveryManager::serialPortRecords(
        {silentLegacy, firstLegacy, bridge, printer}, QString());

    // ttyS5 is dropped and ttyS1 kept, although neither has a maker, description or id. The
    // remaining ports keep their input order.
    QCOMPARE(uidsOf(devices), QStringList({"SERIAL:ttyS1", "SERIAL:ttyUSB0", "SERIAL:ttyACM0"}));
    QCOMPARE(devices.at(0).name, QStringLiteral("Serial Peripheral (ttyS1)"));
    // ttyS1 came without a system location, so the port name serves as its endpoint; ttyACM0
    // further down keeps its full path.
    QCOMPARE(devices.at(0).endpoint, QStringLiteral("ttyS1"));
    // The placeholder for a port that reports no USB ids; with both known, the value is vendor and
    // product joined by a colon, as in "067b:2303".
    QCOMPARE(devices.at(0).vendorProductId, QStringLiteral("RS232-UART"));
    QCOMPARE(devices.at(1).name, QStringLiteral("Prolific USB-Serial Controller (ttyUSB0)"));
    QCOMPARE(devices.at(1).vendorProductId, QStringLiteral("067b:2303"));
    QCOMPARE(devices.at(1).category, QStringLiteral("SERIAL_BRIDGE"));
    QCOMPARE(devices.at(1).transport, QStringLiteral("SERIAL_COM"));
    // This port has no vendor id, so its description "Thermal Receipt" alone makes it a receipt
    // printer.
    QCOMPARE(devices.at(2).category, QStringLiteral("RECEIPT_PRINTER"));
    QCOMPARE(devices.at(2).endpoint, QStringLiteral("/dev/ttyACM0"));
}

void TestHardwareDiscovery::bareMachineRegistersVirtualDevices_data()
{
    QTest::addColumn<bool>("demoHardware");
    QTest::newRow("plain") << false;
    QTest::newRow("demo hardware") << true;
}

// With the empty sources set in init(), whatever appears in the registry is supplied by the
// program itself: four rows, or five with the demonstration reader.
void TestHardwareDiscovery::bareMachineRegistersVirtualDevices()
{
    QFETCH(bool, demoHardware);
    if (demoHardware)
        qputenv("ORVANTA_DEMO_HARDWARE", "");
    // Must exist before the scan starts, since a spy records only signals emitted after it was
    // built.
    QSignalSpy completed(manager(), &HardwareDiscoveryManager::hardwareScanCompleted);
    const QList<PeripheralDeviceRecord> registry = manager()->scanAll();

    QStringList expected{"USB_HID:BARCODE_QR_WEDGE", "VIRTUAL:CR80_CARD_PRESS", "VIRTUAL:BURSAR_ESCPOS_80MM",
        "VIRTUAL:VECTOR_1200DPI_A4"};
    // Index 2 is the reader's place in the sorted registry, between the card press and the receipt
    // printer. Appending it would fail the comparison, which checks order.
    if (demoHardware)
        expected.insert(2, QStringLiteral("USB_BIO:ZK4500_OPTICAL"));
    // Default devices first, then by category and name.
    QCOMPARE(uidsOf(registry), expected);
    QCOMPARE(completed.count(), 1);
    // The signal's first argument is the size of the whole registry, 4 or 5 here, matching the
    // list scanAll() returns.
    QCOMPARE(completed.at(0).at(0).toInt(), int(expected.size()));
    const PeripheralDeviceRecord wedge = findUid(registry, QStringLiteral("USB_HID:BARCODE_QR_WEDGE"));
    QCOMPARE(wedge.status, QStringLiteral("Ready"));
    QCOMPARE(wedge.vendorProductId, QStringLiteral("USB-SCANNER"));
    // This row sorts last and is still a default, so given that defaults come first, the three or
    // four rows before it are defaults as well.
    QVERIFY(findUid(registry, QStringLiteral("VIRTUAL:VECTOR_1200DPI_A4")).isDefault);
}

void TestHardwareDiscovery::rescanKeepsUserRoleAndCountsEveryRow()
{
    SerialPortFacts bridge{QStringLiteral("ttyUSB0"), QStringLiteral("/dev/ttyUSB0"),
        QStringLiteral("Prolific"), QString(), QStringLiteral("067b"), QStringLiteral("2303")};
    // The lambda refers to the local variable and does not copy it. It may run only while this
    // function is active; init() replaces the source before the next test scans.
    manager()->setSerialPortSource([&bridge] { return QList<SerialPortFacts>{bridge}; });
    manager()->scanAll();
    // Needs the row stored by the scan above. It moves the bridge from the role its classification
    // gives to the card press and makes it the default there.
    QVERIFY(DatabaseManager::instance().assignDeviceRole(
        QStringLiteral("SERIAL:ttyUSB0"), QStringLiteral("ID_CARD_PRESS"), true));

    // The port is gone from the enumeration: its row stays and is counted;
    // back again under a new description, it keeps the user's role.
    manager()->setSerialPortSource([] { return QList<SerialPortFacts>(); });
    // Created after the first scan, so entry 0 belongs to the scan without the port.
    QSignalSpy completed(manager(), &HardwareDiscoveryManager::hardwareScanCompleted);
    // Four built-in devices plus the stored ttyUSB0 row, which this scan did not find.
    QCOMPARE(manager()->scanAll().size(), 5);
    QCOMPARE(completed.at(0).at(0).toInt(), 5);

    bridge.description = QStringLiteral("Renamed");
    // Only the vendor id goes; the product id "2303" stays. One id alone is not used, as the last
    // check of this test shows.
    bridge.vendorId.clear();
    manager()->setSerialPortSource([&bridge] { return QList<SerialPortFacts>{bridge}; });
    const PeripheralDeviceRecord device
        = findUid(manager()->scanAll(), QStringLiteral("SERIAL:ttyUSB0"));
    // Facts that come from the port, such as its name, follow the latest scan, while the role and
    // default flag set by the user are left alone.
    QCOMPARE(device.name, QStringLiteral("Prolific Renamed (ttyUSB0)"));
    QCOMPARE(device.roleAssignment, QStringLiteral("ID_CARD_PRESS"));
    QVERIFY(device.isDefault);
    // The new scan reports no vendor id: "RS232-UART" is not empty, so it
    // replaces the known one, as the scan knows no better.
    QCOMPARE(device.vendorProductId, QStringLiteral("RS232-UART"));
}

void TestHardwareDiscovery::receiptPrinterChoice()
{
    // An empty registry: the fallback, never stored.
    PeripheralDeviceRecord chosen = manager()->defaultReceiptPrinter();
    // An id of 0 marks a record that has no row in the database; the check after the scan expects
    // the same printer with a positive id.
    QCOMPARE(chosen.id, 0);
    QCOMPARE(chosen.name, QStringLiteral("Bursar 80mm Thermal POS & ESC/POS Engine"));
    QCOMPARE(chosen.status, QStringLiteral("Ready"));

    manager()->scanAll();
    QCOMPARE(manager()->defaultReceiptPrinter().deviceUid, QStringLiteral("VIRTUAL:BURSAR_ESCPOS_80MM"));
    QVERIFY(manager()->defaultReceiptPrinter().id > 0);

    // A second default receipt printer whose name sorts first wins.
    PrinterQueueFacts counter;
    counter.printerName = QStringLiteral("A Counter");
    counter.makeAndModel = QStringLiteral("Star TSP100");
    counter.isDefault = true;
    manager()->setPrinterQueueSource([&counter] { return QList<PrinterQueueFacts>{counter}; });
    manager()->scanAll();
    QCOMPARE(manager()->defaultReceiptPrinter().deviceUid, QStringLiteral("OS_PRINTER:A Counter"));

    // Made the default of the bursar's counter on the page, another takes over.
    QVERIFY(DatabaseManager::instance().assignDeviceRole(
        QStringLiteral("VIRTUAL:BURSAR_ESCPOS_80MM"), QStringLiteral("BURSAR_POS"), true));
    QCOMPARE(manager()->defaultReceiptPrinter().deviceUid, QStringLiteral("VIRTUAL:BURSAR_ESCPOS_80MM"));
}

void TestHardwareDiscovery::usbDevicesFromSysfs()
{
    const QString root = env->path(QStringLiteral("usb"));
    // Interface class 07 is USB's printer class. With the lp0 node present, the device gets a path
    // it can be written to directly, hence the transport USB_DIRECT.
    addUsbDevice(root, QStringLiteral("1-1"), "04b8", "0e15", "TM-T20", "07", QStringLiteral("usbmisc/lp0"));
    // Class ff is vendor specific and says nothing about the kind of device, so the reader has to
    // be recognised by its vendor id or text.
    addUsbDevice(root, QStringLiteral("1-2"), "1b55", "8500", "ZK4500", "ff");
    addUsbDevice(root, QStringLiteral("1-3"), "046d", "0825", "Webcam C270", "0e",
        QStringLiteral("video4linux/video2"));
    addUsbDevice(root, QStringLiteral("1-4"), "046d", "0826", "Webcam C920", "0e");
    addUsbDevice(root, QStringLiteral("1-5"), "03f0", "2b17", "LaserJet 1020", "07");
    // An input device whose vendor and text match no rule. It must not appear in the result.
    addUsbDevice(root, QStringLiteral("1-6"), "046d", "c52b", "Unifying Receiver", "03");
    // Asks for the demonstration reader, so that its absence below shows the real one at 1-2 has
    // displaced it.
    qputenv("ORVANTA_DEMO_HARDWARE", "1");

    // Returns the records found by this call and not the sorted registry, so the order is that of
    // the device folders, with the built-in barcode wedge last.
    const QList<PeripheralDeviceRecord> devices = manager()->scanSerialAndUsb();
    // A real fingerprint reader stands in for the demonstration one, and
    // only one camera is taken.
    QCOMPARE(uidsOf(devices),
        QStringList({"USB_PRINT:04b8:0e15", "USB_BIO:1b55:8500", "USB_CAM:046d:0825", "USB_PRINT:03f0:2b17",
            "USB_HID:BARCODE_QR_WEDGE"}));
    QCOMPARE(devices.at(0).category, QStringLiteral("RECEIPT_PRINTER"));
    QCOMPARE(devices.at(0).endpoint, QStringLiteral("/dev/usb/lp0"));
    QCOMPARE(devices.at(0).transport, QStringLiteral("USB_DIRECT"));
    QCOMPARE(devices.at(1).category, QStringLiteral("FINGERPRINT_SCANNER"));
    QCOMPARE(devices.at(1).roleAssignment, QStringLiteral("ATTENDANCE_GATE"));
    QCOMPARE(devices.at(1).vendorProductId, QStringLiteral("1b55:8500"));
    QCOMPARE(devices.at(2).category, QStringLiteral("CAMERA_SCANNER"));
    QCOMPARE(devices.at(2).endpoint, QStringLiteral("/dev/video2"));
    QCOMPARE(devices.at(3).category, QStringLiteral("REPORT_PRINTER"));
    QCOMPARE(devices.at(3).endpoint, QStringLiteral("usbprint://03f0:2b17"));
}

void TestHardwareDiscovery::registryRowsAreConnectedOnlyOnceTheDeviceAnswered()
{
    // A bare machine: only the program's own stand-ins, none connected. The
    // receipt queue says what the finance page says of it: not set up.
    QList<PeripheralDeviceRecord> registry = manager()->scanAll();
    for (const PeripheralDeviceRecord &device : registry) {
        // Names the device in the failure message, as the loop would otherwise not show which row
        // failed.
        QVERIFY2(!manager()->hasAnswered(device), qPrintable(device.deviceUid));
        QCOMPARE(manager()->presenceText(device),
            device.category == QLatin1String("RECEIPT_PRINTER")
                ? QStringLiteral("Not set up (receipts saved as PDF)")
                : QStringLiteral("Registered (built in)"));
    }
    // The built-in receipt queue is chosen as the default, yet choosing it does not make it a
    // printer that is set up.
    QVERIFY(!HardwareDiscoveryManager::receiptPrinterIsSetUp(manager()->defaultReceiptPrinter()));

    // A USB serial receipt printer present at the next scan answered; the
    // machine's own legacy port, there whether or not anything is wired to
    // it, did not.
    manager()->setSerialPortSource([] {
        SerialPortFacts port;
        port.portName = QStringLiteral("ttyUSB0");
        port.systemLocation = QStringLiteral("/dev/ttyUSB0");
        port.description = QStringLiteral("Thermal Receipt Printer");
        port.vendorId = QStringLiteral("0416");
        port.productId = QStringLiteral("5011");
        SerialPortFacts legacy;
        legacy.portName = QStringLiteral("ttyS0");
        legacy.systemLocation = QStringLiteral("/dev/ttyS0");
        return QList<SerialPortFacts>{port, legacy};
    });
    registry = manager()->scanAll();
    const PeripheralDeviceRecord serial = findUid(registry, QStringLiteral("SERIAL:ttyUSB0"));
    // Shows that the row was found and stored; otherwise the presence check would be made on the
    // blank record from findUid().
    QVERIFY(serial.id > 0);
    QCOMPARE(manager()->presenceText(serial), QStringLiteral("Connected"));
    // Registered without "(built in)": the port belongs to the machine, and that suffix is for
    // devices the program supplies itself.
    QCOMPARE(manager()->presenceText(findUid(registry, QStringLiteral("SERIAL:ttyS0"))),
        QStringLiteral("Registered"));
    QCOMPARE(manager()->presenceText(findUid(registry, QStringLiteral("USB_HID:BARCODE_QR_WEDGE"))),
        QStringLiteral("Registered (built in)"));

    // After a restart its row stays, registered, until a scan finds it again.
    manager()->forgetAnswers();
    manager()->setSerialPortSource([] { return QList<SerialPortFacts>(); });
    registry = manager()->scanAll();
    QCOMPARE(manager()->presenceText(findUid(registry, QStringLiteral("SERIAL:ttyUSB0"))),
        QStringLiteral("Registered"));
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc include after it is
// required because a class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestHardwareDiscovery)
#include "tst_hardwarediscovery.moc"
