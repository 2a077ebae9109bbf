/*
 * Turns dates, months, numbers and counts into display text and strips bidirectional control
 * characters. Dates and months use one fixed English locale, numbers the application's default
 * locale. Stored text that cannot be read as a date or month comes back unchanged, while invalid
 * QDate and QDateTime values give an empty string.
 */
#include "core/curriculum/DisplayFormat.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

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
    // Anything after a "T" or blank is dropped: "2024-03-05T10:00" gives "05 Mar 2024".
    // "2024-13-05" fits the pattern but is no date, so it is returned as stored.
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
    // The added day completes an ISO date: "2024-03" is parsed as "2024-03-01".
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

bool isBidiControl(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F
        || u == 0x061C;
}

QString withoutBidiControls(const QString &text)
{
    // Text without such characters is returned as a shared copy, with no rebuilding.
    if (std::none_of(text.cbegin(), text.cend(), isBidiControl))
        return text;
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        if (!isBidiControl(c))
            clean.append(c);
    }
    return clean;
}

} // namespace orvanta
