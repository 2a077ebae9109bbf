#pragma once

#include "app/pages/common/PlaceholderPage.h"

namespace orvanta {

// Page 16 of the main window: boarding and welfare. Until the page is built it shows
// its title and records what the window asks of it.
class CampusWelfarePage : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit CampusWelfarePage(QWidget *parent = nullptr);

    void openTab(int tabIndex);
    void refreshAll();
};

} // namespace orvanta
