#pragma once

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace orvanta::test {

// The contrast ratio of two colours as the web's accessibility rules define
// it: 1 for the same colour, 21 for black on white.
inline double contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel
            = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour a widget is drawn on: its own background where it paints one,
// else that of the nearest parent that does.
inline QColor surfaceBehind(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QColor c = w->palette().color(w->backgroundRole());
        if (c.alpha() == 255 && (w->autoFillBackground() || w->testAttribute(Qt::WA_StyledBackground)))
            return c;
    }
    return widget->palette().color(QPalette::Window);
}

} // namespace orvanta::test
