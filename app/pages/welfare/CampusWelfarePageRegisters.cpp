// The sickbay, discipline and certificate, and clubs and assets tabs: their
// places on the page, still without their registers.
#include "app/pages/welfare/CampusWelfarePage.h"

#include "app/pages/welfare/WelfareWidgets.h"

namespace orvanta {

// Each of the three builders returns the widget that tabRoot makes from a name string and this
// page, and adds nothing to it. The refreshers and handlers have empty bodies, so a call reads no
// data and changes no widget.
QWidget *CampusWelfarePage::buildSickbayTab()
{
    return WelfareWidgets::tabRoot("sickbayTab", this);
}

QWidget *CampusWelfarePage::buildDisciplineTab()
{
    return WelfareWidgets::tabRoot("disciplineTab", this);
}

QWidget *CampusWelfarePage::buildClubsAndAssetsTab()
{
    return WelfareWidgets::tabRoot("clubsAndAssetsTab", this);
}

// Touches no widget, so it may run before or after the tab is built.
void CampusWelfarePage::refreshSickbay()
{ }

void CampusWelfarePage::refreshDiscipline()
{ }

void CampusWelfarePage::refreshClubsAndAssets()
{ }

void CampusWelfarePage::onLogSickbayVisit()
{ }

void CampusWelfarePage::onLogDisciplineCase()
{ }

void CampusWelfarePage::onUpdateDisciplineStatus()
{ }

void CampusWelfarePage::onPrintDisciplineSummons()
{ }

void CampusWelfarePage::onLogCertificateCollection()
{ }

void CampusWelfarePage::onSaveClub()
{ }

void CampusWelfarePage::onEnrollClubMember()
{ }

void CampusWelfarePage::onSaveAsset()
{ }

// Returns void, so a caller cannot tell from the call that no record was touched.
void CampusWelfarePage::onDeleteAsset()
{ }

} // namespace orvanta
