#pragma once

#include "app/pages/PlaceholderPage.h"

namespace orvanta {

// Page 6 of the main window: staff, classes, subjects and payroll. Until the page is built it shows
// its title and records what the window asks of it.
class StaffPage : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit StaffPage(QWidget *parent = nullptr);

    void refreshAll();
    void showClassesTab();
    void showSubjectsTab();
    void showStaffRegistryTab();
    void showPayrollTab();
};

} // namespace orvanta
