#include "core/database/SqlSearch.h"

#include "core/records/TextSearch.h"

#include <QString>

#include <sqlite3.h>

#include <cstring>

namespace orvanta {

namespace {

// SQLite's own bound on a LIKE pattern, kept so a pasted text cannot make
// every row cost pattern × text steps.
constexpr int kLongestPattern = 50000;

// A pattern compiled once per statement: SQLite keeps it beside the
// pattern argument for as long as that argument stays the same value. The
// texts it was compiled from are kept to be compared byte for byte, so a
// row costs no conversion of them; and where the arguments were first seen,
// since a bound pattern is handed over from the same place on every row of
// a statement: a row whose arguments stand there costs no compare at all.
struct CompiledPattern
{
    QByteArray pattern;
    QByteArray escape;
    const char *patternSeenAt = nullptr;
    const char *escapeSeenAt = nullptr;
    TextSearch search;

    bool compiledFrom(const char *patternText, int patternSize, const char *escapeText, int escapeSize) const
    {
        if (pattern.size() != patternSize || escape.size() != escapeSize)
            return false;
        if (patternText == patternSeenAt && escapeText == escapeSeenAt)
            return true;
        return std::memcmp(pattern.constData(), patternText, size_t(patternSize)) == 0
            && std::memcmp(escape.constData(), escapeText, size_t(escapeSize)) == 0;
    }
};

const char *textOf(sqlite3_value *value)
{
    return reinterpret_cast<const char *>(sqlite3_value_text(value));
}

void like(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    const char *pattern = textOf(argv[0]);
    const int patternSize = sqlite3_value_bytes(argv[0]);
    const char *text = textOf(argv[1]);
    const int textSize = sqlite3_value_bytes(argv[1]);
    if (!pattern || !text)
        return; // NULL, as SQLite's LIKE answers for a NULL operand
    if (patternSize > kLongestPattern) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    const char *escape = argc == 3 ? textOf(argv[2]) : "";
    const int escapeSize = argc == 3 ? sqlite3_value_bytes(argv[2]) : 0;
    if (!escape)
        return; // a NULL escape makes the whole NULL
    const auto *compiled = static_cast<const CompiledPattern *>(sqlite3_get_auxdata(context, 0));
    if (compiled && compiled->compiledFrom(pattern, patternSize, escape, escapeSize)) {
        sqlite3_result_int(context, compiled->search.matchesUtf8(text, textSize) ? 1 : 0);
        return;
    }
    char32_t escapeChar = 0;
    if (argc == 3) {
        const QList<uint> points = QString::fromUtf8(escape, escapeSize).toUcs4();
        if (points.size() != 1) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        escapeChar = points.first();
    }
    auto *fresh = new CompiledPattern{QByteArray(pattern, patternSize), QByteArray(escape, escapeSize),
        pattern, escape, TextSearch::like(QString::fromUtf8(pattern, patternSize), escapeChar)};
    const bool found = fresh->search.matchesUtf8(text, textSize);
    // SQLite keeps it for the next row while the pattern stays the same
    // value, or frees it at once.
    sqlite3_set_auxdata(context, 0, fresh, [](void *p) { delete static_cast<CompiledPattern *>(p); });
    sqlite3_result_int(context, found ? 1 : 0);
}

} // namespace

bool useSearchRuleForLike(sqlite3 *connection)
{
    if (!connection)
        return false;
    // SQLite narrows a LIKE 'x%' search to a range of an index (on a NOCASE
    // index) only while LIKE is its own: with this one in place every LIKE,
    // prefixes included, reads each row of the table it searches (EXPLAIN
    // QUERY PLAN says SCAN). A search that needs an index goes by = or by
    // a range of its own.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    return sqlite3_create_function(connection, "like", 2, flags, nullptr, like, nullptr, nullptr) == SQLITE_OK
        && sqlite3_create_function(connection, "like", 3, flags, nullptr, like, nullptr, nullptr)
        == SQLITE_OK;
}

} // namespace orvanta
