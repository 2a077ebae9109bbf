#include "app/pages/examstudio/ExamStudioPage.h"

namespace orvanta {

ExamStudioPage::ExamStudioPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("ExamStudioPage"), QStringLiteral("Exam Studio"), parent)
{ }

void ExamStudioPage::refreshAll()
{
    recordOperation(QStringLiteral("refreshAll"));
}

void ExamStudioPage::showAnalyzerTab()
{
    recordOperation(QStringLiteral("showAnalyzerTab"));
}

void ExamStudioPage::showPaperBuilderTab()
{
    recordOperation(QStringLiteral("showPaperBuilderTab"));
}

void ExamStudioPage::showAiKeysTab()
{
    recordOperation(QStringLiteral("showAiKeysTab"));
}

} // namespace orvanta
