/*
 * Fills a combo box with one row insertion when its model allows, otherwise entry by entry.
 */
#include "core/ui/ComboFill.h"

#include <QComboBox>
#include <QStandardItemModel>

#include <algorithm>

namespace orvanta {

void appendComboEntries(QComboBox *box, const QList<ComboEntry> &entries)
{
    if (box)
        insertComboEntries(box, box->count(), entries);
}

void insertComboEntries(QComboBox *box, int row, const QList<ComboEntry> &entries)
{
    if (!box || entries.isEmpty())
        return;
    // In a box of 4, row 9 becomes 4 (the end) and -1 becomes 0.
    row = std::clamp(row, 0, box->count());
    auto *model = qobject_cast<QStandardItemModel *>(box->model());
    // The batch below writes column 0 of top-level rows, so a box showing anything else goes
    // through insertItem.
    if (!model || box->modelColumn() != 0 || box->rootModelIndex().isValid()) {
        for (const ComboEntry &entry : entries)
            box->insertItem(row++, entry.first, entry.second);
        return;
    }
    QList<QStandardItem *> rows;
    rows.reserve(entries.size());
    for (const ComboEntry &entry : entries) {
        auto *item = new QStandardItem(entry.first);
        if (entry.second.isValid())
            item->setData(entry.second, Qt::UserRole);
        rows.append(item);
    }
    // The model takes ownership of the items here.
    model->invisibleRootItem()->insertRows(row, rows);
}

} // namespace orvanta
