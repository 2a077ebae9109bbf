#pragma once

#include <QList>

class QApplication;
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
// columns are not pushed off the right edge ("PARENT ALEI"). Then, if that
// is not enough, every other column the program sized (to its contents or
// to a width of the page's) gives up width too, the widest first, never
// below its whole heading; a stretching column keeps its heading and a
// readable width. A column the user dragged, and one the page fixed, keep
// their widths. Cells end in "…"; a narrowable column's cells must carry
// their whole text as the tip. Done again whenever the table changes width
// or its rows change (once for a burst of changes); a wider window gives
// back what a narrower one took. Each fit measures the narrowable and the
// contents-sized columns' cells, as Qt's own sizing to contents does.
// Every table shown in the program is taken in by the rule (see
// keepEveryListInView); a page calls this only to name its free texts.
void keepColumnsInView(QTableView *table, const QList<int> &narrowable);
// Fits now, as a page may after it filled the rows.
void fitColumnsInView(QTableView *table);
// The least width the table's shown columns take under the rule: a table
// wider than its view at that width may scroll sideways, one narrower must
// not. -1 for a table the rule has not taken in.
[[nodiscard]] int leastColumnsWidth(const QTableView *table);

// Takes in every table as it is first shown (its columns kept in view by
// the rule above; a calendar's days excepted) and lets every tab bar elide
// its titles before it scrolls, so no tab is cut under the bar's arrows
// while the titles could share the bar. Installed once on the application
// by the main window; a second call does nothing.
void keepEveryListInView(QApplication &app);

} // namespace orvanta
