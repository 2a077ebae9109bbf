#include "core/lan/LanCampusRoutes.h"
#include "core/lan/LanRouter.h"

namespace orvanta {

// The rows of each endpoint group, defined in the group's own source file.
QList<LanRoute> statusLanRoutes();
QList<LanRoute> operationLanRoutes();
QList<LanRoute> learnerLanRoutes();
QList<LanRoute> markLanRoutes();
QList<LanRoute> financeLanRoutes();

// The dispatch table, in the order requests are matched against it. A
// request whose path stands here with another method falls through to the
// not-found answer. Endpoint groups add their rows here, each handler
// defined in the group's own source file.
QList<LanRoute> lanRoutes()
{
    QList<LanRoute> routes;
    routes += statusLanRoutes();
    routes += operationLanRoutes();
    routes += learnerLanRoutes();
    routes += markLanRoutes();
    routes += financeLanRoutes();
    routes += lanStoreRoutes();
    routes += lanWelfareRoutes();
    routes += lanTierTwoRoutes();
    return routes;
}

} // namespace orvanta
