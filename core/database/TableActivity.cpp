#include "core/database/TableActivity.h"

#include <QCoreApplication>
#include <QThread>

#include <cstring>
#include <mutex>
#include <utility>

#include <sqlite3.h>

// The hook called before each row a statement writes, also the row a
// REPLACE deletes (which the update hook is not told of). The system's
// SQLite is built with it; its header declares it only to a build that
// asks, and the files compiled with this one include the header plain.
extern "C" void *sqlite3_preupdate_hook(sqlite3 *db,
    void (*preUpdate)(void *context, sqlite3 *db, int operation, const char *database, const char *table,
        sqlite3_int64 key, sqlite3_int64 newKey),
    void *context);
// The values of the row the hook is told of, before and after the write.
extern "C" int sqlite3_preupdate_old(sqlite3 *db, int column, sqlite3_value **value);
extern "C" int sqlite3_preupdate_new(sqlite3 *db, int column, sqlite3_value **value);

namespace orvanta {

namespace {

// Whether `handle` holds the same file as `followed`, the connection whose
// writes are followed.
bool sameFile(sqlite3 *handle, sqlite3 *followed)
{
    if (!handle || !followed || handle == followed)
        return false;
    const char *mine = sqlite3_db_filename(handle, "main");
    const char *theirs = sqlite3_db_filename(followed, "main");
    return mine && theirs && *mine && std::strcmp(mine, theirs) == 0;
}

// SQLite's names of tables know no case in ASCII letters (and only there): a
// table made again as FEE_TRANSACTIONS, which the hooks then name so, is the
// table every view asks for as fee_transactions.
std::string foldedName(std::string name)
{
    for (char &c : name) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return name;
}

} // namespace

TableActivity &TableActivity::instance()
{
    // The program's connection is the window's thread's. Work on another
    // thread (a portal answer read on a connection of its own) gets marks
    // of its own that follow no connection: what it reads is no page's,
    // and to it every table may have been written.
    static TableActivity marks;
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return marks;
    thread_local TableActivity own;
    return own;
}

void TableActivity::watch(sqlite3 *handle)
{
    if (m_handle && m_handle != handle)
        forget(m_handle);
    m_handle = handle;
    m_dataVersion = -1;
    everythingWritten();
    if (!handle)
        return;
    sqlite3_update_hook(handle, &TableActivity::rowWritten, this);
    sqlite3_set_authorizer(handle, &TableActivity::authorize, this);
    // A view read inside a transaction that is then rolled back would keep
    // rows that no longer stand: each rollback is followed, and a ROLLBACK
    // TO as it runs (also one compiled long before). A transaction begins
    // after the last statement that started outside one: SQLite's commit
    // hook is called before the commit is written, which a full disk (or a
    // reader holding the file) may still turn into a rollback.
    m_transactionFrom = m_sequence;
    sqlite3_rollback_hook(handle, &TableActivity::rolledBack, this);
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &TableActivity::statementRun, this);
    // The followed connection is told the rows a REPLACE deletes only while
    // a road's edits are recorded: the hook makes SQLite write a delete of
    // every row row by row, which the wipe of a whole school must not pay.
    followReplacedRows();
    catchUpWithOthers();
    // A connection of this program opened on the same file later (a check,
    // a road with a connection of its own) has its rows seen as well.
    static std::once_flag everyConnection;
    std::call_once(everyConnection,
        [] { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&TableActivity::connectionOpened)); });
}

int TableActivity::connectionOpened(sqlite3 *handle, char **, const sqlite3_api_routines *)
{
    // Opened on the thread of the marks that follow the school's connection
    // (another thread's marks follow none): a second connection to the same
    // file writes the same school. Its rows come before SQLite writes them,
    // those a REPLACE deletes among them; no other hook of its own is
    // touched.
    TableActivity &marks = instance();
    if (sameFile(handle, marks.m_handle))
        sqlite3_preupdate_hook(handle, &TableActivity::rowAboutToBeWritten, &marks);
    return SQLITE_OK;
}

void TableActivity::rowAboutToBeWritten(void *self, sqlite3 *handle, int operation, const char *,
    const char *table, long long rowid, long long newRowid)
{
    auto *marks = static_cast<TableActivity *>(self);
    if (!table)
        return;
    // The followed connection's rows reach the update hook as well; only
    // the row a REPLACE deletes is told here alone.
    const bool followed = handle == marks->m_handle;
    if (followed) {
        for (RowLog *log : std::as_const(marks->m_rowLogs))
            log->noteOwner(handle, table, operation);
    }
    // A row a REPLACE pushes out is told here alone: a view that reads
    // again the rows written would otherwise keep showing it (or what it
    // added to another row, a ledger line to a balance).
    if (followed && operation == SQLITE_DELETE) {
        for (RowLog *log : std::as_const(marks->m_rowLogs))
            log->note(table, operation, rowid);
    }
    // An update that gives a row another rowid reaches the update hook by
    // its new rowid alone: the old one is gone, and a view reading again
    // only the new would keep showing it.
    if (followed && operation == SQLITE_UPDATE && rowid != newRowid) {
        for (RowLog *log : std::as_const(marks->m_rowLogs))
            log->note(table, SQLITE_DELETE, rowid);
    }
    if (!followed && marks->m_writeCapture)
        marks->m_writeCapture->insert(QString::fromUtf8(table));
    if (marks->m_changeCapture && operation != SQLITE_INSERT)
        marks->m_changeCapture->insert(QString::fromUtf8(table));
    if (!followed)
        marks->written(table);
}

void TableActivity::followReplacedRows()
{
    if (!m_handle)
        return;
    // A row log needs them too, but not through the wipe of a whole school,
    // which every log meets as every table written.
    if (m_changeCapture || (!m_rowLogs.isEmpty() && m_wholeFileWrites == 0))
        sqlite3_preupdate_hook(m_handle, &TableActivity::rowAboutToBeWritten, this);
    else
        sqlite3_preupdate_hook(m_handle, nullptr, nullptr);
}

void TableActivity::forget(sqlite3 *handle)
{
    if (handle && handle == m_handle) {
        sqlite3_update_hook(handle, nullptr, nullptr);
        sqlite3_preupdate_hook(handle, nullptr, nullptr);
        sqlite3_set_authorizer(handle, nullptr, nullptr);
        sqlite3_rollback_hook(handle, nullptr, nullptr);
        sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    }
    m_handle = nullptr;
    m_writeGate = nullptr;
    m_lastWritten = nullptr;
    everythingWritten();
}

TableActivity::Mark TableActivity::now()
{
    catchUpWithOthers();
    return m_sequence;
}

bool TableActivity::writtenSince(const QSet<QString> &tables, Mark since)
{
    catchUpWithOthers();
    if (!m_handle || m_everything > since)
        return true;
    for (const QString &table : tables) {
        const auto found = m_written.find(foldedName(table.toStdString()));
        if (found != m_written.end() && found->second > since)
            return true;
    }
    return false;
}

bool TableActivity::rowsWrittenSince(const QSet<QString> &tables, Mark since)
{
    catchUpWithOthers();
    if (!m_handle)
        return true;
    for (const QString &table : tables) {
        const auto found = m_written.find(foldedName(table.toStdString()));
        if (found != m_written.end() && found->second > since)
            return true;
    }
    return false;
}

QString TableActivity::tableKey(const QString &name)
{
    QString key = name;
    for (QChar &c : key) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() - 'A' + 'a');
    }
    return key;
}

QSet<QString> TableActivity::tablesBeyond(const QSet<QString> &tables, const QSet<QString> &among)
{
    QSet<QString> keys;
    keys.reserve(among.size());
    for (const QString &table : among)
        keys.insert(tableKey(table));
    QSet<QString> beyond;
    for (const QString &table : tables) {
        if (!keys.contains(tableKey(table)))
            beyond.insert(table);
    }
    return beyond;
}

QSet<QString> *TableActivity::readInto(QSet<QString> *reads)
{
    QSet<QString> *before = m_reads;
    m_reads = reads;
    return before;
}

void TableActivity::noteReads(const QSet<QString> &tables)
{
    if (m_reads)
        m_reads->unite(tables);
    if (m_capture)
        m_capture->unite(tables);
}

TableActivity::Capture::Capture(TableActivity &marks, QSet<QString> *reads)
    : m_marks(marks)
    , m_before(marks.m_capture)
{
    marks.m_capture = reads;
}

TableActivity::Capture::~Capture()
{
    if (m_before && m_marks.m_capture)
        m_before->unite(*m_marks.m_capture);
    m_marks.m_capture = m_before;
}

TableActivity::WriteCapture::WriteCapture(TableActivity &marks, QSet<QString> *tables, QSet<QString> *changed)
    : m_marks(marks)
    , m_before(marks.m_writeCapture)
    , m_changedBefore(marks.m_changeCapture)
{
    marks.m_writeCapture = tables;
    // A scope that names no set of its own leaves the outer one's in place.
    if (changed)
        marks.m_changeCapture = changed;
    marks.followReplacedRows();
}

TableActivity::WriteCapture::~WriteCapture()
{
    if (m_before && m_marks.m_writeCapture)
        m_before->unite(*m_marks.m_writeCapture);
    if (m_changedBefore && m_marks.m_changeCapture && m_changedBefore != m_marks.m_changeCapture)
        m_changedBefore->unite(*m_marks.m_changeCapture);
    m_marks.m_writeCapture = m_before;
    m_marks.m_changeCapture = m_changedBefore;
    m_marks.followReplacedRows();
}

TableActivity::RowLog::RowLog(
    TableActivity &marks, const QStringList &tables, qsizetype most, const QHash<QString, QString> &owners)
    : m_marks(marks)
    , m_tables(tables)
    , m_most(most)
    , m_ownerColumns(owners)
    , m_since(marks.now())
    , m_openAtStart(marks.inTransaction())
{
    placeOwners();
    marks.m_rowLogs.append(this);
    marks.followReplacedRows();
}

void TableActivity::RowLog::placeOwners()
{
    m_ownerPlaces.clear();
    for (auto owner = m_ownerColumns.cbegin(); owner != m_ownerColumns.cend(); ++owner) {
        int place = -1;
        sqlite3_stmt *statement = nullptr;
        // The table's every column, hidden ones too: the hook counts them.
        const QByteArray sql
            = "PRAGMA main.table_xinfo(\"" + owner.key().toUtf8().replace('"', "\"\"") + "\")";
        // A column SQLite works out as it is read (GENERATED ... VIRTUAL) is
        // kept in no row: after one, this SQLite's hook counts the columns
        // a row keeps and another counts every column. The place is not
        // known, and every write to the table reads the view whole.
        bool workedOutBefore = false;
        if (m_marks.m_handle
            && sqlite3_prepare_v2(m_marks.m_handle, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(statement, 1));
                const bool workedOut = sqlite3_column_int(statement, 6) == 2;
                // Column names know no case either.
                if (name && owner.value().compare(QString::fromUtf8(name), Qt::CaseInsensitive) == 0) {
                    if (!workedOutBefore && !workedOut)
                        place = sqlite3_column_int(statement, 0);
                    break;
                }
                workedOutBefore = workedOutBefore || workedOut;
            }
        }
        sqlite3_finalize(statement);
        m_ownerPlaces.insert(owner.key(), place);
    }
}

TableActivity::RowLog::~RowLog()
{
    m_marks.m_rowLogs.removeOne(this);
    m_marks.followReplacedRows();
}

void TableActivity::RowLog::restart()
{
    m_rows.clear();
    m_count = 0;
    m_overflowed = false;
    m_since = m_marks.now();
    m_openAtStart = m_marks.inTransaction();
    // A table made again since (its columns in other places) counted as
    // every table written: the places are found again.
    placeOwners();
}

void TableActivity::RowLog::forgetRows()
{
    m_overflowed = true;
    m_rows.clear();
}

void TableActivity::RowLog::noteOwner(sqlite3 *handle, const char *table, int operation)
{
    if (m_overflowed || !table || m_ownerPlaces.isEmpty())
        return;
    const QLatin1String name(table);
    for (auto owner = m_ownerPlaces.cbegin(); owner != m_ownerPlaces.cend(); ++owner) {
        if (owner.key().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // The row before the write (an update, a delete) and after it (an
        // insert, an update): a line moved to another learner names both.
        QSet<qint64> &owners = m_rows[owner.key()].owners;
        const auto read = [&](int (*value)(sqlite3 *, int, sqlite3_value **)) {
            sqlite3_value *held = nullptr;
            if (owner.value() < 0 || value(handle, owner.value(), &held) != SQLITE_OK || !held
                || sqlite3_value_type(held) != SQLITE_INTEGER)
                return false;
            owners.insert(sqlite3_value_int64(held));
            return true;
        };
        if ((operation != SQLITE_INSERT && !read(&sqlite3_preupdate_old))
            || (operation != SQLITE_DELETE && !read(&sqlite3_preupdate_new)))
            forgetRows();
        return;
    }
}

std::optional<QHash<QString, TableActivity::RowLog::Rows>> TableActivity::RowLog::take()
{
    // An empty set of tables is written only when every table counts as
    // written (or no connection is followed). A view read inside a
    // transaction may have read what a rollback then undoes, and no hook
    // tells a rollback: the first take once it is over reads whole.
    const bool known = !m_overflowed && !m_openAtStart && !m_marks.writtenSince({}, m_since)
        && m_marks.keptByRowid(m_tables);
    if (m_marks.inTransaction()) {
        // What the open transaction wrote may yet be rolled back (whole or
        // to a savepoint): the rows are named again at the next take, and
        // a whole read now is followed by another.
        if (!known)
            m_openAtStart = true;
        if (!known)
            return std::nullopt;
        return m_rows;
    }
    QHash<QString, Rows> rows = std::exchange(m_rows, {});
    restart();
    if (!known)
        return std::nullopt;
    return rows;
}

void TableActivity::RowLog::note(const char *table, int operation, qint64 rowid)
{
    if (m_overflowed || !table)
        return;
    // SQLite's names of tables know no case: one made again as
    // FEE_TRANSACTIONS (by another program) is the table logged, whose
    // rows the hooks name as it was made.
    const QLatin1String name(table);
    for (const QString &logged : std::as_const(m_tables)) {
        if (logged.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        Rows &rows = m_rows[logged];
        QSet<qint64> &noted = operation == SQLITE_INSERT ? rows.added : rows.changed;
        // A delete is told twice (before and as SQLite makes it): counted once.
        if (noted.contains(rowid))
            return;
        if (++m_count > m_most) {
            forgetRows();
            return;
        }
        noted.insert(rowid);
        return;
    }
}

void TableActivity::rowWritten(void *self, int operation, const char *, const char *table, long long rowid)
{
    auto *marks = static_cast<TableActivity *>(self);
    for (RowLog *log : std::as_const(marks->m_rowLogs))
        log->note(table, operation, rowid);
    if (marks->m_rowCheck)
        marks->m_rowCheck(table);
    if (marks->m_writeCapture && table)
        marks->m_writeCapture->insert(QString::fromUtf8(table));
    if (marks->m_changeCapture && table && operation != SQLITE_INSERT)
        marks->m_changeCapture->insert(QString::fromUtf8(table));
    marks->written(table);
}

namespace {

// Whether compiling `action` on `database` means a change to the file.
bool changesFile(int action, const char *database)
{
    if (database && std::strcmp(database, "temp") == 0)
        return false;
    switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_VTABLE:
    case SQLITE_ALTER_TABLE:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
        return true;
    default:
        return false;
    }
}

} // namespace

int TableActivity::authorize(
    void *self, int action, const char *first, const char *, const char *database, const char *)
{
    auto *marks = static_cast<TableActivity *>(self);
    if (marks->m_writeGate && changesFile(action, database) && !marks->m_writeGate())
        return SQLITE_DENY;
    // A DROP asks for its own table's delete right after the drop itself.
    const std::string dropping = std::exchange(marks->m_dropping, std::string());
    switch (action) {
    case SQLITE_READ:
        // A table read for its rows alone (SELECT COUNT(*) FROM t) comes
        // with an empty column name; it is read all the same.
        marks->read(first);
        return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
        // Counted when compiled as well as row by row: a table whose rows
        // the update hook would not report is still seen written.
        marks->written(first);
        return SQLITE_OK;
    case SQLITE_DELETE:
        marks->written(first);
        // "Ignore" lets a DELETE run but row by row: a delete of every row is
        // otherwise done at once, unseen by the update hook. A DROP asks for
        // the same right on the schema table and on the table it drops, and
        // "ignore" would cancel it: those are granted.
        if (first && std::strncmp(first, "sqlite_", 7) != 0 && dropping != first
            && marks->m_wholeFileWrites == 0)
            return SQLITE_IGNORE;
        return SQLITE_OK;
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_VTABLE:
        if (first)
            marks->m_dropping = first;
        marks->everythingWritten();
        return SQLITE_OK;
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_ALTER_TABLE:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        marks->everythingWritten();
        return SQLITE_OK;
    default:
        return SQLITE_OK;
    }
}

void TableActivity::written(const char *table)
{
    if (!table)
        return;
    const Mark mark = ++m_sequence;
    if (m_lastWritten && m_lastWrittenName == table) {
        *m_lastWritten = mark;
        return;
    }
    m_lastWrittenName = table;
    m_lastWritten = &m_written[foldedName(m_lastWrittenName)];
    *m_lastWritten = mark;
}

void TableActivity::rolledBack(void *self)
{
    // Also SQLite's own rollback of a transaction a failure ended.
    auto *marks = static_cast<TableActivity *>(self);
    marks->transactionUndone();
    marks->m_transactionFrom = marks->m_sequence;
}

int TableActivity::statementRun(unsigned int event, void *self, void *, void *sql)
{
    // A ROLLBACK TO undoes part of the transaction, which goes on: no hook
    // tells it. Its text is seen as it starts to run, before anything is
    // undone, so a view read after it has a later mark. (A whole ROLLBACK is
    // told by its hook as well.) A trigger's program comes as a comment.
    const char *text = static_cast<const char *>(sql);
    if (event != SQLITE_TRACE_STMT || !text)
        return 0;
    // A statement starting outside a transaction: whatever was written
    // before it has ended, committed or undone.
    auto *marks = static_cast<TableActivity *>(self);
    if (!marks->inTransaction())
        marks->m_transactionFrom = marks->m_sequence;
    // Blanks (a form feed is one to SQLite), empty statements and comments
    // before the statement's first word are skipped.
    for (;;) {
        while (
            *text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == ';')
            ++text;
        if (text[0] == '-' && text[1] == '-') {
            text = std::strchr(text, '\n');
            if (!text)
                return 0;
        } else if (text[0] == '/' && text[1] == '*') {
            text = std::strstr(text + 2, "*/");
            if (!text)
                return 0;
            text += 2;
        } else {
            break;
        }
    }
    if (sqlite3_strnicmp(text, "ROLLBACK", 8) == 0)
        marks->transactionUndone();
    return 0;
}

void TableActivity::transactionUndone()
{
    // Over-counted rather than missed: a table marked since the last
    // transaction ended may have been marked by a statement compiled and
    // never run, or by another connection of this program.
    for (auto &[table, mark] : m_written) {
        if (mark > m_transactionFrom)
            mark = ++m_sequence;
    }
    // A change of the schema the transaction made (a column added or
    // renamed, no row written) counted as every table written: undone, it
    // counts again, since a view read after it shows columns no longer there.
    if (m_everything > m_transactionFrom)
        everythingWritten();
    // A row log keeps naming the rows the transaction wrote (and whose
    // they were): read again, they show what stands.
}

void TableActivity::read(const char *table)
{
    if (!table || (!m_reads && !m_capture))
        return;
    const QString name = QString::fromUtf8(table);
    if (m_reads)
        m_reads->insert(name);
    if (m_capture)
        m_capture->insert(name);
}

void TableActivity::catchUpWithOthers()
{
    if (!m_handle)
        return;
    sqlite3_stmt *statement = nullptr;
    long long version = -1;
    if (sqlite3_prepare_v2(m_handle, "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    if (version < 0 || version != m_dataVersion)
        everythingWritten();
    // The first look at a file opened since is no commit of another's.
    if (version >= 0 && m_dataVersion >= 0 && version != m_dataVersion)
        ++m_othersCommits;
    m_dataVersion = version;
}

bool TableActivity::inTransaction() const
{
    return m_handle && sqlite3_get_autocommit(m_handle) == 0;
}

bool TableActivity::keptByRowid(const QStringList &tables) const
{
    if (!m_handle)
        return false;
    for (const QString &table : tables) {
        const QByteArray name = table.toUtf8();
        // A table not made (yet) has no rows to tell of.
        if (sqlite3_table_column_metadata(
                m_handle, "main", name.constData(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
            != SQLITE_OK)
            continue;
        // A table kept without rowids (or a view) has none to name: SQLite
        // tells no update hook of its rows.
        if (sqlite3_table_column_metadata(
                m_handle, "main", name.constData(), "_rowid_", nullptr, nullptr, nullptr, nullptr, nullptr)
            != SQLITE_OK)
            return false;
    }
    return true;
}

quint64 TableActivity::othersCommitsSeen()
{
    catchUpWithOthers();
    return m_othersCommits;
}

} // namespace orvanta
