// The Windows device database: serial ports of the device map and the
// device interfaces of biometric readers, USB printers and imaging devices,
// read from the registry and never written.
#include "core/devices/HardwareDiscoveryManager.h"

#if defined(Q_OS_WIN)

#include "core/devices/HardwareDiscoveryInternal.h"

#include <QRegularExpression>
#include <QSettings>

#include <windows.h>

namespace orvanta {

using namespace HardwareDiscovery::detail;

namespace {

// The trailing backslash lets a class GUID be appended directly to form the full key path.
// Registry key names ignore case, so the GUIDs below may be written in upper or lower case.
const QString kDeviceClasses
    = QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\");
const QString kBiometricClass = QStringLiteral("{53D29EF7-377C-4D14-864B-EB3A85769359}");
const QString kUsbPrinterClass = QStringLiteral("{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
const QString kImagingClass = QStringLiteral("{6bdd1fc6-810f-11d0-bec7-08002be2092f}");

// Gives "vid:pid" in lower case: "USB\VID_27C6&PID_5395\5" becomes "27c6:5395". The hex digits may
// be of either case, but the VID_ and PID_ marks must be upper case. Text without the pair gives
// an empty string, for which the callers put a fixed word.
QString vendorProduct(const QString &deviceInstance)
{
    static const QRegularExpression ids(QStringLiteral("VID_([0-9A-Fa-f]{4})&PID_([0-9A-Fa-f]{4})"));
    const QRegularExpressionMatch match = ids.match(deviceInstance);
    if (!match.hasMatch())
        return QString();
    return match.captured(1).toLower() + QLatin1Char(':') + match.captured(2).toLower();
}

// The serial-port map's value names are kernel paths full of backslashes,
// which the settings class takes for key separators; the values are
// enumerated with the registry calls themselves. Pairs of name and data.
QList<QPair<QString, QString>> serialMapValues()
{
    QList<QPair<QString, QString>> values;
    HKEY key = nullptr;
    // A key that can't be opened gives an empty list, so the caller simply adds no serial ports.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return values;
    for (DWORD index = 0;; ++index) {
        wchar_t name[512];
        // The call overwrites both lengths with what it returned, so they are set afresh on each
        // pass. The name's length counts characters, the data's counts bytes.
        DWORD nameLength = 512;
        wchar_t data[256];
        // One character is held back so that the terminator written below always fits: at most 510
        // bytes come back, which puts it at index 255, the last one.
        DWORD dataBytes = sizeof(data) - sizeof(wchar_t);
        DWORD type = 0;
        const LONG result = RegEnumValueW(
            key, index, name, &nameLength, nullptr, &type, reinterpret_cast<LPBYTE>(data), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        // Registry strings need not be stored with a terminator. "COM3" stored without one is 8
        // bytes, so the zero goes to index 4; stored with one it is 10 bytes, and the extra zero
        // at index 5 does no harm.
        data[dataBytes / sizeof(wchar_t)] = L'\0';
        values.append({QString::fromWCharArray(name, int(nameLength)), QString::fromWCharArray(data)});
    }
    RegCloseKey(key);
    return values;
}

// Falls back to the subkey's own name when no instance is stored, so callers always have text to
// search for ids and to build a uid from. The settings object must stand at the class key, outside
// any group, since the path is relative to it.
QString deviceInstanceOf(QSettings &classKey, const QString &subkey)
{
    const QString instance = classKey.value(subkey + QStringLiteral("/DeviceInstance")).toString();
    return instance.isEmpty() ? subkey : instance;
}

} // namespace

// Adds to the records already in the list, which also serve as the check against duplicates. Each
// block has its own uid prefix, so a device listed under two classes can get a record from each.
void HardwareDiscoveryManager::scanWindowsDevices(
    QList<PeripheralDeviceRecord> &devices, const QString &scanTime) const
{
    {
        for (const auto &[valueName, data] : serialMapValues()) {
            const QString port = data.trimmed();
            if (port.isEmpty())
                continue;
            bool known = false;
            // Compared by endpoint, not uid, so a port that another record already holds is not
            // added again, even if spelled "com3" there and "COM3" here.
            for (const PeripheralDeviceRecord &device : devices)
                known = known || device.endpoint.compare(port, Qt::CaseInsensitive) == 0;
            if (known)
                continue;
            // These defaults stand unless classifyDevice changes them. It gets no vendor id here,
            // only the value name, the kernel path of the port.
            QString category = QStringLiteral("SERIAL_BRIDGE");
            QString role = QStringLiteral("BURSAR_POS");
            classifyDevice(QString(), valueName, category, role);
            devices.append(deviceRecord(QStringLiteral("WIN_COM:%1").arg(port),
                QStringLiteral("Windows Serial Port (%1)").arg(port), category, QStringLiteral("SERIAL_COM"),
                port, QStringLiteral("WIN32-COM"), role, scanTime));
        }
    }
    {
        QSettings biometric(kDeviceClasses + kBiometricClass, QSettings::NativeFormat);
        for (const QString &subkey : biometric.childGroups()) {
            biometric.beginGroup(subkey);
            const bool linked = biometric.childGroups().contains(QStringLiteral("#"))
                || biometric.value(QStringLiteral("#/Control/Linked"), 0).toInt() == 1;
            // The group must be left before deviceInstanceOf runs, or the subkey would be looked
            // up inside itself.
            biometric.endGroup();
            const QString instance = deviceInstanceOf(biometric, subkey);
            const QString upper = instance.toUpper();
            // An entry that is not linked is still kept when its instance names USB or ACPI.
            if (!linked && !upper.contains(QLatin1String("USB")) && !upper.contains(QLatin1String("ACPI")))
                continue;
            QString ids = vendorProduct(instance);
            if (ids.isEmpty())
                ids = QStringLiteral("WIN-BIO");
            // Only the first 48 characters count, so instances that agree that far share one
            // record.
            const QString uid = QStringLiteral("WIN_BIO:%1").arg(instance.left(48));
            if (hasDeviceUid(devices, uid))
                continue;
            devices.append(deviceRecord(uid, QStringLiteral("Windows Biometric Sensor (%1)").arg(ids),
                QStringLiteral("FINGERPRINT_SCANNER"),
                upper.contains(QLatin1String("USB")) ? QStringLiteral("USB_DIRECT")
                                                     : QStringLiteral("INBUILT_SENSOR"),
                QStringLiteral("winbio://%1").arg(ids), ids, QStringLiteral("ATTENDANCE_GATE"), scanTime));
        }
    }
    {
        QSettings printers(kDeviceClasses + kUsbPrinterClass, QSettings::NativeFormat);
        for (const QString &subkey : printers.childGroups()) {
            QString ids = vendorProduct(deviceInstanceOf(printers, subkey));
            if (ids.isEmpty())
                ids = QStringLiteral("USBPRINT");
            // Built from the ids alone: two printers of the same model give one record, as do all
            // those without readable ids.
            const QString uid = QStringLiteral("WIN_USBPRINT:%1").arg(ids);
            if (hasDeviceUid(devices, uid))
                continue;
            devices.append(deviceRecord(uid, QStringLiteral("USB Receipt / POS Printer (%1)").arg(ids),
                QStringLiteral("RECEIPT_PRINTER"), QStringLiteral("USB_DIRECT"),
                QStringLiteral("usbprint://%1").arg(ids), ids, QStringLiteral("BURSAR_POS"), scanTime));
        }
    }
    {
        QSettings imaging(kDeviceClasses + kImagingClass, QSettings::NativeFormat);
        for (const QString &subkey : imaging.childGroups()) {
            const QString uid = QStringLiteral("WIN_CAM:%1").arg(deviceInstanceOf(imaging, subkey).left(48));
            if (hasDeviceUid(devices, uid))
                continue;
            devices.append(deviceRecord(uid, QStringLiteral("Windows Camera / QR Imaging Device"),
                QStringLiteral("CAMERA_SCANNER"), QStringLiteral("INBUILT_PC_CAMERA"),
                QStringLiteral("winmedia://camera"), QStringLiteral("WIN-CAM"),
                QStringLiteral("ATTENDANCE_GATE"), scanTime));
            // Reached only after a record was added; an entry whose uid is already listed is
            // passed over and the next one tried.
            break; // one camera per scan
        }
    }
}

} // namespace orvanta

#endif
