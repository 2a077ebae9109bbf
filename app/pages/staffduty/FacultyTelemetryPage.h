#pragma once

#include "app/pages/common/PlaceholderPage.h"

namespace orvanta {

// Page 12 of the main window: the staff attendance and duty board. Until the page is built it shows
// its title and records what the window asks of it.
class FacultyTelemetryPage : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit FacultyTelemetryPage(QWidget *parent = nullptr);

    void refreshAll();

signals:
    void navigateRequested(int pageIndex);
};

} // namespace orvanta
