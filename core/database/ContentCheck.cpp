#include "core/database/ContentCheck.h"

#include "core/database/LogCheckpointer.h"
#include "core/database/SqlUtil.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace orvanta {

namespace {

QString checkedName(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString connectionError(sqlite3 *connection)
{
    return QString::fromUtf8(sqlite3_errmsg(connection));
}

// A prepared statement of the check, finalised when it goes.
class CheckStatement
{
public:
    CheckStatement() = default;
    ~CheckStatement() { sqlite3_finalize(m_statement); }
    CheckStatement(const CheckStatement &) = delete;
    CheckStatement &operator=(const CheckStatement &) = delete;

    [[nodiscard]] bool prepare(sqlite3 *connection, const QString &sql, QString *error)
    {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(connection, text.constData(), int(text.size()), &m_statement, nullptr)
            == SQLITE_OK)
            return true;
        *error = connectionError(connection);
        return false;
    }
    sqlite3_stmt *get() const { return m_statement; }
    // Ready to run again, and holding no read open.
    void reset() const
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }

private:
    sqlite3_stmt *m_statement = nullptr;
};

struct ValueFree
{
    void operator()(sqlite3_value *value) const { sqlite3_value_free(value); }
};
using OwnedValue = std::unique_ptr<sqlite3_value, ValueFree>;

bool runSql(sqlite3 *connection, const char *sql, QString *error)
{
    if (sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    *error = connectionError(connection);
    return false;
}

// The frames in use in the write-ahead log that `connection` reads, as the
// log's index (-shm) says; 0 when it cannot be read. A hint only: SQLite
// changes the index while it is read. Once the log starts over this falls
// back to what has been written since. The index is read through SQLite's
// own mapping of it: a descriptor of the check's own on it, once closed,
// would drop every lock the process holds on the index, and another
// process could then rebuild it under the program's mapping or delete the
// live log.
quint32 logFramesInUse(sqlite3 *connection)
{
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return 0;
    // The index's first region, as SQLite maps it; not made where the
    // connection has none.
    constexpr int kIndexRegionBytes = 32768;
    volatile void *region = nullptr;
    if (file->pMethods->xShmMap(file, 0, kIndexRegionBytes, 0, &region) != SQLITE_OK || !region)
        return 0;
    // The last frame of the log, in the machine's own byte order.
    const volatile char *head = static_cast<const volatile char *>(region);
    char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = head[16 + i];
    quint32 lastFrame = 0;
    std::memcpy(&lastFrame, bytes, sizeof lastFrame);
    return lastFrame;
}

bool isBuiltInCollation(const QString &name)
{
    return name.compare(QLatin1String("BINARY"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("NOCASE"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("RTRIM"), Qt::CaseInsensitive) == 0;
}

// The key terms and the WHERE clause of a CREATE INDEX statement as they are
// written; false when it does not read as one.
bool splitIndexSql(const QString &sql, QStringList *terms, QString *where)
{
    int depth = 0;
    qsizetype termStart = -1;
    QChar quote;
    QString rest;
    bool closed = false;
    for (qsizetype i = 0; i < sql.size() && !closed; ++i) {
        if (stepOverSqlQuote(sql, i, quote))
            continue;
        const QChar c = sql.at(i);
        if (c == QLatin1Char('(')) {
            if (++depth == 1)
                termStart = i + 1;
        } else if (c == QLatin1Char(')')) {
            if (--depth == 0) {
                terms->append(sql.mid(termStart, i - termStart));
                rest = sql.mid(i + 1).trimmed();
                closed = true;
            }
        } else if (c == QLatin1Char(',') && depth == 1) {
            terms->append(sql.mid(termStart, i - termStart));
            termStart = i + 1;
        } else if (c == QLatin1Char('-') || c == QLatin1Char('/')) {
            // Comments are not read here: such a statement is not ours.
            if (i + 1 < sql.size() && sql.at(i + 1) == c && c == QLatin1Char('-'))
                return false;
            if (c == QLatin1Char('/') && i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char('*'))
                return false;
        }
    }
    if (!closed)
        return false;
    static const QRegularExpression order(
        QStringLiteral("\\s+(ASC|DESC)$"), QRegularExpression::CaseInsensitiveOption);
    for (QString &term : *terms)
        term = term.trimmed().remove(order).trimmed();
    if (rest.isEmpty())
        return true;
    static const QRegularExpression clause(QStringLiteral("^WHERE\\s+(.+)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = clause.match(rest);
    if (!match.hasMatch())
        return false;
    *where = match.captured(1).trimmed();
    return true;
}

} // namespace

struct ContentCheck::Index
{
    QString name;
    bool unique = false;
    // The SQL of each key term as the index has it (a quoted column or an
    // expression in brackets) and the collation it is ordered by.
    QStringList terms;
    QStringList collations;
    // The key terms that are plain columns: their values in an entry are
    // read from the index itself.
    QList<bool> plainColumn;
    // A partial index's condition, empty for one of every row.
    QString where;

    QString keyTerm(int k) const { return terms.at(k) + QStringLiteral(" COLLATE ") + collations.at(k); }
};

struct ContentCheck::Table
{
    QString name;
    QString why; // empty when its rows and indexes can be read in slices
    QList<Index> indexes;
};

// A read transaction of the check, counted and timed.
struct ContentCheck::Read
{
    Read(ContentCheck *check, const QString &table)
        : check(check)
        , table(table)
    {
        timer.start();
    }
    ~Read()
    {
        if (open)
            sqlite3_exec(check->m_connection, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Read(const Read &) = delete;
    Read &operator=(const Read &) = delete;

    [[nodiscard]] bool begin(QString *error)
    {
        open = runSql(check->m_connection, "BEGIN", error);
        return open;
    }
    // Every statement of the read must have been reset.
    [[nodiscard]] bool end(QString *error)
    {
        open = false;
        const bool ended = runSql(check->m_connection, "COMMIT", error);
        ContentCheckFigures &figures = check->m_figures;
        ++figures.readTransactions;
        ++figures.readsByTable[table];
        if (timer.nsecsElapsed() > figures.longestReadNs) {
            figures.longestReadNs = timer.nsecsElapsed();
            figures.longestReadOf = index.isEmpty() ? table : table + QLatin1Char('/') + index;
        }
        return ended;
    }

    ContentCheck *check;
    QString table;
    QString index;
    QElapsedTimer timer;
    bool open = false;
};

ContentCheck::ContentCheck(sqlite3 *connection, const std::atomic_bool *cancel)
    : m_connection(connection)
    , m_cancel(cancel)
{ }

qint64 ContentCheck::dataVersion() const
{
    CheckStatement version;
    QString ignored;
    if (!version.prepare(m_connection, QStringLiteral("PRAGMA data_version"), &ignored)
        || sqlite3_step(version.get()) != SQLITE_ROW)
        return -1;
    const qint64 value = sqlite3_column_int64(version.get(), 0);
    version.reset();
    return value;
}

bool ContentCheck::cancelled() const
{
    return m_cancel && m_cancel->load();
}

void ContentCheck::addFinding(const QString &finding)
{
    if (m_findings.size() < 5)
        m_findings.append(finding);
}

bool ContentCheck::run(QStringList *findings, QString *error)
{
    m_findings.clear();
    m_figures = ContentCheckFigures();
    // The entries of an index lead to rows all over their table, and its
    // rows to entries all over each index: a cache of SQLite's default two
    // megabytes reads most pages afresh.
    if (!runSql(m_connection, "PRAGMA cache_size = -32768", error))
        return false;
    QList<Table> tables;
    if (!listTables(&tables, error))
        return false;
    // Only a school in write-ahead mode has a log to wait for, and only then
    // has the connection its index mapped: asked of another, SQLite would
    // make an index beside it.
    {
        CheckStatement mode;
        if (!mode.prepare(m_connection, QStringLiteral("PRAGMA journal_mode"), error))
            return false;
        m_logged = sqlite3_step(mode.get()) == SQLITE_ROW
            && qstricmp(reinterpret_cast<const char *>(sqlite3_column_text(mode.get(), 0)), "wal") == 0;
    }
    for (Table &table : tables) {
        if (m_findings.size() >= 5)
            break;
        waitForLogWithinBound();
        if (cancelled()) {
            *error = QStringLiteral("The check was cancelled.");
            return false;
        }
        if (!describe(&table, error))
            return false;
        if (table.why.isEmpty())
            plansHold(&table);
        qint64 first = 0;
        qint64 last = 0;
        if (table.why.isEmpty()) {
            // A table of a few rows is read whole by SQLite's own check, as
            // cheap as one slice and with every check of its pages.
            Read read(this, table.name);
            CheckStatement bounds;
            if (!read.begin(error)
                || !bounds.prepare(m_connection,
                    QStringLiteral("SELECT (SELECT min(rowid) FROM %1), (SELECT max(rowid) FROM %1)")
                        .arg(checkedName(table.name)),
                    error))
                return false;
            if (sqlite3_step(bounds.get()) != SQLITE_ROW) {
                *error = connectionError(m_connection);
                return false;
            }
            first = sqlite3_column_int64(bounds.get(), 0);
            last = sqlite3_column_int64(bounds.get(), 1);
            bounds.reset();
            if (!read.end(error))
                return false;
        }
        if (!table.why.isEmpty() || quint64(last) - quint64(first) < quint64(kFirstSliceRowids)) {
            if (!table.why.isEmpty())
                m_figures.unsliceable.append(table.name + QStringLiteral(": ") + table.why);
            ++m_figures.wholeTables;
            if (!checkWhole(table.name, error))
                return false;
            continue;
        }
        ++m_figures.slicedTables;
        QElapsedTimer spent;
        spent.start();
        // Every row was found in each index (or its absence reported); an
        // index that then holds as many entries as its table has rows it
        // belongs to holds no entry without its row, as SQLite's own check
        // reasons. The counts are taken in many reads: they are believed only
        // when no other connection committed from the first read of the rows
        // to the last of the entries. Otherwise, or when they differ, each
        // entry's row is looked up.
        const qint64 versionBefore = dataVersion();
        QList<qint64> rowsPerIndex;
        const int findingsBefore = int(m_findings.size());
        if (!checkRowsAgainstIndexes(table, first, last, &rowsPerIndex, error))
            return false;
        m_figures.rowsNs += spent.nsecsElapsed();
        spent.restart();
        QList<qint64> entriesPerIndex;
        for (const Index &index : std::as_const(table.indexes)) {
            if (m_findings.size() >= 5)
                break;
            qint64 entries = 0;
            if (!checkEntriesAgainstRows(table, index, &entries, error))
                return false;
            entriesPerIndex.append(entries);
        }
        const bool unchanged = versionBefore >= 0 && dataVersion() == versionBefore;
        // Where a row was missing from an index, its entry may be there under
        // other values: each entry is looked up, to say which.
        const bool rowsSound = m_findings.size() == findingsBefore;
        for (int n = 0; n < entriesPerIndex.size(); ++n) {
            if (m_findings.size() >= 5)
                break;
            if (unchanged && rowsSound && entriesPerIndex.at(n) == rowsPerIndex.value(n, -1))
                continue;
            ++m_figures.entryLookups;
            const int findingsNow = int(m_findings.size());
            if (!checkEntriesAgainstRows(table, table.indexes.at(n), nullptr, error))
                return false;
            if (unchanged && m_findings.size() == findingsNow && findingsNow == findingsBefore)
                addFinding(QStringLiteral("wrong # of entries in index %1").arg(table.indexes.at(n).name));
        }
        m_figures.entriesNs += spent.nsecsElapsed();
    }
    *findings = m_findings;
    return true;
}

bool ContentCheck::listTables(QList<Table> *tables, QString *error)
{
    Read read(this, QString());
    CheckStatement list;
    if (!read.begin(error)
        || !list.prepare(m_connection,
            QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name"), error))
        return false;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(list.get())) == SQLITE_ROW) {
        Table table;
        table.name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(list.get(), 0)));
        const QString sql
            = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(list.get(), 1)));
        if (sql.startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive))
            table.why = QStringLiteral("a virtual table");
        tables->append(table);
    }
    if (step != SQLITE_DONE) {
        *error = connectionError(m_connection);
        return false;
    }
    list.reset();
    return read.end(error);
}

// The table's indexes as the slices read them, or why they cannot.
bool ContentCheck::describe(Table *table, QString *error)
{
    if (!table->why.isEmpty())
        return true;
    Read read(this, table->name);
    if (!read.begin(error))
        return false;
    const QString name = checkedName(table->name);
    const auto fail = [&] {
        *error = connectionError(m_connection);
        return false;
    };
    {
        CheckStatement columns;
        if (!columns.prepare(m_connection, QStringLiteral("PRAGMA table_info(%1)").arg(name), error))
            return false;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(columns.get())) == SQLITE_ROW) {
            const QString column
                = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(columns.get(), 1)));
            for (const char *hidden : {"rowid", "_rowid_", "oid"}) {
                if (column.compare(QLatin1String(hidden), Qt::CaseInsensitive) == 0)
                    table->why = QStringLiteral("a column named as the rowid");
            }
        }
        if (step != SQLITE_DONE)
            return fail();
        columns.reset();
        CheckStatement rowid;
        QString noRowid;
        if (table->why.isEmpty()
            && !rowid.prepare(
                m_connection, QStringLiteral("SELECT rowid FROM %1 LIMIT 0").arg(name), &noRowid))
            table->why = QStringLiteral("no rowid");
    }
    struct Listed
    {
        QString name;
        bool unique;
        bool partial;
    };
    QList<Listed> listed;
    {
        CheckStatement indexes;
        if (!indexes.prepare(m_connection, QStringLiteral("PRAGMA index_list(%1)").arg(name), error))
            return false;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(indexes.get())) == SQLITE_ROW) {
            listed.append(
                {QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(indexes.get(), 1))),
                    sqlite3_column_int(indexes.get(), 2) != 0, sqlite3_column_int(indexes.get(), 4) != 0});
        }
        if (step != SQLITE_DONE)
            return fail();
        indexes.reset();
    }
    CheckStatement definition;
    if (!definition.prepare(m_connection,
            QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1"), error))
        return false;
    for (const Listed &entry : std::as_const(listed)) {
        if (!table->why.isEmpty())
            break;
        Index index;
        index.name = entry.name;
        index.unique = entry.unique;
        const QByteArray indexName = entry.name.toUtf8();
        sqlite3_bind_text(
            definition.get(), 1, indexName.constData(), int(indexName.size()), SQLITE_TRANSIENT);
        QString sql;
        const int found = sqlite3_step(definition.get());
        if (found == SQLITE_ROW)
            sql = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(definition.get(), 0)));
        else if (found != SQLITE_DONE)
            return fail();
        definition.reset();
        QStringList written;
        if (!sql.isEmpty() && !splitIndexSql(sql, &written, &index.where)) {
            table->why = QStringLiteral("index %1 reads as no index of ours").arg(entry.name);
            break;
        }
        if (entry.partial && index.where.isEmpty()) {
            table->why = QStringLiteral("index %1 has no condition to read").arg(entry.name);
            break;
        }
        CheckStatement keys;
        if (!keys.prepare(
                m_connection, QStringLiteral("PRAGMA index_xinfo(%1)").arg(checkedName(entry.name)), error))
            return false;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(keys.get())) == SQLITE_ROW && table->why.isEmpty()) {
            if (sqlite3_column_int(keys.get(), 5) == 0)
                continue;
            const int seq = sqlite3_column_int(keys.get(), 0);
            const int column = sqlite3_column_int(keys.get(), 1);
            const QString collation
                = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(keys.get(), 4)));
            if (sqlite3_column_int(keys.get(), 3) != 0 || !isBuiltInCollation(collation)) {
                table->why
                    = QStringLiteral("index %1 is ordered in a way the slices do not follow").arg(entry.name);
            } else if (column >= 0) {
                index.terms.append(checkedName(
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(keys.get(), 2)))));
                index.plainColumn.append(true);
            } else if (column == -2 && seq < written.size()) {
                index.terms.append(QLatin1Char('(') + written.at(seq) + QLatin1Char(')'));
                index.plainColumn.append(false);
            } else {
                table->why = QStringLiteral("index %1 has a key the slices do not read").arg(entry.name);
            }
            index.collations.append(collation.toUpper());
        }
        if (step != SQLITE_DONE && step != SQLITE_ROW)
            return fail();
        keys.reset();
        if (index.terms.isEmpty() && table->why.isEmpty())
            table->why = QStringLiteral("index %1 has no key").arg(entry.name);
        table->indexes.append(index);
    }
    return read.end(error);
}

namespace {

QString partialCondition(const QString &where)
{
    return where.isEmpty() ? QString() : QStringLiteral(" AND (%1)").arg(where);
}

// Whether a plan reads only what its bounds name: no sort of what it found
// (a sort reads the whole range before the first row), no scan of a whole
// table or index but the one `scanAllowed` names.
bool planIsBounded(
    sqlite3 *connection, const QString &sql, const QString &scanAllowed, bool *bounded, QString *error)
{
    *bounded = false;
    CheckStatement plan;
    if (!plan.prepare(connection, QStringLiteral("EXPLAIN QUERY PLAN ") + sql, error))
        return false;
    bool holds = true;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(plan.get())) == SQLITE_ROW) {
        const QString detail
            = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(plan.get(), 3)));
        if (detail.contains(QLatin1String("TEMP B-TREE")))
            holds = false;
        // The rows of a range, gathered by a subquery of their own.
        if (detail.startsWith(QLatin1String("SCAN ")) && detail != QLatin1String("SCAN s")
            && (scanAllowed.isEmpty() || !detail.startsWith(scanAllowed)))
            holds = false;
    }
    if (step != SQLITE_DONE) {
        *error = connectionError(connection);
        return false;
    }
    *bounded = holds;
    return true;
}

} // namespace

// The rows of one rowid range (?1 to ?2) that an index lacks, read once for
// all the table's indexes: after the rowid, a column per index, 1 when it
// has no entry with the row's values and rowid, 2 when another row has the
// same key in a unique index, 0 when the row is sound there.
QString ContentCheck::rowsMissingSql(const Table &table)
{
    const QString name = checkedName(table.name);
    QStringList values{QStringLiteral("rowid AS rid")};
    QStringList flags;
    for (int n = 0; n < table.indexes.size(); ++n) {
        const Index &index = table.indexes.at(n);
        QStringList lookups;
        QStringList present;
        for (int k = 0; k < index.terms.size(); ++k) {
            values.append(QStringLiteral("%1 AS v%2_%3").arg(index.terms.at(k)).arg(n).arg(k));
            lookups.append(QStringLiteral("%1 IS s.v%2_%3").arg(index.keyTerm(k)).arg(n).arg(k));
            present.append(QStringLiteral("s.v%1_%2 IS NOT NULL").arg(n).arg(k));
        }
        // A partial index holds the rows its condition is true of.
        QString holds;
        if (!index.where.isEmpty()) {
            values.append(QStringLiteral("CASE WHEN (%1) THEN 1 ELSE 0 END AS p%2").arg(index.where).arg(n));
            holds = QStringLiteral("s.p%1 AND ").arg(n);
        }
        const QString lookup = QStringLiteral("SELECT 1 FROM %1 INDEXED BY %2 WHERE %3")
                                   .arg(name, checkedName(index.name), lookups.join(QStringLiteral(" AND ")));
        const QString condition = partialCondition(index.where);
        QString flag = QStringLiteral("CASE WHEN %1NOT EXISTS (%2 AND rowid = s.rid%3) THEN 1")
                           .arg(holds, lookup, condition);
        // SQLite lets rows whose key holds a NULL share it.
        if (index.unique) {
            flag += QStringLiteral(" WHEN %1%2 AND EXISTS (%3 AND rowid <> s.rid%4) THEN 2")
                        .arg(holds, present.join(QStringLiteral(" AND ")), lookup, condition);
        }
        flags.append(flag + QStringLiteral(" ELSE 0 END"));
    }
    return QStringLiteral(
        "SELECT s.rid, %1 FROM (SELECT %2 FROM %3 NOT INDEXED WHERE rowid >= ?1 AND rowid <= ?2) "
        "AS s WHERE %4")
        .arg(flags.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")), name,
            QStringLiteral("(") + flags.join(QStringLiteral(") + (")) + QStringLiteral(") > 0"));
}

// The entries of `index` in its own order from a position: level 0 from its
// start; level n + 1 those with the position's key and a higher rowid;
// level k those whose first k - 1 terms equal the position's and whose k-th
// follows it. The terms the level fixes are left out of the order, which
// SQLite would otherwise sort for an expression. Each entry comes with
// whether its row holds it: a row of that rowid, with the entry's values
// for the terms that are plain columns and the index's condition.
QString ContentCheck::entriesSql(
    const Table &table, const Index &index, int level, bool fromNull, bool lookUpRows)
{
    const int terms = int(index.terms.size());
    QStringList matches{QStringLiteral("r.rowid = i.rowid")};
    for (int k = 0; k < terms; ++k) {
        if (index.plainColumn.at(k))
            matches.append(QStringLiteral("r.%1 IS i.%1").arg(index.terms.at(k)));
    }
    QStringList bounds;
    if (!index.where.isEmpty())
        bounds.append(QStringLiteral("(%1)").arg(index.where));
    const int fixed = level == 0 ? 0 : std::min(level - 1, terms);
    int parameter = 1;
    for (int k = 0; k < fixed; ++k)
        bounds.append(QStringLiteral("%1 IS ?%2").arg(index.keyTerm(k)).arg(parameter++));
    if (level >= 1 && level <= terms) {
        bounds.append(fromNull ? QStringLiteral("%1 IS NOT NULL").arg(index.keyTerm(level - 1))
                               : QStringLiteral("%1 > ?%2").arg(index.keyTerm(level - 1)).arg(parameter++));
    } else if (level == terms + 1) {
        bounds.append(QStringLiteral("i.rowid > ?%1").arg(parameter++));
    }
    QStringList order;
    for (int k = fixed; k < terms; ++k)
        order.append(index.keyTerm(k));
    order.append(QStringLiteral("i.rowid"));
    // SQLite takes the whole key of a unique index for one entry and would
    // sort the entries that share it (rows whose key holds a NULL) by rowid:
    // the seek gives them in the index's order, which is rowid order.
    const bool sorted = !(index.unique && level == terms + 1);
    const QString name = checkedName(table.name);
    const QString lookup = lookUpRows
        ? QStringLiteral("EXISTS (SELECT 1 FROM %1 AS r NOT INDEXED WHERE %2%3)")
              .arg(name, matches.join(QStringLiteral(" AND ")), partialCondition(index.where))
        : QStringLiteral("1");
    return QStringLiteral("SELECT %1, i.rowid, %2 FROM %3 AS i INDEXED BY %4%5%6")
        .arg(index.terms.join(QStringLiteral(", ")), lookup, name, checkedName(index.name),
            bounds.isEmpty() ? QString() : QStringLiteral(" WHERE ") + bounds.join(QStringLiteral(" AND ")),
            sorted ? QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", ")) : QString());
}

// Each statement of the slices reads only its range, each lookup a seek:
// else the table is left to SQLite's check in one read.
void ContentCheck::plansHold(Table *table)
{
    if (table->indexes.isEmpty())
        return;
    bool bounded = false;
    QString unread;
    if (!planIsBounded(m_connection, rowsMissingSql(*table), QString(), &bounded, &unread)) {
        table->why = QStringLiteral("its rows cannot be read in slices: %1").arg(unread);
        return;
    }
    if (!bounded) {
        table->why = QStringLiteral("a slice of its rows would read an index whole");
        return;
    }
    for (const Index &index : std::as_const(table->indexes)) {
        const int terms = int(index.terms.size());
        for (int level = 0; level <= terms + 1; ++level) {
            // The walk from an index's start scans it, a slice at a time.
            const QString scan = level == 0 ? QStringLiteral("SCAN i USING ") : QString();
            if (!planIsBounded(
                    m_connection, entriesSql(*table, index, level, false, true), scan, &bounded, &unread)) {
                table->why = QStringLiteral("index %1 cannot be read in slices: %2").arg(index.name, unread);
                return;
            }
            if (!bounded) {
                table->why = QStringLiteral("index %1 would be read whole by a slice").arg(index.name);
                return;
            }
        }
    }
}

bool ContentCheck::checkWhole(const QString &table, QString *error)
{
    Read read(this, table);
    CheckStatement check;
    QString quoted = table;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    if (!read.begin(error)
        || !check.prepare(m_connection, QStringLiteral("PRAGMA integrity_check('%1')").arg(quoted), error))
        return false;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(check.get())) == SQLITE_ROW) {
        const QString line
            = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(check.get(), 0)));
        if (line != QLatin1String("ok"))
            addFinding(line);
    }
    if (step != SQLITE_DONE) {
        *error = connectionError(m_connection);
        return false;
    }
    check.reset();
    return read.end(error);
}

bool ContentCheck::checkRowsAgainstIndexes(
    const Table &table, qint64 first, qint64 last, QList<qint64> *rowsPerIndex, QString *error)
{
    // The rows each index holds an entry for: every row, or those a partial
    // index's condition is true of.
    rowsPerIndex->fill(0, table.indexes.size());
    CheckStatement counted;
    if (!table.indexes.isEmpty()) {
        QStringList columns{QStringLiteral("count(*)")};
        for (const Index &index : std::as_const(table.indexes)) {
            if (!index.where.isEmpty())
                columns.append(QStringLiteral("total(CASE WHEN (%1) THEN 1 ELSE 0 END)").arg(index.where));
        }
        if (!counted.prepare(m_connection,
                QStringLiteral("SELECT %1 FROM %2 NOT INDEXED WHERE rowid >= ?1 AND rowid <= ?2")
                    .arg(columns.join(QStringLiteral(", ")), checkedName(table.name)),
                error))
            return false;
    }
    // A table without indexes has nothing to compare: its range is read, so
    // that a page that has become unreadable is found.
    CheckStatement rows;
    if (!rows.prepare(m_connection,
            table.indexes.isEmpty()
                ? QStringLiteral("SELECT count(*) FROM %1 NOT INDEXED WHERE rowid >= ?1 AND rowid <= ?2")
                      .arg(checkedName(table.name))
                : rowsMissingSql(table),
            error))
        return false;
    // Where the next range starts: at the next row there is, so that a
    // stretch of rowids no row holds (a table whose rows lie at both ends
    // of the 64-bit range) costs one seek, not a read per range across it.
    CheckStatement next;
    if (!next.prepare(m_connection,
            QStringLiteral("SELECT rowid FROM %1 NOT INDEXED WHERE rowid > ?1 ORDER BY rowid LIMIT 1")
                .arg(checkedName(table.name)),
            error))
        return false;
    qint64 span = kFirstSliceRowids;
    qint64 from = first;
    while (m_findings.size() < 5) {
        const qint64 to = quint64(last) - quint64(from) < quint64(span) ? last : from + span - 1;
        waitForLogWithinBound();
        if (cancelled()) {
            *error = QStringLiteral("The check was cancelled.");
            return false;
        }
        Read read(this, table.name);
        if (!read.begin(error))
            return false;
        sqlite3_bind_int64(rows.get(), 1, from);
        sqlite3_bind_int64(rows.get(), 2, to);
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(rows.get())) == SQLITE_ROW && !table.indexes.isEmpty()) {
            const qint64 row = sqlite3_column_int64(rows.get(), 0);
            for (int n = 0; n < table.indexes.size(); ++n) {
                const QString &index = table.indexes.at(n).name;
                const int flag = sqlite3_column_int(rows.get(), n + 1);
                if (flag == 1)
                    addFinding(QStringLiteral("row %1 missing from index %2").arg(row).arg(index));
                else if (flag == 2)
                    addFinding(QStringLiteral("non-unique entry in index %1").arg(index));
            }
        }
        if (step != SQLITE_DONE && (step != SQLITE_ROW || !table.indexes.isEmpty())) {
            *error = connectionError(m_connection);
            return false;
        }
        rows.reset();
        if (counted.get()) {
            sqlite3_bind_int64(counted.get(), 1, from);
            sqlite3_bind_int64(counted.get(), 2, to);
            if (sqlite3_step(counted.get()) != SQLITE_ROW) {
                *error = connectionError(m_connection);
                return false;
            }
            const qint64 all = sqlite3_column_int64(counted.get(), 0);
            int column = 1;
            for (int n = 0; n < table.indexes.size(); ++n) {
                (*rowsPerIndex)[n] += table.indexes.at(n).where.isEmpty()
                    ? all
                    : qint64(sqlite3_column_double(counted.get(), column++));
            }
            counted.reset();
        }
        bool more = false;
        if (to != last) {
            sqlite3_bind_int64(next.get(), 1, to);
            step = sqlite3_step(next.get());
            if (step == SQLITE_ROW) {
                from = sqlite3_column_int64(next.get(), 0);
                more = from <= last;
            } else if (step != SQLITE_DONE) {
                *error = connectionError(m_connection);
                return false;
            }
            next.reset();
        }
        const qint64 spent = read.timer.nsecsElapsed();
        if (!read.end(error))
            return false;
        if (!more)
            break;
        // The next range as long as the budget allows at this one's pace,
        // growing at most twofold so that a cold stretch of the file does
        // not make one read long.
        const double pace = double(kReadBudgetNs) / double(std::max<qint64>(spent, 1000));
        span = qBound<qint64>(64, qint64(double(span) * std::clamp(pace, 0.25, 2.0)), qint64(1) << 40);
    }
    return true;
}

bool ContentCheck::checkEntriesAgainstRows(
    const Table &table, const Index &index, qint64 *counted, QString *error)
{
    const int terms = int(index.terms.size());
    // The last entry read: its key values and rowid.
    std::vector<OwnedValue> position(size_t(terms) + 1);
    bool havePosition = false;
    bool finished = false;
    while (!finished && m_findings.size() < 5) {
        waitForLogWithinBound();
        if (cancelled()) {
            *error = QStringLiteral("The check was cancelled.");
            return false;
        }
        Read read(this, table.name);
        read.index = index.name;
        if (!read.begin(error))
            return false;
        bool spent = false;
        for (int level = havePosition ? terms + 1 : 0; !spent && !finished;) {
            const bool fromNull = level >= 1 && level <= terms
                && sqlite3_value_type(position[size_t(level - 1)].get()) == SQLITE_NULL;
            CheckStatement entries;
            if (!entries.prepare(m_connection, entriesSql(table, index, level, fromNull, !counted), error))
                return false;
            int parameter = 1;
            const int fixed = level == 0 ? 0 : std::min(level - 1, terms);
            for (int k = 0; k < fixed; ++k)
                sqlite3_bind_value(entries.get(), parameter++, position[size_t(k)].get());
            if (level >= 1 && level <= terms && !fromNull)
                sqlite3_bind_value(entries.get(), parameter++, position[size_t(level - 1)].get());
            else if (level == terms + 1)
                sqlite3_bind_value(entries.get(), parameter++, position[size_t(terms)].get());
            int step = SQLITE_ROW;
            while ((step = sqlite3_step(entries.get())) == SQLITE_ROW) {
                if (counted)
                    ++*counted;
                else if (sqlite3_column_int(entries.get(), terms + 1) == 0) {
                    addFinding(QStringLiteral("index %1 has an entry for row %2 that its table does not hold")
                                   .arg(index.name)
                                   .arg(sqlite3_column_int64(entries.get(), terms)));
                }
                // The entries of a level share the position's terms before
                // the one it steps, so the position need only be kept where
                // the read ends.
                if (read.timer.nsecsElapsed() >= kReadBudgetNs || m_findings.size() >= 5) {
                    for (int k = 0; k <= terms; ++k)
                        position[size_t(k)].reset(sqlite3_value_dup(sqlite3_column_value(entries.get(), k)));
                    havePosition = true;
                    spent = true;
                    break;
                }
            }
            if (step != SQLITE_ROW && step != SQLITE_DONE) {
                *error = QStringLiteral("%1 (index %2)").arg(connectionError(m_connection), index.name);
                return false;
            }
            entries.reset();
            if (spent)
                break;
            // This level has no more entries: the next lower one follows.
            if (level <= 1)
                finished = true;
            else
                --level;
        }
        if (!read.end(error))
            return false;
    }
    return true;
}

// Waits while the log holds more than the writer's bound of frames, so that
// the writer can copy it and start it over, which no writer can while a
// read of the check holds its snapshot: at most a few seconds, as another
// reader may hold the log as well, and not at all while nothing writes (a
// log that nothing writes to does not grow).
void ContentCheck::waitForLogWithinBound()
{
    constexpr quint32 bound = LogCheckpointer::kFramesBeforeWriterCheckpoints;
    if (!m_logged)
        return;
    quint32 frames = logFramesInUse(m_connection);
    if (frames <= bound || frames == m_idleLogFrames)
        return;
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer still;
    still.start();
    quint32 seen = frames;
    while (!cancelled()) {
        QThread::msleep(5);
        frames = logFramesInUse(m_connection);
        if (frames <= bound) {
            m_waitCapMs = 2000;
            break;
        }
        if (frames != seen) {
            seen = frames;
            still.restart();
        } else if (still.elapsed() >= 100) {
            m_idleLogFrames = frames;
            break;
        }
        if (waited.elapsed() >= m_waitCapMs) {
            m_waitCapMs = 200;
            break;
        }
    }
    ++m_figures.pauses;
    m_figures.pausedMs += waited.elapsed();
}

} // namespace orvanta
