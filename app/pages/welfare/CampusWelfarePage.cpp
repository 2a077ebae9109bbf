#include "app/pages/welfare/CampusWelfarePage.h"

namespace orvanta {

CampusWelfarePage::CampusWelfarePage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("CampusWelfarePage"), QStringLiteral("Boarding & Welfare"), parent)
{ }

void CampusWelfarePage::openTab(int tabIndex)
{
    recordOperation(QStringLiteral("openTab(%1)").arg(tabIndex));
}

void CampusWelfarePage::refreshAll()
{
    recordOperation(QStringLiteral("refreshAll"));
}

} // namespace orvanta
