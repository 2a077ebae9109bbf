#pragma once

#include "core/records/Records.h"

#include <QByteArray>
#include <QFont>
#include <QString>

namespace orvanta {

// The 80 mm thermal fee receipt of one transaction, as the ESC/POS byte
// stream a receipt printer takes (42 characters a line, a QR Code of the
// receipt, a partial cut) and as its visual twin, a one-page PDF of an
// 80 × 180 mm roll strip. Both read the school's name, address, phone and
// motto and the currency code at each call. Every text printed in the stream
// has its control characters removed, so no stored value can slip printer
// commands (a cut, a drawer kick, a code page switch) into the receipt.
QByteArray buildEscPosReceipt(
    const FeeTransactionRecord &transaction, const StudentRecord &learner, bool openDrawer);

// Writes the PDF at the path through the document output helper (a file
// already there stays as it was when the write fails). False when the file
// cannot be written.
bool renderThermalReceiptPdf(
    const FeeTransactionRecord &transaction, const StudentRecord &learner, const QString &path);

// The font of every text of the receipt PDF, its size in canvas units.
QFont thermalReceiptFont(int pixelSize, bool bold);

// The text without control characters (C0, DEL and C1) and without the
// characters that steer the direction of the text around them.
QString withoutControlCharacters(const QString &text);

} // namespace orvanta
