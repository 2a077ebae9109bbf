#pragma once

#include "core/engines/ExamStudioRecords.h"

#include <QWidget>

namespace orvanta {

// The builder's question paper (or marking scheme) painted on a scaled A4 page.
class ExamPaperPreviewCanvas : public QWidget
{
public:
    explicit ExamPaperPreviewCanvas(QWidget *parent = nullptr);

    void setPaper(const ExamPaperData &newPaper, bool markingScheme);
    // The page's rectangle within the widget: the largest A4 page that leaves 8 pixels on the
    // tighter side, centred.
    QRectF pageRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ExamPaperData paper;
    bool showScheme = false;
};

} // namespace orvanta
