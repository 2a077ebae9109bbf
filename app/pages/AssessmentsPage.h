#pragma once

#include "app/pages/PlaceholderPage.h"

namespace orvanta {

// Page 2 of the main window: marks and grading. Until the page is built it shows
// its title and records what the window asks of it.
class AssessmentsPage : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit AssessmentsPage(QWidget *parent = nullptr);

    void refresh();
};

} // namespace orvanta
