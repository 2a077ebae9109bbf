#pragma once

#include "app/pages/PlaceholderPage.h"

namespace orvanta {

// Page 8 of the main window: the library catalogue and loans. Until the page is built it shows
// its title and records what the window asks of it.
class LibraryPage : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit LibraryPage(QWidget *parent = nullptr);

    void refresh();
};

} // namespace orvanta
