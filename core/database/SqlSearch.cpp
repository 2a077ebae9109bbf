#include "core/database/SqlSearch.h"

#include "core/records/TextSearch.h"

#include <QString>

#include <sqlite3.h>

namespace orvanta {

namespace {

// SQLite's own bound on a LIKE pattern, kept so a pasted text cannot make
// every row cost pattern × text steps.
constexpr int kLongestPattern = 50000;

// A pattern compiled once per statement: SQLite keeps it beside the
// pattern argument for as long as that argument stays the same value.
struct CompiledPattern
{
    QByteArray pattern;
    char32_t escape = 0;
    TextSearch search;
};

void like(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    const unsigned char *patternText = sqlite3_value_text(argv[0]);
    const int patternSize = sqlite3_value_bytes(argv[0]);
    const unsigned char *text = sqlite3_value_text(argv[1]);
    const int textSize = sqlite3_value_bytes(argv[1]);
    if (!patternText || !text)
        return; // NULL, as SQLite's LIKE answers for a NULL operand
    if (patternSize > kLongestPattern) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    char32_t escape = 0;
    if (argc == 3) {
        const unsigned char *escapeText = sqlite3_value_text(argv[2]);
        const QString escapeString = escapeText
            ? QString::fromUtf8(reinterpret_cast<const char *>(escapeText), sqlite3_value_bytes(argv[2]))
            : QString();
        const QList<uint> points = escapeString.toUcs4();
        if (points.size() != 1) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = points.first();
    }
    const QByteArray patternBytes
        = QByteArray::fromRawData(reinterpret_cast<const char *>(patternText), patternSize);
    const auto *compiled = static_cast<const CompiledPattern *>(sqlite3_get_auxdata(context, 0));
    if (compiled && compiled->escape == escape && compiled->pattern == patternBytes) {
        sqlite3_result_int(
            context, compiled->search.matchesUtf8(reinterpret_cast<const char *>(text), textSize) ? 1 : 0);
        return;
    }
    auto *fresh = new CompiledPattern{QByteArray(patternBytes.constData(), patternBytes.size()), escape,
        TextSearch::like(QString::fromUtf8(patternBytes), escape)};
    const bool found = fresh->search.matchesUtf8(reinterpret_cast<const char *>(text), textSize);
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
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    return sqlite3_create_function(connection, "like", 2, flags, nullptr, like, nullptr, nullptr) == SQLITE_OK
        && sqlite3_create_function(connection, "like", 3, flags, nullptr, like, nullptr, nullptr)
        == SQLITE_OK;
}

} // namespace orvanta
