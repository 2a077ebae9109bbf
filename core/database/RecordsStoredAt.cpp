/*
 * Guards late marks against a restored older school by comparing a remembered log entry with the
 * log now open. A caller takes a point when the records are stored and later builds a scope from
 * it; marks made on that thread then consult the innermost scope through a thread-local pointer.
 */
#include "core/database/RecordsStoredAt.h"

#include "core/database/DatabaseManager.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace orvanta {

namespace {

// The point of the scope standing on this thread, if any.
thread_local const HistoryPoint *t_storedAt = nullptr;

// False keeps Qt from opening a closed connection, so callers test isOpen themselves.
QSqlDatabase schoolConnection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName(), false);
}

} // namespace

HistoryPoint historyPointNow()
{
    HistoryPoint point;
    const QSqlDatabase database = schoolConnection();
    if (!database.isOpen())
        return point;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT id, entry_hash FROM audit_logs ORDER BY id DESC LIMIT 1"))
        && q.next()) {
        point.entryId = q.value(0).toLongLong();
        point.entryHash = q.value(1).toString();
    }
    return point;
}

bool holdsHistoryPoint(const HistoryPoint &point)
{
    if (point.entryId <= 0)
        return true;
    const QSqlDatabase database = schoolConnection();
    if (!database.isOpen())
        return false;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    // The id alone is not enough: an older copy that went on logging can reach the same id with
    // another hash.
    q.prepare(QStringLiteral("SELECT 1 FROM audit_logs WHERE id = ? AND entry_hash = ?"));
    q.addBindValue(point.entryId);
    q.addBindValue(point.entryHash);
    return q.exec() && q.next();
}

RecordsStoredAt::RecordsStoredAt(HistoryPoint point)
    : m_point(std::move(point))
    , m_previous(t_storedAt)
{
    // Points into this object, so scopes must end in reverse order on the thread that made them.
    t_storedAt = &m_point;
}

RecordsStoredAt::~RecordsStoredAt()
{
    t_storedAt = m_previous;
}

bool RecordsStoredAt::stand() const
{
    return holdsHistoryPoint(m_point);
}

bool RecordsStoredAt::markMayBeWritten(QString *error)
{
    if (!t_storedAt || holdsHistoryPoint(*t_storedAt))
        return true;
    if (error) {
        *error
            = QStringLiteral("The school was restored from a copy older than this record: the record is not "
                             "in it, and nothing was marked.");
    }
    return false;
}

} // namespace orvanta
