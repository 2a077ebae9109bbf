#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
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

// The contrast of what was drawn in `area` of `image` (all of it when the
// area is empty): the commonest colour is the surface, the colour that stands
// out most from it is the text or mark drawn on it. 1 when only one colour
// was drawn.
inline double renderedContrast(const QImage &image, const QRect &area = QRect())
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRect box = area.isEmpty() ? rgb.rect() : area.intersected(rgb.rect());
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[rgb.pixel(x, y)];
    }
    QRgb surface = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            surface = it.key();
        }
    }
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrastRatio(QColor(surface), QColor(it.key())));
    return best;
}

// The share of what `widget` draws that is light on a dark surface, or dark
// on a light one (a pale box left in the light theme's colours is a band
// across the dark theme): near 0 for text alone, near 1 for a whole box of
// the other kind. Pixels left transparent count as the surface.
inline double shareDrawnUnlike(QWidget *widget, bool darkSurface)
{
    const QImage drawn = widget->grab().toImage();
    if (drawn.isNull() || drawn.width() * drawn.height() == 0)
        return 1.0;
    qsizetype unlike = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb pixel = drawn.pixel(x, y);
            unlike += qAlpha(pixel) >= 128 && (QColor(pixel).lightness() >= 128) == darkSurface ? 1 : 0;
        }
    }
    return double(unlike) / (qsizetype(drawn.width()) * drawn.height());
}

} // namespace orvanta::test
