#pragma once

#include "core/devices/RawPrinterTransport.h"
#include "core/records/Records.h"

#include <QByteArray>
#include <QFont>
#include <QString>
#include <QStringList>

namespace orvanta {

// The 80 mm thermal fee receipt of one transaction, as the ESC/POS byte
// stream a receipt printer takes (42 characters a line, a QR Code of the
// receipt, a partial cut) and as its visual twin, a one-page PDF of an
// 80 × 180 mm roll strip. Both read the school's name, address, phone and
// motto and the currency code at each call. Every text printed in the stream
// has its control characters removed, so no stored value can slip printer
// commands (a cut, a drawer kick, a code page switch) into the receipt.
// A line with letters the printer's code page lacks (an Arabic, Devanagari, CJK or Ethiopic
// name) is printed as the printer's raster image, drawn with the documents' fonts, on as many
// raster rows as its width needs; only letters no installed font draws are "?" in that image,
// each named in the receipt's notes (as is a piece too wide to break, cut at the paper's edge).
struct EscPosReceipt
{
    QByteArray bytes;
    // What the paper shows otherwise than stored, in words for the desk; empty when nothing.
    QStringList notes;
};
[[nodiscard]] EscPosReceipt buildEscPosReceipt(
    const FeeTransactionRecord &transaction, const StudentRecord &learner, bool openDrawer);

// Writes the PDF at the path through the document output helper (a file
// already there stays as it was when the write fails). False when the file
// cannot be written.
bool renderThermalReceiptPdf(
    const FeeTransactionRecord &transaction, const StudentRecord &learner, const QString &path);

// The PDF copy a page made of a counter receipt.
struct ReceiptPdfCopy
{
    bool written = false;
    // The file, with the platform's separators; empty when no folder could
    // be had for it.
    QString path;
    // Why there is no folder, when `path` is empty.
    QString folderError;
    // How the page tells a written copy ("Receipt PDF: ...").
    QString writtenLine;
};

// What a page tells the user after a counter receipt.
struct ReceiptOutcomeText
{
    bool warning = true;
    QString title;
    QString text;
};

// The one rule of every page that prints a counter receipt, `noun` naming
// it ("Receipt", "Test Receipt"): "<noun> Printed" only when the printer
// confirmed it, "<noun> Not Confirmed" when the bytes went out unanswered,
// "<noun> Not Printed" when the printer could not take them, and with no
// printer set up "<noun> Saved" (the PDF is the receipt) or "<noun> Not
// Saved". The receipt's notes (EscPosReceipt::notes) are told with it, as a warning.
ReceiptOutcomeText counterReceiptOutcome(
    const QString &noun, const RawSendResult &send, const ReceiptPdfCopy &copy, const QStringList &receiptNotes);

// The font of every text of the receipt PDF, its size in canvas units.
QFont thermalReceiptFont(int pixelSize, bool bold);

// The text without control characters (C0, DEL and C1) and without the
// characters that steer the direction of the text around them.
QString withoutControlCharacters(const QString &text);

} // namespace orvanta
