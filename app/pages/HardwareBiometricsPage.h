#pragma once

#include "app/pages/PlaceholderPage.h"

namespace orvanta {

// Page 9 of the main window: printers and attendance devices. Until the page is built it shows
// its title and records what the window asks of it.
class HardwareBiometricsPage : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit HardwareBiometricsPage(QWidget *parent = nullptr);

    void refreshAll();
    void showPrintersTab();
    void showAttendanceTab();
    void showEnrollmentTab();
};

} // namespace orvanta
