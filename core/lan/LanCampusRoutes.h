#pragma once

#include "core/database/LearnerScope.h"
#include "core/lan/LanRouter.h"

#include <QList>
#include <QString>

namespace orvanta {

// The campus endpoints of the portal, each group defined in its own source:
// the store, the device registry, assets and pocket money.
QList<LanRoute> lanStoreRoutes();
// Boarding, transport, sickbay and discipline.
QList<LanRoute> lanWelfareRoutes();
// Projects, clubs, assets and wallets as one snapshot, and their postings.
QList<LanRoute> lanTierTwoRoutes();

namespace lan {

// The learners the caller of a campus endpoint reaches one by one: a
// teacher's token (the role in any letter case) those of the teacher scope,
// every other staff token every learner.
LearnerScope learnerScopeOf(const LanExchange &exchange);

// For an endpoint that writes for one learner: answers 403 with the refusal
// and returns true when the learner exists and lies outside the scope. A
// learner that does not exist is left to the store to refuse.
bool refusedOutsideScope(
    LanExchange &exchange, const LearnerScope &scope, int studentId, const QString &refusal);

// The refusal of a write for a learner outside a Teacher's scope.
QString learnerOutsideScopeText();

} // namespace lan

} // namespace orvanta
