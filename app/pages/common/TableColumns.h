#pragma once

#include <QList>

class QTableView;

namespace orvanta {

// Lets the user size the column, starting at `width` or at the width its
// heading needs, whichever is wider: the header draws a heading too wide for
// its column cut at both ends, with no "…" ("Matron / Housemaste",
// "otehead / Categor").
void startColumnAt(QTableView *table, int column, int width);

// Keeps a table whose columns fit their contents within its width: when
// the columns need more than the table shows, the `narrowable` columns (long
// free texts: symptoms, an alert, an address) give up width, the widest
// first, never below their heading nor below a readable floor, so the last
// columns are not pushed off the right edge ("PARENT ALEI"). Their cells end
// in "…" and must carry their whole text as the tip. Done again whenever
// the table changes width; a column the user dragged keeps its width (a
// page that sizes its columns to their contents at each reload still does
// so). The page calls fitColumnsInView after it filled the rows. Each fit
// measures the narrowable columns' cells: for registers of a few hundred
// rows, not for tables of thousands.
void keepColumnsInView(QTableView *table, const QList<int> &narrowable);
void fitColumnsInView(QTableView *table);

} // namespace orvanta
