#include "core/ui/PlainToolTips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTabBar>
#include <QTextDocument>
#include <QToolTip>

namespace orvanta {

namespace {

// Past this many characters a tip is set as a paragraph, which Qt wraps.
constexpr int kOneLineTip = 80;

// The tip Qt itself would show for a tip event at `widget`, and the area it
// belongs to: a cell's, a heading's or a tab's, else the widget's own.
QString ownTip(QWidget *widget, const QPoint &at, QRect *area)
{
    if (auto *bar = qobject_cast<QTabBar *>(widget)) {
        const int tab = bar->tabAt(at);
        if (tab < 0)
            return {};
        *area = bar->tabRect(tab);
        return bar->tabToolTip(tab);
    }
    auto *view = widget->parentWidget() ? qobject_cast<QAbstractItemView *>(widget->parentWidget()) : nullptr;
    if (!view || view->viewport() != widget)
        return widget->toolTip();
    if (auto *header = qobject_cast<QHeaderView *>(view)) {
        const int section = header->logicalIndexAt(at);
        if (section < 0 || !header->model())
            return {};
        return header->model()->headerData(section, header->orientation(), Qt::ToolTipRole).toString();
    }
    const QModelIndex index = view->indexAt(at);
    if (!index.isValid())
        return {};
    *area = view->visualRect(index);
    return index.data(Qt::ToolTipRole).toString();
}

class ToolTipsAsWritten : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        auto *help = static_cast<QHelpEvent *>(event);
        QRect area;
        const QString tip = ownTip(widget, help->pos(), &area);
        // No tip: Qt hides whatever tip was showing.
        if (tip.isEmpty())
            return false;
        showToolTipAsWritten(help, tip, widget, area);
        return true;
    }
};

} // namespace

QString toolTipAsWritten(const QString &tip)
{
    if (!Qt::mightBeRichText(tip) && tip.size() <= kOneLineTip)
        return tip;
    return Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal);
}

void showToolTipAsWritten(const QHelpEvent *help, const QString &tip, QWidget *widget, const QRect &area)
{
    showToolTipAsWritten(help->globalPos(), tip, widget, area);
}

void showToolTipAsWritten(
    const QPoint &globalPos, const QString &tip, QWidget *widget, const QRect &area, int msecShowTime)
{
    QToolTip::showText(globalPos, toolTipAsWritten(tip), widget, area, msecShowTime);
}

void showToolTipsAsWritten(QApplication &app)
{
    if (app.findChild<QObject *>(QStringLiteral("toolTipsAsWritten"), Qt::FindDirectChildrenOnly))
        return;
    auto *tips = new ToolTipsAsWritten(&app);
    tips->setObjectName(QStringLiteral("toolTipsAsWritten"));
    app.installEventFilter(tips);
}

} // namespace orvanta
