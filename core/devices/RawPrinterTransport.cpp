#include "core/devices/RawPrinterTransport.h"

#include "core/platform/PrivateFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTcpSocket>

#include <algorithm>
#include <functional>
#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace orvanta {

namespace {

constexpr int kWaitMs = 1500;
// After the one byte of a status answer the line stays quiet this long: a
// peer that goes on talking (a web page, a greeting, an echo) gave no
// answer of a printer's.
constexpr int kStatusQuietMs = 100;
// The longest allowance for bytes still on a slow line (a receipt of some
// 60 KB at 9600 baud).
constexpr qint64 kMostLineMs = 60000;

// The real-time request for the printer's status (DLE EOT 1): a printer
// answers it at once, even with its buffer full.
const QByteArray kStatusRequest("\x10\x04\x01", 3);

enum class StatusAnswer { None, Online, Offline };

// An answer to DLE EOT 1 has bits 1 and 4 set and bits 0 and 7 clear, which
// tells it from the automatic status a printer may send unasked; bit 3 says
// the printer is off line (paper out, cover open, an error).
bool isStatusByte(char byte)
{
    return (uchar(byte) & 0x93) == 0x12;
}

StatusAnswer answerOf(char byte)
{
    return (uchar(byte) & 0x08) ? StatusAnswer::Offline : StatusAnswer::Online;
}

RawSendResult result(RawDelivery delivery, const QString &status, bool kept = false)
{
    RawSendResult outcome;
    outcome.delivery = delivery;
    outcome.kept = kept;
    outcome.status = status;
    return outcome;
}

// How long `bytes` take on a line of `baud` (ten bits a byte: start, eight
// data bits, stop); 0 when the speed is not known.
qint64 lineTimeMs(qint64 bytes, qint64 baud)
{
    if (baud <= 0)
        return 0;
    return std::min(kMostLineMs, (bytes * 10 * 1000 + baud - 1) / baud);
}

// Waits until the device has handed every queued byte on, or the deadline
// passes; true when nothing is left to write.
bool drain(QIODevice &device, const QDeadlineTimer &deadline)
{
    while (device.bytesToWrite() > 0) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !device.waitForBytesWritten(int(left)))
            return device.bytesToWrite() == 0;
    }
    return true;
}

// The one reading of a status answer every road shares. `next` waits up to
// the given milliseconds for bytes and hands over what came (nothing when
// none came, the peer closed or the read failed). Only what arrives after
// the request counts, and only one byte on its own: several bytes are a
// peer that talks (a web server's page, an echo of the request, an answer
// given twice), never a printer's answer to it.
StatusAnswer readStatusAnswer(const std::function<QByteArray(int)> &next, const QDeadlineTimer &deadline)
{
    QByteArray after;
    while (after.size() <= 1) {
        const qint64 wait = after.isEmpty() ? deadline.remainingTime() : kStatusQuietMs;
        if (wait <= 0)
            break;
        const QByteArray came = next(int(wait));
        if (came.isEmpty())
            break;
        after += came;
    }
    if (after.size() != 1 || !isStatusByte(after.at(0)))
        return StatusAnswer::None;
    return answerOf(after.at(0));
}

// Whatever a socket or serial port holds already: it came before the
// question and answers nothing.
void dropArrived(QIODevice &device)
{
    int rounds = 0;
    do {
        device.readAll();
    } while (++rounds < 64 && device.waitForReadyRead(0));
    device.readAll();
}

// Asks a printer on a socket or serial line for its status after the
// receipt and waits for the answer; `lineMs` allows for bytes still on the
// line before the printer reads the request.
StatusAnswer askStatus(QIODevice &device, int waitMs, qint64 lineMs = 0)
{
    const QDeadlineTimer deadline(waitMs + lineMs);
    if (!device.isReadable())
        return StatusAnswer::None;
    dropArrived(device);
    if (device.write(kStatusRequest) != kStatusRequest.size() || !drain(device, deadline))
        return StatusAnswer::None;
    return readStatusAnswer(
        [&device](int ms) {
            if (device.bytesAvailable() <= 0 && !device.waitForReadyRead(ms))
                return QByteArray();
            return device.readAll();
        },
        deadline);
}

// The sentence of a receipt whose bytes all went out, by what the printer
// answered after them.
RawSendResult sentWhole(const QString &sent, StatusAnswer answer)
{
    switch (answer) {
    case StatusAnswer::Online:
        return result(RawDelivery::Printed, sent + QStringLiteral("."));
    case StatusAnswer::Offline:
        return result(RawDelivery::SentNotConfirmed,
            sent
                + QStringLiteral(", but the printer reports that it is off line (out of paper, cover open or "
                                 "an error): the receipt may not have printed."));
    case StatusAnswer::None:
        break;
    }
    return result(RawDelivery::SentNotConfirmed,
        sent
            + QStringLiteral(", but the printer did not answer the status request: the receipt may not "
                             "have printed."));
}

RawSendResult sendOverNetwork(
    const PeripheralDeviceRecord &printer, const QByteArray &bytes, int statusWaitMs)
{
    const QStringList parts = printer.endpoint.split(QLatin1Char(':'));
    QString host = parts.value(0).trimmed();
    if (host.isEmpty())
        host = QStringLiteral("127.0.0.1");
    quint16 port = 9100;
    if (parts.size() > 1) {
        bool ok = false;
        const uint value = parts.at(1).toUInt(&ok, 10);
        port = ok && value <= 65535 ? quint16(value) : 0;
    }
    const QString failed = QStringLiteral("Could not connect to network POS printer at %1:%2.")
                               .arg(host, QString::number(port));
    if (port == 0)
        return result(RawDelivery::NotPrinted, failed);
    QTcpSocket socket;
    socket.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (!socket.waitForConnected(kWaitMs))
        return result(RawDelivery::NotPrinted, failed);
    // Bytes handed to the local socket prove nothing of the printer: only
    // its answer to the status request after them does.
    const qint64 queued = socket.write(bytes);
    const bool sent = queued == bytes.size() && drain(socket, QDeadlineTimer(kWaitMs));
    const StatusAnswer answer = sent ? askStatus(socket, statusWaitMs) : StatusAnswer::None;
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(kWaitMs);
    if (!sent) {
        return result(RawDelivery::NotPrinted,
            QStringLiteral("Could not send all %1 ESC/POS bytes to network printer %2:%3.")
                .arg(QString::number(bytes.size()), host, QString::number(port)));
    }
    return sentWhole(QStringLiteral("Sent %1 ESC/POS bytes to network printer %2:%3")
                         .arg(QString::number(bytes.size()), host, QString::number(port)),
        answer);
}

// Why a chosen printer got no bytes.
enum class Unopened { CouldNotOpen, LineNotRaw };

#ifdef Q_OS_UNIX
// Whether a terminal line's settings, read back, pass bytes unchanged: no
// output processing (LF to CR LF), no echo, no lines, no signals, no input
// translation. A line may take a call to set them and keep its own (a
// locked terminal): only what reads back counts. Every road that writes a
// line (a serial port, a device node) asks this before the first byte.
bool readsBackRaw(int fd)
{
    termios now{};
    return ::tcgetattr(fd, &now) == 0 && !(now.c_oflag & OPOST)
        && !(now.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN))
        && !(now.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP));
}
#endif

// Nothing when the port could not be opened or its line would change the
// bytes (`unopened` says which).
std::optional<RawSendResult> sendOverSerial(
    const PeripheralDeviceRecord &printer, const QByteArray &bytes, int statusWaitMs, Unopened *unopened)
{
    *unopened = Unopened::CouldNotOpen;
    // A port given as a path must be a real device, never a file that the
    // serial driver would refuse only after opening it.
    if (printer.endpoint.contains(QLatin1Char('/')) && !isCharacterDevicePath(printer.endpoint))
        return std::nullopt;
    QSerialPort port;
    port.setPortName(printer.endpoint);
    // Read as well as write, for the printer's answer to the status request;
    // a line that opens only for writing still takes the receipt.
    if (!port.open(QIODevice::ReadWrite) && !port.open(QIODevice::WriteOnly))
        return std::nullopt;
    port.setBaudRate(QSerialPort::Baud9600, QSerialPort::AllDirections);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
#ifdef Q_OS_UNIX
    // The port sets its line raw as it opens; a line that keeps its cooked
    // settings would print every line feed as CR LF and echo the printer's
    // answer back to it: none of the receipt is sent, as on every road.
    if (!readsBackRaw(int(port.handle()))) {
        port.close();
        *unopened = Unopened::LineNotRaw;
        return std::nullopt;
    }
#endif
    port.clear(QSerialPort::Input);
    // The driver takes the bytes faster than 9600 baud carries them: the
    // write and the status wait allow for the line.
    const bool sent = port.write(bytes) == bytes.size()
        && drain(port, QDeadlineTimer(kWaitMs + lineTimeMs(bytes.size(), 9600)));
    const StatusAnswer answer = sent
        ? askStatus(port, statusWaitMs, lineTimeMs(bytes.size() + kStatusRequest.size(), 9600))
        : StatusAnswer::None;
    port.close();
    if (!sent) {
        return result(RawDelivery::NotPrinted,
            QStringLiteral("Could not send all %1 ESC/POS bytes over Serial Port %2.")
                .arg(bytes.size())
                .arg(printer.endpoint));
    }
    return sentWhole(
        QStringLiteral("Sent %1 ESC/POS bytes over Serial Port %2").arg(bytes.size()).arg(printer.endpoint),
        answer);
}

#ifdef Q_OS_UNIX
// Writes every byte to a descriptor that does not block, waiting for room
// until the deadline; true when all went.
bool writeWhole(int fd, const QByteArray &bytes, const QDeadlineTimer &deadline)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const qint64 left = deadline.remainingTime();
        pollfd room{fd, POLLOUT, 0};
        if (left <= 0 || ::poll(&room, 1, int(left)) <= 0)
            return false;
    }
    return true;
}

// Asks the printer behind a device node for its status after the receipt:
// what the node held before the question is dropped, and the answer is
// read as on every other road.
StatusAnswer askDeviceStatus(int fd, int waitMs, qint64 lineMs)
{
    const QDeadlineTimer deadline(waitMs + lineMs);
    char buffer[256];
    for (int rounds = 0; rounds < 256; ++rounds) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (!writeWhole(fd, kStatusRequest, deadline))
        return StatusAnswer::None;
    return readStatusAnswer(
        [fd, &buffer](int ms) {
            QDeadlineTimer wait(ms);
            while (true) {
                const qint64 left = wait.remainingTime();
                pollfd ready{fd, POLLIN, 0};
                if (left <= 0 || ::poll(&ready, 1, int(left)) <= 0 || !(ready.revents & POLLIN))
                    return QByteArray();
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0)
                    return QByteArray(buffer, int(n));
                if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                    return QByteArray();
            }
        },
        deadline);
}

// The bits per second of a line's speed; 0 when it is not one of the
// standard speeds.
qint64 baudOf(speed_t speed)
{
    struct Speed
    {
        speed_t code;
        qint64 baud;
    };
    static const Speed speeds[]
        = {{B1200, 1200}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600}, {B19200, 19200}, {B38400, 38400},
            {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    for (const Speed &known : speeds) {
        if (known.code == speed)
            return known.baud;
    }
    return 0;
}

// A device node that is a terminal line (a Bluetooth serial link, a
// USB-serial adapter, a pseudo-terminal) passes bytes through the kernel's
// line discipline: at its default settings line feeds go out as CR LF and
// what the printer answers is echoed back to it and held until a line
// ends. The line is set raw for the receipt and given back its own
// settings after it.
class RawLine
{
public:
    explicit RawLine(int fd)
        : m_fd(fd)
    {
        m_isLine = ::isatty(fd) == 1;
        if (!m_isLine)
            return;
        if (::tcgetattr(fd, &m_saved) != 0)
            return;
        m_baud = baudOf(::cfgetospeed(&m_saved));
        termios raw = m_saved;
        ::cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (::tcsetattr(fd, TCSANOW, &raw) != 0)
            return;
        m_changed = true;
        m_raw = readsBackRaw(fd);
    }
    ~RawLine()
    {
        if (m_changed)
            ::tcsetattr(m_fd, TCSANOW, &m_saved);
    }
    RawLine(const RawLine &) = delete;
    RawLine &operator=(const RawLine &) = delete;

    // Whether bytes written now reach the device as they are.
    bool passesBytes() const { return !m_isLine || m_raw; }
    // The time `bytes` take on the line at its speed; 0 when it is no line
    // or its speed is not known.
    qint64 timeFor(qint64 bytes) const { return m_isLine ? lineTimeMs(bytes, m_baud) : 0; }

private:
    int m_fd = -1;
    bool m_isLine = false;
    bool m_changed = false;
    bool m_raw = false;
    qint64 m_baud = 0;
    termios m_saved{};
};
#endif

// Nothing in `unopened` when the device was written (or failed on the way);
// otherwise why it was not.
std::optional<RawSendResult> sendToDeviceFile(
    const PeripheralDeviceRecord &printer, const QByteArray &bytes, int statusWaitMs, Unopened *unopened)
{
    *unopened = Unopened::CouldNotOpen;
#ifdef Q_OS_UNIX
    if (!isCharacterDevicePath(printer.endpoint))
        return std::nullopt;
    // Never blocking: a printer that is switched off must not hold the
    // window for ever.
    const QByteArray path = QFile::encodeName(printer.endpoint);
    bool readable = true;
    int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        readable = false;
        fd = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0)
        return std::nullopt;
    std::optional<RawSendResult> outcome;
    {
        const RawLine line(fd);
        if (!line.passesBytes()) {
            // Bytes through a cooked line would print changed (QR codes and
            // images broken by CR LF): none are sent.
            *unopened = Unopened::LineNotRaw;
        } else {
            // The kernel takes a receipt faster than a slow line carries
            // it: both the write and the status wait allow for the line.
            const bool sent = writeWhole(fd, bytes, QDeadlineTimer(kWaitMs + line.timeFor(bytes.size())));
            const StatusAnswer answer = sent && readable
                ? askDeviceStatus(fd, statusWaitMs, line.timeFor(bytes.size() + kStatusRequest.size()))
                : StatusAnswer::None;
            if (!sent) {
                outcome = result(RawDelivery::NotPrinted,
                    QStringLiteral("Could not transmit all %1 ESC/POS bytes to %2.")
                        .arg(bytes.size())
                        .arg(printer.endpoint));
            } else {
                outcome = sentWhole(QStringLiteral("Transmitted %1 ESC/POS bytes directly to %2")
                                        .arg(bytes.size())
                                        .arg(printer.endpoint),
                    answer);
            }
        }
    }
    ::close(fd);
    return outcome;
#else
    Q_UNUSED(printer);
    Q_UNUSED(bytes);
    Q_UNUSED(statusWaitMs);
    return std::nullopt;
#endif
}

// Writes the spool file, which holds only the last receipt (a learner's name
// and payment, the user's alone like the school); it is replaced
// whole, so a failed write leaves the previous one rather than half of a
// new one.
bool writeSpool(const QByteArray &bytes)
{
    const QString path = thermalSpoolFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    return PrivateFiles::ensureOwnFolder(folder)
        && PrivateFiles::ensureOwnFolder(QFileInfo(folder).absolutePath())
        && PrivateFiles::writeOwnFile(path, bytes);
}

RawSendResult spool(const PeripheralDeviceRecord &printer, const QByteArray &bytes)
{
    if (!writeSpool(bytes)) {
        return result(RawDelivery::NoPrinter,
            QStringLiteral("Spooler '%1' could not write %2 ESC/POS bytes (%3).")
                .arg(printer.name, QString::number(bytes.size()), thermalSpoolFilePath()));
    }
    return result(RawDelivery::NoPrinter,
        QStringLiteral("Spooler '%1' processed %2 ESC/POS bytes (%3).")
            .arg(printer.name, QString::number(bytes.size()), thermalSpoolFilePath()),
        true);
}

// The chosen printer took no bytes: nothing printed, and the bytes are kept
// where the user finds them again.
RawSendResult keepUnprinted(
    const PeripheralDeviceRecord &printer, const QByteArray &bytes, Unopened why = Unopened::CouldNotOpen)
{
    const QString what = why == Unopened::LineNotRaw
        ? QStringLiteral("The printer line %1 could not be set to pass the receipt's bytes unchanged")
              .arg(printer.endpoint)
        : QStringLiteral("The printer at %1 could not be opened").arg(printer.endpoint);
    if (writeSpool(bytes)) {
        return result(RawDelivery::NotPrinted,
            QStringLiteral("%1; the receipt was kept in the spool file (%2).")
                .arg(what, thermalSpoolFilePath()),
            true);
    }
    return result(RawDelivery::NotPrinted,
        QStringLiteral("%1, and the receipt could not be kept in the spool file (%2).")
            .arg(what, thermalSpoolFilePath()));
}

// The roads that reach a device node the user chose: a discovered print
// queue's location is text its server wrote, never a node to write.
bool isDeviceNodeTransport(const QString &transport)
{
    return transport == QLatin1String("USB_DIRECT") || transport == QLatin1String("SERIAL_COM")
        || transport == QLatin1String("BLUETOOTH_SPP");
}

} // namespace

QString thermalSpoolFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/pos_spool/last_thermal_receipt.escpos");
}

bool isCharacterDevicePath(const QString &path)
{
#ifdef Q_OS_UNIX
    if (!path.startsWith(QLatin1String("/dev/")))
        return false;
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (!resolved.startsWith(QLatin1String("/dev/")))
        return false;
    struct stat info;
    return stat(QFile::encodeName(resolved).constData(), &info) == 0 && S_ISCHR(info.st_mode);
#else
    Q_UNUSED(path);
    return false;
#endif
}

bool rawPrinterIsChosen(const PeripheralDeviceRecord &printer)
{
    return printer.transport == QLatin1String("NETWORK_RAW_9100")
        || printer.transport == QLatin1String("SERIAL_COM")
        || (isDeviceNodeTransport(printer.transport) && printer.endpoint.startsWith(QLatin1String("/dev/")));
}

RawSendResult sendRawToDevice(
    const PeripheralDeviceRecord &printer, const QByteArray &bytes, int statusWaitMs)
{
    if (!rawPrinterIsChosen(printer))
        return spool(printer, bytes);
    if (printer.transport == QLatin1String("NETWORK_RAW_9100"))
        return sendOverNetwork(printer, bytes, statusWaitMs);
    Unopened why = Unopened::CouldNotOpen;
    if (printer.transport == QLatin1String("SERIAL_COM")) {
        if (std::optional<RawSendResult> sent = sendOverSerial(printer, bytes, statusWaitMs, &why))
            return *sent;
        // A line that would change the bytes is not tried again as a node.
        if (why == Unopened::LineNotRaw)
            return keepUnprinted(printer, bytes, why);
    }
    if (printer.endpoint.startsWith(QLatin1String("/dev/"))) {
        if (std::optional<RawSendResult> sent = sendToDeviceFile(printer, bytes, statusWaitMs, &why))
            return *sent;
    }
    return keepUnprinted(printer, bytes, why);
}

} // namespace orvanta
