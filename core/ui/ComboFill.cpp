#include "core/ui/ComboFill.h"

#include <QComboBox>
#include <QStandardItemModel>

namespace orvanta {

void appendComboEntries(QComboBox *box, const QList<ComboEntry> &entries)
{
    if (!box || entries.isEmpty())
        return;
    auto *model = qobject_cast<QStandardItemModel *>(box->model());
    if (!model || box->modelColumn() != 0 || box->rootModelIndex().isValid()) {
        for (const ComboEntry &entry : entries)
            box->addItem(entry.first, entry.second);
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
    model->invisibleRootItem()->appendRows(rows);
}

} // namespace orvanta
