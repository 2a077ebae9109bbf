#pragma once

#include "core/records/AcademicRecords.h"

#include <QSet>
#include <QSqlDatabase>
#include <QString>

namespace orvanta {

// Which marks a user with a teacher scope may write: any subject of the
// teacher's own class, and elsewhere only a subject the teacher teaches in
// that grade (the timetable's lessons). A scope not in force allows all.
class MarkingScope
{
public:
    MarkingScope(const TeacherScope &scope, const QSqlDatabase &database);

    bool inForce() const { return m_scope.scoped; }
    bool allows(const QString &gradeLevel, const QString &stream, const QString &subject) const;

private:
    TeacherScope m_scope;
    QSet<QString> m_lessons; // grade and subject, folded, as lessonKey() builds them
};

} // namespace orvanta
