/*
 * Turns off a table's sorting, repaints and column sizing on construction; finish(), which the
 * destructor also calls, puts the saved settings back.
 */
#include "core/ui/TableFill.h"

#include <QHeaderView>
#include <QTableWidget>

namespace orvanta {

TableFill::TableFill(QTableWidget *table)
    : m_table(table)
    , m_updatesWereEnabled(table->updatesEnabled())
    , m_sortingWasEnabled(table->isSortingEnabled())
{
    // Sorting would move each row as it is written.
    m_table->setSortingEnabled(false);
    m_table->setUpdatesEnabled(false);
    QHeaderView *header = m_table->horizontalHeader();
    for (int column = 0; column < header->count(); ++column) {
        m_modes << header->sectionResizeMode(column);
        header->setSectionResizeMode(column, QHeaderView::Fixed);
    }
}

TableFill::~TableFill()
{
    finish();
}

void TableFill::finish()
{
    if (m_finished)
        return;
    // Makes the destructor's call do nothing after an explicit finish().
    m_finished = true;
    QHeaderView *header = m_table->horizontalHeader();
    // Both bounds matter: a column added during the fill has no saved mode, a removed one no
    // section.
    for (int column = 0; column < m_modes.size() && column < header->count(); ++column)
        header->setSectionResizeMode(column, m_modes.at(column));
    // Turning sorting on sorts at once, so it comes before repaints resume.
    m_table->setSortingEnabled(m_sortingWasEnabled);
    m_table->setUpdatesEnabled(m_updatesWereEnabled);
}

} // namespace orvanta
