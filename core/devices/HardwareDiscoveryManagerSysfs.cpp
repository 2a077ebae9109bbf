// The Linux (and other non-Windows) device database: USB devices as sysfs
// lists them, with their vendor and product ids, their texts and the classes
// of their interfaces, so that fingerprint readers, USB printers and cameras
// are registered by the same rules as the Windows registry scan gives them.
#include "core/devices/HardwareDiscoveryManager.h"

#if !defined(Q_OS_WIN)

#include "core/devices/HardwareDiscoveryInternal.h"

#include <QDir>
#include <QFile>

namespace orvanta {

using namespace HardwareDiscovery::detail;

namespace {

constexpr char kPrinterInterfaceClass[] = "07";
constexpr char kVideoInterfaceClass[] = "0e";

QString readAttribute(const QString &folder, const char *name)
{
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// One USB device (not an interface, not a hub's port) of the folder.
struct UsbDevice
{
    QString folder;
    QString vendorProduct; // "vid:pid", lower case
    QString vendorId;
    QString text; // manufacturer and product
    QStringList interfaceClasses;
    QString printerNode; // /dev/usb/lpN when the printer driver holds it
    QString videoNode;   // /dev/videoN
};

// The first child of an interface folder's class folder, such as "lp0" in
// "usbmisc" or "video0" in "video4linux", as a path under /dev.
QString deviceNode(const QString &interfaceFolder, const char *classFolder, const char *devPrefix)
{
    const QStringList nodes = QDir(interfaceFolder + QLatin1Char('/') + QLatin1String(classFolder))
                                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return nodes.isEmpty() ? QString() : QLatin1String(devPrefix) + nodes.first();
}

QList<UsbDevice> usbDevices(const QString &root)
{
    QList<UsbDevice> devices;
    const QDir dir(root);
    for (const QString &entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // Interfaces are "bus-port:config.interface"; they are read below
        // as part of their device.
        if (entry.contains(QLatin1Char(':')))
            continue;
        UsbDevice device;
        device.folder = dir.filePath(entry);
        device.vendorId = readAttribute(device.folder, "idVendor").toLower();
        const QString productId = readAttribute(device.folder, "idProduct").toLower();
        if (device.vendorId.isEmpty() || productId.isEmpty())
            continue;
        device.vendorProduct = device.vendorId + QLatin1Char(':') + productId;
        device.text = QString(readAttribute(device.folder, "manufacturer") + QLatin1Char(' ')
            + readAttribute(device.folder, "product"))
                          .simplified();
        for (const QString &child :
            QDir(device.folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (!child.startsWith(entry + QLatin1Char(':')))
                continue;
            const QString interfaceFolder = device.folder + QLatin1Char('/') + child;
            const QString interfaceClass = readAttribute(interfaceFolder, "bInterfaceClass").toLower();
            device.interfaceClasses.append(interfaceClass);
            if (interfaceClass == QLatin1String(kPrinterInterfaceClass) && device.printerNode.isEmpty())
                device.printerNode = deviceNode(interfaceFolder, "usbmisc", "/dev/usb/");
            if (interfaceClass == QLatin1String(kVideoInterfaceClass) && device.videoNode.isEmpty())
                device.videoNode = deviceNode(interfaceFolder, "video4linux", "/dev/");
        }
        devices.append(device);
    }
    return devices;
}

QString shownName(const UsbDevice &device)
{
    return device.text.isEmpty() ? device.vendorProduct : device.text;
}

} // namespace

void HardwareDiscoveryManager::scanWindowsDevices(
    QList<PeripheralDeviceRecord> &devices, const QString &scanTime) const
{
    bool cameraAdded = false;
    for (const UsbDevice &usb : usbDevices(usbDeviceFolder())) {
        if (usb.interfaceClasses.contains(QLatin1String(kPrinterInterfaceClass))) {
            // A printer's own words decide what kind it is, as for a queue;
            // the receipt-printer makers' vendor ids count too.
            QString category;
            QString role;
            classifyPrinterQueue(usb.text, &category, &role);
            QString peripheral = category;
            QString peripheralRole = role;
            if (classifyDevice(usb.vendorId, QString(), peripheral, peripheralRole)
                && peripheral == QLatin1String("RECEIPT_PRINTER")) {
                category = peripheral;
                role = peripheralRole;
            }
            const QString uid = QStringLiteral("USB_PRINT:%1").arg(usb.vendorProduct);
            if (hasDeviceUid(devices, uid))
                continue;
            const QString kind = category == QLatin1String("RECEIPT_PRINTER")
                ? QStringLiteral("USB Receipt / POS Printer")
                : category == QLatin1String("CARD_PRINTER") ? QStringLiteral("USB Card Printer")
                                                            : QStringLiteral("USB Printer");
            devices.append(deviceRecord(uid, QStringLiteral("%1 (%2)").arg(kind, shownName(usb)), category,
                QStringLiteral("USB_DIRECT"),
                usb.printerNode.isEmpty() ? QStringLiteral("usbprint://%1").arg(usb.vendorProduct)
                                          : usb.printerNode,
                usb.vendorProduct, role, scanTime));
            continue;
        }

        QString category;
        QString role;
        if (classifyDevice(usb.vendorId, usb.text, category, role)
            && category == QLatin1String("FINGERPRINT_SCANNER")) {
            const QString uid = QStringLiteral("USB_BIO:%1").arg(usb.vendorProduct);
            if (hasDeviceUid(devices, uid))
                continue;
            devices.append(
                deviceRecord(uid, QStringLiteral("USB Fingerprint Reader (%1)").arg(shownName(usb)), category,
                    QStringLiteral("USB_DIRECT"), QStringLiteral("usb://%1").arg(usb.vendorProduct),
                    usb.vendorProduct, role, scanTime));
            continue;
        }

        if (!cameraAdded && usb.interfaceClasses.contains(QLatin1String(kVideoInterfaceClass))) {
            const QString uid = QStringLiteral("USB_CAM:%1").arg(usb.vendorProduct);
            if (hasDeviceUid(devices, uid))
                continue;
            devices.append(
                deviceRecord(uid, QStringLiteral("USB Camera / QR Imaging Device (%1)").arg(shownName(usb)),
                    QStringLiteral("CAMERA_SCANNER"), QStringLiteral("INBUILT_PC_CAMERA"),
                    usb.videoNode.isEmpty() ? QStringLiteral("v4l2://camera") : usb.videoNode,
                    usb.vendorProduct, QStringLiteral("ATTENDANCE_GATE"), scanTime));
            cameraAdded = true; // one camera per scan, as on Windows
        }
    }
}

} // namespace orvanta

#endif
