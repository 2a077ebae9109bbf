#pragma once

#include "core/records/Records.h"

#include <QList>
#include <QString>
#include <initializer_list>

// Helpers shared by the platform files of HardwareDiscoveryManager.
namespace orvanta::HardwareDiscovery::detail {

// The local time of a scan as the registry stores it.
QString scanTimeText();

// Whether the (already lower-cased) text holds any of the words.
bool containsAny(const QString &text, std::initializer_list<const char *> words);

bool hasDeviceUid(const QList<PeripheralDeviceRecord> &devices, const QString &deviceUid);

// A record with the fields every platform source fills the same way.
PeripheralDeviceRecord deviceRecord(const QString &deviceUid, const QString &name, const QString &category,
    const QString &transport, const QString &endpoint, const QString &vendorProductId, const QString &role,
    const QString &scanTime);

} // namespace orvanta::HardwareDiscovery::detail
