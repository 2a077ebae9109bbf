#pragma once

#include "app/pages/common/PlaceholderPage.h"

namespace orvanta {

// Page 11 of the main window: exam analysis and question papers. Until the page is built it shows
// its title and records what the window asks of it.
class ExamStudioPage : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit ExamStudioPage(QWidget *parent = nullptr);

    void refreshAll();
    void showAnalyzerTab();
    void showPaperBuilderTab();
    void showAiKeysTab();
};

} // namespace orvanta
