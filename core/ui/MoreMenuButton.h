#pragma once

#include <QString>

class QMenu;
class QToolButton;
class QWidget;

namespace orvanta {

// The "More" button of a page's tool row: the rarer actions (exports,
// prints, imports) wait in its menu, which opens at once on a click. It looks
// like the row's secondary buttons in both themes. Add the actions to
// `menu()` of the returned button, each named like the button it replaces.
QToolButton *createMoreMenuButton(const QString &objectName, QWidget *parent);

} // namespace orvanta
