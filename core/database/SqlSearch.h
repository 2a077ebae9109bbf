#pragma once

struct sqlite3;

namespace orvanta {

// Makes LIKE on one connection find text by the program's search rule
// (TextSearch): letters in any case across Unicode, where SQLite's own LIKE
// ignores the case of A to Z only and so missed "zoë" for "ZOË". "%", "_" and
// an ESCAPE character keep their LIKE meaning. Every connection the program
// opens on a school file is given it before its first search. It costs the
// index a LIKE 'x%' would use: every LIKE scans the rows it searches.
bool useSearchRuleForLike(sqlite3 *connection);

} // namespace orvanta
