#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace orvanta {

// Appends entries to the audit log's hash chain as one actor. A batch that
// writes many entries inside one transaction keeps one appender: the chain's
// head, the prepared insert and the time text are carried from one entry to
// the next instead of read, prepared and formatted again for each. Only
// while nothing else writes to the log in between, which a batch's own
// transaction on this connection makes sure of.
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
    QString m_head;
    bool m_headKnown = false;
    qint64 m_stampSecond = -1;
    QString m_stamp;
};

} // namespace orvanta
