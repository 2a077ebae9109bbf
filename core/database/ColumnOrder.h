#pragma once

#include <QSqlDatabase>

namespace orvanta {

// Whether `ORDER BY column` of `table` orders its texts by their bytes (the
// column declared with SQLite's BINARY collation, as the program makes it):
// false for a column another program declared NOCASE, RTRIM or its own, or
// when it could not be told. A caller that places a row among others by
// comparing bytes asks it first.
bool columnOrdersAsBytes(const QSqlDatabase &database, const char *table, const char *column);

} // namespace orvanta
