// The years a school's records may be dated in, and the check every dated
// write of the store passes through.
#include "core/database/SchoolDates.h"

#include "core/database/SqlUtil.h"
#include "core/platform/Clock.h"

#include <QDate>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTime>

#include <algorithm>

namespace orvanta {

SchoolYears schoolYears(const QSqlDatabase &database)
{
    const int clockYear = Clock::today().year();
    int academicYear = clockYear;
    QSqlQuery read(database);
    read.setForwardOnly(true);
    if (read.exec(QStringLiteral("SELECT value FROM school_settings WHERE key = 'academic_year'"))
        && read.next()) {
        // A year across two ("2025/26", "2025 - 2026", "2025\u20132026") is
        // read by its first: a school year written with blanks or a dash of
        // a word processor is still the school's, not the clock's alone.
        static const QRegularExpression firstYear(QStringLiteral("^([0-9]{4})\\s*(?:$|[/\\-\u2013\u2014])"));
        const QRegularExpressionMatch year = firstYear.match(read.value(0).toString().trimmed());
        if (year.hasMatch())
            academicYear = year.captured(1).toInt();
    }
    read.finish();
    // Both years count: a school that has not closed last year yet keeps
    // taking today's register, and a desk whose clock is a year out still
    // writes into the school's own year.
    return {std::min(academicYear, clockYear) - 1, std::max(academicYear, clockYear) + 1};
}

bool acceptSchoolDate(
    const QSqlDatabase &database, const QString &date, DateForm form, const QString &what, QString *error)
{
    static const QRegularExpression shape(
        QStringLiteral("^([0-9]{4}-[0-9]{2}-[0-9]{2})([T "
                       "]([0-9]{2}:[0-9]{2}(?::[0-9]{2})?)(\\.[0-9]+)?(Z|[+-]([0-9]{2}):?([0-9]{2}))?)?$"));
    static const QRegularExpression monthShape(QStringLiteral("^[0-9]{4}-[0-9]{2}$"));
    if (form == DateForm::Month) {
        const QString month = date.trimmed();
        if (!monthShape.match(month).hasMatch()
            || !QDate::fromString(month + QStringLiteral("-01"), Qt::ISODate).isValid()) {
            setError(error,
                QStringLiteral(
                    "%1 \u201c%2\u201d is not a month of the calendar written yyyy-MM. Nothing was saved.")
                    .arg(what, month));
            return false;
        }
        const SchoolYears years = schoolYears(database);
        const int year = month.left(4).toInt();
        if (year < years.first || year > years.last) {
            setError(error,
                QStringLiteral("%1 %2 lies outside the school's years (%3 to %4). Nothing was saved.")
                    .arg(what, month, QString::number(years.first), QString::number(years.last)));
            return false;
        }
        return true;
    }
    const QRegularExpressionMatch match = shape.match(date.trimmed());
    const bool inForm = match.hasMatch() && (form == DateForm::DayOrTime || match.captured(2).isEmpty());
    QDate day = inForm ? QDate::fromString(match.captured(1), Qt::ISODate) : QDate();
    // The time after the day is one of the clock too ("25:61" is no time,
    // and an offset is at most 14 hours): a record at an hour no clock shows
    // sorts and reads as no time of the day.
    if (day.isValid() && !match.captured(2).isEmpty()) {
        const QString clock = match.captured(3);
        const bool timeOk = QTime::fromString(
            clock, clock.size() == 5 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"))
                                .isValid();
        const bool offsetOk = match.captured(6).isEmpty()
            || (match.captured(6).toInt() <= 14 && match.captured(7).toInt() < 60);
        if (!timeOk || !offsetOk)
            day = QDate();
    }
    if (!day.isValid()) {
        setError(error,
            QStringLiteral(
                "%1 \u201c%2\u201d is not a day of the calendar written yyyy-MM-dd. Nothing was saved.")
                .arg(what, date.trimmed()));
        return false;
    }
    SchoolYears years = schoolYears(database);
    if (form == DateForm::DayAhead)
        years.last += kExpiryYearsAhead;
    if (day.year() < years.first || day.year() > years.last) {
        setError(error,
            QStringLiteral("%1 %2 lies outside the school's years (%3 to %4). Nothing was saved.")
                .arg(what, match.captured(1), QString::number(years.first), QString::number(years.last)));
        return false;
    }
    return true;
}

bool acceptMovedSchoolDate(const QSqlDatabase &database, const char *table, const char *column, qint64 id,
    const QString &date, DateForm form, const QString &what, QString *error)
{
    const QString given = date.trimmed();
    if (given.isEmpty())
        return true;
    if (id > 0) {
        QSqlQuery stored(database);
        stored.setForwardOnly(true);
        stored.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?")
                           .arg(QString::fromLatin1(column), QString::fromLatin1(table)));
        stored.addBindValue(id);
        if (stored.exec() && stored.next() && stored.value(0).toString().trimmed() == given)
            return true;
    }
    return acceptSchoolDate(database, given, form, what, error);
}

} // namespace orvanta
