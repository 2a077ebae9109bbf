#pragma once

#include <QHeaderView>
#include <QList>

class QTableWidget;

namespace orvanta {

// Fills a table of records in one step. While it lives, the table neither
// repaints nor sizes its columns; when it ends, each column takes back its
// way of sizing and is sized once. A shown table whose columns follow their
// contents re-measures them at every written cell, which made a few hundred
// rows take seconds and tens of thousands of rows minutes.
class TableFill
{
public:
    explicit TableFill(QTableWidget *table);
    ~TableFill();
    // Ends the fill before the end of the scope.
    void finish();

    TableFill(const TableFill &) = delete;
    TableFill &operator=(const TableFill &) = delete;

private:
    QTableWidget *m_table;
    QList<QHeaderView::ResizeMode> m_modes;
    bool m_updatesWereEnabled;
    bool m_sortingWasEnabled;
    bool m_finished = false;
};

} // namespace orvanta
