#include "core/records/DashboardRecords.h"

namespace orvanta {

QString todayAttendanceCoverage(const DashboardMetrics &metrics)
{
    if (!metrics.registerTakenToday)
        return QStringLiteral("No register taken today");
    return QStringLiteral("%1 of %2 marked, %3 of %4 %5")
        .arg(QString::number(metrics.learnersMarkedToday), QString::number(metrics.totalStudents),
            QString::number(metrics.classesMarkedToday), QString::number(metrics.classesTotal),
            metrics.classesTotal == 1 ? QStringLiteral("class") : QStringLiteral("classes"));
}

} // namespace orvanta
