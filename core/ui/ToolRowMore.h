#pragma once

#include <QList>
#include <QString>

class QAction;
class QToolButton;
class QWidget;

namespace orvanta {

// The "More" button (see MoreMenuButton.h) holding the given actions: the actions a user
// needs now and then (exports, prints, imports) wait in its menu, so the row
// keeps room for the ones used every day. The menu opens on the first click.
QToolButton *toolRowMoreButton(const QList<QAction *> &actions, QWidget *parent);

// A menu action named like the button it stands for, so the page's tests and
// the callers of that button still find it.
QAction *toolRowAction(const QString &text, const QString &objectName, QWidget *parent);

} // namespace orvanta
