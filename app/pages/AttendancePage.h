#pragma once

#include "app/pages/PlaceholderPage.h"

namespace orvanta {

// Page 5 of the main window: the daily register and gate passes. Until the page is built it shows
// its title and records what the window asks of it.
class AttendancePage : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit AttendancePage(QWidget *parent = nullptr);

    void refreshRegister();
    void showRegisterTab();
    void showGatePassTab();
};

} // namespace orvanta
