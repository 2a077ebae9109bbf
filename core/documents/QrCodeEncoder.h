#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

namespace orvanta {

// A QR Code symbol: `size` rows of `size` modules, rows from the top, true for a dark module.
using QrModules = QList<QList<bool>>;

// QR Code symbols (Model 2) in byte mode at error-correction level M, versions 1 to 12: enough
// for the short texts the documents and the companion portal carry, and scannable by any phone.
namespace QrCodeEncoder {

// The symbol of the text's UTF-8 bytes in the smallest version that holds them. Never fails and
// never returns an empty matrix: an empty text is encoded as "ORVANTA" and a text of 288 bytes
// or more is cut to its first 287 bytes (the cut may split a multi-byte character).
QrModules encode(const QString &text);

// A pixelSize x pixelSize white image with the symbol centred in it.
QImage renderImage(const QString &text, int pixelSize, int quietModules);

// Draws the symbol, with a light quiet zone of at least one module, as the largest square that
// fits the rect, centred in it. Does nothing without a painter.
void paint(QPainter *painter, const QRectF &rect, const QString &text, int quietModules);

} // namespace QrCodeEncoder
} // namespace orvanta
