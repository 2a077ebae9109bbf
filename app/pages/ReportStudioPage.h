#pragma once

#include "app/pages/PlaceholderPage.h"

namespace orvanta {

// Page 4 of the main window: the report studio. Until the page is built it shows
// its title and records what the window asks of it.
class ReportStudioPage : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit ReportStudioPage(QWidget *parent = nullptr);

    void refreshLearners();
    void showPreviewTab();
    void showVisualEditorTab();
    void showPrintTemplateTab();
};

} // namespace orvanta
