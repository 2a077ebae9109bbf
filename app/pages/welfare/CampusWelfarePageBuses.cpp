// The school buses tab: routes, riders and the term billing of a route.
#include "app/pages/welfare/CampusWelfarePage.h"

#include "app/pages/welfare/WelfareWidgets.h"

namespace orvanta {

QWidget *CampusWelfarePage::buildTransportTab()
{
    return WelfareWidgets::tabRoot("transportTab", this);
}

void CampusWelfarePage::refreshTransport() { }

void CampusWelfarePage::onSaveTransportRoute(bool) { }

void CampusWelfarePage::onAssignTransportRider() { }

void CampusWelfarePage::onBillTransportRouteFees() { }

} // namespace orvanta
