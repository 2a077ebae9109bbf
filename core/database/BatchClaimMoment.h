#pragma once

#include "core/platform/Clock.h"
#include <QDateTime>
#include <QString>

namespace orvanta {

// A batch claim's moment as written: one instant in UTC in ISO form ("...Z"), so that a desk in
// another time zone (a laptop left on UTC) reads the same instant and not its own wall time.
inline QString batchClaimMomentText(const QDateTime &moment)
{
    return moment.toUTC().toString(Qt::ISODate);
}

// The moment of a claim as read back: that form, or an earlier version's wall time
// ("yyyy-MM-dd HH:mm:ss") read as the school's; invalid when it is neither.
inline QDateTime batchClaimMoment(const QString &claimedAt)
{
    const QString written = claimedAt.trimmed();
    if (written.endsWith(QLatin1Char('Z'))) {
        const QDateTime at = Clock::readSchoolTime(written, Qt::ISODate);
        return at.isValid() && at.timeSpec() == Qt::UTC ? at : QDateTime();
    }
    return Clock::readSchoolTime(written, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace orvanta
