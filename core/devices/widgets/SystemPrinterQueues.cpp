/*
 * Lists the system's print queues and carries them between two processes. In the child, the queues
 * are read through Qt, encoded and written to standard output. In the main program, a lister
 * started on request hands its result by signal to the discovery manager.
 */
#include "core/devices/widgets/SystemPrinterQueues.h"

#include "core/devices/PrinterQueueLister.h"

#include <QCoreApplication>
#include <QPrinter>
#include <QPrinterInfo>

#include <cstdio>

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

int printSystemPrinterQueues()
{
    const QByteArray json = PrinterQueueLister::encode(systemPrinterQueues());
    // A short write, or a flush that fails on bytes still buffered, makes the exit code 1, so a
    // truncated list is not reported as success.
    const bool written = std::fwrite(json.constData(), 1, size_t(json.size()), stdout) == size_t(json.size());
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

void installSystemPrinterQueues()
{
    // Qt's printer information is not made for other threads, and the
    // printing system may hang: a child process of the program reads it.
    auto *lister = new PrinterQueueLister(PrinterQueueLister::ownCommand(),
        PrinterQueueLister::defaultTimeLimitMs, QCoreApplication::instance());
    // The lister belongs to the application object, which must exist by now; the request below
    // keeps only a plain pointer to it.
    HardwareDiscoveryManager *discovery = HardwareDiscoveryManager::instance();
    QObject::connect(
        lister, &PrinterQueueLister::queuesListed, discovery, &HardwareDiscoveryManager::takePrinterQueues);
    discovery->setPrinterQueueSource({});
    discovery->setPrinterQueueRequest([lister] { lister->start(); });
}

} // namespace orvanta
