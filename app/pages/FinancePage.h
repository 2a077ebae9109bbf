#pragma once

#include "app/pages/PlaceholderPage.h"

namespace orvanta {

// Page 3 of the main window: fees, expenses and the store. Until the page is built it shows
// its title and records what the window asks of it.
class FinancePage : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit FinancePage(QWidget *parent = nullptr);

    void openTab(int tabIndex);
    void recordFeePayment();
    void refreshAll();
};

} // namespace orvanta
