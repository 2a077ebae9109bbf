#pragma once

#include "app/pages/common/PlaceholderPage.h"

namespace orvanta {

// Page 10 of the main window: the school's settings. Until the page is built it shows
// its title and records what the window asks of it.
class SettingsPage : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit SettingsPage(QWidget *parent = nullptr);

    void loadSettings();

signals:
    void openBackupAndPeriodRequested();
};

} // namespace orvanta
