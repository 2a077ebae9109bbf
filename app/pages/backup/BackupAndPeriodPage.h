#pragma once

#include "app/pages/common/PlaceholderPage.h"

namespace orvanta {

// Page 15 of the main window: backups and period closing. Until the page is built it shows
// its title and records what the window asks of it.
class BackupAndPeriodPage : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit BackupAndPeriodPage(QWidget *parent = nullptr);

    void openExternalFile(const QString &path);
    void refresh();

signals:
    void dataRestoredOrChanged();
};

} // namespace orvanta
