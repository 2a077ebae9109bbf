/*
 * Answers from the scope's own class and a set of lesson keys read from the timetable once, at
 * construction, so a later timetable change needs a new object.
 */
#include "core/database/MarkingScope.h"

#include "core/database/SqlUtil.h"

#include <QSqlQuery>

namespace orvanta {

namespace {

// Builds the key for both storing and lookup: " Grade 7 " with "MATHS" and "grade 7" with "Maths"
// both give "grade 7\nmaths".
QString lessonKey(const QString &gradeLevel, const QString &subject)
{
    return gradeLevel.trimmed().toCaseFolded() + QLatin1Char('\n') + subject.trimmed().toCaseFolded();
}

} // namespace

MarkingScope::MarkingScope(const TeacherScope &scope, const QSqlDatabase &database)
    : m_scope(scope)
{
    // Leaves the lessons empty, so a scoped user without a staff id keeps only the own class.
    if (!m_scope.scoped || m_scope.staffId <= 0 || !database.isOpen())
        return;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT DISTINCT grade_level, subject FROM timetable_entries WHERE teacher_id = ?"));
    q.addBindValue(m_scope.staffId);
    // Lessons read in part grant less than the teacher may do, never more;
    // the failure is still reported.
    if (execPrepared(q))
        forEachRow(q, [&] { m_lessons.insert(lessonKey(q.value(0).toString(), q.value(1).toString())); });
}

bool MarkingScope::allows(const QString &gradeLevel, const QString &stream, const QString &subject) const
{
    if (!m_scope.scoped)
        return true;
    // An empty class grade must not match a mark with a blank grade; an empty class stream covers
    // every stream.
    const bool ownClass = !m_scope.classGrade.isEmpty()
        && m_scope.classGrade.compare(gradeLevel.trimmed(), Qt::CaseInsensitive) == 0
        && (m_scope.classStream.isEmpty()
            || m_scope.classStream.compare(stream.trimmed(), Qt::CaseInsensitive) == 0);
    // Lessons carry no stream: one in any stream opens that subject across the grade.
    return ownClass || m_lessons.contains(lessonKey(gradeLevel, subject));
}

} // namespace orvanta
