/*
 * Keeps a number as locale text in a line edit: the text is the only store, parsed afresh by each
 * query, while range and decimals are copied into the validator whenever they change.
 */
#include "core/ui/NumberEdit.h"

#include <QDoubleValidator>
#include <QLocale>

#include <cmath>

namespace orvanta {

NumberEdit::NumberEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setValidator(new QDoubleValidator(this));
    // Must follow setValidator(): without a validator it returns early.
    updateValidator();
    connect(this, &QLineEdit::textChanged, this, &NumberEdit::valueChanged);
}

void NumberEdit::setRange(double minimum, double maximum)
{
    m_minimum = minimum;
    // A maximum below the minimum is raised to it: (5, 3) becomes 5 to 5.
    m_maximum = std::max(minimum, maximum);
    updateValidator();
}

void NumberEdit::setDecimals(int decimals)
{
    m_decimals = std::max(0, decimals);
    updateValidator();
}

void NumberEdit::updateValidator()
{
    auto *validator = qobject_cast<QDoubleValidator *>(const_cast<QValidator *>(QLineEdit::validator()));
    if (!validator)
        return;
    // The validator only keeps letters out while typing: a value below the
    // minimum is a step on the way to a valid one ("1" before "150"), so the
    // range is the form's check, not the keyboard's.
    validator->setNotation(QDoubleValidator::StandardNotation);
    // A minimum of -5 stays the lower bound, so a minus sign can be typed.
    validator->setRange(std::min(0.0, m_minimum), m_maximum, m_decimals);
}

bool NumberEdit::hasValue() const
{
    bool ok = false;
    locale().toDouble(text().trimmed(), &ok);
    return ok;
}

bool NumberEdit::isAcceptable() const
{
    if (!hasValue())
        return false;
    const QString typed = text().trimmed();
    const qsizetype point = typed.indexOf(locale().decimalPoint());
    // With two decimals allowed, "2.345" has 5 - 1 - 1 = 3 and is refused.
    if (point >= 0 && typed.size() - point - 1 > m_decimals)
        return false;
    const double number = locale().toDouble(typed);
    return number >= m_minimum && number <= m_maximum;
}

double NumberEdit::value() const
{
    bool ok = false;
    const double number = locale().toDouble(text().trimmed(), &ok);
    if (!ok)
        return 0.0;
    // At two decimals 2.346 becomes 234.6, then 235, then 2.35.
    const double scale = std::pow(10.0, m_decimals);
    return std::round(number * scale) / scale;
}

void NumberEdit::setValue(double value)
{
    QLocale shown = locale();
    shown.setNumberOptions(shown.numberOptions() | QLocale::OmitGroupSeparator);
    // setText() bypasses the validator, so an out-of-range number is shown too.
    setText(shown.toString(value, 'f', m_decimals));
}

} // namespace orvanta
