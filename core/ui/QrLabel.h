#pragma once

#include <QLabel>

namespace orvanta {

// A label that shows a QR code whole at any size it is given: the code is
// scaled down to fit (square, its modules kept sharp), never cropped. A
// plain label cut a code squeezed by a small window (at 1024 x 600 the
// portal's code was drawn 180 x 102, its finder patterns cut, unreadable).
// pixmap() is the code as made.
class QrLabel : public QLabel
{
public:
    explicit QrLabel(QWidget *parent = nullptr);

    // The smallest square a phone's camera still reads from a screen.
    static constexpr int kSmallestSide = 96;

    QSize minimumSizeHint() const override;

    // Where the code is drawn in the label now: the largest square that fits
    // its contents, centred.
    [[nodiscard]] QRect codeRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace orvanta
