#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace orvanta {

// Appends entries to the audit log's hash chain as one actor. A batch that
// writes many entries inside one transaction keeps one appender: the
// prepared statements and the time text are carried from one entry to the
// next. The chain's head is not: each entry reads the newest entry again and
// chains onto it, so an entry that something else appended meanwhile on the
// same connection (a request served in the middle of the batch) never
// breaks the chain.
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
    bool m_prepared = false;
    qint64 m_stampSecond = -1;
    QString m_stamp;
};

} // namespace orvanta
