/*
 * Supplies what the page painters need around their own layout: the voucher card backdrop,
 * settings read from the database, and values turned into printable text. The card is painted back
 * to front in 1000 x 1414 page units, so the caller's page mapping must already be on the painter.
 * The text helpers keep no state and can be called in any order.
 */
#include "core/documents/DocumentPainting.h"

#include "core/database/DatabaseManager.h"

#include <QLocale>

#include <cmath>

namespace orvanta {

QString DocumentPainting::setting(const char *key, const QString &fallback)
{
    return DatabaseManager::instance().setting(QLatin1String(key), fallback);
}

void DocumentPainting::paintVoucherCard(
    QPainter *painter, double cardHeight, double frameWidth, const char *accent)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#ffffff"));
    painter->drawRect(QRectF(0, 0, 1000, 1414));
    painter->setPen(pen("#0f172a", frameWidth));
    // The white brush is still set, so this fills the card as well as outlining it; it must
    // precede the band.
    box(painter, QRectF(44, 44, 912, cardHeight), 10);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour("#0f172a"));
    box(painter, QRectF(44, 44, 912, 96), 10);
    painter->setBrush(colour(accent));
    // The band ends at y 140, so starting at 136 overlaps it by 4 units and leaves no gap.
    painter->drawRect(QRectF(44, 136, 912, 5));
    DocumentRenderer::drawSchoolCrest(painter, QRectF(68, 56, 72, 72));
}

QString DocumentPainting::contactLine(
    const QString &address, const QString &phone, const QString &email, const QString &separator)
{
    QStringList parts;
    // Whitespace alone counts as blank; three blank parts give an empty line.
    if (!address.trimmed().isEmpty())
        parts << address.trimmed();
    if (!phone.trimmed().isEmpty())
        parts << QStringLiteral("Tel: ") + phone.trimmed();
    if (!email.trimmed().isEmpty())
        parts << email.trimmed();
    return parts.join(separator);
}

QString DocumentPainting::englishDate(const QDate &date, const QString &format)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(date, format);
}

QString DocumentPainting::englishDateTime(const QDateTime &moment, const QString &format)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(moment, format);
}

DocumentPainting::PrintedBalance DocumentPainting::printedBalance(double balance)
{
    // To the cent, so that a rounding remainder of a settled account prints
    // as a plain zero rather than a credit of 0.00.
    const double cents = std::round(balance * 100.0) / 100.0;
    PrintedBalance printed;
    // Tested after rounding: -0.004 becomes -0.0, which is not below zero, while -0.006 becomes a
    // credit of 0.01.
    printed.credit = cents < 0.0;
    printed.amount = std::fabs(cents); // a settled account is 0.00, not -0.00
    return printed;
}

} // namespace orvanta
