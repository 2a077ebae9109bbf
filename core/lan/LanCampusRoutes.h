#pragma once

#include "core/lan/LanRouter.h"

#include <QList>

namespace orvanta {

// The campus endpoints of the portal, each group defined in its own source:
// the store, the device registry, assets and pocket money.
QList<LanRoute> lanStoreRoutes();
// Boarding, transport, sickbay and discipline.
QList<LanRoute> lanWelfareRoutes();
// Projects, clubs, assets and wallets as one snapshot, and their postings.
QList<LanRoute> lanTierTwoRoutes();

} // namespace orvanta
