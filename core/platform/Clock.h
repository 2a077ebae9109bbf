#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace orvanta {

// The one source of the current date and time. Everything that stamps,
// compares or derives from "now" asks here, so tests can pin the moment.
class Clock
{
public:
    static QDateTime now();
    static QDateTime nowUtc();
    static QDate today();
    // Today as the ISO date the records store ("yyyy-MM-dd").
    static QString todayIso();

    // The system's own clock, which no test pins: for comparing with the
    // times the file system stamps on files, and for nothing a record holds.
    static QDateTime systemNowUtc();

    // Pins the clock to a local date-time until reset() is called.
    static void setFixed(const QDateTime &localNow);
    static void reset();
    static bool isFixed();
};

} // namespace orvanta
