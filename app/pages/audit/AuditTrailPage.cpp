#include "app/pages/audit/AuditTrailPage.h"

namespace orvanta {

AuditTrailPage::AuditTrailPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("AuditTrailPage"), QStringLiteral("Activity Log"), parent)
{ }

void AuditTrailPage::refresh()
{
    recordOperation(QStringLiteral("refresh"));
}

} // namespace orvanta
