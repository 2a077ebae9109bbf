#pragma once

class QTableView;

namespace orvanta {

// Lets the user size the column, starting at `width` or at the width its
// heading needs, whichever is wider: the header draws a heading too wide for
// its column cut at both ends, with no "…" ("Matron / Housemaste",
// "otehead / Categor").
void startColumnAt(QTableView *table, int column, int width);

} // namespace orvanta
