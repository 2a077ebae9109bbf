#include "core/database/TransactionGuard.h"

#include "core/database/SqlUtil.h"

#include <QCoreApplication>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <sqlite3.h>

namespace orvanta {

namespace {
QHash<QString, int> &depths()
{
    static QHash<QString, int> value;
    return value;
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
} // namespace

TransactionGuard::TransactionGuard(const QSqlDatabase &db)
    : m_db(db)
{
    const int level = depths().value(m_db.connectionName(), 0);
    if (level == 0) {
        keepTemporaryDataInFiles();
        m_active = run(QStringLiteral("BEGIN"));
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
        m_active = run(QStringLiteral("SAVEPOINT ") + m_savepoint);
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
        setError(error, m_refusal.isEmpty() ? m_db.lastError().text() : m_refusal);
    return m_active;
}

bool TransactionGuard::commit(QString *error)
{
    if (!m_active) {
        setError(error, QStringLiteral("No transaction is open."));
        return false;
    }
    const bool ok = m_savepoint.isEmpty() ? run(QStringLiteral("COMMIT"), error)
                                          : run(QStringLiteral("RELEASE ") + m_savepoint, error);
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
        run(QStringLiteral("ROLLBACK TO ") + m_savepoint);
        run(QStringLiteral("RELEASE ") + m_savepoint);
    }
    m_active = false;
    --depths()[m_db.connectionName()];
    if (m_savepoint.isEmpty())
        m_steps.reset();
}

int TransactionGuard::depth(const QString &connectionName)
{
    return depths().value(connectionName, 0);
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

bool TransactionGuard::run(const QString &sql, QString *error)
{
    QSqlQuery q(m_db);
    return execStatement(q, sql, error);
}

} // namespace orvanta
