#pragma once

#include <QLayout>
#include <QList>
#include <QStyle>

namespace orvanta {

// Places its items left to right and starts a new row when the next item
// would pass the right edge, like words in a paragraph; each item is centred
// vertically in its row. Its height depends on its width.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(
        QWidget *parent, int margin = -1, int horizontalSpacing = -1, int verticalSpacing = -1);
    explicit FlowLayout(int margin = -1, int horizontalSpacing = -1, int verticalSpacing = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    Qt::Orientations expandingDirections() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // The stored spacing when 0 or more, else the style's (-1 without one).
    int horizontalSpacing() const;
    int verticalSpacing() const;

private:
    int doLayout(const QRect &rect, bool dryRun) const;
    int smartSpacing(QStyle::PixelMetric metric) const;

    QList<QLayoutItem *> items;
    int hSpace;
    int vSpace;
};

} // namespace orvanta
