#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace orvanta {

// The one source of the current date and time. Everything that stamps,
// compares or derives from "now" asks here, so tests can pin the moment.
//
// The school keeps a time zone of its own: "now" and "today" are read on
// the school's clock, not the desk's, so a desk set to UTC in a Nairobi
// school puts a punch at 08:30 Nairobi at 08:30 and a register posted at
// 00:30 Nairobi on the school's Wednesday. Until a school tells its zone
// (no school open), the school's zone is the desk's own.
class Clock
{
public:
    // Now, as the school's clock shows it (a date-time in the school's zone).
    static QDateTime now();
    static QDateTime nowUtc();
    // The school's date now.
    static QDate today();
    // Today as the ISO date the records store ("yyyy-MM-dd").
    static QString todayIso();

    // The system's own clock, which no test pins: for comparing with the
    // times the file system stamps on files, and for nothing a record holds.
    static QDateTime systemNowUtc();

    // Milliseconds of a steady time: what has passed on this computer, which
    // no step of the wall clock moves (a time service's correction, a user
    // setting the date), from no particular origin. While the clock is
    // pinned, the pinned moment less the steps stepPinnedWall() made, so that
    // a test moving the pinned clock on moves what has passed with it.
    static qint64 steadyMs();

    // Pins the clock to a moment until reset() is called. A date-time without
    // a zone is a moment of the desk's own zone.
    static void setFixed(const QDateTime &localNow);
    // Moves the pinned clock by `seconds` as a time service's step would:
    // the wall time moves, the steady time does not.
    static void stepPinnedWall(qint64 seconds);
    static void reset();
    static bool isFixed();

    // The school's own zone; an invalid zone (no school open, or a test's
    // reset) stands for the desk's.
    static QTimeZone schoolZone();
    static void setSchoolZone(const QTimeZone &zone);
    // This computer's own zone, as its system is set.
    static QTimeZone deskZone();

    // A wall time of the school: `date` at `time` on the school's clock.
    static QDateTime atSchool(const QDate &date, const QTime &time);
    // A moment as the school's clock shows it.
    static QDateTime atSchool(const QDateTime &moment);
    // A stored or received time read back: one that names its offset (or
    // is UTC) is that moment; one without is a wall time of the school.
    // Invalid when the text is not of the format.
    static QDateTime readSchoolTime(const QString &text, Qt::DateFormat format);
    static QDateTime readSchoolTime(const QString &text, const QString &format);

    // A stamp that can be ordered against stamps of desks in other zones:
    // the school's wall time with its offset ("2026-03-17 08:30:00+03:00").
    // Its first 19 characters read as the older stamps without one did.
    static QString stampWithOffset(const QDateTime &moment);

    // The zone a school registered in `country` keeps: the country's only
    // zone, or the desk's when the country has several and the desk's is
    // one of them; invalid when the country is unknown or has several zones
    // none of which the desk keeps (the caller takes the desk's and says so).
    static QTimeZone zoneForCountry(const QString &country);

    // When this desk's zone is not the school's (their clocks read
    // differently now or at some time of the year): what the user is told,
    // naming both zones. Empty when they keep the same time.
    static QString zoneDifferenceText();
};

} // namespace orvanta
