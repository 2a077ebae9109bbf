#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>

struct sqlite3;

namespace orvanta {

// What a check of the whole content did: how many read transactions it took
// and the longest of them, so tests and benchmarks can see that no single
// read held the log back for long.
struct ContentCheckFigures
{
    int readTransactions = 0;
    qint64 longestReadNs = 0;
    QString longestReadOf; // the table, and the index whose entries it read
    // Read transactions per table, its indexes walked included.
    QHash<QString, int> readsByTable;
    // Tables compared with their indexes slice by slice, and tables left to
    // SQLite's integrity check in one read: small ones, and any whose shape
    // the slices cannot follow (none the program makes).
    int slicedTables = 0;
    int wholeTables = 0;
    QStringList unsliceable; // "table: why"
    int pauses = 0;
    qint64 pausedMs = 0;
    // The time spent reading rows against indexes, and entries against rows.
    qint64 rowsNs = 0;
    qint64 entriesNs = 0;
    // Indexes whose entries were each looked up in their table: their count
    // did not match the rows, or the school was written meanwhile.
    int entryLookups = 0;
};

// Compares every index of the school with its table's rows, as SQLite's
// integrity check does, in read transactions of a bounded time each: the
// integrity check of a large table is one read that holds its snapshot for
// seconds, and no checkpoint may copy the log past a snapshot nor start it
// over meanwhile, however much the window and the portal write. Each
// table's rows are read in rowid ranges, each row looked up in every index
// (a row missing from it, a value changed in the table but not its index,
// a second entry for a unique key); each index is walked in its own order a
// stretch at a time, each entry's row looked up (an entry without its row,
// or whose row no longer holds its values). A range's size follows the
// time the last one took. Between reads the check waits while the log is
// past the writer's bound, so that the writer can copy it and start it
// over. The pages the tables share (free, used twice or never) are the
// quick check's, at every start. An index whose entries, counted, match the
// rows it belongs to has no entry without its row: the lookup of each
// entry's row is made only where they differ or the school was written
// while the check ran.
class ContentCheck
{
public:
    // The longest a read of the check should last: with payments posted
    // back to back the log grows by a megabyte or so meanwhile, past a bound
    // of 16 MB.
    static constexpr qint64 kReadBudgetNs = 20'000'000;
    // The rowids of a table's first range; a table that spans fewer is
    // checked whole by SQLite in one read.
    static constexpr qint64 kFirstSliceRowids = 256;

    // `connection`: a read-only connection of its own to the school, with
    // no transaction open.
    ContentCheck(sqlite3 *connection, const std::atomic_bool *cancel);

    // True when the check ran to its end: `findings` (at most five) then
    // say what it found, empty when the content is sound. False with the
    // reason when it could not decide (a read failed, the file is damaged
    // where the check reads, or it was cancelled).
    [[nodiscard]] bool run(QStringList *findings, QString *error);

    const ContentCheckFigures &figures() const { return m_figures; }

private:
    struct Table;
    struct Index;
    struct Read;

    bool listTables(QList<Table> *tables, QString *error);
    bool describe(Table *table, QString *error);
    void plansHold(Table *table);
    bool checkWhole(const QString &table, QString *error);
    // `rowsPerIndex`: the rows each index should hold an entry for.
    bool checkRowsAgainstIndexes(
        const Table &table, qint64 first, qint64 last, QList<qint64> *rowsPerIndex, QString *error);
    // Walks the index's entries: with `counted`, only counts them; else looks
    // each one's row up.
    bool checkEntriesAgainstRows(const Table &table, const Index &index, qint64 *counted, QString *error);
    static QString rowsMissingSql(const Table &table);
    static QString entriesSql(
        const Table &table, const Index &index, int level, bool fromNull, bool lookUpRows);
    // What SQLite's data_version says on the check's connection (it moves
    // when another connection commits), -1 when it cannot be read.
    qint64 dataVersion() const;
    bool cancelled() const;
    void waitForLogWithinBound();
    void addFinding(const QString &finding);

    sqlite3 *m_connection = nullptr;
    const std::atomic_bool *m_cancel = nullptr;
    QStringList m_findings;
    ContentCheckFigures m_figures;
    // The log's length in frames when the check last found nothing writing
    // to it: a log past the bound that no writer touches does not grow.
    quint32 m_idleLogFrames = 0;
    // Whether the school is in write-ahead mode, with a log to wait for.
    bool m_logged = false;
    // How long a wait for the log may last: shortened once a wait found the
    // log held by another reader, which no waiting of the check's frees.
    qint64 m_waitCapMs = 2000;
};

} // namespace orvanta
