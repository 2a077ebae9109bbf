#include "core/database/LearnerScope.h"

#include "core/database/DatabaseManager.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace orvanta {

LearnerScope::LearnerScope(const UserAccount &user)
{
    DatabaseManager &db = DatabaseManager::instance();
    const TeacherScope scope = db.teacherScopeFor(user);
    m_limited = scope.scoped;
    if (!m_limited)
        return;
    // Only the class of each learner decides, so the light columns are read
    // rather than whole learners with their ledgers.
    QSqlQuery q(QSqlDatabase::database(db.connectionName(), false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id, grade_level, stream FROM students")))
        return;
    QSet<int> inScope;
    StudentRecord learner;
    while (q.next()) {
        learner.id = q.value(0).toInt();
        learner.gradeLevel = q.value(1).toString();
        learner.stream = q.value(2).toString();
        if (DatabaseManager::isStudentInTeacherScope(learner, scope))
            inScope.insert(learner.id);
    }
    // A broken read grants nothing rather than a part.
    if (q.lastError().isValid())
        return;
    m_studentIds = std::move(inScope);
}

} // namespace orvanta
