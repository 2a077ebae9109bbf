#pragma once

#include "core/platform/ActionSteps.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <optional>

namespace orvanta {

// Scope guard for a multi-step write: commits on commit(), rolls back when it
// leaves scope without one. Outermost, it takes the file's write lock at its
// BEGIN (BEGIN IMMEDIATE), so a write that reads first waits for another
// desk's write instead of failing on it. Inside an open transaction on the same
// connection it uses a SAVEPOINT instead, so an operation that keeps its own
// transaction can run inside a larger one and still undo only its own steps.
// A guard inside a transaction that SQLite has already undone whole (a full
// disk, a failing write) does not start: its SAVEPOINT would begin a new
// transaction of its own and commit its rows apart from the larger write.
//
// While an outermost guard is open its connection keeps its temporary data
// in files (spilled past a small size) rather than in memory: with a
// savepoint open, every statement that may fail halfway (an INSERT firing a
// trigger) keeps a statement journal on top of the savepoint's, and SQLite
// cuts an in-memory journal back by walking it from its start, so a batch of
// n rows under a nested guard cost n^2. The connection's own setting comes
// back when the transaction ends.
//
// A step that fails for the database's own reason (a full disk or temporary
// folder, a failing read or write, damage) is never a step to skip: from it
// on, no guard of the transaction commits, so a batch that counts a failed
// step as skipped, or runs on after it, stores nothing and says why. SQLite
// reports every such failure to its error log, which the guard reads (the
// log is the one place every statement's failure passes, whichever helper
// ran it).
class SavepointStatements;

class TransactionGuard
{
public:
    explicit TransactionGuard(const QSqlDatabase &db);
    // The same, its savepoint (when nested) opened and closed by statements
    // `prepared` keeps from one guard to the next: a batch that opens a
    // guard a row prepares them once.
    TransactionGuard(const QSqlDatabase &db, SavepointStatements &prepared);
    // A write transaction that takes the file's write lock at its BEGIN (BEGIN IMMEDIATE): what it
    // reads stays as read until it commits, for another connection to the same file cannot write
    // in between. Never nested: inside an open transaction it does not start (that one's reads
    // may be older than its lock).
    struct Immediate
    {
    };
    TransactionGuard(const QSqlDatabase &db, Immediate);
    // BEGIN IMMEDIATE when it opens the transaction, a savepoint inside a caller's: a write that
    // another desk's long transaction (a period close) should make wait its busy time, never fail
    // at once with "database is locked" when its first read comes before its first write, while
    // still joining a caller's transaction (which holds the lock, or will take it, itself).
    struct ImmediateWhenOutermost
    {
    };
    TransactionGuard(const QSqlDatabase &db, ImmediateWhenOutermost);
    // A write that reads what stands before it writes (a place, a number to
    // draw) is one such write.
    using ReadThenWrite = ImmediateWhenOutermost;
    ~TransactionGuard();

    TransactionGuard(const TransactionGuard &) = delete;
    TransactionGuard &operator=(const TransactionGuard &) = delete;

    // False when BEGIN (or SAVEPOINT) failed; nothing may be written then.
    bool isActive() const { return m_active; }
    // Whether the guard is open; when not, the driver's reason goes into
    // `error` for the caller to hand on.
    bool started(QString *error) const;
    // Why the guard did not start: its own BEGIN's (or SAVEPOINT's) reason,
    // never an earlier error the connection still holds. Empty when open.
    QString failure() const;
    bool commit(QString *error = nullptr);
    void rollback();

    // Depth of open guards on a connection (0 when none).
    static int depth(const QString &connectionName);
    // How many guards of a connection have rolled back (a savepoint undone
    // or a whole transaction). What a writer carries from one row to the
    // next (the newest id it wrote, the chain's head) is good only while
    // this stands where it stood when the writer wrote: after a rollback
    // that id may be given again to another row.
    static quint64 rollbacks(const QString &connectionName);
    // Whether the database has undone the transaction the open guards of
    // `db` stand for (a full disk, a failing write): false when no guard is
    // open or the transaction goes on.
    static bool undoneByDatabase(const QSqlDatabase &db);
    // Whether a write made now on the connection would come from a delivery
    // of events nested inside its open transaction (a queued call, a timer,
    // a request run by a box's event loop): another action's write, which
    // would be kept or undone with a transaction it is no part of.
    static bool writeNestedInOpenTransaction(const QString &connectionName);
    // Whether a statement failed for the database's own reason (see above)
    // since the outermost open guard of `db` began; its text, with where
    // the room ran out when it did, goes into `reason`. False when no guard
    // is open.
    static bool failedForDatabaseReason(const QSqlDatabase &db, QString *reason = nullptr);
    // Asked inside every outermost transaction right after its BEGIN, so that
    // what it reads is what the transaction writes on: false (with why) ends
    // the transaction before any write. The store's rights ask here whether
    // the acting account still holds the right it was granted. Null: none.
    using OpenCheck = std::function<bool(const QSqlDatabase &db, QString *why)>;
    static void setOpenCheck(OpenCheck check);

private:
    void begin();
    bool run(const QString &sql, QString *error = nullptr);
    // The outermost COMMIT (see commitOutermost in the source).
    bool commitOutermost(QString *error);
    // The prepared form of a savepoint statement when one is kept for this
    // guard's level, else the statement run as text.
    bool runSavepoint(
        QSqlQuery SavepointStatements::*statement, const QString &sql, QString *error = nullptr);
    void keepTemporaryDataInFiles();
    void restoreTemporaryData();

    QSqlDatabase m_db;
    SavepointStatements *m_prepared = nullptr;
    QString m_savepoint;
    QString m_refusal;
    bool m_active = false;
    bool m_immediate = false;
    // An Immediate guard that becomes a savepoint inside an open transaction instead of refusing.
    bool m_immediateMayNest = false;
    // The connection's temp_store before this (outermost) guard changed it;
    // -1 when it was left as it stood.
    int m_tempStore = -1;
    // An outermost transaction on the window's thread is an action's: while
    // it is open, work from outside it waits at the gate.
    std::optional<ActionSteps::OpenTransaction> m_steps;
    // How many database failures this thread had seen when the outermost
    // guard began (see failedForDatabaseReason); nested guards copy it.
    quint64 m_failuresBefore = 0;
};

// The statements of one savepoint level, prepared at the first guard that
// uses them and kept by their owner (a writer of many rows) for the next.
class SavepointStatements
{
public:
    explicit SavepointStatements(const QSqlDatabase &db);

private:
    friend class TransactionGuard;
    // Prepares the statements for the savepoint `name` unless they are
    // prepared for it already; false when they could not be.
    bool prepareFor(const QString &name);

    QString m_name;
    QSqlQuery m_open;
    QSqlQuery m_release;
    QSqlQuery m_rollbackTo;
};

// Whether SQLite reports its failures to the guards (set before SQLite
// starts); without it a failed step could be skipped unnoticed.
bool databaseFailureLogInstalled();

// While one stands on a thread, SQLite's word that `path` was removed or
// renamed while open is the program's own doing (a fence held on the
// school across its own move of the file) and is not logged as a stranger's.
class OwnFileChange
{
public:
    explicit OwnFileChange(const QString &path);
    ~OwnFileChange();
    OwnFileChange(const OwnFileChange &) = delete;
    OwnFileChange &operator=(const OwnFileChange &) = delete;

private:
    QByteArray m_path;
};

} // namespace orvanta
