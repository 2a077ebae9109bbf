/*
 * Sizes and paints a block of chart panels laid out in a grid. setMetrics stores the snapshot and
 * asks for a repaint; paintEvent then splits the widget into equal cells and hands each one to a
 * panel painter. The width thresholds in columnsForWidth and the row count from panelGrid serve
 * both the height calculation and the painting, so the two agree as long as the width passed to
 * updateResponsiveHeight is the width the widget really gets.
 */
#include "app/pages/dashboard/GpuAnalyticsWidget.h"

#include "core/ui/AppTheme.h"

#include <QPainter>

#include <algorithm>

namespace orvanta {

GpuAnalyticsWidget::GpuAnalyticsWidget(QWidget *parent)
    : QWidget(parent)
{
    setMinimumHeight(740);
}

GpuAnalyticsWidget::~GpuAnalyticsWidget() = default;

// Keeps its own copy of the snapshot, so the caller's may change or go away before the repaint
// that update() schedules.
void GpuAnalyticsWidget::setMetrics(const DashboardMetrics &snapshot)
{
    metrics = snapshot;
    update();
}

void GpuAnalyticsWidget::setShowsFees(bool shows)
{
    if (feesShown == shows)
        return;
    feesShown = shows;
    // The real width is not stored, so a width that falls in the same column class stands in for
    // it: 1060 gives 3 columns, 560 gives 2, 0 gives 1.
    const int columns = columnCount;
    columnCount = 0; // the next responsive call sizes the grid anew
    updateResponsiveHeight(columns == 3 ? 1060 : (columns == 2 ? 560 : 0));
    update();
}

QPair<int, int> GpuAnalyticsWidget::panelGrid(int columns) const
{
    const int panels = feesShown ? 6 : 4;
    // Four panels read best as two by two rather than three and one.
    const int used = feesShown ? columns : std::min(columns, 2);
    // Integer division rounded up: 6 panels in 3 columns need 2 rows, and 4 panels in 1 column
    // need 4. The result's first value, not the `columns` passed in, is what callers must lay out
    // with.
    return {used, (panels + used - 1) / used};
}

int GpuAnalyticsWidget::columnsForWidth(int width)
{
    if (width >= 1060)
        return 3;
    if (width < 560)
        return 1;
    return 2;
}

void GpuAnalyticsWidget::updateResponsiveHeight(int availableWidth)
{
    const int columns = columnsForWidth(availableWidth);
    const int rows = panelGrid(columns).second;
    const int rowHeight = columns == 3 ? 244 : (columns == 2 ? 232 : 220);
    // Rows plus the 12 pixel gaps between them. With two columns and fees shown that is 3 * 232 +
    // 2 * 12 = 720; without fees the heights are 916, 476 and 500 for one, two and three width
    // columns. The gap must match the one in paintEvent.
    const int height = rows * rowHeight + (rows - 1) * 12;
    if (columns == columnCount && height == this->height())
        return;
    columnCount = columns;
    setMinimumHeight(height);
    setFixedHeight(height);
    update();
}

double GpuAnalyticsWidget::collectionRate(const DashboardMetrics &snapshot)
{
    // With 200 billed and 50 collected the rate is 25. With nothing billed, 30 owed and 70
    // collected, the base is 100 and the rate 70. A base of zero gives 0 instead of a division by
    // zero, and collecting more than was billed stops at 100.
    const double base = snapshot.totalInvoiced > 0.0 ? snapshot.totalInvoiced
                                                     : snapshot.outstandingBalance + snapshot.totalCollected;
    if (base <= 0.0)
        return 0.0;
    return std::min(100.0, 100.0 * snapshot.totalCollected / base);
}

GpuAnalyticsWidget::PanelColours GpuAnalyticsWidget::panelColours()
{
    // The values fill PanelColours by position: fill, text, muted, grid, axis, track. Reordering
    // the struct's fields means reordering both lists.
    if (AppTheme::isDarkMode()) {
        return {QColor(QStringLiteral("#111827")), QColor(QStringLiteral("#f8fafc")),
            QColor(QStringLiteral("#94a3b8")), QColor(QStringLiteral("#1e293b")),
            QColor(QStringLiteral("#334155")), QColor(QStringLiteral("#1e293b"))};
    }
    return {QColor(QStringLiteral("#ffffff")), QColor(QStringLiteral("#0f172a")),
        QColor(QStringLiteral("#64748b")), QColor(QStringLiteral("#f1f5f9")),
        QColor(QStringLiteral("#cbd5e1")), QColor(QStringLiteral("#e2e8f0"))};
}

void GpuAnalyticsWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(
        QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const int w = width();
    const int h = height();
    if (w < 100 || h < 100)
        return;
    painter.fillRect(
        rect(), QColor(AppTheme::isDarkMode() ? QStringLiteral("#0b0f19") : QStringLiteral("#f1f5f9")));

    // The columns follow the width painted now, not the last responsive call:
    // a widget nobody sized yet still lays its panels out sensibly.
    const auto [columns, rows] = panelGrid(columnsForWidth(w));
    constexpr double gap = 12.0;
    const double cellWidth = (w - gap * (columns - 1)) / columns;
    const double cellHeight = (h - gap * (rows - 1)) / rows;
    using Painter = void (GpuAnalyticsWidget::*)(QPainter &, const QRectF &);
    // The order here is the order on screen, left to right and then down.
    static const Painter painters[]
        = {&GpuAnalyticsWidget::paintAttendancePanel, &GpuAnalyticsWidget::paintGradeSpreadPanel,
            &GpuAnalyticsWidget::paintFeeChannelPanel, &GpuAnalyticsWidget::paintFeeTrendPanel,
            &GpuAnalyticsWidget::paintEnrolmentPanel, &GpuAnalyticsWidget::paintSubjectPanel};
    int i = 0;
    for (const Painter paint : painters) {
        if (!feesShown
            && (paint == &GpuAnalyticsWidget::paintFeeChannelPanel
                || paint == &GpuAnalyticsWidget::paintFeeTrendPanel))
            continue;
        const QRectF panel(
            (cellWidth + gap) * (i % columns), (cellHeight + gap) * (i / columns), cellWidth, cellHeight);
        (this->*paint)(painter, panel);
        // Counts only painted panels, so skipping the fee panels leaves no holes and the later
        // ones move up. In two columns the fourth painted panel has i = 3 and lands in row 1,
        // column 1.
        ++i;
    }
}

// Title and subtitle take the panel's top 45 pixels, so charts belong below that. The painter's
// pen, brush and font are not restored: afterwards they are the subtitle's colour and font and the
// panel's fill, and a caller must set its own.
void GpuAnalyticsWidget::drawPanelFrame(
    QPainter &painter, const QRectF &panel, const QString &title, const QString &subtitle)
{
    const bool dark = AppTheme::isDarkMode();
    painter.setPen(QPen(QColor(dark ? QStringLiteral("#1f2937") : QStringLiteral("#e2e8f0")), 1.2));
    painter.setBrush(QColor(dark ? QStringLiteral("#111827") : QStringLiteral("#ffffff")));
    painter.drawRoundedRect(panel, 10, 10);

    QFont titleFont(QStringLiteral("Inter"));
    titleFont.setPixelSize(12);
    titleFont.setBold(true);
    painter.setFont(titleFont);
    painter.setPen(QColor(dark ? QStringLiteral("#f8fafc") : QStringLiteral("#0f172a")));
    painter.drawText(QRectF(panel.left() + 14, panel.top() + 12, panel.width() - 28, 18),
        Qt::AlignLeft | Qt::AlignVCenter, title);

    QFont subtitleFont(QStringLiteral("Inter"));
    subtitleFont.setPixelSize(10);
    painter.setFont(subtitleFont);
    painter.setPen(QColor(dark ? QStringLiteral("#94a3b8") : QStringLiteral("#64748b")));
    painter.drawText(QRectF(panel.left() + 14, panel.top() + 30, panel.width() - 28, 15),
        Qt::AlignLeft | Qt::AlignVCenter, subtitle);
}

} // namespace orvanta
