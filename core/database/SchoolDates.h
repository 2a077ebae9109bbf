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
    // yyyy-MM-dd and nothing else, a day that may lie some years after the
    // school's (an insurance or inspection expiry): bounded all the same,
    // since an expiry typed 2206 for 2026 never comes due and no warning
    // of it is ever given.
    DayAhead,
};

// How many years past the school's last an expiry may lie.
inline constexpr int kExpiryYearsAhead = 5;

// The one check every store write of a record's own date passes through:
// `date` is a day of the calendar in `form`, within the school's years.
// `what` names the date in the refusal ("The register date"). False with
// the reason otherwise.
[[nodiscard]] bool acceptSchoolDate(
    const QSqlDatabase &database, const QString &date, DateForm form, const QString &what, QString *error);

// As acceptSchoolDate, for a date a caller gives a record that may stand
// already (`id` > 0, the row of `table`): a date left as the file holds it
// is written back as it stands, so an older file's own spelling never
// blocks an edit of another field. An empty date passes: whether one is
// needed is the caller's rule. `table` and `column` are the program's own
// names, never text from outside.
[[nodiscard]] bool acceptMovedSchoolDate(const QSqlDatabase &database, const char *table, const char *column,
    qint64 id, const QString &date, DateForm form, const QString &what, QString *error);

} // namespace orvanta
