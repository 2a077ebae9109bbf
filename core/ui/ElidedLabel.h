#pragma once

#include <QLabel>

namespace orvanta {

// A one-line plain-text label that ends in "…" when its room is narrower
// than its text, instead of cutting the text off mid-letter. Its preferred
// size is the whole text; it may be squeezed down to the ellipsis. While
// shortened, a label without a tip of its own shows its whole text as one;
// one that lets the pointer through shows it on its parent (its button).
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text = QString(), QWidget *parent = nullptr);

    // Whether the text is shown shortened at the label's present width.
    bool isElided() const;

    QSize minimumSizeHint() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace orvanta
