/*
 * Builds the pieces of a tool row: named actions are made first, then hung on a button's menu,
 * while selectors get tips and a list wide enough for their texts.
 */
#include "app/pages/finance/FinanceToolRow.h"

#include "core/ui/MoreMenuButton.h"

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
    // The lambda keeps its own copy of run, and the connection ends with owner.
    QObject::connect(action, &QAction::triggered, owner, [run] { run(); });
    return action;
}

QToolButton *financeMoreButton(const QString &objectName, const QList<QAction *> &actions, QWidget *parent)
{
    QToolButton *button = createMoreMenuButton(objectName, parent);
    button->menu()->setObjectName(objectName + QStringLiteral("Menu"));
    // The menu doesn't take ownership: each action still belongs to its own parent.
    button->menu()->addActions(actions);
    return button;
}

// Call this once the box is filled: choices added later get no tip and don't widen the list.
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
    // The signal comes only on a change, so the present choice gets its tip here.
    tip();
}

} // namespace orvanta
