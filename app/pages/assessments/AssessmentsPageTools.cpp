// The assessment tools of the assessments page: the class broadsheet, the
// national mark sheet, the marks import, the weighted multi-paper entry,
// CBC projects and result slips. Each tool is a dialog of its own; the page
// opens it, hands it the filters it needs and refreshes after marks change.
#include "app/pages/assessments/AssessmentsPage.h"

#include "app/pages/assessments/BroadsheetDialog.h"
#include "app/pages/assessments/CbcProjectsDialog.h"
#include "app/pages/assessments/MarkSheetFiles.h"
#include "app/pages/assessments/MarksImportDialog.h"
#include "app/pages/assessments/ResultSlipsDialog.h"
#include "app/pages/assessments/WeightedScoreDialog.h"
#include "core/ui/Prompt.h"

#include <QComboBox>

namespace orvanta {

void AssessmentsPage::onOpenBroadsheetDialog()
{
    BroadsheetDialog dialog(this);
    Prompt::exec(&dialog);
}

void AssessmentsPage::onExportKnecCbaFile()
{
    marksheetfiles::exportNationalMarksheet(this, gradeFilter->currentText(), termFilter->currentText());
}

void AssessmentsPage::onImportMarksCsv()
{
    MarksImportDialog::run(
        this, [this] { refresh(); }, gradeFilter->currentText());
}

void AssessmentsPage::onRecordWeightedAssessment()
{
    WeightedScoreDialog::run(this, [this] { refresh(); });
}

void AssessmentsPage::onOpenProjectsDialog()
{
    CbcProjectsDialog dialog(this);
    Prompt::exec(&dialog);
}

void AssessmentsPage::onSendSmsResultSlips()
{
    ResultSlipsDialog dialog(gradeFilter->currentText(), termFilter->currentText(), this);
    if (Prompt::exec(&dialog) == QDialog::Accepted)
        dialog.sendTicked(this);
}

} // namespace orvanta
