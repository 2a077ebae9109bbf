#include "core/curriculum/DisplayFormat.h"

#include <QLocale>
#include <QRegularExpression>

namespace orvanta {

namespace {

// Month names stay English whatever the machine's locale, as on the documents.
const QLocale &displayCalendarLocale()
{
    static const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    return english;
}

} // namespace

QString displayDate(const QDate &date)
{
    return date.isValid() ? displayCalendarLocale().toString(date, QStringLiteral("dd MMM yyyy")) : QString();
}

QString displayDate(const QString &storedDate)
{
    const QString text = storedDate.trimmed();
    static const QRegularExpression isoStart(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})(?:$|[T ])"));
    const QRegularExpressionMatch match = isoStart.match(text);
    if (!match.hasMatch())
        return storedDate;
    const QDate date = QDate::fromString(match.captured(1), Qt::ISODate);
    return date.isValid() ? displayDate(date) : storedDate;
}

QString displayDateTime(const QDateTime &moment)
{
    if (!moment.isValid())
        return QString();
    return displayCalendarLocale().toString(moment, QStringLiteral("dd MMM yyyy, HH:mm"));
}

QString displayMonth(const QString &storedMonth)
{
    const QDate month = QDate::fromString(storedMonth.trimmed() + QStringLiteral("-01"), Qt::ISODate);
    if (!month.isValid())
        return storedMonth;
    return displayCalendarLocale().toString(month, QStringLiteral("MMM yyyy"));
}

QString displayNumber(qint64 value)
{
    return QLocale().toString(value);
}

QString displayCount(qint64 count, const QString &singular, const QString &plural)
{
    return displayNumber(count) + QLatin1Char(' ') + (count == 1 ? singular : plural);
}

} // namespace orvanta
