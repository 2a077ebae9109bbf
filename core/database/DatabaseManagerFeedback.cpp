// The school's own copy of the feature requests it sends to the publisher.
#include "core/database/DatabaseManager.h"

#include "core/database/SqlUtil.h"

#include <QSqlError>
#include <QSqlQuery>

namespace orvanta {

bool DatabaseManager::recordFeatureRequest(const FeatureRequestRecord &request, QString *error)
{
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    QSqlQuery q(database);
    // The table belongs to the feedback alone and is made where it is used,
    // so a database from before feedback existed takes requests as well.
    if (!execStatement(q,
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS feature_requests ("
                "id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, category TEXT NOT NULL, "
                "priority TEXT NOT NULL, description TEXT NOT NULL, contact_name TEXT NOT NULL, "
                "contact_email TEXT NOT NULL, contact_phone TEXT NOT NULL, curriculum TEXT NOT NULL, "
                "status TEXT NOT NULL DEFAULT 'SUBMITTED', created_at TEXT NOT NULL)"),
            error))
        return false;
    // A statement the database refuses to prepare (the name taken by something
    // else) reports the database's reason, not a parameter mismatch.
    if (!q.prepare(
            QStringLiteral("INSERT INTO feature_requests (title, category, priority, description, "
                           "contact_name, contact_email, contact_phone, curriculum, status, created_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'SUBMITTED', ?)"))) {
        setError(error, q.lastError().text());
        return false;
    }
    // A null text binds as NULL, which the NOT NULL columns would refuse:
    // the e-mail and telephone may well be left empty.
    for (const QString &value :
        {request.title, request.category, request.priority, request.description, request.contactName,
            request.contactEmail, request.contactPhone, request.curriculum, request.createdAt})
        q.addBindValue(nonNullText(value));
    return execPrepared(q, error);
}

} // namespace orvanta
