#pragma once

#include "app/pages/common/PlaceholderPage.h"

namespace orvanta {

// Page 14 of the main window: the activity log. Until the page is built it shows
// its title and records what the window asks of it.
class AuditTrailPage : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit AuditTrailPage(QWidget *parent = nullptr);

    void refresh();
};

} // namespace orvanta
