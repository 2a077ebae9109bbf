#include "core/ui/ElidedLabel.h"
#include "core/ui/PlainToolTips.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace orvanta {

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    if (parent)
        parent->installEventFilter(this);
}

bool ElidedLabel::eventFilter(QObject *watched, QEvent *event)
{
    // A label that lets the pointer through to its button (a sidebar entry)
    // never gets the tip's event itself: the button asks, and the shortened
    // text shows whole there, unless the button has a tip of its own.
    if (event->type() == QEvent::ToolTip && watched == parentWidget()
        && testAttribute(Qt::WA_TransparentForMouseEvents) && parentWidget()->toolTip().isEmpty()
        && toolTip().isEmpty() && isVisible() && isElided()) {
        // The whole text as written: a school, user or learner name shown
        // here would otherwise be drawn as markup by the tip.
        showToolTipAsWritten(static_cast<QHelpEvent *>(event)->globalPos(), text(), parentWidget(), QRect());
        return true;
    }
    return QLabel::eventFilter(watched, event);
}

bool ElidedLabel::isElided() const
{
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QSize full = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    const int ellipsis = fontMetrics().horizontalAdvance(QStringLiteral("…"));
    return QSize(qMin(full.width(), ellipsis + margins.left() + margins.right()), full.height());
}

bool ElidedLabel::event(QEvent *event)
{
    if (event->type() == QEvent::ParentAboutToChange && parentWidget())
        parentWidget()->removeEventFilter(this);
    else if (event->type() == QEvent::ParentChange && parentWidget())
        parentWidget()->installEventFilter(this);
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && isElided()) {
        showToolTipAsWritten(static_cast<QHelpEvent *>(event)->globalPos(), text(), this, QRect());
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    if (!isElided()) {
        QLabel::paintEvent(event);
        return;
    }
    // The frame, background and border of a style sheet first, then the
    // shortened text where QLabel would have put the whole one.
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    drawFrame(&painter);
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
        shown, foregroundRole());
}

} // namespace orvanta
