/*
 * Shows a paper or its marking scheme as a page fitted inside the widget, redrawn from a stored
 * copy whenever setPaper replaces it or Qt asks.
 */
#include "app/pages/examstudio/ExamPaperPreviewCanvas.h"

#include "core/engines/ExamAnalyzerEngine.h"

#include <QPainter>

namespace orvanta {

ExamPaperPreviewCanvas::ExamPaperPreviewCanvas(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("paperPreview"));
    setMinimumSize(220, 300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ExamPaperPreviewCanvas::setPaper(const ExamPaperData &newPaper, bool markingScheme)
{
    paper = newPaper;
    showScheme = markingScheme;
    update();
}

QRectF ExamPaperPreviewCanvas::pageRect() const
{
    const double ratio = 1000.0 / 1414.0;
    // Height is tried first. At 300 by 730 it gives a page 714 high and about 505 wide, over the
    // 284 available, so the width becomes 284 and the height about 402.
    double h = height() - 16.0;
    double w = h * ratio;
    if (w > width() - 16.0) {
        w = width() - 16.0;
        h = w / ratio;
    }
    return QRectF((width() - w) / 2.0, (height() - h) / 2.0, w, h);
}

void ExamPaperPreviewCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(QStringLiteral("#e2e8f0")));
    const QRectF page = pageRect();
    painter.setPen(Qt::NoPen);
    // A translucent shadow, drawn first so the page covers all but its offset edge.
    painter.setBrush(QColor(15, 23, 42, 40));
    painter.drawRect(page.translated(3, 4));
    ExamAnalyzerEngine::paintExamPaper(&painter, page, paper, showScheme);
}

} // namespace orvanta
