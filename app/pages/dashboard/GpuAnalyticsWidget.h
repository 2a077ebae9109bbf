#pragma once

#include "core/records/DashboardRecords.h"

#include <QColor>
#include <QWidget>

class QPainter;
class QRectF;

namespace orvanta {

// The chart block of the dashboard: six panels of one snapshot of the school
// (attendance week, grade spread, fee channels, fee trend, enrolment, subject
// averages), painted in a grid of one, two or three columns in the light or
// the dark palette. It has no children and takes no input; it repaints when
// it gets a new snapshot or when Qt asks. The panel painters live in
// GpuAnalyticsPanels.cpp.
class GpuAnalyticsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit GpuAnalyticsWidget(QWidget *parent = nullptr);
    ~GpuAnalyticsWidget() override;

    void setMetrics(const DashboardMetrics &snapshot);
    // Whether the two fee panels are drawn: only for roles that may open the
    // fee desk. Without them the other four panels share the space.
    void setShowsFees(bool shows);
    bool showsFees() const { return feesShown; }
    // Picks the columns for the width the charts get and fixes the height
    // that fits them: 1380 for one column, 720 for two, 500 for three.
    void updateResponsiveHeight(int availableWidth);

    // The share of the billed fees that was collected, 0 to 100. Without a
    // billed total the base is what is owed plus what came in.
    static double collectionRate(const DashboardMetrics &snapshot);
    // 3 columns from 1060 pixels, 1 below 560, 2 in between.
    static int columnsForWidth(int width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The colours one panel paints with, in the theme in use.
    struct PanelColours
    {
        QColor fill;
        QColor text;
        QColor muted;
        QColor grid;
        QColor axis;
        QColor track;
    };
    static PanelColours panelColours();

    void drawPanelFrame(
        QPainter &painter, const QRectF &panel, const QString &title, const QString &subtitle);
    void paintAttendancePanel(QPainter &painter, const QRectF &panel);
    void paintGradeSpreadPanel(QPainter &painter, const QRectF &panel);
    void paintFeeChannelPanel(QPainter &painter, const QRectF &panel);
    void paintFeeTrendPanel(QPainter &painter, const QRectF &panel);
    void paintEnrolmentPanel(QPainter &painter, const QRectF &panel);
    void paintSubjectPanel(QPainter &painter, const QRectF &panel);

    // The panels' grid for `columns` of the width: columns used and rows.
    QPair<int, int> panelGrid(int columns) const;

    int columnCount = 2;
    bool feesShown = true;
    DashboardMetrics metrics;
};

} // namespace orvanta
