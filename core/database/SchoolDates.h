#pragma once

#include <QSqlDatabase>
#include <QString>

namespace orvanta {

// The years a school's dated records may fall in: from the year before the
// earlier of the school's academic year and this computer's year, to the
// year after the later of the two. A register mark, a payment or an expense
// dated 1999 or 2099 is a slip of a picker or a wrong clock, and every total
// by date, term or year would miss it.
struct SchoolYears
{
    int first = 0;
    int last = 0;
};

// The school's years, its academic year read from the file on `database`
// (inside the writer's transaction, where one is open).
[[nodiscard]] SchoolYears schoolYears(const QSqlDatabase &database);

// How a dated column stores its date.
enum class DateForm {
    // yyyy-MM-dd and nothing else: the column is looked up by the day (a
    // register), so a time after it would hide the record.
    Day,
    // yyyy-MM-dd, a time of the day may follow ("yyyy-MM-ddTHH:mm:ss").
    DayOrTime,
    // yyyy-MM and nothing else: a month the column is looked up by (a pay
    // period), judged by its first day.
    Month,
};

// The one check every store write of a record's own date passes through:
// `date` is a day of the calendar in `form`, within the school's years.
// `what` names the date in the refusal ("The register date"). False with
// the reason otherwise.
[[nodiscard]] bool acceptSchoolDate(
    const QSqlDatabase &database, const QString &date, DateForm form, const QString &what, QString *error);

} // namespace orvanta
