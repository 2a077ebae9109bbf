#pragma once

// Small drawing shorthands the document painters share, so each painter reads like the layout it
// draws. Everything works in the painter's current (logical page) coordinates.
#include "core/documents/DocumentRenderer.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QPainter>
#include <QPen>
#include <QString>

#include <array>

namespace orvanta::DocumentPainting {

inline QColor colour(const char *name)
{
    return QColor(QLatin1String(name));
}

// A solid pen of the width in page units.
inline QPen pen(const char *name, double width)
{
    return QPen(colour(name), width, Qt::SolidLine);
}

inline constexpr int kLeft = Qt::AlignLeft | Qt::AlignVCenter;
inline constexpr int kRight = Qt::AlignRight | Qt::AlignVCenter;
inline constexpr int kCentre = Qt::AlignCenter;
inline constexpr int kParagraph = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
inline constexpr int kTopLeft = Qt::AlignLeft | Qt::AlignTop;
inline constexpr int kTopRight = Qt::AlignRight | Qt::AlignTop;

// One column of a ruled table on a document page.
struct TableColumn
{
    const char *heading;
    double x;
    double width;
    int align;
};

// The text area of a table cell: the column less a margin of 6 units on each side.
template <std::size_t N>
QRectF tableCell(const std::array<TableColumn, N> &columns, int column, double y, double height)
{
    return QRectF(columns[column].x + 6, y, columns[column].width - 12, height);
}

// Fitted text in the sans-serif face (serif and italic where asked).
inline void fitted(QPainter *painter, const QRectF &rect, int flags, const QString &text, int maxSize,
    int minSize, bool bold, bool italic = false, bool serif = false)
{
    DocumentRenderer::drawFittedText(painter, rect, flags, text, maxSize, minSize, bold, italic, serif);
}

// A learner's name (alone or within a line of text): shrinks, then wraps, inside the rect.
// Returns the baseline of its first line.
inline double nameText(QPainter *painter, const QRectF &rect, int flags, const QString &text, int maxSize,
    int minSize, bool bold, bool italic = false, bool serif = false)
{
    return DocumentRenderer::drawNameText(painter, rect, flags, text, maxSize, minSize, bold, italic, serif);
}

// Text drawn once at a fixed size, clipped to nothing but the page.
inline void plain(QPainter *painter, const QRectF &rect, int flags, const QString &text, int size, bool bold,
    bool italic = false, bool serif = false)
{
    DocumentRenderer::checkPrintedText(text, serif);
    painter->setFont(DocumentRenderer::documentFont(size, bold, italic, serif));
    painter->drawText(rect, flags, text);
}

// A rectangle with corners of the radius in page units.
inline void box(QPainter *painter, const QRectF &rect, double radius)
{
    painter->drawRoundedRect(rect, radius, radius, Qt::AbsoluteSize);
}

// The card of the A4 finance vouchers (fee receipt and invoice, payslip, payment voucher) on a
// white page: an outer frame `cardHeight` tall in a dark line `frameWidth` wide, the dark
// letterhead band with a stripe of the accent colour under it, and the school's crest in the
// band. Leaves the pen off and the accent as the brush.
void paintVoucherCard(QPainter *painter, double cardHeight, double frameWidth, const char *accent);

// A school setting, or the default when the key has no row (an empty row stays empty).
QString setting(const char *key, const QString &fallback = QString());

// The school's address, telephone and e-mail as one line, parts joined by
// `separator`: a part the school has not filled is left out with its label
// ("Tel:" with no number, a bullet with nothing after it read as a fault).
QString contactLine(const QString &address, const QString &phone, const QString &email,
    const QString &separator = QStringLiteral("  \u2022  "));

// A date written with English month names whatever the interface language.
QString englishDate(const QDate &date, const QString &format);
// A moment written the same way; "AP" is always AM or PM.
QString englishDateTime(const QDateTime &moment, const QString &format);

// A learner's fee balance as a paper prints it. A balance below zero is money
// the school holds for the learner: it prints as a credit with its amount,
// never as a negative figure a parent would read as a debt.
struct PrintedBalance
{
    bool credit = false;
    double amount = 0.0; // never below zero
};
PrintedBalance printedBalance(double balance);

} // namespace orvanta::DocumentPainting
