#pragma once

#include "core/database/OpenSchoolAnnouncer.h"

#include <QList>
#include <QSignalSpy>

namespace orvanta::test {

// The changes a spy on OpenSchoolAnnouncer::changed heard, in order.
inline QList<OpenSchoolChange> announced(const QSignalSpy &spy)
{
    QList<OpenSchoolChange> changes;
    for (const QList<QVariant> &signal : spy)
        changes.append(signal.at(0).value<OpenSchoolChange>());
    return changes;
}

} // namespace orvanta::test
