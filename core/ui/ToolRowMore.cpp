#include "core/ui/ToolRowMore.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

namespace orvanta {

QToolButton *toolRowMoreButton(const QList<QAction *> &actions, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("moreButton"));
    button->setText(QStringLiteral("More"));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setCursor(Qt::PointingHandCursor);
    // Drawn from the palette, so it sits beside the row's buttons in either
    // theme without the page restyling it.
    button->setStyleSheet(QStringLiteral(
        "QToolButton#moreButton { background: palette(button); color: palette(button-text); "
        "border: 1px solid palette(mid); border-radius: 6px; padding: 7px 22px 7px 14px; font-weight: 600; "
        "font-size: 12px; }"
        "QToolButton#moreButton:hover { border-color: palette(highlight); }"
        "QToolButton#moreButton::menu-indicator { subcontrol-position: right center; right: 7px; }"));
    auto *menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("moreMenu"));
    menu->addActions(actions);
    button->setMenu(menu);
    return button;
}

QAction *toolRowAction(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *action = new QAction(text, parent);
    action->setObjectName(objectName);
    return action;
}

} // namespace orvanta
