#pragma once

#include <QString>

class QAbstractItemView;
class QLabel;

namespace orvanta {

// An empty table says what it will hold and how to add its first row: the
// text stands in the middle of the view while the view's model has no rows
// and goes away when rows come. Attach it after the view has its model.
// The label is named `objectName` so tests can read it.
QLabel *attachEmptyTableHint(QAbstractItemView *view, const QString &text, const QString &objectName);

} // namespace orvanta
