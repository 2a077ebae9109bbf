#include "core/ui/ShowStored.h"

#include "core/ui/NumberEdit.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace orvanta {

namespace ShowStored {

namespace {

// The fewest decimals that show `value` unchanged (at most six).
int decimalsOf(double value)
{
    for (int decimals = 0; decimals < 6; ++decimals) {
        const double scale = std::pow(10.0, decimals);
        if (std::abs(std::round(value * scale) - value * scale) < 1e-6)
            return decimals;
    }
    return 6;
}

} // namespace

void number(QDoubleSpinBox *spin, double value)
{
    if (!spin || !std::isfinite(value))
        return;
    // Decimals first: QDoubleSpinBox rounds its range and value to them.
    if (decimalsOf(value) > spin->decimals())
        spin->setDecimals(decimalsOf(value));
    if (value > spin->maximum())
        spin->setMaximum(value);
    if (value < spin->minimum())
        spin->setMinimum(value);
    spin->setValue(value);
}

void number(QSpinBox *spin, int value)
{
    if (!spin)
        return;
    if (value > spin->maximum())
        spin->setMaximum(value);
    if (value < spin->minimum())
        spin->setMinimum(value);
    spin->setValue(value);
}

void number(NumberEdit *edit, double value)
{
    if (!edit || !std::isfinite(value))
        return;
    if (decimalsOf(value) > edit->decimals())
        edit->setDecimals(decimalsOf(value));
    if (value > edit->maximum() || value < edit->minimum())
        edit->setRange(std::min(value, edit->minimum()), std::max(value, edit->maximum()));
    edit->setValue(value);
}

void choice(QComboBox *combo, const QString &text)
{
    if (!combo)
        return;
    // Nothing stored shows as nothing chosen: the list's first entry shown
    // in its place would be taken for the stored value, and the user who
    // then chose that entry would be taken to have left the field alone.
    if (text.trimmed().isEmpty()) {
        combo->setCurrentIndex(-1);
        if (combo->isEditable())
            combo->setEditText(QString());
        return;
    }
    int index = combo->findText(text, Qt::MatchFixedString);
    if (index < 0) {
        combo->addItem(text);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

void choiceByData(QComboBox *combo, const QVariant &data, const QString &label)
{
    if (!combo || !data.isValid())
        return;
    int index = combo->findData(data);
    if (index < 0) {
        combo->addItem(label.isEmpty() ? data.toString() : label, data);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

} // namespace ShowStored

} // namespace orvanta
