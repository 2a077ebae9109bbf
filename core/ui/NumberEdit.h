#pragma once

#include <QLineEdit>

namespace orvanta {

// A field for an amount or a score that starts empty, unlike a spin box,
// which always holds a number: Enter on a form must never store a figure
// nobody typed. It takes digits in the default locale (group separators
// allowed), within a range and a number of decimals; the form decides what
// it asks when the field is empty or out of range.
class NumberEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit NumberEdit(QWidget *parent = nullptr);

    void setRange(double minimum, double maximum);
    void setDecimals(int decimals);
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    int decimals() const { return m_decimals; }

    // Whether the field holds a number at all (blank, "-" or "." hold none).
    bool hasValue() const;
    // Whether it holds a number within the range, with no more decimals than allowed.
    bool isAcceptable() const;
    // The number typed, rounded to the decimals; 0 when there is none.
    double value() const;
    // Shows the number in the default locale with the decimals.
    void setValue(double value);

signals:
    // The typed number changed, or the field became empty.
    void valueChanged();

private:
    void updateValidator();

    double m_minimum = 0.0;
    double m_maximum = 99999999.99;
    int m_decimals = 2;
};

} // namespace orvanta
