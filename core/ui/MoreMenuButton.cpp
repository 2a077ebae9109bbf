#include "core/ui/MoreMenuButton.h"

#include <QMenu>
#include <QToolButton>

namespace orvanta {

QToolButton *createMoreMenuButton(const QString &objectName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(QStringLiteral("More"));
    button->setToolTip(QStringLiteral("More actions"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setCursor(Qt::PointingHandCursor);
    button->setMenu(new QMenu(button));
    // Palette roles follow the theme the application switches to; the arrow
    // keeps its own room beside the text instead of covering it.
    button->setStyleSheet(QStringLiteral(
        "QToolButton { background-color: palette(base); color: palette(text); border: 1px solid "
        "palette(mid); "
        "border-radius: 6px; padding: 7px 28px 7px 14px; font-weight: 600; font-size: 13px; }"
        "QToolButton:hover { border-color: palette(highlight); }"
        "QToolButton::menu-indicator { subcontrol-origin: padding; subcontrol-position: center right; "
        "right: 10px; }"));
    return button;
}

} // namespace orvanta
