#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace orvanta {

// Appends entries to the audit log's hash chain as one actor. A batch that
// writes many entries inside one transaction keeps one appender: the
// prepared statements and the time text are carried from one entry to the
// next, and so is the chain's head (the hash of the entry it wrote last),
// but only while that entry is still the newest: before each entry the
// newest entry's id and hash are compared with the ones it wrote, and the
// head is read again when they differ (an entry appended meanwhile by another writer, on this
// connection or another) or when a guard of the connection rolled back
// since (the entry may be gone, and its id given to another one).
class AuditAppender
{
public:
    AuditAppender(const QSqlDatabase &database, const QString &actor);

    // False when the chain's head cannot be read or the entry not stored
    // (with the driver's text in `error`); the head then stays where it was.
    // The result must be looked at: a write whose entry was refused is undone.
    [[nodiscard]] bool append(const QString &action, const QString &details, QString *error = nullptr);

private:
    QSqlDatabase m_database;
    QString m_actor;
    QSqlQuery m_insert;
    QSqlQuery m_newest;
    QSqlQuery m_newestId;
    bool m_prepared = false;
    bool m_newestIdPrepared = false;
    // The entry this appender wrote last and its hash; 0 when none is
    // carried (none written yet, or its write failed).
    qint64 m_lastId = 0;
    QString m_lastHash;
    // TransactionGuard::rollbacks of the connection when that entry was written.
    quint64 m_rollbacksAtLast = 0;
    qint64 m_stampSecond = -1;
    QString m_stamp;
};

} // namespace orvanta
