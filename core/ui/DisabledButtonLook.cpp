#include "core/ui/DisabledButtonLook.h"

#include <QWidget>

namespace orvanta {

void showDisabledButtonsGreyed(QWidget *page)
{
    // Palette roles follow the theme the application switches to.
    page->setStyleSheet(page->styleSheet()
        + QStringLiteral("QPushButton:disabled { background-color: palette(window); color: palette(mid); "
                         "border: 1px solid palette(midlight); }"));
}

} // namespace orvanta
