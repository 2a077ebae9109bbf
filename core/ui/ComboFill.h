#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <utility>

class QComboBox;

namespace orvanta {

// An entry of a combo box: its text and the data it carries (Qt::UserRole).
using ComboEntry = std::pair<QString, QVariant>;

// Appends `entries` to `box` in one step, as addItem would one by one. A
// school's learners run to thousands: added one by one, each entry was an
// insert the box, its list and its completer answered on its own.
void appendComboEntries(QComboBox *box, const QList<ComboEntry> &entries);
// The same, placed before the entry at `row` (at the end when `row` is the
// count); the entry chosen stays chosen.
void insertComboEntries(QComboBox *box, int row, const QList<ComboEntry> &entries);

} // namespace orvanta
