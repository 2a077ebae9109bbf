#include "app/pages/common/TableColumns.h"

#include <QHeaderView>
#include <QTableView>

namespace orvanta {

void startColumnAt(QTableView *table, int column, int width)
{
    QHeaderView *header = table->horizontalHeader();
    header->setSectionResizeMode(column, QHeaderView::Interactive);
    table->setColumnWidth(column, qMax(width, header->sectionSizeHint(column)));
}

} // namespace orvanta
