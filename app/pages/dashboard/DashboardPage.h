#pragma once

#include "app/pages/common/PlaceholderPage.h"

namespace orvanta {

// Page 0 of the main window: the executive dashboard. Until the page is built it shows
// its title and records what the window asks of it.
class DashboardPage : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit DashboardPage(QWidget *parent = nullptr);

    void refreshAll();

signals:
    void navigateRequested(int pageIndex);
};

} // namespace orvanta
