/*
 * Makes named actions and a button whose menu lists them.
 */
#include "core/ui/ToolRowMore.h"

#include "core/ui/MoreMenuButton.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

namespace orvanta {

QToolButton *toolRowMoreButton(const QList<QAction *> &actions, QWidget *parent)
{
    QToolButton *button = createMoreMenuButton(QStringLiteral("moreButton"), parent);
    button->menu()->setObjectName(QStringLiteral("moreMenu"));
    // The menu does not own the actions: each stays with its own parent, and one deleted leaves
    // the menu.
    button->menu()->addActions(actions);
    return button;
}

QAction *toolRowAction(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *action = new QAction(text, parent);
    action->setObjectName(objectName);
    return action;
}

} // namespace orvanta
