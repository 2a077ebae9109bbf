#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_api_routines;

namespace orvanta {

// Which tables of the school's connection were written since a view loaded,
// and which tables a view read, so that a page reloads only when a table it
// shows was written. Writes are seen row by row as SQLite makes them (its
// update hook), whichever code path runs them: the pages, the portal, the
// device sync and every store method share the one connection. Reads are
// seen as statements are compiled (its authorizer). Another connection's or
// program's commit, a change of the schema and the opening of a file count
// as a write to every table. Used on the connection's thread only.
class TableActivity
{
public:
    // A point in the connection's writes; a later write has a larger mark.
    using Mark = quint64;

    // The marks of the program's connection, on the window's thread; on any
    // other thread the thread's own, which follow no connection.
    static TableActivity &instance();

    TableActivity() = default;
    TableActivity(const TableActivity &) = delete;
    TableActivity &operator=(const TableActivity &) = delete;

    // Follows the writes and reads of `handle` (null: of none); whatever was
    // loaded before counts as written.
    void watch(sqlite3 *handle);
    // Stops following any connection: `handle`, the one followed, is about
    // to close (null: it is gone already, its hooks with it).
    void forget(sqlite3 *handle);

    // Every statement that would change the followed connection's file
    // (a row, a table, an index; not a temporary table) asks `mayWrite`
    // as it is compiled, and is refused when it answers false: the one gate
    // no write can pass around, whatever code path makes it. Null: no gate.
    void setWriteGate(std::function<bool()> mayWrite) { m_writeGate = std::move(mayWrite); }

    // Every row the followed connection writes is shown to `check` (the
    // table's name) as SQLite writes it, also by a statement compiled long
    // before: the store's look at where each write comes from. Null: none.
    void setRowCheck(std::function<void(const char *table)> check) { m_rowCheck = std::move(check); }

    // Whether `handle` is the connection followed.
    bool follows(const sqlite3 *handle) const { return handle && handle == m_handle; }

    // The mark to compare later writes with.
    Mark now();
    // How many times another connection's or program's commit was seen on
    // the followed connection (SQLite's data_version moved), looked at now:
    // a desk compares it with the count it last acted on to hear that
    // another desk changed the school. One pragma on the connection.
    quint64 othersCommitsSeen();
    // Whether a table of `tables` may have been written after `since`: also
    // true when any table may have been (see above) or no connection is
    // followed.
    bool writtenSince(const QSet<QString> &tables, Mark since);
    // Whether a row of `tables` was written through the followed connection
    // (or another of this program on its thread) after `since`, a rollback
    // of such a write included: writtenSince without the writes that count
    // for every table (another connection's or program's commit, a change
    // of the schema, a file opened), for a caller that decides those by
    // reading what it depends on. True when no connection is followed.
    bool rowsWrittenSince(const QSet<QString> &tables, Mark since);

    // A table's name as SQLite compares it: without case in ASCII letters
    // (and only there). Every comparison of table names goes through it.
    static QString tableKey(const QString &name);
    // The tables of `tables` that `among` does not hold, compared as SQLite
    // compares names (FEE_TRANSACTIONS is fee_transactions).
    static QSet<QString> tablesBeyond(const QSet<QString> &tables, const QSet<QString> &among);

    // The tables read by statements compiled from now on go into `reads`
    // (null: nowhere) until another set is named; the set named before is
    // handed back.
    QSet<QString> *readInto(QSet<QString> *reads);
    // A statement compiled once and run again reads its tables again: what
    // it read when compiled is added to the set named.
    void noteReads(const QSet<QString> &tables);

    // For the lifetime of the scope, the tables read by statements compiled
    // go into `reads` as well (a statement's own list of what it reads).
    class Capture
    {
    public:
        Capture(TableActivity &marks, QSet<QString> *reads);
        ~Capture();
        Capture(const Capture &) = delete;
        Capture &operator=(const Capture &) = delete;

    private:
        TableActivity &m_marks;
        QSet<QString> *m_before;
    };

    // The rows written to a few tables from its making on, by rowid, as
    // SQLite writes them (whether or not their transaction commits): what a
    // view needs to read again to show what changed, rather than all of
    // itself. Not known row by row once more than `most` rows were written,
    // or once every table counts as written (another connection's or
    // program's commit, a change of the schema, a file opened): the view
    // then reads itself whole; also for a table kept without rowids. A row
    // a REPLACE pushed out, and the old rowid of a row given another, count
    // as changed: while a log lives, the followed connection is told of
    // them. A take inside a transaction starts nothing again: its rows are
    // named again at the next take (also after a rollback took them back:
    // read again, they show what stands), or, when it could not name them,
    // the first take after the transaction is whole.
    class RowLog
    {
    public:
        struct Rows
        {
            // Rowids inserted; rowids updated or deleted.
            QSet<qint64> added;
            QSet<qint64> changed;
            // For a table given an owner column: the values it held in each
            // row written, before the write and after (whose rows they were
            // and are).
            QSet<qint64> owners;
        };
        // `owners` names, for some of `tables`, the column (of integers) that
        // says whose each row is (a ledger line's learner): a row changed or
        // removed still tells whose it was, read as SQLite writes it. A
        // written row holding anything but an integer there is not known.
        RowLog(TableActivity &marks, const QStringList &tables, qsizetype most,
            const QHash<QString, QString> &owners = {});
        ~RowLog();
        RowLog(const RowLog &) = delete;
        RowLog &operator=(const RowLog &) = delete;

        // What was written since the making or the last take, by table
        // (only tables written appear), and the log starts again from now;
        // nothing when it is not known row by row.
        [[nodiscard]] std::optional<QHash<QString, Rows>> take();
        // Starts again from now, forgetting what was written.
        void restart();

    private:
        friend class TableActivity;
        void note(const char *table, int operation, qint64 rowid);
        // The owner a row of `table` held before `operation` and holds
        // after, from the followed connection's pre-update hook.
        void noteOwner(sqlite3 *handle, const char *table, int operation);
        // Finds each owner column's place among its table's columns (the
        // hook reads a row's values by place); -1 where it is not found.
        void placeOwners();
        void forgetRows();

        TableActivity &m_marks;
        QStringList m_tables;
        qsizetype m_most;
        QHash<QString, Rows> m_rows;
        QHash<QString, QString> m_ownerColumns;
        QHash<QString, int> m_ownerPlaces;
        qsizetype m_count = 0;
        bool m_overflowed = false;
        Mark m_since = 0;
        // Made or started again inside a transaction: what the view read
        // then may be rolled back unseen.
        bool m_openAtStart = false;
    };

    // For the lifetime of the scope, the name of every table a row is
    // written to (inserted, updated or deleted, as SQLite writes it, whether
    // or not its transaction commits) goes into `tables` as well: what a
    // road writes, found by what it does rather than what it says. Nested
    // scopes each see the rows of their own lifetime, the outer one also
    // those of the inner. The tables where a row that stood was changed or
    // removed (an update, a delete, the row a REPLACE put another in place
    // of; not an insert) go into `changed` too, when one is named: what
    // tells an edit of a stored record from an add. Rows written through
    // another connection of this thread to the same file count as well.
    class WriteCapture
    {
    public:
        WriteCapture(TableActivity &marks, QSet<QString> *tables, QSet<QString> *changed = nullptr);
        ~WriteCapture();
        WriteCapture(const WriteCapture &) = delete;
        WriteCapture &operator=(const WriteCapture &) = delete;

    private:
        TableActivity &m_marks;
        QSet<QString> *m_before;
        QSet<QString> *m_changedBefore;
    };

    // For the lifetime of the scope, reads go nowhere: what the window reads
    // for itself (its status line, its preferences) is no page's. With
    // `applies` false it changes nothing.
    class Elsewhere
    {
    public:
        explicit Elsewhere(TableActivity &marks, bool applies = true)
            : m_marks(marks)
            , m_applies(applies)
            , m_before(applies ? marks.readInto(nullptr) : nullptr)
        { }
        // A page shown meanwhile (in a loop run inside the scope: a phone's
        // write waiting for its commit) follows its own reads from then on,
        // and keeps them.
        ~Elsewhere()
        {
            if (m_applies && !m_marks.m_reads)
                m_marks.readInto(m_before);
        }
        Elsewhere(const Elsewhere &) = delete;
        Elsewhere &operator=(const Elsewhere &) = delete;

    private:
        TableActivity &m_marks;
        bool m_applies;
        QSet<QString> *m_before;
    };

    // For the lifetime of the scope every table counts as written, before
    // and after, and a delete of every row runs as SQLite runs it, at once:
    // for an operation that empties the whole school (the wipe), made to run
    // row by row for the update hook it would take many times as long.
    class WholeFileWrite
    {
    public:
        explicit WholeFileWrite(TableActivity &marks)
            : m_marks(marks)
        {
            ++m_marks.m_wholeFileWrites;
            m_marks.everythingWritten();
            m_marks.followReplacedRows();
        }
        ~WholeFileWrite()
        {
            --m_marks.m_wholeFileWrites;
            m_marks.everythingWritten();
            m_marks.followReplacedRows();
        }
        WholeFileWrite(const WholeFileWrite &) = delete;
        WholeFileWrite &operator=(const WholeFileWrite &) = delete;

    private:
        TableActivity &m_marks;
    };

private:
    static void rowWritten(
        void *self, int operation, const char *database, const char *table, long long rowid);
    static void rowAboutToBeWritten(void *self, sqlite3 *handle, int operation, const char *database,
        const char *table, long long rowid, long long newRowid);
    // Every connection the program opens passes here (SQLite's automatic
    // extension); one to the followed connection's file is followed too.
    static int connectionOpened(sqlite3 *handle, char **error, const sqlite3_api_routines *routines);
    // The followed connection tells the rows a REPLACE deletes while a road's
    // edits are recorded, and only then.
    void followReplacedRows();
    static int authorize(void *self, int action, const char *first, const char *second, const char *database,
        const char *inner);
    static void rolledBack(void *self);
    static int statementRun(unsigned int event, void *self, void *statement, void *sql);
    // A rollback, whole or to a savepoint: every table written since the
    // transaction began gets a new mark.
    void transactionUndone();
    void written(const char *table);
    void read(const char *table);
    void everythingWritten() { m_everything = ++m_sequence; }
    // Whether the followed connection is inside a transaction.
    bool inTransaction() const;
    // Whether each of `tables` that stands keeps its rows by rowid, so that
    // the hooks can name them.
    bool keptByRowid(const QStringList &tables) const;
    // Another connection's commit since the last look counts as a write to
    // every table.
    void catchUpWithOthers();

    sqlite3 *m_handle = nullptr;
    Mark m_sequence = 0;
    Mark m_everything = 0;
    long long m_dataVersion = -1;
    // The mark when the followed connection last ran a statement outside a
    // transaction: the tables marked after it were written by the
    // transaction open now (or by the statement running).
    Mark m_transactionFrom = 0;
    quint64 m_othersCommits = 0;
    // Node-based, so the cached entry stays valid as tables are added.
    std::unordered_map<std::string, Mark> m_written;
    std::string m_lastWrittenName;
    Mark *m_lastWritten = nullptr;
    QSet<QString> *m_reads = nullptr;
    QSet<QString> *m_capture = nullptr;
    QSet<QString> *m_writeCapture = nullptr;
    QSet<QString> *m_changeCapture = nullptr;
    // The table a DROP being compiled drops, until its next question.
    std::string m_dropping;
    int m_wholeFileWrites = 0;
    std::function<bool()> m_writeGate;
    std::function<void(const char *table)> m_rowCheck;
    QList<RowLog *> m_rowLogs;
};

} // namespace orvanta
