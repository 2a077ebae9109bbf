#include "app/pages/dashboard/DashboardPage.h"

namespace orvanta {

DashboardPage::DashboardPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("DashboardPage"), QStringLiteral("Overview"), parent)
{ }

void DashboardPage::refreshAll()
{
    recordOperation(QStringLiteral("refreshAll"));
}

} // namespace orvanta
