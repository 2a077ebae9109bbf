/*
 * Gives the marks page its fixed name and title and records refresh requests by name.
 */
#include "app/pages/AssessmentsPage.h"

namespace orvanta {

AssessmentsPage::AssessmentsPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("AssessmentsPage"), QStringLiteral("Assessments & Grades"), parent)
{ }

void AssessmentsPage::refresh()
{
    recordOperation(QStringLiteral("refresh"));
}

} // namespace orvanta
