#pragma once

#include "app/pages/PlaceholderPage.h"

namespace orvanta {

// Page 7 of the main window: the timetable and duty roster. Until the page is built it shows
// its title and records what the window asks of it.
class TimetablePage : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit TimetablePage(QWidget *parent = nullptr);

    void refreshAll();
    void showTimetableTab();
    void showDutyRosterTab();
};

} // namespace orvanta
