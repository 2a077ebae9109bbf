#include "app/pages/finance/FinanceToolRow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QToolButton>

namespace orvanta {

QAction *financeMenuAction(
    const QString &text, const QString &objectName, QWidget *owner, const std::function<void()> &run)
{
    auto *action = new QAction(text, owner);
    action->setObjectName(objectName);
    QObject::connect(action, &QAction::triggered, owner, [run] { run(); });
    return action;
}

QToolButton *financeMoreButton(const QString &objectName, const QList<QAction *> &actions, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(QStringLiteral("More"));
    button->setToolTip(QStringLiteral("More actions"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setCursor(Qt::PointingHandCursor);
    // As tall as the push buttons beside it; the palette's colours follow
    // the theme when it changes.
    button->setStyleSheet(QStringLiteral(
        "QToolButton { background: palette(button); color: palette(button-text); border: 1px solid "
        "palette(mid); border-radius: 6px; padding: 7px 14px; font-weight: 700; font-size: 13px; } "
        "QToolButton:hover { background: palette(midlight); } "
        "QToolButton::menu-indicator { image: none; width: 0px; }"));
    auto *menu = new QMenu(button);
    menu->setObjectName(objectName + QStringLiteral("Menu"));
    menu->addActions(actions);
    button->setMenu(menu);
    return button;
}

void financeTipWholeChoice(QComboBox *box)
{
    const QFontMetrics metrics(box->font());
    int widest = 0;
    for (int i = 0; i < box->count(); ++i) {
        const QString text = box->itemText(i);
        box->setItemData(i, text, Qt::ToolTipRole);
        widest = qMax(widest, metrics.horizontalAdvance(text));
    }
    box->view()->setTextElideMode(Qt::ElideNone);
    box->view()->setMinimumWidth(widest + 40);
    const auto tip = [box] { box->setToolTip(box->currentText()); };
    QObject::connect(box, &QComboBox::currentTextChanged, box, tip);
    tip();
}

} // namespace orvanta
