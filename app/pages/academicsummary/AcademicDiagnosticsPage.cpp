#include "app/pages/academicsummary/AcademicDiagnosticsPage.h"

namespace orvanta {

AcademicDiagnosticsPage::AcademicDiagnosticsPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("AcademicDiagnosticsPage"), QStringLiteral("Academic Summary"), parent)
{ }

void AcademicDiagnosticsPage::refreshAll()
{
    recordOperation(QStringLiteral("refreshAll"));
}

} // namespace orvanta
