// The printer roads against real local peers: a TCP printer of the test's
// own on a loopback address, a pseudo-terminal pair made by socat standing in
// for a serial receipt printer (the test reads its other end), /dev/full for
// a device that takes no bytes, and the spool file.
#include "core/devices/RawPrinterTransport.h"
#include "support/DocumentTools.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace orvanta;

namespace {

PeripheralDeviceRecord printer(const QString &transport, const QString &endpoint)
{
    PeripheralDeviceRecord device;
    device.name = QStringLiteral("Counter Printer");
    device.transport = transport;
    device.endpoint = endpoint;
    return device;
}

QByteArray receiptBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

QByteArray spooled()
{
    QFile file(thermalSpoolFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Two linked pseudo-terminals made by socat; the links point at /dev/pts/N.
class PtyPair
{
public:
    bool start(const QString &folder)
    {
        m_printerLink = folder + QStringLiteral("/printer");
        m_readerLink = folder + QStringLiteral("/reader");
        m_socat.start(QStringLiteral("socat"),
            {QStringLiteral("PTY,raw,echo=0,link=") + m_printerLink,
                QStringLiteral("PTY,raw,echo=0,link=") + m_readerLink});
        if (!m_socat.waitForStarted(3000))
            return false;
        for (int i = 0; i < 100 && !(QFileInfo::exists(m_printerLink) && QFileInfo::exists(m_readerLink));
             ++i)
            QTest::qWait(20);
        return QFileInfo::exists(m_printerLink) && QFileInfo::exists(m_readerLink);
    }
    ~PtyPair()
    {
        if (m_socat.state() != QProcess::NotRunning) {
            m_socat.terminate();
            m_socat.waitForFinished(2000);
        }
    }
    QString printerDevice() const { return QFileInfo(m_printerLink).canonicalFilePath(); }
    QString readerDevice() const { return QFileInfo(m_readerLink).canonicalFilePath(); }

private:
    QProcess m_socat;
    QString m_printerLink;
    QString m_readerLink;
};

// Reads what arrives on a device until `size` bytes came or time runs out.
QByteArray readDevice(int fd, int size, int timeoutMs)
{
    QByteArray received;
    QElapsedTimer timer;
    timer.start();
    while (received.size() < size && timer.elapsed() < timeoutMs) {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, int(n));
        else
            QTest::qWait(5);
    }
    return received;
}

} // namespace

class TestRawPrinterTransport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void networkPrinterGetsEveryByte();
    void networkEndpoint_data();
    void networkEndpoint();
    void serialPrinterOverPtyPair();
    void devicePath_data();
    void devicePath();
    void deviceThatTakesNoBytesFails();
    void spoolKeepsOnlyTheLastReceipt();
    void unwritableSpoolFails();

private:
    std::unique_ptr<test::TestEnvironment> env;
};

void TestRawPrinterTransport::init()
{
    QStandardPaths::setTestModeEnabled(true);
    env = std::make_unique<test::TestEnvironment>();
    QFile::remove(thermalSpoolFilePath());
}

void TestRawPrinterTransport::cleanup()
{
    QFile::remove(thermalSpoolFilePath());
    env.reset();
}

void TestRawPrinterTransport::networkPrinterGetsEveryByte()
{
    QTcpServer server;
    QString host;
    for (int i = 0; i < 20 && !server.isListening(); ++i) {
        host = QStringLiteral("127.0.%1.%2")
                   .arg(QRandomGenerator::global()->bounded(2, 250))
                   .arg(QRandomGenerator::global()->bounded(2, 250));
        server.listen(QHostAddress(host), 0);
    }
    QVERIFY(server.isListening());
    const QByteArray bytes = receiptBytes(20000);
    QByteArray received;
    QTcpSocket *peer = nullptr;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        peer = server.nextPendingConnection();
        connect(peer, &QTcpSocket::readyRead, this, [&] { received += peer->readAll(); });
    });
    // The send blocks the thread; the printer reads once it returns.
    QString status;
    const PeripheralDeviceRecord device = printer(
        QStringLiteral("NETWORK_RAW_9100"), host + QLatin1Char(':') + QString::number(server.serverPort()));
    QVERIFY2(sendRawToDevice(device, bytes, &status), qPrintable(status));
    QCOMPARE(status,
        QStringLiteral("Sent 20000 ESC/POS bytes to network printer %1:%2.")
            .arg(host)
            .arg(server.serverPort()));
    QTRY_COMPARE(received.size(), bytes.size());
    QCOMPARE(received, bytes);
    QVERIFY(!QFile::exists(thermalSpoolFilePath()));
}

void TestRawPrinterTransport::networkEndpoint_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("status");
    QTest::newRow("port is no number") << "printer:abc"
                                       << "Could not connect to network POS printer at printer:0.";
    QTest::newRow("port out of range") << "127.0.0.9:70000"
                                       << "Could not connect to network POS printer at 127.0.0.9:0.";
}

void TestRawPrinterTransport::networkEndpoint()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, status);
    QString got;
    QVERIFY(!sendRawToDevice(printer(QStringLiteral("NETWORK_RAW_9100"), endpoint), "x", &got));
    QCOMPARE(got, status);
    // A network printer that cannot be reached is never spooled instead.
    QVERIFY(!QFile::exists(thermalSpoolFilePath()));

    // A refused connection on a port nobody holds.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress(QStringLiteral("127.0.0.9")), 0));
    const quint16 port = closed.serverPort();
    closed.close();
    QVERIFY(!sendRawToDevice(
        printer(QStringLiteral("NETWORK_RAW_9100"), QStringLiteral("127.0.0.9:%1").arg(port)), "x", &got));
    QCOMPARE(got, QStringLiteral("Could not connect to network POS printer at 127.0.0.9:%1.").arg(port));
}

void TestRawPrinterTransport::serialPrinterOverPtyPair()
{
    ORVANTA_REQUIRE_TOOL("socat");
    PtyPair pair;
    QVERIFY(pair.start(env->root()));
    const int reader
        = ::open(QFile::encodeName(pair.readerDevice()).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    QVERIFY(reader >= 0);
    const QByteArray bytes = receiptBytes(3000);
    QString status;
    const bool sent
        = sendRawToDevice(printer(QStringLiteral("SERIAL_COM"), pair.printerDevice()), bytes, &status);
    const QByteArray received = readDevice(reader, bytes.size(), 3000);
    ::close(reader);
    QVERIFY2(sent, qPrintable(status));
    QCOMPARE(
        status, QStringLiteral("Sent 3000 ESC/POS bytes over Serial Port %1.").arg(pair.printerDevice()));
    QCOMPARE(received, bytes);

    // The same line given as a device path, whatever the transport.
    const int again
        = ::open(QFile::encodeName(pair.readerDevice()).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    QVERIFY(again >= 0);
    QVERIFY(sendRawToDevice(printer(QStringLiteral("USB_DIRECT"), pair.printerDevice()), "ESC", &status));
    QCOMPARE(readDevice(again, 3, 3000), QByteArray("ESC"));
    ::close(again);
    QCOMPARE(status, QStringLiteral("Transmitted 3 ESC/POS bytes directly to %1.").arg(pair.printerDevice()));
}

void TestRawPrinterTransport::devicePath_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("serial port that does not exist") << "SERIAL_COM"
                                                     << "COM9";
    QTest::newRow("upper-case DEV is no device path") << "USB_DIRECT"
                                                      << "/DEV/usb/lp0";
    QTest::newRow("missing device") << "USB_DIRECT"
                                    << "/dev/usb/lp97";
    QTest::newRow("regular file reached from /dev") << "USB_DIRECT"
                                                    << "/dev/../etc/passwd";
    QTest::newRow("folder under /dev") << "SERIAL_COM"
                                       << "/dev/shm";
    QTest::newRow("virtual receipt queue") << "OS_SPOOLER"
                                           << "80mm Counter Printer Queue";
}

void TestRawPrinterTransport::devicePath()
{
    // Every road that cannot be opened, and every path that is no character
    // device under /dev, ends at the spool file.
    QFETCH(QString, transport);
    QFETCH(QString, endpoint);
    QString status;
    QVERIFY(sendRawToDevice(printer(transport, endpoint), "RECEIPT", &status));
    QCOMPARE(status,
        QStringLiteral("Spooler 'Counter Printer' processed 7 ESC/POS bytes (%1).")
            .arg(thermalSpoolFilePath()));
    QCOMPARE(spooled(), QByteArray("RECEIPT"));
}

void TestRawPrinterTransport::deviceThatTakesNoBytesFails()
{
    // /dev/full refuses every write: the receipt did not reach the device,
    // so the send fails rather than claiming success.
    QVERIFY(isCharacterDevicePath(QStringLiteral("/dev/full")));
    QString status;
    QVERIFY(!sendRawToDevice(
        printer(QStringLiteral("USB_DIRECT"), QStringLiteral("/dev/full")), "RECEIPT", &status));
    QCOMPARE(status, QStringLiteral("Could not transmit all 7 ESC/POS bytes to /dev/full."));
    QVERIFY(!QFile::exists(thermalSpoolFilePath()));
}

void TestRawPrinterTransport::spoolKeepsOnlyTheLastReceipt()
{
    const PeripheralDeviceRecord device = printer(QStringLiteral("OS_SPOOLER"), QString());
    QVERIFY(sendRawToDevice(device, "FIRST RECEIPT", nullptr));
    QVERIFY(sendRawToDevice(device, "SECOND", nullptr));
    QCOMPARE(spooled(), QByteArray("SECOND"));
    QVERIFY(thermalSpoolFilePath().endsWith(QLatin1String("/pos_spool/last_thermal_receipt.escpos")));
}

void TestRawPrinterTransport::unwritableSpoolFails()
{
    // A folder where the spool file should be: nothing can be written.
    QVERIFY(QDir().mkpath(thermalSpoolFilePath()));
    QString status;
    QVERIFY(!sendRawToDevice(printer(QStringLiteral("OS_SPOOLER"), QString()), "RECEIPT", &status));
    QCOMPARE(status,
        QStringLiteral("Spooler 'Counter Printer' could not write 7 ESC/POS bytes (%1).")
            .arg(thermalSpoolFilePath()));
    QDir(thermalSpoolFilePath()).removeRecursively();
}

QTEST_GUILESS_MAIN(TestRawPrinterTransport)
#include "tst_rawprintertransport.moc"
