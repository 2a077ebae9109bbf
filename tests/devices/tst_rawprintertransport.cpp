// The printer roads against real local peers: a TCP printer of the test's
// own on a loopback address (on a thread of its own, so that it answers the
// status request while the send waits), a pseudo-terminal pair made by socat
// standing in for a serial receipt printer (the test reads and answers at
// its other end), a pseudo-terminal of the test's own whose device side is
// left at the kernel's default line settings (as a Bluetooth or USB-serial
// line is), /dev/full for a device that takes no bytes, and the spool file.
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

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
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
    NeverAnswers,
    // A printer's own settings page on port 80: a web server's refusal of
    // bytes that are no HTTP request ("R" of "Request" has the bits of an
    // on-line answer), the link kept open.
    WebServer,
    // Greets on connect and never answers the request.
    Greets,
    // Sends every byte back.
    Echoes,
    // Sends every byte back, and the on-line byte after the request.
    EchoesThenAnswers,
    // Answers the request twice.
    AnswersTwice,
    // Answers 150 ms after the request, well within the send's wait of a
    // second.
    AnswersLate,
    // Answers 1.6 s after the request, once the send has stopped waiting.
    AnswersTooLate,
};

const QByteArray kWebRefusal(
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n");
const QByteArray kGreeting("Printer Ready\r\n");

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
    static void send(QTcpSocket &peer, const QByteArray &bytes)
    {
        peer.write(bytes);
        peer.waitForBytesWritten(3000);
    }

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
        default:
            break;
        }
        if (behaviour == PeerBehaviour::Greets)
            send(peer, kGreeting);
        bool refused = false;
        bool answered = false;
        // Held open until the sender closes.
        // A write's wait may take in what arrived meanwhile: that is read
        // before waiting for more.
        while (peer.bytesAvailable() > 0
            || (peer.state() == QAbstractSocket::ConnectedState && peer.waitForReadyRead(3000))) {
            const QByteArray chunk = peer.readAll();
            m_received += chunk;
            if (behaviour == PeerBehaviour::Echoes || behaviour == PeerBehaviour::EchoesThenAnswers)
                send(peer, chunk);
            if (behaviour == PeerBehaviour::WebServer && !refused) {
                refused = true;
                send(peer, kWebRefusal);
            }
            if (answered || !m_received.endsWith(kStatusAsk))
                continue;
            answered = true;
            switch (behaviour) {
            case PeerBehaviour::AnswersStatus:
            case PeerBehaviour::EchoesThenAnswers:
                send(peer, QByteArray(1, kOnline));
                break;
            case PeerBehaviour::AnswersOffline:
                send(peer, QByteArray(1, kOffline));
                break;
            case PeerBehaviour::AnswersTwice:
                send(peer, QByteArray(2, kOnline));
                break;
            case PeerBehaviour::AnswersLate:
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                send(peer, QByteArray(1, kOnline));
                break;
            case PeerBehaviour::AnswersTooLate:
                std::this_thread::sleep_for(std::chrono::milliseconds(1600));
                send(peer, QByteArray(1, kOnline));
                break;
            default:
                break;
            }
        }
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

// A pseudo-terminal of the test's own: its device side (/dev/pts/N) stands
// for the printer's node and keeps the kernel's default line settings (CR LF
// for a line feed, echo, lines) unless a test changes them; the test holds
// the device side open, so that its settings last between opens, and plays
// the printer at the other side.
class PtyLine
{
public:
    PtyLine()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        char name[128] = {};
        if (::ptsname_r(m_master, name, sizeof name) != 0)
            return;
        m_device = QString::fromLocal8Bit(name);
        m_hold = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyLine()
    {
        if (m_hold >= 0)
            ::close(m_hold);
        if (m_master >= 0)
            ::close(m_master);
    }
    bool isOpen() const { return m_master >= 0 && m_hold >= 0; }
    QString device() const { return m_device; }
    int master() const { return m_master; }
    // The device side's settings as the printer's node has them.
    termios settings() const
    {
        termios now{};
        ::tcgetattr(m_hold, &now);
        return now;
    }
    bool setSettings(const termios &to) { return ::tcsetattr(m_hold, TCSANOW, &to) == 0; }
    // Locks the device side's cooked settings (output processing, echo,
    // lines): a call to change them succeeds and changes nothing. Needs the
    // right to lock a terminal.
    bool lockCooked()
    {
        termios lock{};
        lock.c_oflag = OPOST;
        lock.c_lflag = ICANON | ECHO;
        return ::ioctl(m_hold, TIOCSLCKTRMIOS, &lock) == 0;
    }
    void unlock()
    {
        termios none{};
        ::ioctl(m_hold, TIOCSLCKTRMIOS, &none);
    }

private:
    int m_master = -1;
    int m_hold = -1;
    QString m_device;
};

bool sameSettings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag
        && a.c_cflag == b.c_cflag && ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

// How the printer at the far side of a line answers.
enum class LineTalk {
    Answers,
    Silent,
    Echoes,
    EchoesThenAnswers,
    AnswersTwice,
};

// The printer at the master side of a PtyLine, on a thread of its own: it
// reads what the program wrote (at most `bytesPerSecond` when above 0, a
// printer reading a slow line) and talks as `talk` says.
class LinePrinter
{
public:
    LinePrinter(int fd, LineTalk talk, int bytesPerSecond = 0)
        : m_fd(fd)
    {
        m_thread = std::thread([this, talk, bytesPerSecond] {
            QElapsedTimer timer;
            timer.start();
            bool answered = false;
            while (!m_stop && timer.elapsed() < 15000) {
                char buffer[4096];
                const size_t most
                    = bytesPerSecond > 0 ? size_t(std::max(1, bytesPerSecond / 100)) : sizeof buffer;
                const ssize_t n = ::read(m_fd, buffer, std::min(most, sizeof buffer));
                if (n <= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(bytesPerSecond > 0 ? 10 : 2));
                    continue;
                }
                const QByteArray chunk(buffer, int(n));
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_received += chunk;
                }
                if (talk == LineTalk::Echoes || talk == LineTalk::EchoesThenAnswers)
                    (void)!::write(m_fd, chunk.constData(), size_t(chunk.size()));
                if (!answered && received().endsWith(kStatusAsk)) {
                    answered = true;
                    const QByteArray answer = talk == LineTalk::AnswersTwice ? QByteArray(2, kOnline)
                        : talk == LineTalk::Answers || talk == LineTalk::EchoesThenAnswers
                        ? QByteArray(1, kOnline)
                        : QByteArray();
                    if (!answer.isEmpty())
                        (void)!::write(m_fd, answer.constData(), size_t(answer.size()));
                }
                if (bytesPerSecond > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~LinePrinter() { stop(); }
    QByteArray received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    // What it read, once the sender has gone and the line is quiet.
    QByteArray stop()
    {
        QTest::qWait(50);
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return received();
    }

private:
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    QByteArray m_received;
};

// A receipt with `lineFeeds` line feeds among its bytes, as a receipt's
// text lines and a QR code's bytes hold them.
QByteArray receiptWithLineFeeds(int size, int lineFeeds)
{
    QByteArray bytes = receiptBytes(size);
    for (int i = 0; i < size; ++i) {
        if (bytes.at(i) == '\n' || bytes.at(i) == '\r')
            bytes[i] = 'x';
    }
    for (int i = 0; i < lineFeeds; ++i)
        bytes[(i + 1) * size / (lineFeeds + 1)] = '\n';
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(RawDelivery)
Q_DECLARE_METATYPE(LineTalk)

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
    void talkativePrinterOnALine_data();
    void talkativePrinterOnALine();
    void deviceLineAtDefaultSettings_data();
    void deviceLineAtDefaultSettings();
    void printQueueIsNeverWrittenRaw_data();
    void printQueueIsNeverWrittenRaw();
    void devicePath_data();
    void devicePath();
    void deviceThatTakesNoBytesFails();
    void nodeThatReadsEndlessBytesIsNotConfirmed();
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
    const QString unanswered = QStringLiteral(
        ", but the printer did not answer the status request: the receipt may not have printed.");
    // Peers that talk but never answer the request: nothing they send is
    // the answer.
    QTest::newRow("web server answering 400 Bad Request")
        << int(PeerBehaviour::WebServer) << 0 << 600 << true << RawDelivery::SentNotConfirmed << unanswered;
    QTest::newRow("greets on connect")
        << int(PeerBehaviour::Greets) << 0 << 600 << true << RawDelivery::SentNotConfirmed << unanswered;
    QTest::newRow("echoes every byte")
        << int(PeerBehaviour::Echoes) << 0 << 600 << true << RawDelivery::SentNotConfirmed << unanswered;
    QTest::newRow("echoes, then answers on line") << int(PeerBehaviour::EchoesThenAnswers) << 0 << 600 << true
                                                  << RawDelivery::SentNotConfirmed << unanswered;
    QTest::newRow("answers twice") << int(PeerBehaviour::AnswersTwice) << 0 << 600 << true
                                   << RawDelivery::SentNotConfirmed << unanswered;
    QTest::newRow("answers 150 ms late, within the wait")
        << int(PeerBehaviour::AnswersLate) << 0 << 600 << true << RawDelivery::Printed << ".";
    QTest::newRow("answers after the wait") << int(PeerBehaviour::AnswersTooLate) << 0 << 600 << true
                                            << RawDelivery::SentNotConfirmed << unanswered;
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
        1000);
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

namespace {

QString sentText(const QString &transport, int size, const QString &device)
{
    return transport == QLatin1String("SERIAL_COM")
        ? QStringLiteral("Sent %1 ESC/POS bytes over Serial Port %2").arg(size).arg(device)
        : QStringLiteral("Transmitted %1 ESC/POS bytes directly to %2").arg(size).arg(device);
}

QString tailOf(RawDelivery delivery)
{
    return delivery == RawDelivery::Printed
        ? QStringLiteral(".")
        : QStringLiteral(
            ", but the printer did not answer the status request: the receipt may not have printed.");
}

} // namespace

void TestRawPrinterTransport::talkativePrinterOnALine_data()
{
    // A printer behind a line (a serial port, a device node) that talks but
    // does not answer the request as a printer does.
    QTest::addColumn<QString>("transport");
    QTest::addColumn<LineTalk>("talk");
    QTest::addColumn<bool>("waitingByte"); // an on-line byte sent before the receipt, unasked
    QTest::addColumn<RawDelivery>("delivery");
    for (const char *transport : {"SERIAL_COM", "USB_DIRECT"}) {
        const QString road = QLatin1String(transport) == QLatin1String("SERIAL_COM")
            ? QStringLiteral("serial port")
            : QStringLiteral("device node");
        QTest::addRow("%s, answers", qPrintable(road))
            << transport << LineTalk::Answers << false << RawDelivery::Printed;
        QTest::addRow("%s, silent", qPrintable(road))
            << transport << LineTalk::Silent << false << RawDelivery::SentNotConfirmed;
        QTest::addRow("%s, echoes every byte", qPrintable(road))
            << transport << LineTalk::Echoes << false << RawDelivery::SentNotConfirmed;
        QTest::addRow("%s, echoes then answers", qPrintable(road))
            << transport << LineTalk::EchoesThenAnswers << false << RawDelivery::SentNotConfirmed;
        QTest::addRow("%s, answers twice", qPrintable(road))
            << transport << LineTalk::AnswersTwice << false << RawDelivery::SentNotConfirmed;
        QTest::addRow("%s, on-line byte waiting from before, then silent", qPrintable(road))
            << transport << LineTalk::Silent << true << RawDelivery::SentNotConfirmed;
    }
}

void TestRawPrinterTransport::talkativePrinterOnALine()
{
    QFETCH(QString, transport);
    QFETCH(LineTalk, talk);
    QFETCH(bool, waitingByte);
    QFETCH(RawDelivery, delivery);
    PtyLine line;
    QVERIFY(line.isOpen());
    // Raw beforehand, so that the byte waiting is not echoed back by the
    // line itself.
    termios raw = line.settings();
    ::cfmakeraw(&raw);
    QVERIFY(line.setSettings(raw));
    if (waitingByte) {
        const char online = kOnline;
        QCOMPARE(::write(line.master(), &online, 1), ssize_t(1));
    }
    LinePrinter far(line.master(), talk);
    const QByteArray bytes = receiptBytes(600);
    const RawSendResult sent = sendRawToDevice(printer(transport, line.device()), bytes, 300);
    QCOMPARE(far.stop(), bytes + kStatusAsk);
    QCOMPARE(sent.status, sentText(transport, 600, line.device()) + tailOf(delivery));
    QCOMPARE(int(sent.delivery), int(delivery));
    QVERIFY(!QFile::exists(thermalSpoolFilePath()));
}

void TestRawPrinterTransport::deviceLineAtDefaultSettings_data()
{
    // A device node that is a terminal line, at the kernel's default line
    // settings until the send: what the printer reads must be the receipt's
    // bytes as they are, its answer must be read, and the line's own
    // settings come back after.
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("lineFeeds");
    QTest::addColumn<LineTalk>("talk");
    QTest::addColumn<int>("bytesPerSecond"); // how fast the printer reads (0: at once)
    QTest::addColumn<bool>("slowLine");      // the line set to 9600 baud beforehand
    QTest::addColumn<bool>("locked");        // the line keeps its cooked settings
    QTest::addColumn<RawDelivery>("delivery");
    QTest::newRow("Bluetooth line, 90 line feeds, answered")
        << "BLUETOOTH_SPP" << 707 << 90 << LineTalk::Answers << 0 << false << false << RawDelivery::Printed;
    QTest::newRow("USB-serial node, 90 line feeds, silent")
        << "USB_DIRECT" << 707 << 90 << LineTalk::Silent << 0 << false << false
        << RawDelivery::SentNotConfirmed;
    // The kernel takes the whole receipt at once; the printer reads it at
    // about the line's speed and answers after its last byte.
    QTest::newRow("9600 baud line, 2,086 bytes read at the line's pace")
        << "BLUETOOTH_SPP" << 2086 << 20 << LineTalk::Answers << 1500 << true << false
        << RawDelivery::Printed;
    QTest::newRow("serial port, 2,086 bytes read at 9600 baud's pace")
        << "SERIAL_COM" << 2086 << 20 << LineTalk::Answers << 1500 << false << false << RawDelivery::Printed;
    // A line that refuses raw gets nothing, whichever road reaches it.
    QTest::newRow("line that keeps its cooked settings")
        << "BLUETOOTH_SPP" << 707 << 90 << LineTalk::Answers << 0 << false << true << RawDelivery::NotPrinted;
    QTest::newRow("serial port whose line keeps its cooked settings")
        << "SERIAL_COM" << 661 << 40 << LineTalk::Answers << 0 << false << true << RawDelivery::NotPrinted;
    QTest::newRow("USB-serial node that keeps its cooked settings")
        << "USB_DIRECT" << 661 << 40 << LineTalk::Silent << 0 << false << true << RawDelivery::NotPrinted;
}

void TestRawPrinterTransport::deviceLineAtDefaultSettings()
{
    QFETCH(QString, transport);
    QFETCH(int, size);
    QFETCH(int, lineFeeds);
    QFETCH(LineTalk, talk);
    QFETCH(int, bytesPerSecond);
    QFETCH(bool, slowLine);
    QFETCH(bool, locked);
    QFETCH(RawDelivery, delivery);
    PtyLine line;
    QVERIFY(line.isOpen());
    termios before = line.settings();
    // The kernel's defaults: line feeds go out as CR LF, and what comes in
    // is echoed and held until a line ends.
    QVERIFY((before.c_oflag & OPOST) && (before.c_oflag & ONLCR));
    QVERIFY((before.c_lflag & ECHO) && (before.c_lflag & ICANON));
    if (slowLine) {
        QVERIFY(::cfsetospeed(&before, B9600) == 0 && ::cfsetispeed(&before, B9600) == 0);
        QVERIFY(line.setSettings(before));
        before = line.settings();
    }
    if (locked && !line.lockCooked())
        QSKIP("locking a terminal's settings needs a right this test does not have");
    LinePrinter far(line.master(), talk, bytesPerSecond);
    const QByteArray bytes = receiptWithLineFeeds(size, lineFeeds);
    QCOMPARE(bytes.count('\n'), lineFeeds);
    const RawSendResult sent = sendRawToDevice(printer(transport, line.device()), bytes, 300);
    const QByteArray received = far.stop();
    if (locked)
        line.unlock();
    if (locked) {
        // Bytes through a cooked line would print changed: none are sent,
        // and the receipt is kept.
        QCOMPARE(received, QByteArray());
        QCOMPARE(int(sent.delivery), int(RawDelivery::NotPrinted));
        QVERIFY(sent.kept);
        QCOMPARE(sent.status,
            QStringLiteral("The printer line %1 could not be set to pass the receipt's bytes unchanged; the "
                           "receipt was kept in the spool file (%2).")
                .arg(line.device(), thermalSpoolFilePath()));
        QCOMPARE(spooled(), bytes);
    } else {
        // Every line feed as it was, no CR added, nothing echoed back.
        QCOMPARE(received.count('\r'), 0);
        QCOMPARE(received, bytes + kStatusAsk);
        QCOMPARE(sent.status, sentText(transport, size, line.device()) + tailOf(delivery));
        QCOMPARE(int(sent.delivery), int(delivery));
        QVERIFY(!QFile::exists(thermalSpoolFilePath()));
    }
    // The line's own settings, given back.
    QVERIFY(sameSettings(line.settings(), before));
}

void TestRawPrinterTransport::printQueueIsNeverWrittenRaw_data()
{
    // A print queue whose location (text its server wrote) names a device
    // node prints through the print service: the node gets nothing. Only a
    // device the user chose is written raw.
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("written");
    QTest::newRow("print queue located at the node") << "OS_SPOOLER" << false;
    QTest::newRow("IPP printer at the node") << "NETWORK_IPP_631" << false;
    QTest::newRow("network terminal at the node") << "ZKTECO_TCP_4370" << false;
    QTest::newRow("Bluetooth printer chosen at the node") << "BLUETOOTH_SPP" << true;
    QTest::newRow("USB printer chosen at the node") << "USB_DIRECT" << true;
}

void TestRawPrinterTransport::printQueueIsNeverWrittenRaw()
{
    QFETCH(QString, transport);
    QFETCH(bool, written);
    PtyLine line;
    QVERIFY(line.isOpen());
    LinePrinter far(line.master(), LineTalk::Answers);
    const PeripheralDeviceRecord device = printer(transport, line.device());
    QCOMPARE(rawPrinterIsChosen(device), written);
    const RawSendResult sent = sendRawToDevice(device, "RECEIPT", 300);
    const QByteArray received = far.stop();
    if (written) {
        QCOMPARE(received, QByteArray("RECEIPT") + kStatusAsk);
        QCOMPARE(int(sent.delivery), int(RawDelivery::Printed));
    } else {
        QCOMPARE(received, QByteArray());
        QCOMPARE(int(sent.delivery), int(RawDelivery::NoPrinter));
        QCOMPARE(sent.status,
            QStringLiteral("Spooler 'Counter Printer' processed 7 ESC/POS bytes (%1).")
                .arg(thermalSpoolFilePath()));
        QCOMPARE(spooled(), QByteArray("RECEIPT"));
    }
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
    QTest::newRow("print queue whose location is a device node") << "OS_SPOOLER"
                                                                 << "/dev/usb/lp0" << false;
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

void TestRawPrinterTransport::nodeThatReadsEndlessBytesIsNotConfirmed()
{
    // /dev/zero takes every byte and reads endless zero bytes: what it held
    // before the question is dropped up to a bound, and what comes after it
    // is more than one byte, so no answer.
    QVERIFY(isCharacterDevicePath(QStringLiteral("/dev/zero")));
    const RawSendResult sent
        = sendRawToDevice(printer(QStringLiteral("USB_DIRECT"), QStringLiteral("/dev/zero")), "RECEIPT", 300);
    QCOMPARE(int(sent.delivery), int(RawDelivery::SentNotConfirmed));
    QCOMPARE(sent.status,
        QStringLiteral(
            "Transmitted 7 ESC/POS bytes directly to /dev/zero, but the printer did not answer the "
            "status request: the receipt may not have printed."));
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
