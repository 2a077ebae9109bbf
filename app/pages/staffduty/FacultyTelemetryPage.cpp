#include "app/pages/staffduty/FacultyTelemetryPage.h"

namespace orvanta {

FacultyTelemetryPage::FacultyTelemetryPage(QWidget *parent)
    : PlaceholderPage(
        QStringLiteral("FacultyTelemetryPage"), QStringLiteral("Staff Attendance & Duty"), parent)
{ }

void FacultyTelemetryPage::refreshAll()
{
    recordOperation(QStringLiteral("refreshAll"));
}

} // namespace orvanta
