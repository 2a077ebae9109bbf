#pragma once

#include "app/pages/common/PlaceholderPage.h"

namespace orvanta {

// Page 13 of the main window: the academic summary. Until the page is built it shows
// its title and records what the window asks of it.
class AcademicDiagnosticsPage : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit AcademicDiagnosticsPage(QWidget *parent = nullptr);

    void refreshAll();
};

} // namespace orvanta
