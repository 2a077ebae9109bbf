#pragma once

#include "core/records/Records.h"

#include <QByteArray>
#include <QString>

namespace orvanta {

// Delivers a finished byte stream (an ESC/POS receipt) to a registered
// device by its transport: raw TCP for a network printer ("host:port",
// defaults 127.0.0.1 and 9100), a serial port at 9600 baud, a character
// device under /dev, else the spool file "last_thermal_receipt.escpos" in
// the folder "pos_spool" of the application data folder. A serial port or
// device that cannot be opened hands over to the next road. True only when
// every byte reached the printer, port, device or spool file; the status
// text, when asked for, says where the bytes went or why they did not.
bool sendRawToDevice(
    const PeripheralDeviceRecord &printer, const QByteArray &bytes, QString *status = nullptr);

// The spool file's full path.
QString thermalSpoolFilePath();

// Whether a path names a character device under /dev once every link is
// followed (a printer node, a serial line, a pseudo-terminal).
bool isCharacterDevicePath(const QString &path);

} // namespace orvanta
