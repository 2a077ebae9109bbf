/*
 * Breaks a list of layout items into rows and stacks the rows downwards. doLayout() holds the
 * whole algorithm and serves two callers: heightForWidth() runs it dry to learn the height,
 * setGeometry() runs it to place the items. minimumSize() asks heightForWidth() at a probe width,
 * and sizeHint() returns the same size. Spacings below zero are resolved through smartSpacing().
 */
#include "core/ui/FlowLayout.h"

#include <QWidget>
#include <algorithm>

namespace orvanta {

namespace {

struct RowEntry
{
    QLayoutItem *item;
    int width;
    int height;
};

struct Row
{
    QList<RowEntry> entries;
    int height = 0;
};

} // namespace

FlowLayout::FlowLayout(QWidget *parent, int margin, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , hSpace(horizontalSpacing)
    , vSpace(verticalSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::FlowLayout(int margin, int horizontalSpacing, int verticalSpacing)
    : hSpace(horizontalSpacing)
    , vSpace(verticalSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // takeAt() returns null once the list is empty, which ends the loop. Deleting a widget's item
    // leaves the widget itself alone; its parent owns it.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    items.append(item);
}

int FlowLayout::count() const
{
    return int(items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    if (index < 0 || index >= items.size())
        return nullptr;
    return items.at(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items.size())
        return nullptr;
    return items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    int widest = 0;
    int tallest = 0;
    for (QLayoutItem *item : items) {
        if (item->widget() && item->widget()->isHidden())
            continue;
        widest = std::max(widest, std::max(item->sizeHint().width(), item->minimumSize().width()));
        tallest = std::max(tallest, std::max(item->sizeHint().height(), item->minimumSize().height()));
    }
    const QMargins m = contentsMargins();
    // One wide item cannot force more than 220 plus margins: an item 300 wide asks for 220 here,
    // and doLayout() narrows it to the room it gets.
    const int width = std::min(widest, 220) + m.left() + m.right();
    // The height must fit the rows at the width the layout really gets, so a
    // wrapping row never overlaps what lies below it.
    const QWidget *parent = parentWidget();
    // While the parent is no wider than this minimum, the height is worked out at 320 or more, so
    // a very narrow parent does not lead to the height of one tall column.
    const int probeWidth = parent && parent->width() > width ? parent->width() : std::max(width, 320);
    const int height = std::max(tallest + m.top() + m.bottom(), heightForWidth(probeWidth));
    return QSize(width, height);
}

int FlowLayout::horizontalSpacing() const
{
    return hSpace >= 0 ? hSpace : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return vSpace >= 0 ? vSpace : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

// Without a parent the result is -1, which doLayout() replaces by 8; inside another layout the
// outer layout's spacing is used.
int FlowLayout::smartSpacing(QStyle::PixelMetric metric) const
{
    QObject *parentObject = parent();
    if (!parentObject)
        return -1;
    if (parentObject->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(parentObject);
        return widget->style()->pixelMetric(metric, nullptr, widget);
    }
    return static_cast<QLayout *>(parentObject)->spacing();
}

int FlowLayout::doLayout(const QRect &rect, bool dryRun) const
{
    const QMargins m = contentsMargins();
    const QRect effective = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    const int available = std::max(40, effective.width());
    int hGap = horizontalSpacing();
    if (hGap < 0)
        hGap = 8;
    int vGap = verticalSpacing();
    if (vGap < 0)
        vGap = 8;

    const QWidget *parent = parentWidget();
    const bool parentVisible = parent && parent->isVisible();

    QList<Row> rows;
    Row row;
    int x = 0;
    for (QLayoutItem *item : items) {
        if (QWidget *widget = item->widget()) {
            // A skipped widget takes no room and no gap, as x moves on only past placed entries.
            const bool shown = parentVisible ? widget->isVisibleTo(parent) : !widget->isHidden();
            if (!shown)
                continue;
        }
        const int w = std::min(std::max(item->sizeHint().width(), item->minimumSize().width()), available);
        const int h = item->hasHeightForWidth()
            ? item->heightForWidth(w)
            : std::max(item->sizeHint().height(), item->minimumSize().height());
        // With 200 available and a gap of 8, widths 90, 90 and 60 start at 0 and 98; the third
        // would run from 196 to 256 and opens a new row. The first entry of a row is exempt, so no
        // empty row is stored.
        if (!row.entries.isEmpty() && x + w > available) {
            rows.append(row);
            row = Row();
            x = 0;
        }
        row.entries.append({item, w, h});
        x += w + hGap;
        row.height = std::max(row.height, h);
    }
    if (!row.entries.isEmpty())
        rows.append(row);

    int y = effective.top();
    for (const Row &r : std::as_const(rows)) {
        int rowX = effective.left();
        for (const RowEntry &entry : r.entries) {
            if (!dryRun) {
                const int offset = std::max(0, (r.height - entry.height) / 2);
                entry.item->setGeometry(QRect(rowX, y + offset, entry.width, entry.height));
            }
            rowX += entry.width + hGap;
        }
        y += r.height + vGap;
    }
    // Every row added a gap below itself, so the last one comes off: rows of 30 and 20 with a gap
    // of 8 give 58, plus the margins. With no rows the height is the margins alone.
    if (!rows.isEmpty())
        y -= vGap;
    return y - effective.top() + m.top() + m.bottom();
}

} // namespace orvanta
