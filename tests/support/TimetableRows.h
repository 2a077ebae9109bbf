#pragma once

#include "core/records/Records.h"

namespace orvanta::test {

// One lesson of the weekly timetable, as the tests write it.
inline TimetableSlotRecord lesson(const QString &grade, const QString &day, const QString &slot,
    const QString &subject, int teacherId, const QString &room = QStringLiteral("R1"))
{
    TimetableSlotRecord r;
    r.gradeLevel = grade;
    r.dayOfWeek = day;
    r.slotLabel = slot;
    r.subject = subject;
    r.teacherId = teacherId;
    r.room = room;
    return r;
}

} // namespace orvanta::test
