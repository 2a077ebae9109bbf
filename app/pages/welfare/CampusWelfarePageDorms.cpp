// The dormitories tab: boarding houses, bed allocations and house points.
#include "app/pages/welfare/CampusWelfarePage.h"

#include "app/pages/welfare/WelfareWidgets.h"

namespace orvanta {

QWidget *CampusWelfarePage::buildDormitoriesTab()
{
    return WelfareWidgets::tabRoot("dormitoriesTab", this);
}

void CampusWelfarePage::refreshDormitories() { }

void CampusWelfarePage::onSaveDormitory(bool) { }

void CampusWelfarePage::onAssignDormBed() { }

void CampusWelfarePage::onAwardHousePoints() { }

} // namespace orvanta
