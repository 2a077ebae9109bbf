#pragma once

#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

namespace orvanta {

// Code 128 barcodes in code set B only: the short printable identifiers on identity cards,
// receipts and payslips.
namespace Code128Encoder {

// The symbol values in print order: Start B (104), one value per kept character (its code
// minus 32), the modulo-103 check value and Stop (106). Only the characters 32 to 126 of the
// text's Latin-1 form are kept; when none is left the barcode of "ORVANTA" is made.
QList<int> encode(const QString &text);

// Draws the barcode over the whole rect: white background, a quiet zone of ten modules at each
// end, bars over the full height. No readable caption. Does nothing without a painter.
void paint(QPainter *painter, const QRectF &rect, const QString &text);

} // namespace Code128Encoder
} // namespace orvanta
