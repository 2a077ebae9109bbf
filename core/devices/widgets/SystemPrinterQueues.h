#pragma once

#include "core/devices/HardwareDiscoveryManager.h"

namespace orvanta {

// The printer queues of the operating system's printing system (CUPS on
// Linux), as Qt's printer information reports them.
QList<PrinterQueueFacts> systemPrinterQueues();

// Makes the device scan read the system's printer queues; start-up calls it
// once, before the first scan.
void installSystemPrinterQueues();

} // namespace orvanta
