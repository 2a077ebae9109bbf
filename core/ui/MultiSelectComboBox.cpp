#include "core/ui/MultiSelectComboBox.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStandardItemModel>

#include <algorithm>

namespace orvanta {

namespace {

// An entry's short text, beside its text and its key (Qt::UserRole).
constexpr int kShortTextRole = Qt::UserRole + 1;

} // namespace

MultiSelectComboBox::MultiSelectComboBox(QWidget *parent)
    : QComboBox(parent)
    , itemModel(new QStandardItemModel(this))
    , placeholder(QStringLiteral("— Select multiple options —"))
    , bulkChange(false)
{
    setModel(itemModel);
    setEditable(true);
    lineEdit()->setReadOnly(true);
    lineEdit()->setPlaceholderText(placeholder);
    // The box's own padding places the line; the application sheet's padding
    // and height for line edits would push its text onto the bottom edge.
    lineEdit()->setStyleSheet(QStringLiteral("background: transparent; border: none; padding: 0px; margin: "
                                             "0px; min-height: 0px; font-weight: 600;"));

    // Asking for the view creates the combo box's own popup first; the filter
    // installed last runs first, so the box sees the viewport's clicks before
    // the popup would close itself and change the current item.
    view()->viewport()->installEventFilter(this);
    // The summary line covers almost the whole box: a click on it opens the
    // list as a click on the arrow does, rather than placing a cursor in a
    // line nobody may type into.
    lineEdit()->installEventFilter(this);
    connect(itemModel, &QStandardItemModel::dataChanged, this, &MultiSelectComboBox::onModelDataChanged);
    // Moving the current item (wheel, arrow keys on the closed box) makes the
    // editable box write that item's text into the line; the summary wins.
    connect(this, &QComboBox::currentIndexChanged, this, &MultiSelectComboBox::updateSummaryText);
    updateSummaryText();
}

MultiSelectComboBox::~MultiSelectComboBox() = default;

void MultiSelectComboBox::setPlaceholderText(const QString &text)
{
    placeholder = text;
    if (checkedTexts().isEmpty() && lineEdit())
        lineEdit()->setPlaceholderText(text);
}

QString MultiSelectComboBox::keyOf(const QStandardItem *item)
{
    const QString key = item->data(Qt::UserRole).toString();
    return key.isEmpty() ? item->text() : key;
}

void MultiSelectComboBox::appendEntry(QStandardItem *item)
{
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    bulkChange = true;
    itemModel->appendRow(item);
    bulkChange = false;
    updateSummaryText();
}

void MultiSelectComboBox::addCheckableItem(
    const QString &text, const QVariant &data, bool checked, const QString &shortText)
{
    auto *item = new QStandardItem(text);
    if (data.isValid())
        item->setData(data, Qt::UserRole);
    if (!shortText.trimmed().isEmpty())
        item->setData(shortText.trimmed(), kShortTextRole);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    appendEntry(item);
}

void MultiSelectComboBox::addItems(const QStringList &texts)
{
    for (const QString &text : texts) {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            continue;
        auto *item = new QStandardItem(trimmed);
        item->setCheckState(Qt::Unchecked);
        appendEntry(item);
    }
    updateSummaryText();
}

QStringList MultiSelectComboBox::checkedTexts() const
{
    QStringList texts;
    for (int row = 0; row < itemModel->rowCount(); ++row) {
        const QStandardItem *item = itemModel->item(row);
        if (item && item->checkState() == Qt::Checked)
            texts << item->text();
    }
    return texts;
}

QStringList MultiSelectComboBox::selectedItems() const
{
    QStringList keys;
    for (int row = 0; row < itemModel->rowCount(); ++row) {
        const QStandardItem *item = itemModel->item(row);
        if (item && item->checkState() == Qt::Checked)
            keys << keyOf(item);
    }
    return keys;
}

QVariantList MultiSelectComboBox::selectedData() const
{
    QVariantList values;
    for (int row = 0; row < itemModel->rowCount(); ++row) {
        const QStandardItem *item = itemModel->item(row);
        if (item && item->checkState() == Qt::Checked)
            values << item->data(Qt::UserRole);
    }
    return values;
}

template <typename Predicate> void MultiSelectComboBox::setCheckedWhere(Predicate checked)
{
    bulkChange = true;
    for (int row = 0; row < itemModel->rowCount(); ++row) {
        if (QStandardItem *item = itemModel->item(row))
            item->setCheckState(checked(item) ? Qt::Checked : Qt::Unchecked);
    }
    bulkChange = false;
    updateSummaryText();
    emit selectionChanged(checkedTexts());
}

void MultiSelectComboBox::setCheckedTexts(const QStringList &texts)
{
    setCheckedWhere(
        [&texts](const QStandardItem *item) { return texts.contains(item->text(), Qt::CaseInsensitive); });
}

void MultiSelectComboBox::setSelectedItems(const QStringList &keys)
{
    setCheckedWhere(
        [&keys](const QStandardItem *item) { return keys.contains(keyOf(item), Qt::CaseInsensitive); });
}

void MultiSelectComboBox::selectAll()
{
    setCheckedWhere([](const QStandardItem *) { return true; });
}

void MultiSelectComboBox::clearSelection()
{
    setCheckedWhere([](const QStandardItem *) { return false; });
}

void MultiSelectComboBox::setItemChecked(int row, bool checked)
{
    if (QStandardItem *item = itemModel->item(row))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void MultiSelectComboBox::setItemCheckedByText(const QString &text, bool checked)
{
    for (int row = 0; row < itemModel->rowCount(); ++row) {
        QStandardItem *item = itemModel->item(row);
        if (item && item->text().compare(text, Qt::CaseInsensitive) == 0) {
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
            return;
        }
    }
}

void MultiSelectComboBox::toggle(const QModelIndex &index)
{
    QStandardItem *item = itemModel->itemFromIndex(index);
    if (item)
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

bool MultiSelectComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lineEdit() && isEnabled()) {
        // The list opens on the release, as a click ends: opened on the
        // press, the list (above or below the box) took the release that
        // followed as a click outside itself and closed at once.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            setFocus(Qt::MouseFocusReason);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto *release = static_cast<QMouseEvent *>(event);
            if (release->button() == Qt::LeftButton
                && lineEdit()->rect().contains(release->position().toPoint()) && !view()->isVisible())
                showPopup();
            return true;
        }
    }
    if (watched == view()->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            const QModelIndex index
                = view()->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            if (index.isValid() && itemModel->itemFromIndex(index)) {
                toggle(index);
                return true;
            }
        } else if (event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
            const QModelIndex index = view()->currentIndex();
            if (index.isValid() && itemModel->itemFromIndex(index)) {
                toggle(index);
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void MultiSelectComboBox::hidePopup()
{
    QComboBox::hidePopup();
}

void MultiSelectComboBox::onModelDataChanged(const QModelIndex &, const QModelIndex &)
{
    updateSummaryText();
    if (!bulkChange)
        emit selectionChanged(checkedTexts());
}

void MultiSelectComboBox::updateSummaryText()
{
    QLineEdit *line = lineEdit();
    if (!line)
        return;
    const QStringList texts = checkedTexts();
    summaries.clear();
    if (texts.isEmpty()) {
        line->clear();
        line->setPlaceholderText(placeholder);
        setToolTip(placeholder);
        return;
    }
    QStringList shortTexts;
    for (int row = 0; row < itemModel->rowCount(); ++row) {
        const QStandardItem *item = itemModel->item(row);
        if (item && item->checkState() == Qt::Checked) {
            const QString shortText = item->data(kShortTextRole).toString();
            shortTexts << (shortText.isEmpty() ? item->text() : shortText);
        }
    }
    // "Kenyan CBC (Competency-Based Curriculum: 2…" hid the second of two
    // curricula: a summary is shown whole, the shorter forms taking over
    // when the longer do not fit.
    summaries << texts.join(QStringLiteral(", "));
    if (texts.size() == 1) {
        summaries << shortTexts.constFirst();
    } else {
        summaries
            << QStringLiteral("%1 selected: %2").arg(texts.size()).arg(shortTexts.join(QStringLiteral(", ")))
            << QStringLiteral("%1 selected").arg(texts.size());
    }
    showSummary();
    setToolTip(
        QStringLiteral("Selected (%1):\n• %2").arg(texts.size()).arg(texts.join(QStringLiteral("\n• "))));
}

void MultiSelectComboBox::showSummary()
{
    QLineEdit *line = lineEdit();
    if (!line || summaries.isEmpty())
        return;
    // Before the box is shown its width means nothing.
    QString text = summaries.constFirst();
    if (isVisible()) {
        const QFontMetrics metrics = line->fontMetrics();
        const int room = std::max(0, line->width() - 4);
        const auto fits = std::find_if(summaries.cbegin(), summaries.cend(),
            [&](const QString &summary) { return metrics.horizontalAdvance(summary) <= room; });
        // A single entry with no shorter form that fits is shortened, its
        // whole text in the tip; a count of several always fits.
        text = fits != summaries.cend() ? *fits
                                        : metrics.elidedText(summaries.constLast(), Qt::ElideRight, room);
    }
    line->setText(text);
    line->setCursorPosition(0);
}

void MultiSelectComboBox::resizeEvent(QResizeEvent *event)
{
    QComboBox::resizeEvent(event);
    showSummary();
}

void MultiSelectComboBox::showEvent(QShowEvent *event)
{
    QComboBox::showEvent(event);
    showSummary();
}

void MultiSelectComboBox::showPopup()
{
    // The closed box may be narrower than its entries; the list shows them whole.
    int widest = 0;
    const QFontMetrics metrics = view()->fontMetrics();
    for (int row = 0; row < count(); ++row)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(row)));
    // Room for the check box, the item padding and a scroll bar.
    view()->setMinimumWidth(widest + 80);
    if (QWidget *container = view()->parentWidget())
        container->setMinimumWidth(widest + 80);
    QComboBox::showPopup();
}

} // namespace orvanta
