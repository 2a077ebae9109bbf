/*
 * Sets the devices page's name and title and passes each refresh or tab request to
 * recordOperation() under the method's own name; no printer or reader is contacted and no tab is
 * switched here.
 */
#include "app/pages/HardwareBiometricsPage.h"

namespace orvanta {

HardwareBiometricsPage::HardwareBiometricsPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("HardwareBiometricsPage"), QStringLiteral("Printers & Devices"), parent)
{ }

void HardwareBiometricsPage::refreshAll()
{
    recordOperation(QStringLiteral("refreshAll"));
}

void HardwareBiometricsPage::showPrintersTab()
{
    recordOperation(QStringLiteral("showPrintersTab"));
}

void HardwareBiometricsPage::showAttendanceTab()
{
    recordOperation(QStringLiteral("showAttendanceTab"));
}

void HardwareBiometricsPage::showEnrollmentTab()
{
    recordOperation(QStringLiteral("showEnrollmentTab"));
}

} // namespace orvanta
