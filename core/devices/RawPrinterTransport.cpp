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

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace orvanta {

namespace {

constexpr int kWaitMs = 1500;

void setStatus(QString *status, const QString &text)
{
    if (status)
        *status = text;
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

bool sendOverNetwork(const PeripheralDeviceRecord &printer, const QByteArray &bytes, QString *status)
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
    if (port == 0) {
        setStatus(status, failed);
        return false;
    }
    QTcpSocket socket;
    socket.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (!socket.waitForConnected(kWaitMs)) {
        setStatus(status, failed);
        return false;
    }
    const qint64 queued = socket.write(bytes);
    const bool sent = queued == bytes.size() && drain(socket, QDeadlineTimer(kWaitMs));
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(kWaitMs);
    if (!sent) {
        setStatus(status,
            QStringLiteral("Could not send all %1 ESC/POS bytes to network printer %2:%3.")
                .arg(QString::number(bytes.size()), host, QString::number(port)));
        return false;
    }
    setStatus(status,
        QStringLiteral("Sent %1 ESC/POS bytes to network printer %2:%3.")
            .arg(QString::number(bytes.size()), host, QString::number(port)));
    return true;
}

// -1: the port could not be opened (the next road is tried); else whether
// every byte was written.
int sendOverSerial(const PeripheralDeviceRecord &printer, const QByteArray &bytes, QString *status)
{
    // A port given as a path must be a real device, never a file that the
    // serial driver would refuse only after opening it.
    if (printer.endpoint.contains(QLatin1Char('/')) && !isCharacterDevicePath(printer.endpoint))
        return -1;
    QSerialPort port;
    port.setPortName(printer.endpoint);
    if (!port.open(QIODevice::WriteOnly))
        return -1;
    port.setBaudRate(QSerialPort::Baud9600, QSerialPort::AllDirections);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    const bool sent = port.write(bytes) == bytes.size() && drain(port, QDeadlineTimer(kWaitMs));
    port.close();
    if (!sent) {
        setStatus(status,
            QStringLiteral("Could not send all %1 ESC/POS bytes over Serial Port %2.")
                .arg(bytes.size())
                .arg(printer.endpoint));
        return 0;
    }
    setStatus(status,
        QStringLiteral("Sent %1 ESC/POS bytes over Serial Port %2.").arg(bytes.size()).arg(printer.endpoint));
    return 1;
}

int sendToDeviceFile(const PeripheralDeviceRecord &printer, const QByteArray &bytes, QString *status)
{
    if (!isCharacterDevicePath(printer.endpoint))
        return -1;
    QFile device(printer.endpoint);
    if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return -1;
    const bool sent = device.write(bytes) == bytes.size() && device.flush();
    device.close();
    if (!sent) {
        setStatus(status,
            QStringLiteral("Could not transmit all %1 ESC/POS bytes to %2.")
                .arg(bytes.size())
                .arg(printer.endpoint));
        return 0;
    }
    setStatus(status,
        QStringLiteral("Transmitted %1 ESC/POS bytes directly to %2.")
            .arg(bytes.size())
            .arg(printer.endpoint));
    return 1;
}

bool spool(const PeripheralDeviceRecord &printer, const QByteArray &bytes, QString *status)
{
    const QString path = thermalSpoolFilePath();
    // The spool holds only the last receipt (a learner's name and payment);
    // it is replaced whole, so a failed write leaves the previous one rather
    // than half of a new one, and it is the user's alone like the school.
    QSaveFile file(path);
    const bool written = PrivateFiles::ensureOwnFolder(QFileInfo(path).absolutePath())
        && PrivateFiles::ensureOwnFolder(QFileInfo(QFileInfo(path).absolutePath()).absolutePath())
        && PrivateFiles::openOwnSaveFile(file) && file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        setStatus(status,
            QStringLiteral("Spooler '%1' could not write %2 ESC/POS bytes (%3).")
                .arg(printer.name, QString::number(bytes.size()), path));
        return false;
    }
    setStatus(status,
        QStringLiteral("Spooler '%1' processed %2 ESC/POS bytes (%3).")
            .arg(printer.name, QString::number(bytes.size()), path));
    return true;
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

bool sendRawToDevice(const PeripheralDeviceRecord &printer, const QByteArray &bytes, QString *status)
{
    if (printer.transport == QLatin1String("NETWORK_RAW_9100"))
        return sendOverNetwork(printer, bytes, status);
    if (printer.transport == QLatin1String("SERIAL_COM")) {
        const int sent = sendOverSerial(printer, bytes, status);
        if (sent >= 0)
            return sent == 1;
    }
    if (printer.endpoint.startsWith(QLatin1String("/dev/"))) {
        const int sent = sendToDeviceFile(printer, bytes, status);
        if (sent >= 0)
            return sent == 1;
    }
    return spool(printer, bytes, status);
}

} // namespace orvanta
