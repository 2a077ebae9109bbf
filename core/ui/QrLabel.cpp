#include "core/ui/QrLabel.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace orvanta {

QrLabel::QrLabel(QWidget *parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize QrLabel::minimumSizeHint() const
{
    return QSize(kSmallestSide, kSmallestSide);
}

QRect QrLabel::codeRect() const
{
    const QPixmap code = pixmap();
    if (code.isNull())
        return {};
    const QRect room = contentsRect();
    // Never larger than the code was made (a blown-up code blurs), smaller
    // only as far as the label is.
    const int side = std::min({room.width(), room.height(), code.width(), code.height()});
    if (side <= 0)
        return {};
    QRect square(0, 0, side, side);
    square.moveCenter(room.center());
    return square;
}

void QrLabel::paintEvent(QPaintEvent *event)
{
    const QPixmap code = pixmap();
    if (code.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect target = codeRect();
    if (target.isEmpty())
        return;
    // Whole modules: the code is drawn at its own size, or shrunk without
    // smoothing so each module stays a block of one colour.
    painter.drawPixmap(target,
        target.size() == code.size()
            ? code
            : code.scaled(target.size(), Qt::KeepAspectRatio, Qt::FastTransformation));
}

} // namespace orvanta
