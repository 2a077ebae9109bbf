#include "core/database/TransactionGuard.h"

#include "core/platform/SqliteFileNames.h"

#include "core/database/SchoolFiles.h"
#include "core/database/SqlUtil.h"
#include "core/platform/OffThreadWork.h"
#include "core/platform/SqliteFileNames.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <sqlite3.h>

#include <cstring>

namespace orvanta {

namespace {
QHash<QString, int> &depths()
{
    static QHash<QString, int> value;
    return value;
}

QHash<QString, quint64> &rollbackCounts()
{
    static QHash<QString, quint64> value;
    return value;
}

TransactionGuard::OpenCheck &openCheck()
{
    static TransactionGuard::OpenCheck check;
    return check;
}

// The delivery level at which each connection's outermost transaction began.
QHash<QString, int> &openedAtLevels()
{
    static QHash<QString, int> value;
    return value;
}

bool onWindowThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The thread's count of database failures when each connection's outermost
// guard began.
QHash<QString, quint64> &failureBaselines()
{
    static QHash<QString, quint64> value;
    return value;
}

// Statements fail on the thread that runs them, and a connection is used by
// one thread only, so the thread's count tells its connections' failures
// apart from a worker's.
thread_local quint64 t_databaseFailures = 0;
thread_local int t_lastFailureCode = SQLITE_OK;
// Files this thread is moving or removing itself, under its own fence.
thread_local QList<QByteArray> t_ownFileChanges;

bool isOwnFileChange(const QByteArray &text)
{
    if (!text.startsWith("file unlinked while open: ") && !text.startsWith("file renamed while open: "))
        return false;
    for (const QByteArray &path : std::as_const(t_ownFileChanges)) {
        if (text.endsWith(QByteArray(": ").append(path)))
            return true;
    }
    return false;
}

// The failures that are the database's own, never the statement's: no
// room, a read or write the system refused, memory, a damaged file. A
// constraint, a busy file or a notice is the caller's to handle. Closing a
// file and syncing a folder fail after the data is safe and stop nothing.
bool isDatabaseFailure(int code, const char *message)
{
    switch (code & 0xff) {
    case SQLITE_FULL:
    case SQLITE_NOMEM:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return true;
    case SQLITE_IOERR:
        return code != SQLITE_IOERR_CLOSE && code != SQLITE_IOERR_DIR_CLOSE && code != SQLITE_IOERR_DIR_FSYNC;
    case SQLITE_CANTOPEN:
        // Opening a folder to sync it is logged and passed over by SQLite;
        // a statement that could not open its temporary file aborts.
        return message && std::strncmp(message, "statement aborts", 16) == 0;
    default:
        return false;
    }
}

void onSqliteLog(void *, int code, const char *message)
{
    // SQLite's own word that a school's file is not as it should be: more
    // than one name ("multiple links to file"), renamed or removed while
    // open. Each tells of a copy that can write the school back: logged,
    // never dropped. (Its sub-codes, such as an automatic index, are hints
    // about a query and stay quiet.)
    if (code == SQLITE_WARNING) {
        // SQLite says it again at every lock it takes: once for each file
        // and each word is enough for the log.
        static QMutex guard;
        static QSet<QByteArray> said;
        const QByteArray text(message ? message : "");
        if (isOwnFileChange(text))
            return;
        {
            const QMutexLocker locked(&guard);
            if (said.contains(text))
                return;
            said.insert(text);
        }
        qWarning("SQLite warning (%d): %s", code, text.constData());
        return;
    }
    if (!isDatabaseFailure(code, message))
        return;
    ++t_databaseFailures;
    t_lastFailureCode = code;
}

// The log is set before SQLite starts (its configuration may change only
// then), which is before main: no connection opens during static
// initialisation.
const bool kFailureLogInstalled = sqlite3_config(SQLITE_CONFIG_LOG, &onSqliteLog, nullptr) == SQLITE_OK;
} // namespace

bool databaseFailureLogInstalled()
{
    return kFailureLogInstalled;
}

OwnFileChange::OwnFileChange(const QString &path)
    : m_path(QFile::encodeName(SqliteFileNames::fileSqliteOpens(path)))
{
    t_ownFileChanges.append(m_path);
}

OwnFileChange::~OwnFileChange()
{
    t_ownFileChanges.removeOne(m_path);
}

// Every outermost guard takes the file's write lock at its BEGIN: a guard
// is a write, and a deferred one that reads before it writes fails at once
// ("database is locked", no busy wait) when another desk committed between
// its first read and its first write. Taken at BEGIN, the lock waits the
// busy time like any other write.
TransactionGuard::TransactionGuard(const QSqlDatabase &db)
    : m_db(db)
    , m_immediate(true)
    , m_immediateMayNest(true)
{
    begin();
}

TransactionGuard::TransactionGuard(const QSqlDatabase &db, SavepointStatements &prepared)
    : m_db(db)
    , m_prepared(&prepared)
    , m_immediate(true)
    , m_immediateMayNest(true)
{
    begin();
}

TransactionGuard::TransactionGuard(const QSqlDatabase &db, Immediate)
    : m_db(db)
    , m_immediate(true)
{
    begin();
}

TransactionGuard::TransactionGuard(const QSqlDatabase &db, ImmediateWhenOutermost)
    : m_db(db)
    , m_immediate(true)
    , m_immediateMayNest(true)
{
    begin();
}

void TransactionGuard::begin()
{
    const int level = depths().value(m_db.connectionName(), 0);
    if (m_immediate && m_immediateMayNest && level > 0)
        m_immediate = false;
    if (m_immediate && level > 0) {
        m_refusal = QStringLiteral("A write that must hold the file's lock from its first read cannot run "
                                   "inside another transaction.");
        return;
    }
    if (level == 0) {
        m_failuresBefore = t_databaseFailures;
        failureBaselines().insert(m_db.connectionName(), m_failuresBefore);
        keepTemporaryDataInFiles();
        m_active = run(m_immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"), &m_refusal);
        if (m_active && openCheck() && !openCheck()(m_db, &m_refusal)) {
            run(QStringLiteral("ROLLBACK"));
            m_active = false;
        }
        if (!m_active) {
            restoreTemporaryData();
        } else {
            openedAtLevels()[m_db.connectionName()] = ActionSteps::deliveryLevel();
            if (onWindowThread())
                m_steps.emplace();
        }
    } else {
        if (undoneByDatabase(m_db)) {
            m_refusal = QStringLiteral("The write this step was part of was undone by the database; "
                                       "nothing more of it is stored.");
            return;
        }
        m_savepoint = QStringLiteral("orvanta_sp_%1").arg(level);
        m_active = runSavepoint(&SavepointStatements::m_open, QStringLiteral("SAVEPOINT "), &m_refusal);
    }
    if (m_active)
        depths()[m_db.connectionName()] = level + 1;
}

TransactionGuard::~TransactionGuard()
{
    rollback();
}

bool TransactionGuard::started(QString *error) const
{
    if (!m_active)
        setError(error, failure());
    return m_active;
}

QString TransactionGuard::failure() const
{
    if (m_active)
        return QString();
    return m_refusal.isEmpty() ? QStringLiteral("Could not start a database transaction.") : m_refusal;
}

bool TransactionGuard::commit(QString *error)
{
    if (!m_active) {
        setError(error, QStringLiteral("No transaction is open."));
        return false;
    }
    QString failure;
    if (failedForDatabaseReason(m_db, &failure)) {
        setError(error,
            QStringLiteral("Nothing was saved: a step of this write failed in the database (%1).")
                .arg(failure));
        rollback();
        return false;
    }
    const bool ok = m_savepoint.isEmpty()
        ? commitOutermost(error)
        : runSavepoint(&SavepointStatements::m_release, QStringLiteral("RELEASE "), error);
    if (!ok) {
        rollback();
        return false;
    }
    m_active = false;
    --depths()[m_db.connectionName()];
    if (m_savepoint.isEmpty()) {
        restoreTemporaryData();
        m_steps.reset();
    }
    return true;
}

void TransactionGuard::rollback()
{
    if (!m_active)
        return;
    if (m_savepoint.isEmpty()) {
        run(QStringLiteral("ROLLBACK"));
        restoreTemporaryData();
    } else {
        // ROLLBACK TO keeps the savepoint open; RELEASE closes it so the outer
        // transaction carries on as if this guard had never written.
        runSavepoint(&SavepointStatements::m_rollbackTo, QStringLiteral("ROLLBACK TO "));
        runSavepoint(&SavepointStatements::m_release, QStringLiteral("RELEASE "));
    }
    m_active = false;
    --depths()[m_db.connectionName()];
    ++rollbackCounts()[m_db.connectionName()];
    if (m_savepoint.isEmpty())
        m_steps.reset();
}

int TransactionGuard::depth(const QString &connectionName)
{
    return depths().value(connectionName, 0);
}

void TransactionGuard::setOpenCheck(OpenCheck check)
{
    openCheck() = std::move(check);
}

quint64 TransactionGuard::rollbacks(const QString &connectionName)
{
    return rollbackCounts().value(connectionName, 0);
}

bool TransactionGuard::undoneByDatabase(const QSqlDatabase &db)
{
    if (depth(db.connectionName()) == 0)
        return false;
    sqlite3 *handle = sqliteHandleOf(db);
    return handle && sqlite3_get_autocommit(handle) != 0;
}

bool TransactionGuard::writeNestedInOpenTransaction(const QString &connectionName)
{
    return depth(connectionName) > 0
        && ActionSteps::deliveryLevel() > openedAtLevels().value(connectionName, 0);
}

bool TransactionGuard::failedForDatabaseReason(const QSqlDatabase &db, QString *reason)
{
    if (depth(db.connectionName()) == 0)
        return false;
    if (t_databaseFailures <= failureBaselines().value(db.connectionName(), t_databaseFailures))
        return false;
    if (reason) {
        *reason = QString::fromUtf8(sqlite3_errstr(t_lastFailureCode));
        if ((t_lastFailureCode & 0xff) == SQLITE_FULL)
            *reason += noRoomHint(db.databaseName());
    }
    return true;
}

void TransactionGuard::keepTemporaryDataInFiles()
{
    // 1 is FILE. The setting can change only outside a transaction, and a
    // change drops the temporary schema, which this program never uses.
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("PRAGMA temp_store")) || !q.next())
        return;
    const int current = q.value(0).toInt();
    q.finish();
    if (current != 1 && q.exec(QStringLiteral("PRAGMA temp_store = FILE")))
        m_tempStore = current;
}

void TransactionGuard::restoreTemporaryData()
{
    if (m_tempStore < 0)
        return;
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("PRAGMA temp_store = %1").arg(m_tempStore));
    m_tempStore = -1;
}

bool TransactionGuard::commitOutermost(QString *error)
{
    // A commit writes out what the transaction left in the cache and syncs
    // the log: after a large batch most of a second, in one call that
    // reports nothing. Under a box that goes on painting while work waits
    // and delivers nothing else, the call runs on a thread of its own, and
    // the box and the steps tick cover it as they cover the batch's steps.
    // The window's thread touches nothing of the connection meanwhile, and
    // SQLite's connection mutex orders any call that would.
    sqlite3 *handle = sqliteHandleOf(m_db);
    sqlite3_stmt *commit = nullptr;
    if (!handle || !onWindowThread() || !OffThreadWork::paintingWaiterInstalled()
        || sqlite3_prepare_v2(handle, "COMMIT", -1, &commit, nullptr) != SQLITE_OK || !commit) {
        sqlite3_finalize(commit);
        return run(QStringLiteral("COMMIT"), error);
    }
    int result = SQLITE_OK;
    QString failure;
    OffThreadWork::run(QStringLiteral("Saving the changes to the school's file\u2026"), [&] {
        result = sqlite3_step(commit);
        if (result != SQLITE_DONE)
            failure = QString::fromUtf8(sqlite3_errmsg(handle));
    });
    sqlite3_finalize(commit);
    if (result == SQLITE_DONE)
        return true;
    // As the driver's text says it, with where the room ran out.
    if (failure.isEmpty())
        failure = QStringLiteral("The database statement failed.");
    if ((result & 0xff) == SQLITE_FULL)
        failure += noRoomHint(m_db.databaseName());
    setError(error, failure);
    return false;
}

bool TransactionGuard::run(const QString &sql, QString *error)
{
    QSqlQuery q(m_db);
    return execStatement(q, sql, error);
}

bool TransactionGuard::runSavepoint(
    QSqlQuery SavepointStatements::*statement, const QString &verb, QString *error)
{
    if (!m_prepared || !m_prepared->prepareFor(m_savepoint))
        return run(verb + m_savepoint, error);
    QSqlQuery &q = m_prepared->*statement;
    if (q.exec())
        return true;
    setError(error, q.lastError().text());
    return false;
}

SavepointStatements::SavepointStatements(const QSqlDatabase &db)
    : m_open(db)
    , m_release(db)
    , m_rollbackTo(db)
{ }

bool SavepointStatements::prepareFor(const QString &name)
{
    if (name == m_name)
        return true;
    m_name.clear();
    if (!m_open.prepare(QStringLiteral("SAVEPOINT ") + name)
        || !m_release.prepare(QStringLiteral("RELEASE ") + name)
        || !m_rollbackTo.prepare(QStringLiteral("ROLLBACK TO ") + name))
        return false;
    m_name = name;
    return true;
}

} // namespace orvanta
