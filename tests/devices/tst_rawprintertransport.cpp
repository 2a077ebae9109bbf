// The printer roads against real local peers: a TCP printer of the test's
// own on a loopback address (on a thread of its own, so that it answers the
// status request while the send waits), a pseudo-terminal pair made by socat
// standing in for a serial receipt printer (the test reads and answers at
// its other end), /dev/full for a device that takes no bytes, and the spool
// file.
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

#include <atomic>
#include <future>
#include <thread>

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

const QByteArray kStatusAsk("\x10\x04\x01", 3);
constexpr char kOnline = 0x12;
constexpr char kOffline = 0x1a;

// How the test's network printer behaves once a sender connects.
enum class PeerBehaviour {
    AnswersStatus,
    AnswersOffline,
    ClosesWithoutReading,
    ReadsSomeAndCloses,
    NeverAnswers
};

// A network printer on 127.0.0.1, served with blocking calls on a thread of
// its own. It takes one connection and keeps what it read.
class NetworkPrinterPeer
{
public:
    NetworkPrinterPeer(PeerBehaviour behaviour, int readBeforeClose = 0)
    {
        std::promise<quint16> listening;
        std::future<quint16> port = listening.get_future();
        m_thread = std::thread([this, behaviour, readBeforeClose, &listening] {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost, 0);
            listening.set_value(server.serverPort());
            if (!server.waitForNewConnection(5000))
                return;
            QTcpSocket *peer = server.nextPendingConnection();
            serve(*peer, behaviour, readBeforeClose);
            delete peer;
        });
        m_port = port.get();
    }
    ~NetworkPrinterPeer()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    quint16 port() const { return m_port; }
    // Once the sender has gone.
    QByteArray received()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_received;
    }

private:
    void serve(QTcpSocket &peer, PeerBehaviour behaviour, int readBeforeClose)
    {
        switch (behaviour) {
        case PeerBehaviour::ClosesWithoutReading:
            peer.close();
            return;
        case PeerBehaviour::ReadsSomeAndCloses:
            while (m_received.size() < readBeforeClose && peer.waitForReadyRead(3000))
                m_received += peer.read(readBeforeClose - m_received.size());
            peer.close();
            return;
        case PeerBehaviour::AnswersStatus:
        case PeerBehaviour::AnswersOffline:
        case PeerBehaviour::NeverAnswers:
            break;
        }
        while (!m_received.endsWith(kStatusAsk) && peer.waitForReadyRead(3000))
            m_received += peer.readAll();
        if (behaviour != PeerBehaviour::NeverAnswers && m_received.endsWith(kStatusAsk)) {
            peer.putChar(behaviour == PeerBehaviour::AnswersStatus ? kOnline : kOffline);
            peer.waitForBytesWritten(3000);
        }
        // Held open until the sender closes.
        while (peer.state() == QAbstractSocket::ConnectedState && peer.waitForReadyRead(3000))
            m_received += peer.readAll();
    }

    std::thread m_thread;
    quint16 m_port = 0;
    QByteArray m_received;
};

// The far end of a pseudo-terminal as a serial printer: reads on a thread of
// its own and, when asked, answers the status request.
class PtyPrinter
{
public:
    PtyPrinter(const QString &device, bool answers)
    {
        m_fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NONBLOCK | O_NOCTTY);
        if (m_fd < 0)
            return;
        m_thread = std::thread([this, answers] {
            QElapsedTimer timer;
            timer.start();
            while (!m_stop && timer.elapsed() < 10000) {
                char buffer[4096];
                const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n <= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                m_received.append(buffer, int(n));
                if (answers && m_received.endsWith(kStatusAsk)) {
                    const char online = kOnline;
                    (void)!::write(m_fd, &online, 1);
                }
            }
        });
    }
    ~PtyPrinter() { stop(); }
    bool isOpen() const { return m_fd >= 0; }
    QByteArray stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return m_received;
    }

private:
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    QByteArray m_received;
};

} // namespace

Q_DECLARE_METATYPE(RawDelivery)

class TestRawPrinterTransport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void networkPrinterIsPrintedOnlyWhenItAnswers_data();
    void networkPrinterIsPrintedOnlyWhenItAnswers();
    void networkEndpoint_data();
    void networkEndpoint();
    void serialPrinterOverPtyPair_data();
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

void TestRawPrinterTransport::networkPrinterIsPrintedOnlyWhenItAnswers_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<int>("readBeforeClose");
    QTest::addColumn<int>("size");
    // Whether the outcome must be exactly `delivery`; otherwise it must only
    // not be Printed (a peer that closes races the sender's last bytes).
    QTest::addColumn<bool>("exact");
    QTest::addColumn<RawDelivery>("delivery");
    QTest::addColumn<QString>("tail");
    QTest::newRow("reads all and answers on line")
        << int(PeerBehaviour::AnswersStatus) << 0 << 20000 << true << RawDelivery::Printed << ".";
    QTest::newRow("answers off line")
        << int(PeerBehaviour::AnswersOffline) << 0 << 600 << true << RawDelivery::SentNotConfirmed
        << ", but the printer reports that it is off line (out of paper, cover "
           "open or an error): the receipt may not have printed.";
    QTest::newRow("reads all and never answers")
        << int(PeerBehaviour::NeverAnswers) << 0 << 600 << true << RawDelivery::SentNotConfirmed
        << ", but the printer did not answer the status request: the receipt may not have printed.";
    QTest::newRow("closes without reading") << int(PeerBehaviour::ClosesWithoutReading) << 0 << 600 << false
                                            << RawDelivery::SentNotConfirmed << QString();
    QTest::newRow("reads 100 bytes and closes") << int(PeerBehaviour::ReadsSomeAndCloses) << 100 << 600
                                                << false << RawDelivery::SentNotConfirmed << QString();
}

void TestRawPrinterTransport::networkPrinterIsPrintedOnlyWhenItAnswers()
{
    QFETCH(int, behaviour);
    QFETCH(int, readBeforeClose);
    QFETCH(int, size);
    QFETCH(bool, exact);
    QFETCH(RawDelivery, delivery);
    QFETCH(QString, tail);
    NetworkPrinterPeer peer(PeerBehaviour(behaviour), readBeforeClose);
    QVERIFY(peer.port() > 0);
    const QByteArray bytes = receiptBytes(size);
    const RawSendResult sent = sendRawToDevice(
        printer(QStringLiteral("NETWORK_RAW_9100"), QStringLiteral("127.0.0.1:%1").arg(peer.port())), bytes,
        300);
    const QString endpoint = QStringLiteral("network printer 127.0.0.1:%1").arg(peer.port());
    if (exact) {
        QCOMPARE(int(sent.delivery), int(delivery));
        QCOMPARE(sent.status, QStringLiteral("Sent %1 ESC/POS bytes to %2").arg(size).arg(endpoint) + tail);
        // Every byte of the receipt, then the status request.
        QCOMPARE(peer.received(), bytes + kStatusAsk);
    } else {
        QVERIFY2(sent.delivery == RawDelivery::SentNotConfirmed || sent.delivery == RawDelivery::NotPrinted,
            qPrintable(sent.status));
        QVERIFY2(sent.status.contains(endpoint), qPrintable(sent.status));
        QVERIFY2(sent.status.contains(QLatin1String("may not have printed"))
                || sent.status.startsWith(QLatin1String("Could not send all")),
            qPrintable(sent.status));
    }
    QVERIFY(!sent.kept);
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
    RawSendResult got = sendRawToDevice(printer(QStringLiteral("NETWORK_RAW_9100"), endpoint), "x");
    QCOMPARE(int(got.delivery), int(RawDelivery::NotPrinted));
    QCOMPARE(got.status, status);
    // A network printer that cannot be reached is never spooled instead.
    QVERIFY(!QFile::exists(thermalSpoolFilePath()));

    // A refused connection on a port nobody holds.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress(QStringLiteral("127.0.0.9")), 0));
    const quint16 port = closed.serverPort();
    closed.close();
    got = sendRawToDevice(
        printer(QStringLiteral("NETWORK_RAW_9100"), QStringLiteral("127.0.0.9:%1").arg(port)), "x");
    QCOMPARE(int(got.delivery), int(RawDelivery::NotPrinted));
    QCOMPARE(
        got.status, QStringLiteral("Could not connect to network POS printer at 127.0.0.9:%1.").arg(port));
}

void TestRawPrinterTransport::serialPrinterOverPtyPair_data()
{
    // The same line as a serial port and as a device path, answering the
    // status request or silent (a printer switched off behind its adapter).
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<RawDelivery>("delivery");
    QTest::addColumn<QString>("status");
    const QString unanswered = QStringLiteral(
        ", but the printer did not answer the status request: the receipt may not have printed.");
    QTest::newRow("serial port, answered")
        << "SERIAL_COM" << true << RawDelivery::Printed << "Sent 3000 ESC/POS bytes over Serial Port %1.";
    QTest::newRow("serial port, silent") << "SERIAL_COM" << false << RawDelivery::SentNotConfirmed
                                         << "Sent 3000 ESC/POS bytes over Serial Port %1" + unanswered;
    QTest::newRow("device path, answered")
        << "USB_DIRECT" << true << RawDelivery::Printed << "Transmitted 3000 ESC/POS bytes directly to %1.";
    QTest::newRow("device path, silent") << "USB_DIRECT" << false << RawDelivery::SentNotConfirmed
                                         << "Transmitted 3000 ESC/POS bytes directly to %1" + unanswered;
}

void TestRawPrinterTransport::serialPrinterOverPtyPair()
{
    ORVANTA_REQUIRE_TOOL("socat");
    QFETCH(QString, transport);
    QFETCH(bool, answers);
    QFETCH(RawDelivery, delivery);
    QFETCH(QString, status);
    PtyPair pair;
    QVERIFY(pair.start(env->root()));
    PtyPrinter far(pair.readerDevice(), answers);
    QVERIFY(far.isOpen());
    const QByteArray bytes = receiptBytes(3000);
    const RawSendResult sent = sendRawToDevice(printer(transport, pair.printerDevice()), bytes, 300);
    // The far end answered only after reading every byte; a silent one had
    // the whole status wait to read them.
    QTest::qWait(50);
    const QByteArray received = far.stop();
    QCOMPARE(sent.status, status.arg(pair.printerDevice()));
    QCOMPARE(int(sent.delivery), int(delivery));
    QCOMPARE(received, bytes + kStatusAsk);
    QVERIFY(!QFile::exists(thermalSpoolFilePath()));
}

void TestRawPrinterTransport::devicePath_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("endpoint");
    // A printer was chosen (a serial port, a path under /dev) but cannot be
    // opened; otherwise no printer is set up.
    QTest::addColumn<bool>("chosen");
    QTest::newRow("serial port that does not exist") << "SERIAL_COM"
                                                     << "COM9" << true;
    QTest::newRow("upper-case DEV is no device path") << "USB_DIRECT"
                                                      << "/DEV/usb/lp0" << false;
    QTest::newRow("unplugged USB printer") << "USB_DIRECT"
                                           << "/dev/usb/lp97" << true;
    QTest::newRow("unplugged serial adapter") << "SERIAL_COM"
                                              << "/dev/ttyUSB97" << true;
    QTest::newRow("regular file reached from /dev") << "USB_DIRECT"
                                                    << "/dev/../etc/passwd" << true;
    QTest::newRow("folder under /dev") << "SERIAL_COM"
                                       << "/dev/shm" << true;
    QTest::newRow("virtual receipt queue") << "OS_SPOOLER"
                                           << "80mm Counter Printer Queue" << false;
}

void TestRawPrinterTransport::devicePath()
{
    // Every road that cannot be opened, and every path that is no character
    // device under /dev, ends at the spool file; a chosen printer that could
    // not be opened is never taken for printed.
    QFETCH(QString, transport);
    QFETCH(QString, endpoint);
    QFETCH(bool, chosen);
    const RawSendResult sent = sendRawToDevice(printer(transport, endpoint), "RECEIPT");
    QVERIFY(sent.kept);
    if (chosen) {
        QCOMPARE(int(sent.delivery), int(RawDelivery::NotPrinted));
        QCOMPARE(sent.status,
            QStringLiteral(
                "The printer at %1 could not be opened; the receipt was kept in the spool file (%2).")
                .arg(endpoint, thermalSpoolFilePath()));
    } else {
        QCOMPARE(int(sent.delivery), int(RawDelivery::NoPrinter));
        QCOMPARE(sent.status,
            QStringLiteral("Spooler 'Counter Printer' processed 7 ESC/POS bytes (%1).")
                .arg(thermalSpoolFilePath()));
    }
    QCOMPARE(spooled(), QByteArray("RECEIPT"));
}

void TestRawPrinterTransport::deviceThatTakesNoBytesFails()
{
    // /dev/full refuses every write: the receipt did not reach the device,
    // so the send fails rather than claiming success.
    QVERIFY(isCharacterDevicePath(QStringLiteral("/dev/full")));
    const RawSendResult sent
        = sendRawToDevice(printer(QStringLiteral("USB_DIRECT"), QStringLiteral("/dev/full")), "RECEIPT");
    QCOMPARE(int(sent.delivery), int(RawDelivery::NotPrinted));
    QCOMPARE(sent.status, QStringLiteral("Could not transmit all 7 ESC/POS bytes to /dev/full."));
    QVERIFY(!QFile::exists(thermalSpoolFilePath()));
}

void TestRawPrinterTransport::spoolKeepsOnlyTheLastReceipt()
{
    const PeripheralDeviceRecord device = printer(QStringLiteral("OS_SPOOLER"), QString());
    QVERIFY(sendRawToDevice(device, "FIRST RECEIPT").kept);
    QVERIFY(sendRawToDevice(device, "SECOND").kept);
    QCOMPARE(spooled(), QByteArray("SECOND"));
    QVERIFY(thermalSpoolFilePath().endsWith(QLatin1String("/pos_spool/last_thermal_receipt.escpos")));
}

void TestRawPrinterTransport::unwritableSpoolFails()
{
    // A folder where the spool file should be: nothing can be written.
    QVERIFY(QDir().mkpath(thermalSpoolFilePath()));
    RawSendResult sent = sendRawToDevice(printer(QStringLiteral("OS_SPOOLER"), QString()), "RECEIPT");
    QVERIFY(!sent.kept);
    QCOMPARE(sent.status,
        QStringLiteral("Spooler 'Counter Printer' could not write 7 ESC/POS bytes (%1).")
            .arg(thermalSpoolFilePath()));
    // A chosen printer that cannot be opened says the receipt was not kept either.
    sent = sendRawToDevice(printer(QStringLiteral("USB_DIRECT"), QStringLiteral("/dev/usb/lp97")), "RECEIPT");
    QVERIFY(!sent.kept);
    QCOMPARE(int(sent.delivery), int(RawDelivery::NotPrinted));
    QCOMPARE(sent.status,
        QStringLiteral("The printer at /dev/usb/lp97 could not be opened, and the receipt could not be kept "
                       "in the spool file (%1).")
            .arg(thermalSpoolFilePath()));
    QDir(thermalSpoolFilePath()).removeRecursively();
}

QTEST_GUILESS_MAIN(TestRawPrinterTransport)
#include "tst_rawprintertransport.moc"
