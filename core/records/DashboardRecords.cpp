/*
 * Words today's register coverage from counts already gathered, such as "30 of 40 marked, 1 of 1
 * class".
 */
#include "core/records/DashboardRecords.h"

#include "core/curriculum/DisplayFormat.h"

namespace orvanta {

QString todayAttendanceCoverage(const DashboardMetrics &metrics)
{
    if (!metrics.registerTakenToday)
        return QStringLiteral("No register taken today");
    // The noun follows the total, not the marked count: 1 of 2 still says "classes".
    return QStringLiteral("%1 of %2 marked, %3 of %4 %5")
        .arg(displayNumber(metrics.learnersMarkedToday), displayNumber(metrics.totalStudents),
            displayNumber(metrics.classesMarkedToday), displayNumber(metrics.classesTotal),
            metrics.classesTotal == 1 ? QStringLiteral("class") : QStringLiteral("classes"));
}

} // namespace orvanta
