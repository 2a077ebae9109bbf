#include "core/devices/RawPrinterTransport.h"

#include "core/platform/PrivateFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTcpSocket>

#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvanta {

namespace {

constexpr int kWaitMs = 1500;
// Bytes read while looking for the status answer before the device is taken
// for one that does not answer (a line that only echoes, a node that reads
// endless zeros).
constexpr int kMostBytesBeforeStatus = 64;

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

// Asks a printer on a socket or serial line for its status after the
// receipt and waits for the answer.
StatusAnswer askStatus(QIODevice &device, int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    if (!device.isReadable() || device.write(kStatusRequest) != kStatusRequest.size()
        || !drain(device, deadline))
        return StatusAnswer::None;
    int looked = 0;
    while (looked < kMostBytesBeforeStatus) {
        char byte = 0;
        while (looked < kMostBytesBeforeStatus && device.getChar(&byte)) {
            ++looked;
            if (isStatusByte(byte))
                return answerOf(byte);
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !device.waitForReadyRead(int(left)))
            break;
    }
    return StatusAnswer::None;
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

// Nothing when the port could not be opened (the next road is tried).
std::optional<RawSendResult> sendOverSerial(
    const PeripheralDeviceRecord &printer, const QByteArray &bytes, int statusWaitMs)
{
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
    port.clear(QSerialPort::Input);
    const bool sent = port.write(bytes) == bytes.size() && drain(port, QDeadlineTimer(kWaitMs));
    const StatusAnswer answer = sent ? askStatus(port, statusWaitMs) : StatusAnswer::None;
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

StatusAnswer askDeviceStatus(int fd, int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    if (!writeWhole(fd, kStatusRequest, deadline))
        return StatusAnswer::None;
    int looked = 0;
    while (looked < kMostBytesBeforeStatus) {
        const qint64 left = deadline.remainingTime();
        pollfd ready{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&ready, 1, int(left)) <= 0 || !(ready.revents & POLLIN))
            return StatusAnswer::None;
        char buffer[16];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return StatusAnswer::None;
        for (ssize_t i = 0; i < n && looked < kMostBytesBeforeStatus; ++i, ++looked) {
            if (isStatusByte(buffer[i]))
                return answerOf(buffer[i]);
        }
    }
    return StatusAnswer::None;
}
#endif

// Nothing when the device could not be opened (the receipt is kept).
std::optional<RawSendResult> sendToDeviceFile(
    const PeripheralDeviceRecord &printer, const QByteArray &bytes, int statusWaitMs)
{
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
    const bool sent = writeWhole(fd, bytes, QDeadlineTimer(kWaitMs));
    const StatusAnswer answer = sent && readable ? askDeviceStatus(fd, statusWaitMs) : StatusAnswer::None;
    ::close(fd);
    if (!sent) {
        return result(RawDelivery::NotPrinted,
            QStringLiteral("Could not transmit all %1 ESC/POS bytes to %2.")
                .arg(bytes.size())
                .arg(printer.endpoint));
    }
    return sentWhole(
        QStringLiteral("Transmitted %1 ESC/POS bytes directly to %2").arg(bytes.size()).arg(printer.endpoint),
        answer);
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
    QSaveFile file(path);
    return PrivateFiles::ensureOwnFolder(folder) && PrivateFiles::ensureOwnFolder(QFileInfo(folder).absolutePath())
        && PrivateFiles::openOwnSaveFile(file) && file.write(bytes) == bytes.size() && file.commit();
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

// The chosen printer could not be opened: nothing printed, and the bytes
// are kept where the user finds them again.
RawSendResult keepUnprinted(const PeripheralDeviceRecord &printer, const QByteArray &bytes)
{
    if (writeSpool(bytes)) {
        return result(RawDelivery::NotPrinted,
            QStringLiteral(
                "The printer at %1 could not be opened; the receipt was kept in the spool file (%2).")
                .arg(printer.endpoint, thermalSpoolFilePath()),
            true);
    }
    return result(RawDelivery::NotPrinted,
        QStringLiteral(
            "The printer at %1 could not be opened, and the receipt could not be kept in the spool "
            "file (%2).")
            .arg(printer.endpoint, thermalSpoolFilePath()));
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
        || printer.endpoint.startsWith(QLatin1String("/dev/"));
}

RawSendResult sendRawToDevice(
    const PeripheralDeviceRecord &printer, const QByteArray &bytes, int statusWaitMs)
{
    if (!rawPrinterIsChosen(printer))
        return spool(printer, bytes);
    if (printer.transport == QLatin1String("NETWORK_RAW_9100"))
        return sendOverNetwork(printer, bytes, statusWaitMs);
    if (printer.transport == QLatin1String("SERIAL_COM")) {
        if (std::optional<RawSendResult> sent = sendOverSerial(printer, bytes, statusWaitMs))
            return *sent;
    }
    if (printer.endpoint.startsWith(QLatin1String("/dev/"))) {
        if (std::optional<RawSendResult> sent = sendToDeviceFile(printer, bytes, statusWaitMs))
            return *sent;
    }
    return keepUnprinted(printer, bytes);
}

} // namespace orvanta
