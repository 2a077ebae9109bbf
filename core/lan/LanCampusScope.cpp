// The learner scope that the campus endpoints share.
#include "core/database/DatabaseManager.h"
#include "core/lan/LanCampusRoutes.h"

namespace orvanta::lan {

LearnerScope learnerScopeOf(const LanExchange &exchange)
{
    // The acting user is the account the token speaks for: the scope the
    // store checks its writes against, read once for the request.
    Q_UNUSED(exchange);
    return LearnerScope(DatabaseManager::instance().actingUser());
}

bool refusedOutsideScope(
    LanExchange &exchange, const LearnerScope &scope, int studentId, const QString &refusal)
{
    if (scope.allows(studentId) || DatabaseManager::instance().studentById(studentId).id <= 0)
        return false;
    exchange.replyError(403, "Forbidden", refusal);
    return true;
}

QString learnerOutsideScopeText()
{
    return QStringLiteral("You can only act for learners in your assigned classes.");
}

} // namespace orvanta::lan
