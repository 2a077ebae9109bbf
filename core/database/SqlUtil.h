#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

struct sqlite3;

namespace orvanta {

// The SQLite connection under a Qt one, or null.
sqlite3 *sqliteHandleOf(const QSqlDatabase &database);

// Runs `read` on a read-only connection of the calling thread's own to the
// database file at `path` (a worker thread may not use the window's
// connection), named after `purpose`; false when the file could not be opened
// that way.
bool readOnOwnConnection(
    const QString &path, const QString &purpose, const std::function<void(const QSqlDatabase &)> &read);

// What a phone asked, read on a connection of the calling thread's own (as
// readOnOwnConnection) to the file the window has open, `identity` naming it
// ("device:inode", SqliteFileNames::identityOf). Nothing is opened, and
// false comes back, while the school is being replaced or once the file at
// `path` is another than that one (a file moved to the school's name under
// the open desk is no school the desk shows). A read under way is broken off
// (each of its statements fails from then on) as soon as a replacement of
// the school begins, the school is closed, or `gone` turns true (the phone
// hung up): none of them has anybody left to answer, and a replacement
// would otherwise wait for the read or refuse to go on while it holds the
// school. Whether it was broken off comes back in `broken`.
bool readForPhone(const QString &path, const QString &identity, const QString &purpose,
    const std::shared_ptr<const std::atomic_bool> &gone,
    const std::function<void(const QSqlDatabase &)> &read, bool *broken = nullptr);

// Breaks off every phone's read under way (see readForPhone) and waits up to
// `waitMs` for them to end (0: no wait); whether none is left reading.
bool breakOffPhoneReads(int waitMs);

// Text as the school database keeps it: valid Unicode in composed form (NFC).
// A lone or reversed surrogate and a noncharacter (U+FFFE, U+FFFF,
// U+FDD0..U+FDEF and the last two of every plane) become U+FFFD. SQLite
// hands such code points back as U+FFFD, so without this the text read back
// differs from the text that was written (and hashed into the audit chain).
QString storedText(const QString &text);

// How long a name or a reference from a form or request may be. Far above
// any real one (a learner's full name, a supplier, an M-Pesa code), and low
// enough that a pasted page of text is refused, not stored and printed.
inline constexpr int kMaxNameLength = 200;      // person, payee, sponsor, item, asset
inline constexpr int kMaxReferenceLength = 100; // receipt, payment or transaction reference
// How long any other text a form or a phone changes may be (a note, a
// location, a description): pages of it are refused, never stored and sent
// on as a message.
inline constexpr int kMaxFreeTextLength = 4000;

// True when `text` holds at most `maxLength` characters; otherwise false with
// "<what> is too long: at most <maxLength> characters." in `error`.
bool acceptTextLength(const QString &text, int maxLength, const QString &what, QString *error);

// Puts every text value bound to `query` into its stored form (storedText),
// so what is written, and what a lookup compares with, is what is read back.
void cleanBoundTexts(QSqlQuery &query);

// Runs a prepared query with its texts cleaned (cleanBoundTexts); on failure
// hands the driver's text to `error` (when given) and returns false.
bool execPrepared(QSqlQuery &query, QString *error = nullptr);

// Runs one statement of fixed text; on failure hands back the driver's text.
bool execStatement(QSqlQuery &query, const QString &sql, QString *error = nullptr);

// True when the connection is open; otherwise "Database not open." goes to
// `error` (when given).
bool ensureOpen(const QSqlDatabase &database, QString *error = nullptr);

// A column of the store in the words a refusal names it by; empty for a
// column no refusal may name (the refusal then names no field).
QString storeFieldInWords(const QString &column);

// True when a query's rows were all read: SQLite ends a result early when a
// page of the file cannot be read, and that shows only as the query's error
// once next() has returned false. When `error` is given it gets the driver's
// text; without it the failure is logged and handed to the read-failure
// handler, since the caller has no way to say its result is short.
bool finishedAllRows(const QSqlQuery &query, QString *error = nullptr);

// The one loop over an executed query's rows: calls `onRow` for each row, then
// tells whether the result was complete (see finishedAllRows). An `onRow` that
// returns bool stops the loop by returning false; that counts as complete.
// Every reader in the database layer goes through here, so none can return
// part of a damaged table as if it were the whole.
template <typename OnRow> bool forEachRow(QSqlQuery &query, OnRow &&onRow, QString *error = nullptr)
{
    while (query.next()) {
        if constexpr (std::is_same_v<std::invoke_result_t<OnRow>, bool>) {
            if (!onRow())
                return true;
        } else {
            onRow();
        }
    }
    return finishedAllRows(query, error);
}

// Runs a prepared query and reads its rows through forEachRow: a statement
// that fails (a damaged first page fails it at once) is reported in the same
// way as a result that stops short.
template <typename OnRow> bool readRows(QSqlQuery &query, OnRow &&onRow, QString *error = nullptr)
{
    // A statement that could not be prepared (a schema page SQLite cannot
    // read) keeps the reason of its prepare: running it would put "No query"
    // in its place.
    if (!query.lastError().isValid()) {
        cleanBoundTexts(query);
        query.exec();
    }
    return forEachRow(query, std::forward<OnRow>(onRow), error);
}

// readRows for a statement kept compiled (DatabaseManager::reusedQuery): runs
// it whatever error an earlier run left on it, reads it through, and
// finishes it, so that it holds no read open until its next use.
template <typename OnRow> bool readReusedRows(QSqlQuery &query, OnRow &&onRow, QString *error = nullptr)
{
    cleanBoundTexts(query);
    query.exec();
    const bool read = forEachRow(query, std::forward<OnRow>(onRow), error);
    query.finish();
    return read;
}

// The text shown when a reader could not read the school database through:
// "The school database could not be read completely: <reason>".
QString incompleteReadMessage(const QString &reason);

// Where readers that return a plain list send a failed read (with the text of
// incompleteReadMessage), so the window can tell the user. Tests install one
// of their own; an empty function removes it (the failure is then only logged).
using ReadFailureHandler = std::function<void(const QString &message)>;
void setReadFailureHandler(ReadFailureHandler handler);

// A LIKE pattern that finds `text` anywhere, as typed: its backslashes, %
// and _ are escaped with a backslash, which the statement names as its
// ESCAPE character.
QString containsPattern(const QString &text);

// A search box's text looked for in the statement: each of `columns` LIKE
// the text as typed (containsPattern: its %, _ and backslashes are no
// wildcards), letters in any case by the search rule of every box
// (useSearchRuleForLike), so that the statement can stop at the page's
// LIMIT and a text that matches nothing costs a scan, not a record per row.
// The text is trimmed; an empty one searches nothing.
class TextSearchClause
{
public:
    TextSearchClause(const QString &typed, QStringList columns);

    bool isEmpty() const { return m_pattern.isEmpty(); }
    // " AND (c1 LIKE ? ESCAPE '\' OR c2 LIKE ? ...)", or empty text for no
    // search; its marks take their values from bind().
    [[nodiscard]] QString sql() const;
    // The pattern once for each column, in the place of sql() among the
    // statement's positional marks.
    void bind(QSqlQuery &query) const;

private:
    QString m_pattern;
    QStringList m_columns;
};

// "?,?,?" with `count` marks, for an IN list whose values are bound.
QString bindPlaceholders(qsizetype count);

// Steps a reader of SQL text over its quoted strings and names ('...',
// "...", `...`, [...], a doubled quote standing for itself): true when the
// character at `i` opens, lies inside or closes a quote, which the reader
// then passes over; `i` may move past a doubled quote. `quote` holds the
// open quote's closing character between calls, empty outside one.
inline bool stepOverSqlQuote(const QString &sql, qsizetype &i, QChar &quote)
{
    const QChar c = sql.at(i);
    if (!quote.isNull()) {
        if (c == quote) {
            if (quote != QLatin1Char(']') && i + 1 < sql.size() && sql.at(i + 1) == quote)
                ++i;
            else
                quote = QChar();
        }
        return true;
    }
    if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
        quote = c;
        return true;
    }
    if (c == QLatin1Char('[')) {
        quote = QLatin1Char(']');
        return true;
    }
    return false;
}

// Writes `text` to `error` when the caller asked for it.
inline void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A form field's text trimmed, or the stored default when it was left empty
// or blank: trimmed first, so a field of spaces from a phone takes the
// default rather than being stored blank.
inline QString orDefault(const QString &text, const QString &fallback)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

} // namespace orvanta
