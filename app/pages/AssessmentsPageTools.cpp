// The assessment tools of the assessments page: the class broadsheet, the
// national mark sheet, the marks import, the weighted multi-paper entry,
// CBC projects and result slips. Until a tool is built its button says so
// and changes nothing.
#include "app/pages/AssessmentsPage.h"

#include "core/ui/Prompt.h"

namespace orvanta {

void AssessmentsPage::toolNotAvailable(const QString &caption)
{
    Prompt::information(
        this, caption, QStringLiteral("%1 is not available in this version yet.").arg(caption));
}

void AssessmentsPage::onOpenBroadsheetDialog()
{
    toolNotAvailable(QStringLiteral("Class Broadsheet"));
}

void AssessmentsPage::onExportKnecCbaFile()
{
    toolNotAvailable(QStringLiteral("Export Marksheet CSV"));
}

void AssessmentsPage::onImportMarksCsv()
{
    toolNotAvailable(QStringLiteral("Import Marks CSV"));
}

void AssessmentsPage::onRecordWeightedAssessment()
{
    toolNotAvailable(QStringLiteral("Multi-Paper / SBA Entry"));
}

void AssessmentsPage::onOpenProjectsDialog()
{
    toolNotAvailable(QStringLiteral("CBC Projects & Portfolios"));
}

void AssessmentsPage::onSendSmsResultSlips()
{
    toolNotAvailable(QStringLiteral("SMS Result Slips"));
}

} // namespace orvanta
