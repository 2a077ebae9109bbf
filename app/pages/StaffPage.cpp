/*
 * Hands its name and title to the placeholder base. A refresh or a request for a tab only passes
 * that method's name to recordOperation, so the page keeps no current tab and loads no staff.
 */
#include "app/pages/StaffPage.h"

namespace orvanta {

StaffPage::StaffPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("StaffPage"), QStringLiteral("Staff & Classes"), parent)
{ }

void StaffPage::refreshAll()
{
    recordOperation(QStringLiteral("refreshAll"));
}

void StaffPage::showClassesTab()
{
    recordOperation(QStringLiteral("showClassesTab"));
}

void StaffPage::showSubjectsTab()
{
    recordOperation(QStringLiteral("showSubjectsTab"));
}

void StaffPage::showStaffRegistryTab()
{
    recordOperation(QStringLiteral("showStaffRegistryTab"));
}

void StaffPage::showPayrollTab()
{
    recordOperation(QStringLiteral("showPayrollTab"));
}

} // namespace orvanta
