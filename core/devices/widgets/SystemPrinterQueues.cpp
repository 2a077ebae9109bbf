#include "core/devices/widgets/SystemPrinterQueues.h"

#include <QPrinter>
#include <QPrinterInfo>

namespace orvanta {

QList<PrinterQueueFacts> systemPrinterQueues()
{
    QList<PrinterQueueFacts> queues;
    for (const QPrinterInfo &info : QPrinterInfo::availablePrinters()) {
        PrinterQueueFacts queue;
        queue.printerName = info.printerName();
        queue.makeAndModel = info.makeAndModel();
        queue.description = info.description();
        queue.location = info.location();
        queue.isDefault = info.isDefault();
        queue.inError = info.state() == QPrinter::Error;
        queues.append(queue);
    }
    return queues;
}

void installSystemPrinterQueues()
{
    HardwareDiscoveryManager::instance()->setPrinterQueueSource(systemPrinterQueues);
}

} // namespace orvanta
