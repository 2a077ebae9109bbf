/*
 * Hands its name and title to the placeholder base. A refresh or a request for a tab only passes
 * that method's name to recordOperation: no learner is read and no tab is switched.
 */
#include "app/pages/ReportStudioPage.h"

namespace orvanta {

ReportStudioPage::ReportStudioPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("ReportStudioPage"), QStringLiteral("Reports Center"), parent)
{ }

void ReportStudioPage::refreshLearners()
{
    recordOperation(QStringLiteral("refreshLearners"));
}

void ReportStudioPage::showPreviewTab()
{
    recordOperation(QStringLiteral("showPreviewTab"));
}

void ReportStudioPage::showVisualEditorTab()
{
    recordOperation(QStringLiteral("showVisualEditorTab"));
}

void ReportStudioPage::showPrintTemplateTab()
{
    recordOperation(QStringLiteral("showPrintTemplateTab"));
}

} // namespace orvanta
