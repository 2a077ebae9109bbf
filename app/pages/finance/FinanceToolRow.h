#pragma once

#include <QList>
#include <QString>

#include <functional>

class QAction;
class QComboBox;
class QToolButton;
class QWidget;

namespace orvanta {

// A menu entry of a finance tab's "More" button, named for its tests.
QAction *financeMenuAction(
    const QString &text, const QString &objectName, QWidget *owner, const std::function<void()> &run);

// The "More" button of a tab's tool row: the actions a user needs now and
// then (exports, prints, policies), one click away from the main ones.
QToolButton *financeMoreButton(const QString &objectName, const QList<QAction *> &actions, QWidget *parent);

// A selector whose choices may be cut ("… Bal: KES 17…"): each choice and
// the chosen one show their whole text as a tip, and the open list is as
// wide as its longest choice.
void financeTipWholeChoice(QComboBox *box);

} // namespace orvanta
