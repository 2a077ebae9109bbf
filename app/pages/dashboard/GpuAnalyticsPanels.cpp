// The six panels of the dashboard's chart block. Each draws its frame, then
// its chart from the widget's own copy of the snapshot; a panel without data
// says so in one muted sentence.
#include "app/pages/dashboard/GpuAnalyticsWidget.h"

#include "core/curriculum/DisplayFormat.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/ui/AppTheme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

// Sizes are set in pixels, not points, because the panels place text in boxes of fixed pixel
// height; a point size would grow with the screen's DPI and outgrow them.
QFont panelFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Leaves its font and pen set on the painter and does not touch the brush. A shape drawn after a
// text therefore has to set its own pen first, or it gets an outline in the text's colour.
void panelText(QPainter &painter, const QRectF &box, int flags, const QString &text, const QColor &colour,
    int pixelSize, bool bold)
{
    painter.setFont(panelFont(pixelSize, bold));
    painter.setPen(colour);
    painter.drawText(box, flags, text);
}

constexpr int kLeftMiddle = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int kRightMiddle = Qt::AlignRight | Qt::AlignVCenter;

// Callers paint this in place of the chart and return at once, so the panel keeps its frame and
// title but shows no guides or axis.
void panelEmptyState(QPainter &painter, const QRectF &box, const QString &sentence, const QColor &muted)
{
    panelText(painter, box, Qt::AlignCenter, sentence, muted, 12, false);
}

// Guides and axes sit on whole pixels, so a 1-pixel line stays sharp.
void panelGuide(QPainter &painter, const QRectF &plot, double y, const QColor &colour)
{
    painter.setPen(QPen(colour, 1.0, Qt::DashLine));
    painter.drawLine(QLine(int(plot.left()), int(y), int(plot.right()), int(y)));
}

void panelAxis(QPainter &painter, const QRectF &plot, const QColor &colour)
{
    painter.setPen(QPen(colour, 1.2, Qt::SolidLine));
    painter.drawLine(QLine(int(plot.left()), int(plot.bottom()), int(plot.right()), int(plot.bottom())));
}

// Maps 0 to the plot's bottom edge and 100 to its top, as y grows downwards. In a plot from y 58
// to 158, a value of 75 lands at 158 - 75 = 83. Values outside 0 to 100 are held at the edge, so a
// point can't leave the plot.
double percentY(const QRectF &plot, double value)
{
    return plot.bottom() - plot.height() * std::clamp(value, 0.0, 100.0) / 100.0;
}

// Rounds to a whole percent but does not clamp, unlike percentY: 104 is written as "104%" while
// its point stays at the plot's top.
QString percentText(double value)
{
    return QStringLiteral("%1%").arg(QString::number(value, 'f', 0));
}

// Thousands as "K"; millions as "M", so that a large school's totals fit the
// 28 pixels beside the plot instead of running off the panel.
QString thousandsText(double value, int decimals)
{
    // The caller chooses the decimals: 45,600 gives "46K" with none and "45.6K" with one, and
    // 1,340,000 with one gives "1.3M". Callers keep plain digits for amounts under a thousand.
    if (value >= 1000000.0)
        return QStringLiteral("%1M").arg(QString::number(value / 1000000.0, 'f', decimals));
    return QStringLiteral("%1K").arg(QString::number(value / 1000.0, 'f', decimals));
}

// The area under the title for panels that have no plot rectangle of their own: 14 pixels free at
// the left, right and bottom and 52 at the top, hence 28 off the width and 66 off the height.
QRectF insetPanel(const QRectF &panel)
{
    return QRectF(panel.left() + 14, panel.top() + 52, panel.width() - 28, panel.height() - 66);
}

// The plots are the panel minus fixed margins, so a small panel can give a tiny or even negative
// size. Stopping here also keeps the later "height - 20" and "height - 14" scales above zero,
// which would otherwise draw the chart upside down.
bool plotTooSmall(const QRectF &plot)
{
    return plot.width() <= 20 || plot.height() <= 20;
}

void fillCircle(QPainter &painter, const QPointF &centre, double radius, const QColor &colour)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre, radius, radius);
}

// The callers pass the panel's fill as the inside colour, so the point looks hollow by covering
// the line beneath it. It has to be drawn after that line.
void ringedPoint(QPainter &painter, const QPointF &centre, const QColor &ring, const QColor &inside)
{
    painter.setPen(QPen(ring, 1.8, Qt::SolidLine));
    painter.setBrush(inside);
    painter.drawEllipse(centre, 3.0, 3.0);
}

// The path's area down to the plot's bottom edge, filled with a fading colour.
void fillUnderPath(QPainter &painter, const QPainterPath &line, const QRectF &plot, double firstX,
    double lastX, const QColor &top, const QColor &bottom)
{
    // Works on a copy, so the caller's line stays open and can still be stroked without the sides
    // and the bottom edge. The gradient runs over the whole plot, not the path's own height, so
    // separate runs fade alike at the same level.
    QPainterPath area = line;
    area.lineTo(lastX, plot.bottom());
    area.lineTo(firstX, plot.bottom());
    area.closeSubpath();
    QLinearGradient gradient(plot.left(), plot.top(), plot.left(), plot.bottom());
    gradient.setColorAt(0.0, top);
    gradient.setColorAt(1.0, bottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(area);
}

void strokePath(
    QPainter &painter, const QPainterPath &path, const QColor &colour, double width, Qt::PenStyle style)
{
    // The brush has to be cleared: drawPath also fills, and fillUnderPath leaves its gradient on
    // the painter.
    painter.setPen(QPen(colour, width, style, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// The colour stays unset until the slices are sorted and cut to six, because it follows a slice's
// rank and not its label.
struct GradeSlice
{
    QString label;
    int count = 0;
    QColor colour;
};

// One bar of the payment chart; top and bottom are the two ends of its vertical gradient. Only
// entries with an amount above zero become a column.
struct ChannelColumn
{
    QString label;
    double amount = 0.0;
    QColor top;
    QColor bottom;
};

} // namespace

// Students and staff have separate "recorded" flags, so either line can have gaps where the other
// has none. The layers go from back to front: guides, student area and line, student points, then
// the staff line and dots.
void GpuAnalyticsWidget::paintAttendancePanel(QPainter &painter, const QRectF &panel)
{
    const PanelColours c = panelColours();
    drawPanelFrame(painter, panel, QStringLiteral("Weekly Attendance Trend"),
        QStringLiteral("Monday - Friday Student & Staff Presence"));
    const QColor learnerBlue(QStringLiteral("#0284c7"));
    const QColor staffGreen(QStringLiteral("#10b981"));
    panelText(painter, QRectF(panel.right() - 150, panel.top() + 14, 70, 14), kRightMiddle,
        QStringLiteral("%1 Students").arg(QChar(0x25CF)), learnerBlue, 9, true);
    panelText(painter, QRectF(panel.right() - 75, panel.top() + 14, 65, 14), kRightMiddle,
        QStringLiteral("--- Staff"), staffGreen, 9, true);

    // The 34 pixels at the left hold the percent labels and the 28 below the plot hold the day
    // names; 58 + 28 makes the 86 taken off the height.
    const QRectF plot(panel.left() + 34, panel.top() + 58, panel.width() - 50, panel.height() - 86);
    if (plotTooSmall(plot))
        return;
    bool hasData = false;
    for (int i = 0; i < 5; ++i)
        hasData = hasData || metrics.weekdayRegisterTaken[i] || metrics.weekdayStaffRecorded[i];
    if (!hasData) {
        panelEmptyState(painter, plot, QStringLiteral("No attendance marked this week yet"), c.muted);
        return;
    }

    // There is no guide for 0, as the axis drawn after the loop is that line.
    for (const int value : {25, 50, 75, 100}) {
        const double y = percentY(plot, value);
        panelGuide(painter, plot, y, c.grid);
        panelText(painter, QRectF(panel.left() + 2, y - 7, 28, 14), kRightMiddle, percentText(value), c.muted,
            9, false);
    }
    panelAxis(painter, plot, c.axis);

    // Five days span four gaps, so Monday sits on the left edge and Friday on the right: with a
    // left edge of 34 and a width of 400, Wednesday is at 34 + 400 * 2 / 4 = 234.
    const auto dayX = [&plot](int i) { return plot.left() + plot.width() * i / 4.0; };
    // The days still to come, and the days on which nothing was recorded,
    // have no figure: they are not plotted as 0%. A line joins the days in a
    // row that have one.
    const int shown = qBound(1, metrics.weekdaysSoFar, 5);
    // Returns one path for each unbroken run of recorded days, looking no further than the days so
    // far. Both lines use it, each with its own rates and flags.
    const auto dayLine = [&](const std::array<double, 5> &rates, const std::array<bool, 5> &recorded) {
        QList<QPainterPath> runs;
        for (int i = 0; i < shown; ++i) {
            if (!recorded[i])
                continue;
            const QPointF point(dayX(i), percentY(plot, rates[i]));
            // A day starts a new run when the day before has no figure. With Monday, Tuesday and
            // Thursday recorded, the result is one path from Monday to Tuesday and another holding
            // Thursday alone. Testing i == 0 first keeps index -1 from being read.
            if (i == 0 || !recorded[i - 1]) {
                runs.append(QPainterPath());
                runs.last().moveTo(point);
            } else {
                runs.last().lineTo(point);
            }
        }
        return runs;
    };
    const QList<QPainterPath> learnerRuns = dayLine(metrics.weekdayAttendance, metrics.weekdayRegisterTaken);
    // Each run holds at least its starting point, so elementAt(0) exists. A run of a single day
    // has no width and paints neither area nor line; the loop of points below is what makes that
    // day visible.
    for (const QPainterPath &run : learnerRuns) {
        fillUnderPath(painter, run, plot, run.elementAt(0).x, run.currentPosition().x(),
            QColor(2, 132, 199, 60), QColor(2, 132, 199, 4));
        strokePath(painter, run, learnerBlue, 2.2, Qt::SolidLine);
    }
    // A second pass, after all the runs are painted, so that no area or line covers a point or its
    // percentage.
    for (int i = 0; i < shown; ++i) {
        if (!metrics.weekdayRegisterTaken[i])
            continue;
        const double rate = metrics.weekdayAttendance[i];
        const QPointF point(dayX(i), percentY(plot, rate));
        fillCircle(painter, point, 5.0, QColor(2, 132, 199, 40));
        ringedPoint(painter, point, learnerBlue, c.fill);
        panelText(painter, QRectF(point.x() - 18, point.y() - 16, 36, 12), Qt::AlignCenter, percentText(rate),
            c.text, 9, true);
    }

    // The staff line is dashed and carries no figures, which keeps it apart from the student line
    // when the two lie close together.
    for (const QPainterPath &run : dayLine(metrics.weekdayStaffPresence, metrics.weekdayStaffRecorded))
        strokePath(painter, run, staffGreen, 1.8, Qt::DashLine);
    for (int i = 0; i < shown; ++i) {
        if (metrics.weekdayStaffRecorded[i])
            fillCircle(
                painter, QPointF(dayX(i), percentY(plot, metrics.weekdayStaffPresence[i])), 2.5, staffGreen);
    }

    // All five names are written, even for days still to come, so the axis looks the same
    // throughout the week.
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri"};
    for (int i = 0; i < 5; ++i) {
        panelText(painter, QRectF(dayX(i) - 20, plot.bottom() + 6, 40, 16), Qt::AlignCenter,
            QString::fromLatin1(days[i]), c.muted, 10, true);
    }
}

void GpuAnalyticsWidget::paintGradeSpreadPanel(QPainter &painter, const QRectF &panel)
{
    const PanelColours c = panelColours();
    drawPanelFrame(painter, panel, QStringLiteral("Assessment Grade Spread"),
        QStringLiteral("Recorded results across active grade bands"));

    QList<GradeSlice> slices;
    int total = 0;
    // Empty bands are left out before ranking, so they take up neither a colour nor a legend row.
    // The total is summed here, before small bands are merged, and is the base for both the angles
    // and the percentages.
    for (auto it = metrics.rubricCounts.cbegin(); it != metrics.rubricCounts.cend(); ++it) {
        if (it.value() > 0) {
            slices.append({it.key(), it.value(), QColor()});
            total += it.value();
        }
    }
    // Also guards the divisions by total further down.
    if (total <= 0) {
        panelEmptyState(painter, insetPanel(panel), QStringLiteral("No assessments recorded yet"), c.muted);
        return;
    }
    // Largest first; equal counts keep the order of their levels.
    std::stable_sort(slices.begin(), slices.end(),
        [](const GradeSlice &a, const GradeSlice &b) { return a.count > b.count; });
    // Keeps the five largest and adds up the others, so six colours and six legend rows are
    // enough. Counts of 40, 30, 20, 10, 8, 5 and 3 become the first five plus "Other" with 5 + 3 =
    // 8. Exactly six bands are all kept. "Other" stays last whatever its size, and the sum must be
    // taken before the list is cut.
    if (slices.size() > 6) {
        int rest = 0;
        for (int i = 5; i < slices.size(); ++i)
            rest += slices.at(i).count;
        slices.resize(5);
        slices.append({QStringLiteral("Other"), rest, QColor()});
    }
    static const char *const colours[] = {"#10b981", "#0284c7", "#f59e0b", "#ef4444", "#8b5cf6", "#14b8a6"};
    for (int i = 0; i < slices.size(); ++i)
        slices[i].colour = QColor(QString::fromLatin1(colours[i % 6]));

    // The ring takes at most 40% of the width, which leaves the rest to the legend. A panel of 320
    // by 240 gives min(164, 128) = 128 pixels.
    const double d = std::min(panel.height() - 76, panel.width() * 0.4);
    const QRectF ring(panel.left() + 16, panel.top() + 54, d, d);
    // Qt measures pie angles in sixteenths of a degree from three o'clock: 1440 is 90 degrees, the
    // top, and 5760 a full turn. A slice with 30 of 120 results spans 5760 * 30 / 120 = 1440, so
    // it runs from twelve to three o'clock and the next one starts at 0.
    int start = 1440;
    painter.setPen(Qt::NoPen);
    for (const GradeSlice &slice : slices) {
        // Clockwise from twelve o'clock: Qt counts angles anticlockwise.
        const int span = int(std::lround(5760.0 * slice.count / total));
        painter.setBrush(slice.colour);
        painter.drawPie(ring, start, -span);
        start -= span;
    }
    // A disc in the panel's own colour turns the pie into a ring, so it must follow the slices and
    // come before the total written on it. Taking 0.26 off each side leaves a hole 0.48 of the
    // diameter wide.
    const QRectF hole = ring.adjusted(0.26 * d, 0.26 * d, -0.26 * d, -0.26 * d);
    painter.setBrush(c.fill);
    painter.drawEllipse(hole);
    panelText(painter, hole, Qt::AlignCenter, QStringLiteral("%1\nRecs").arg(displayNumber(total)), c.text,
        12, true);

    // The legend rows are 24 pixels apart in the order of the slices. Six of them end 192 pixels
    // below the panel's top (56 + 5 * 24 + 16).
    const double x = ring.right() + 16;
    double y = panel.top() + 56;
    for (const GradeSlice &slice : slices) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(slice.colour);
        painter.drawRoundedRect(QRectF(x, y + 2, 10, 10), 2, 2);
        // Each share is rounded by itself, so the legend need not add up to 100: three equal bands
        // read 33% each.
        const long share = std::lround(100.0 * slice.count / total);
        // arg() with several strings fills all the places in one pass, so a grade label that
        // itself contains something like "%2" is written as it is.
        panelText(painter, QRectF(x + 16, y, panel.right() - x - 20, 16), kLeftMiddle,
            QStringLiteral("%1: %2 (%3%)")
                .arg(slice.label, displayNumber(slice.count), QString::number(share)),
            c.text, 10, true);
        y += 24;
    }
}

void GpuAnalyticsWidget::paintFeeChannelPanel(QPainter &painter, const QRectF &panel)
{
    const PanelColours c = panelColours();
    drawPanelFrame(painter, panel, QStringLiteral("Fee Revenue by Payment Method"),
        QStringLiteral("Payments collected by channel (%1)")
            .arg(LocalizationManager::instance()->currencyCode()));

    static const char *const pairs[5][2] = {{"#10b981", "#059669"}, {"#38bdf8", "#0284c7"},
        {"#fbbf24", "#d97706"}, {"#a78bfa", "#7c3aed"}, {"#f472b6", "#db2777"}};
    QList<ChannelColumn> columns;
    // The limit of five applies to the list as it comes, before entries without an amount are
    // skipped. If the second of five is zero, four columns remain, with colour pairs 0, 2, 3 and
    // 4.
    const int taken = std::min<int>(5, int(metrics.collectionsByMethod.size()));
    for (int i = 0; i < taken; ++i) {
        const auto &entry = metrics.collectionsByMethod.at(i);
        if (entry.second <= 0.0)
            continue;
        // The colour belongs to the entry's place, so a skipped entry uses up its pair.
        columns.append({entry.first.isEmpty() ? QStringLiteral("Other") : entry.first, entry.second,
            QColor(QString::fromLatin1(pairs[i][0])), QColor(QString::fromLatin1(pairs[i][1]))});
    }

    const QRectF plot(panel.left() + 34, panel.top() + 58, panel.width() - 48, panel.height() - 86);
    if (plotTooSmall(plot))
        return;
    if (columns.isEmpty()) {
        panelEmptyState(painter, plot, QStringLiteral("No fee payments recorded yet"), c.muted);
        return;
    }
    // Starting at 1 keeps the bar scale from dividing by a very small number when the collected
    // amounts are tiny.
    double max = 1.0;
    for (const ChannelColumn &column : columns)
        max = std::max(max, column.amount);

    const double middle = plot.top() + plot.height() / 2.0;
    panelGuide(painter, plot, plot.top(), c.grid);
    panelGuide(painter, plot, middle, c.grid);
    const bool thousands = max >= 1000.0;
    const auto axisLabel
        = [thousands](double v) { return thousands ? thousandsText(v, 0) : QString::number(v, 'f', 0); };
    panelText(painter, QRectF(panel.left() + 2, plot.top() - 7, 28, 14), kRightMiddle, axisLabel(max),
        c.muted, 8, false);
    panelText(painter, QRectF(panel.left() + 2, middle - 7, 28, 14), kRightMiddle, axisLabel(max / 2.0),
        c.muted, 8, false);
    panelAxis(painter, plot, c.axis);

    const int n = int(columns.size());
    // A bar takes half of its share of the width, within 22 to 38 pixels. On a plot 300 wide, five
    // columns give 30 each, while three would give 50 and are held at 38.
    const double barWidth = std::clamp(plot.width() / (2.0 * n), 22.0, 38.0);
    for (int j = 0; j < n; ++j) {
        const ChannelColumn &column = columns.at(j);
        // The plot is split into n equal slots and the bar is centred in its slot: three columns
        // over 300 pixels stand at 50, 150 and 250 from the left.
        const double cx = plot.left() + plot.width() / n * (j + 0.5);
        // The 20 pixels held back leave room for the amount written above the tallest bar. The
        // minimum of 6 keeps a very small payment visible, so the height of such a bar is not to
        // scale; its label has the real amount.
        const double h = std::max(6.0, column.amount / max * (plot.height() - 20));
        const QRectF bar(cx - barWidth / 2, plot.bottom() - h, barWidth, h);
        QLinearGradient gradient(bar.left(), bar.top(), bar.left(), bar.bottom());
        gradient.setColorAt(0.0, column.top);
        gradient.setColorAt(1.0, column.bottom);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(bar, 5, 5);
        // Each bar picks its own unit and shows one decimal, so a 45.6K bar and a 900 bar can
        // stand side by side.
        const QString value = column.amount >= 1000.0 ? thousandsText(column.amount, 1)
                                                      : QString::number(column.amount, 'f', 0);
        panelText(painter, QRectF(cx - 32, bar.top() - 15, 64, 13), Qt::AlignCenter, value, c.text, 9, true);
        panelText(painter, QRectF(cx - 36, plot.bottom() + 6, 72, 16), Qt::AlignCenter, column.label, c.muted,
            10, true);
    }
}

void GpuAnalyticsWidget::paintFeeTrendPanel(QPainter &painter, const QRectF &panel)
{
    const PanelColours c = panelColours();
    const bool dark = AppTheme::isDarkMode();
    const double rate = collectionRate(metrics);
    drawPanelFrame(painter, panel, QStringLiteral("Monthly Fee Collection Trend"),
        QStringLiteral("Recorded collections vs invoiced total"));
    const QColor green(QStringLiteral("#059669"));
    panelText(painter, QRectF(panel.right() - 160, panel.top() + 14, 146, 14), kRightMiddle,
        QStringLiteral("Collected: %1").arg(percentText(rate)), green, 9, true);

    const QRectF plot(panel.left() + 34, panel.top() + 58, panel.width() - 50, panel.height() - 86);
    if (plotTooSmall(plot))
        return;
    // Both sources must be empty. A total without a monthly breakdown is still shown, as one point
    // labelled "Current".
    if (metrics.monthlyCollections.isEmpty() && metrics.totalCollected <= 0.0) {
        panelEmptyState(painter, plot, QStringLiteral("No fee collections recorded yet"), c.muted);
        return;
    }
    QList<QPair<QString, double>> points = metrics.monthlyCollections;
    if (points.isEmpty())
        points.append({QStringLiteral("Current"), metrics.totalCollected});
    double max = 1.0;
    for (const auto &point : points)
        max = std::max(max, point.second);

    // The largest month ends 14 pixels below the plot's top. With the bottom at 212, a height of
    // 154 and a maximum of 8000, 8000 lands at 212 - 140 = 72 and 4000 at 142. The guides use this
    // same function, so they agree with the points.
    const auto amountY = [&plot, max](double v) {
        return plot.bottom() - std::clamp(v, 0.0, max) / max * (plot.height() - 14);
    };
    const int n = int(points.size());
    // The first month sits on the left edge and the last on the right. A single month goes in the
    // middle, which also avoids dividing by n - 1 = 0.
    const auto monthX = [&plot, n](int i) {
        return n > 1 ? plot.left() + plot.width() * i / double(n - 1) : plot.left() + plot.width() / 2.0;
    };
    for (const double value : {max / 2.0, max}) {
        const double y = amountY(value);
        panelGuide(painter, plot, y, c.grid);
        const QString label = value >= 1000.0 ? thousandsText(value, 0) : QString::number(value, 'f', 0);
        panelText(painter, QRectF(panel.left() + 2, y - 7, 28, 14), kRightMiddle, label, c.muted, 8, false);
    }
    panelAxis(painter, plot, c.axis);

    // A single month has nothing to join, so only its point is drawn.
    if (n > 1) {
        QPainterPath line;
        line.moveTo(monthX(0), amountY(points.first().second));
        for (int i = 1; i < n; ++i)
            line.lineTo(monthX(i), amountY(points.at(i).second));
        fillUnderPath(
            painter, line, plot, monthX(0), monthX(n - 1), QColor(5, 150, 105, 55), QColor(5, 150, 105, 5));
        strokePath(painter, line, green, 2.4, Qt::SolidLine);
    }
    for (int i = 0; i < n; ++i) {
        const QPointF point(monthX(i), amountY(points.at(i).second));
        fillCircle(painter, point, 5.5, QColor(5, 150, 105, 45));
        ringedPoint(painter, point, green, c.fill);
    }

    // The callout hangs on the newest month's point, but its text is the overall rate and the
    // total collected, not that month's amount.
    const QPointF last(monthX(n - 1), amountY(points.last().second));
    const QString callout = QStringLiteral("%1 (%2)").arg(
        percentText(rate), LocalizationManager::instance()->formatMoney(metrics.totalCollected));
    // The width is estimated at 6.5 pixels a character rather than measured: 20 characters give
    // 130, and 12 would give 78 and are raised to 96. A larger font needs a larger factor.
    const double boxWidth = std::max(96.0, 6.5 * callout.size());
    // The box is 18 high and starts 25 above the point, which leaves a gap of 7. For a point near
    // the top it is held at the plot's edge and may then cover the point.
    const double top = std::max(plot.top(), last.y() - 25);
    // Kept inside the plot; a plot narrower than the box starts it at the plot's left.
    const double left = std::max(plot.left(), std::min(last.x() - boxWidth / 2, plot.right() - boxWidth));
    const QRectF box(left, top, boxWidth, 18);
    painter.setPen(QPen(green, 1.2));
    painter.setBrush(QColor(dark ? QStringLiteral("#064e3b") : QStringLiteral("#ecfdf5")));
    painter.drawRoundedRect(box, 4, 4);
    panelText(painter, box, Qt::AlignCenter, callout,
        QColor(dark ? QStringLiteral("#6ee7b7") : QStringLiteral("#047857")), 9, true);

    for (int i = 0; i < n; ++i) {
        // The newest month sits on the plot's right edge: its label stays inside the card.
        const double labelLeft = std::min(monthX(i) - 30, panel.right() - 4 - 60);
        // The plot ends 16 pixels before the panel's edge, so a 60-pixel label centred there would
        // stick out by 14. Moving it left makes it end 4 pixels inside the panel.
        panelText(painter, QRectF(labelLeft, plot.bottom() + 6, 60, 16), Qt::AlignCenter,
            displayMonth(points.at(i).first), c.muted, 9, true);
    }
}

void GpuAnalyticsWidget::paintEnrolmentPanel(QPainter &painter, const QRectF &panel)
{
    const PanelColours c = panelColours();
    drawPanelFrame(painter, panel, QStringLiteral("Enrollment by Grade / Class"),
        QStringLiteral("Active students across classes and streams"));
    if (metrics.studentsByGrade.isEmpty()) {
        panelEmptyState(painter, insetPanel(panel), QStringLiteral("No students enrolled yet"), c.muted);
        return;
    }
    // The maximum is taken over all the classes, not just the five drawn, so bars are measured
    // against the largest class even if it has no row. Starting at 1 avoids a division by zero.
    int max = 1;
    for (const auto &grade : metrics.studentsByGrade)
        max = std::max(max, grade.second);

    // The first five in the list's own order; nothing is sorted here.
    const int shown = std::min<int>(5, int(metrics.studentsByGrade.size()));
    for (int i = 0; i < shown; ++i) {
        const auto &grade = metrics.studentsByGrade.at(i);
        const double y = panel.top() + 58 + 28 * i;
        panelText(painter, QRectF(panel.left() + 14, y, 95, 18), kLeftMiddle, grade.first, c.text, 10, true);
        // The bar's background starts after the 95-pixel name and stops 50 pixels before the
        // panel's edge, which leaves room for the number: 115 + 50 = 165.
        const QRectF track(panel.left() + 115, y + 3, panel.width() - 165, 11);
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.track);
        painter.drawRoundedRect(track, 5, 5);
        // Bars are never shorter than 12% of the track. A class of 2 beside one of 40 would get 5%
        // and is drawn at 12%, so the number at the right is the exact figure.
        const double share = std::clamp(double(grade.second) / max, 0.12, 1.0);
        // The gradient spans the whole track, not the filled part, so a short bar shows only the
        // darker blue and just the largest class reaches the light end.
        QLinearGradient gradient(track.left(), track.top(), track.right(), track.top());
        gradient.setColorAt(0.0, QColor(QStringLiteral("#2563eb")));
        gradient.setColorAt(1.0, QColor(QStringLiteral("#38bdf8")));
        painter.setBrush(gradient);
        painter.drawRoundedRect(
            QRectF(track.left(), track.top(), track.width() * share, track.height()), 5, 5);
        panelText(painter, QRectF(panel.right() - 44, y, 30, 18), kRightMiddle, displayNumber(grade.second),
            c.text, 10, true);
    }
}

// Unlike the enrolment bars, which are relative to the largest class, these are measured against a
// fixed 100, so a bar's length can be compared from one refresh to the next.
void GpuAnalyticsWidget::paintSubjectPanel(QPainter &painter, const QRectF &panel)
{
    const PanelColours c = panelColours();
    drawPanelFrame(painter, panel, QStringLiteral("Subject Performance Averages"),
        QStringLiteral("Recorded assessment score averages"));
    if (metrics.subjectAverages.isEmpty()) {
        panelEmptyState(
            painter, insetPanel(panel), QStringLiteral("No subject assessments recorded yet"), c.muted);
        return;
    }
    const int shown = std::min<int>(5, int(metrics.subjectAverages.size()));
    for (int i = 0; i < shown; ++i) {
        const SubjectAverageRow &row = metrics.subjectAverages.at(i);
        const double y = panel.top() + 58 + 28 * i;
        panelText(painter, QRectF(panel.left() + 14, y, 115, 18), kLeftMiddle, row.subject, c.text, 10, true);
        const QRectF track(panel.left() + 135, y + 3, panel.width() - 185, 11);
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.track);
        painter.drawRoundedRect(track, 5, 5);
        const double average = row.averageScore;
        // The colour uses the exact average and the label a rounded one: 79.6 is written "80%" but
        // is still blue, as green starts at 80.0. Blue starts at 70.0, and anything lower is
        // amber.
        const char *colour = average >= 80.0 ? "#059669" : (average >= 70.0 ? "#0284c7" : "#d97706");
        painter.setBrush(QColor(QString::fromLatin1(colour)));
        // An average of 4 is drawn as 10% of the track so that it can be seen, and one above 100
        // fills the track without running past it. The text beside it is not limited in this way.
        const double share = std::clamp(average / 100.0, 0.1, 1.0);
        painter.drawRoundedRect(
            QRectF(track.left(), track.top(), track.width() * share, track.height()), 5, 5);
        panelText(painter, QRectF(panel.right() - 44, y, 30, 18), kRightMiddle, percentText(average), c.text,
            10, true);
    }
}

} // namespace orvanta
