/*
 * Sets the finance page's name and title and records each request by name, without touching any
 * fee data.
 */
#include "app/pages/FinancePage.h"

namespace orvanta {

FinancePage::FinancePage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("FinancePage"), QStringLiteral("Finance & Fees"), parent)
{ }

void FinancePage::openTab(int tabIndex)
{
    // The index is recorded too: 2 gives "openTab(2)".
    recordOperation(QStringLiteral("openTab(%1)").arg(tabIndex));
}

void FinancePage::recordFeePayment()
{
    recordOperation(QStringLiteral("recordFeePayment"));
}

void FinancePage::refreshAll()
{
    recordOperation(QStringLiteral("refreshAll"));
}

} // namespace orvanta
