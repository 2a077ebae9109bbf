// The device scan asks for the printing system's queues in a child process
// and never waits for it: a lister that hangs holds neither the scan nor
// the window, and the queues are registered when they come.
#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/devices/PrinterQueueLister.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

using namespace orvanta;

namespace {

// Reads the registry back from the database rather than using the list a scan returns, so it also
// shows what was stored after the scan had ended.
QStringList registeredUids()
{
    QStringList uids;
    for (const PeripheralDeviceRecord &device : DatabaseManager::instance().hardwareDevices(QString()))
        uids << device.deviceUid;
    return uids;
}

} // namespace

class TestPrinterQueueLister : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void scanDoesNotWaitForTheLister_data();
    void scanDoesNotWaitForTheLister();
    void queuesReadBackAsWritten();

private:
    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestPrinterQueueLister::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
    m_env->freshDatabase();
    // The discovery manager is one object for the whole process and outlives a row, so its inputs
    // are set again each time. The empty serial port list and a folder inside the test environment
    // keep the devices of the computer running the test out of the scan.
    HardwareDiscoveryManager *discovery = HardwareDiscoveryManager::instance();
    discovery->setSerialPortSource([] { return QList<SerialPortFacts>(); });
    discovery->setUsbDeviceFolder(m_env->path(QStringLiteral("usb")));
    // Answers kept from an earlier row could make the queues count as known in a row that expects
    // them to stay unknown.
    discovery->forgetAnswers();
}

void TestPrinterQueueLister::cleanup()
{
    // The request set by the test captures its local lister by reference. It has to be cleared
    // here, also after a check that failed halfway, or the manager would keep a call into a
    // destroyed object.
    HardwareDiscoveryManager::instance()->setPrinterQueueRequest({});
    m_env.reset();
}

void TestPrinterQueueLister::scanDoesNotWaitForTheLister_data()
{
    QTest::addColumn<QString>("script"); // what the stand-in lister runs
    QTest::addColumn<int>("timeLimitMs");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QStringList>("printers"); // the registry's printing-system rows once it is done

    // This text is placed between single quotes in a shell command and serves as printf's format,
    // so it must contain no single quote, percent sign or backslash.
    const QString office
        = QStringLiteral("{\"printerQueues\":[{\"name\":\"Office\",\"makeAndModel\":\"HP LaserJet\","
                         "\"default\":true}]}");
    // The one-second sleep keeps the child alive past the return of the scan; an instant answer
    // could make the isRunning() check below fail by chance.
    QTest::newRow("answers after a while") << QStringLiteral("sleep 1; printf '%1'").arg(office) << 10000
                                           << true << QStringList{"OS_PRINTER:Office"};
    QTest::newRow("no printers") << QStringLiteral("sleep 1; printf '{\"printerQueues\":[]}'") << 10000
                                 << true << QStringList{"VIRTUAL:VECTOR_1200DPI_A4"};
    // Ended at its time limit; without an answer no queue, real or fallback, is assumed.
    QTest::newRow("hangs") << QStringLiteral("exec sleep 60") << 1500 << false << QStringList();
    // This child exits normally, so the failure has to come from reading its output, whereas the
    // "fails" row has an exit code of 2 and no output.
    QTest::newRow("answers nonsense") << QStringLiteral("sleep 1; printf 'lpstat: scheduler not responding'")
                                      << 10000 << false << QStringList();
    QTest::newRow("fails") << QStringLiteral("sleep 1; exit 2") << 10000 << false << QStringList();
}

void TestPrinterQueueLister::scanDoesNotWaitForTheLister()
{
    QFETCH(QString, script);
    QFETCH(int, timeLimitMs);
    QFETCH(bool, listed);
    QFETCH(QStringList, printers);

    HardwareDiscoveryManager *discovery = HardwareDiscoveryManager::instance();
    // With "exec sleep 60" the shell turns into the sleep itself, so ending the child at the time
    // limit leaves no second process behind.
    PrinterQueueLister lister({QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}}, timeLimitMs);
    connect(
        &lister, &PrinterQueueLister::queuesListed, discovery, &HardwareDiscoveryManager::takePrinterQueues);
    // With no direct source set, the scan has to go through the request, which starts the lister;
    // the answer comes back over the connection above.
    discovery->setPrinterQueueSource({});
    discovery->setPrinterQueueRequest([&lister] { lister.start(); });
    QSignalSpy arrived(&lister, &PrinterQueueLister::queuesListed);
    QSignalSpy failed(&lister, &PrinterQueueLister::listingFailed);

    // The scan is back while the lister still runs: it did not wait.
    QStringList found;
    for (const PeripheralDeviceRecord &device : discovery->scanAll())
        found << device.deviceUid;
    QVERIFY(lister.isRunning());
    // Devices that don't depend on the printing system are reported at once. The fallback printer
    // must still be missing, since "no printers" is not known before the lister has answered.
    QVERIFY(found.contains(QStringLiteral("VIRTUAL:BURSAR_ESCPOS_80MM")));
    QVERIFY(!found.contains(QStringLiteral("OS_PRINTER:Office")));
    QVERIFY(!found.contains(QStringLiteral("VIRTUAL:VECTOR_1200DPI_A4")));
    // A second scan meanwhile starts no second child.
    (void)discovery->scanAll();

    // The wait is longer than the one-second scripts and the 1500 ms limit but far shorter than
    // the 60-second sleep, so the hanging row passes only if the lister ends its child itself.
    QTRY_VERIFY_WITH_TIMEOUT(!lister.isRunning(), 8000);
    // One signal in total, although two scans asked: a second child would have brought a second
    // answer or failure.
    QCOMPARE(arrived.size(), listed ? 1 : 0);
    QCOMPARE(failed.size(), listed ? 0 : 1);
    QCOMPARE(discovery->printerQueuesKnown(), listed);
    // The registry also holds devices from other sources, so the comparison is narrowed to real
    // queues and the fallback that replaces them when the list is empty.
    QStringList fromPrintingSystem;
    for (const QString &uid : registeredUids()) {
        if (uid.startsWith(QLatin1String("OS_PRINTER:")) || uid == QLatin1String("VIRTUAL:VECTOR_1200DPI_A4"))
            fromPrintingSystem << uid;
    }
    QCOMPARE(fromPrintingSystem, printers);

    // A later scan asks again.
    (void)discovery->scanAll();
    QVERIFY(lister.isRunning());
}

void TestPrinterQueueLister::queuesReadBackAsWritten()
{
    PrinterQueueFacts queue;
    // The quotation marks inside the name check that the encoding escapes them; unescaped they
    // would end the string early.
    queue.printerName = QStringLiteral("Bursar \"Front\" Desk");
    queue.makeAndModel = QStringLiteral("Epson TM-T20");
    queue.description = QStringLiteral("Receipts");
    queue.location = QStringLiteral("socket://10.0.0.9:9100");
    // Both flags are set, so one that is lost on the way and read back as false is noticed.
    queue.isDefault = true;
    queue.inError = true;
    bool ok = false;
    const QList<PrinterQueueFacts> back
        = PrinterQueueLister::decode(PrinterQueueLister::encode({queue}), &ok);
    QVERIFY(ok);
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.first().printerName, queue.printerName);
    QCOMPARE(back.first().makeAndModel, queue.makeAndModel);
    QCOMPARE(back.first().description, queue.description);
    QCOMPARE(back.first().location, queue.location);
    QVERIFY(back.first().isDefault);
    QVERIFY(back.first().inError);
}

QTEST_GUILESS_MAIN(TestPrinterQueueLister)
#include "tst_printerqueuelister.moc"
