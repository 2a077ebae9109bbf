#pragma once

#include "core/devices/HardwareDiscoveryManager.h"

namespace orvanta {

// The printer queues of the operating system's printing system (CUPS on
// Linux), as Qt's printer information reports them. It waits for the
// printing system as long as that takes: the program calls it only in the
// child process that lists the queues.
QList<PrinterQueueFacts> systemPrinterQueues();

// The child's work: writes the queues to standard output as the lister
// reads them and returns the exit code. Needs a QGuiApplication.
int printSystemPrinterQueues();

// Makes the device scans ask for the system's printer queues in a child
// process of the program that nobody waits for; the queues are registered
// when they come. Start-up calls it once, before the first scan.
void installSystemPrinterQueues();

} // namespace orvanta
