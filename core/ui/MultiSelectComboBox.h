#pragma once

#include <QComboBox>
#include <QStringList>
#include <QVariant>

class QStandardItem;
class QStandardItemModel;

namespace orvanta {

// A drop-down list whose entries carry check boxes, so several can be chosen
// at once. The closed box shows a summary of the checked entries in a
// read-only line; the open list stays open while entries are toggled. Each
// entry has a display text and optionally an identifier (Qt::UserRole); an
// entry's key is that identifier as text, or its display text without one.
class MultiSelectComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit MultiSelectComboBox(QWidget *parent = nullptr);
    ~MultiSelectComboBox() override;

    // Hides QComboBox::setPlaceholderText: the placeholder of the summary line.
    void setPlaceholderText(const QString &text);
    QString placeholderText() const { return placeholder; }

    // shortText is what the closed box shows of the entry when the whole
    // texts do not fit ("CBC" for "Kenyan CBC (Competency-Based ...)").
    void addCheckableItem(const QString &text, const QVariant &data = QVariant(), bool checked = false,
        const QString &shortText = QString());
    // Appends every text that is not blank, trimmed, unchecked and without data.
    void addItems(const QStringList &texts);

    QStringList checkedTexts() const;
    QStringList selectedItems() const;
    QVariantList selectedData() const;

    // Each entry becomes checked exactly when the list holds its text (or key),
    // in any letter case; one selectionChanged follows.
    void setCheckedTexts(const QStringList &texts);
    void setSelectedItems(const QStringList &keys);

    void setItemChecked(int row, bool checked);
    void setItemCheckedByText(const QString &text, bool checked);
    void selectAll();
    void clearSelection();

    bool eventFilter(QObject *watched, QEvent *event) override;
    void hidePopup() override;
    void showPopup() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

signals:
    void selectionChanged(const QStringList &selectedItems);

private slots:
    void onModelDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

private:
    static QString keyOf(const QStandardItem *item);
    void appendEntry(QStandardItem *item);
    void toggle(const QModelIndex &index);
    template <typename Predicate> void setCheckedWhere(Predicate checked);
    void updateSummaryText();
    // Puts into the closed box the first of the summaries that fits the
    // room it has once on screen; only a single entry is ever elided.
    void showSummary();

    QStandardItemModel *itemModel;
    QString placeholder;
    // The summaries, the most telling first: the whole texts joined, then
    // "2 selected: CBC, IGCSE" of the short texts, then "2 selected".
    QStringList summaries;
    bool bulkChange;
};

} // namespace orvanta
