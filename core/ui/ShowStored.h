#pragma once

#include <QString>
#include <QVariant>

class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

namespace orvanta {

class NumberEdit;

// An edit form shows a stored value as it is stored, whatever the widget's
// own range, list or precision: a box that clamped 6,500,000 to its maximum,
// a list that fell back to its first entry for a term it does not hold, or
// a box that rounded 66.666 to 66.67 would hand back a value nobody chose,
// and a save of another field would write it over the record. Each helper
// widens the widget just enough to hold the value and sets it; what the
// widget then gives back untouched is exactly what was read.
namespace ShowStored {

// The box's range grows to take `value`, and its decimals to keep every
// digit the value has (up to six, beyond which the store keeps no more).
void number(QDoubleSpinBox *spin, double value);
void number(QSpinBox *spin, int value);
void number(NumberEdit *edit, double value);

// Chooses the entry whose text is `text` (letter case aside: an untouched
// field is saved as stored whatever its case); a text the list does not
// hold is added as it is stored and chosen, never the first entry. An
// empty text chooses nothing: the list shows no entry, as stored (a new
// record's form that proposes an entry does not call this).
void choice(QComboBox *combo, const QString &text);

// Chooses the entry whose data is `data`; data the list does not hold is
// added with `label` (the data itself when empty) and chosen.
void choiceByData(QComboBox *combo, const QVariant &data, const QString &label = QString());

} // namespace ShowStored

} // namespace orvanta
