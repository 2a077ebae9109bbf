// The finance page's receipts of a ledger row: the official A4 receipt (or
// invoice) in the print preview, and the 80 mm counter receipt sent to the
// receipt printer with a PDF copy opened on the desktop.
#include "app/pages/finance/FinancePage.h"

#include "core/database/DatabaseManager.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/devices/RawPrinterTransport.h"
#include "core/devices/widgets/ThermalReceipt.h"
#include "core/documents/DocumentRenderer.h"
#include "core/platform/GeneratedFiles.h"
#include "core/ui/Prompt.h"

#include <QDir>
#include <QUrl>

namespace orvanta {

void FinancePage::onPrintSelectedReceipt()
{
    FeeTransactionRecord record;
    if (!ledgerRowToPrint(&record))
        return;
    // The learner as of now: the receipt prints today's balance.
    const StudentRecord learner = DatabaseManager::instance().studentById(record.studentId);
    DocumentRenderer::previewReceipt(this, record, learner);
}

void FinancePage::onPrintThermalPosReceipt()
{
    FeeTransactionRecord record;
    if (!ledgerRowToPrint(&record))
        return;
    // The counter slip says "AMOUNT PAID": an invoice or a credit note on it
    // would read as money received.
    if (record.txType != QLatin1String("PAYMENT")) {
        const QString kind = record.txType == QLatin1String("INVOICE") ? QStringLiteral("an invoice")
            : record.txType == QLatin1String("CREDIT_NOTE")            ? QStringLiteral("a credit note")
                                                                       : QStringLiteral("not a payment");
        Prompt::warning(this, QStringLiteral("Counter Receipt"),
            QStringLiteral("The counter printer prints receipts for payments only, and %1 is %2.\n\n"
                           "Print it on A4 paper with \"Print A4 Receipt\".")
                .arg(record.receiptNo, kind));
        return;
    }
    const StudentRecord learner = DatabaseManager::instance().studentById(record.studentId);

    const PeripheralDeviceRecord printer = HardwareDiscoveryManager::instance()->defaultReceiptPrinter();
    const EscPosReceipt receipt = buildEscPosReceipt(record, learner, true);
    const RawSendResult sent = sendRawToDevice(printer, receipt.bytes);

    // The copy goes to the program's folder in the user's documents, where
    // the user finds it again, under a name made safe from the receipt
    // number, never to a path a stored text could steer.
    ReceiptPdfCopy copy;
    const QString folder = GeneratedFiles::documentsFolder(&copy.folderError);
    if (!folder.isEmpty()) {
        const QString path = QDir(folder).filePath(GeneratedFiles::safeFileName(
            QStringLiteral("Receipt_80mm_%1.pdf").arg(record.receiptNo), QStringLiteral("Receipt_80mm.pdf")));
        copy.path = QDir::toNativeSeparators(path);
        copy.written = renderThermalReceiptPdf(record, learner, path);
        copy.writtenLine = QStringLiteral("Receipt PDF: %1").arg(copy.path);
        if (copy.written)
            Prompt::openUrl(QUrl::fromLocalFile(path));
    }

    // A printer that did not confirm the receipt is not reported as printed.
    const ReceiptOutcomeText outcome = counterReceiptOutcome(QStringLiteral("Receipt"), sent, copy, receipt.notes);
    if (outcome.warning)
        Prompt::warning(this, outcome.title, outcome.text);
    else
        Prompt::information(this, outcome.title, outcome.text);
}

} // namespace orvanta
