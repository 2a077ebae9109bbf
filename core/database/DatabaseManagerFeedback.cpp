// The school's own copy of the feature requests it sends to the publisher.
#include "core/database/DatabaseManager.h"

#include "core/database/OwnSchema.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/records/RoleAccess.h"

#include <QSqlError>
#include <QSqlQuery>

namespace orvanta {

bool DatabaseManager::recordFeatureRequest(const FeatureRequestRecord &request, QString *error, int *id)
{
    if (!actingUserMay(RoleAccess::canConfigureSchool, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    TransactionGuard tx(database);
    if (!tx.started(error))
        return false;
    QSqlQuery q(database);
    // The table belongs to the feedback alone and is made where it is used,
    // so a database from before feedback existed takes requests as well.
    if (!execStatement(q, featureRequestsTableStatement(), error))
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
    if (!execPrepared(q, error))
        return false;
    const int rowId = q.lastInsertId().toInt();
    if (!logAudit(QStringLiteral("FEATURE_REQUEST_SUBMITTED"),
            QStringLiteral("Feature requested: '%1' (%2)").arg(request.title.trimmed(), request.category),
            error))
        return false;
    if (!tx.commit(error))
        return false;
    if (id)
        *id = rowId;
    return true;
}

bool DatabaseManager::setFeatureRequestStatus(
    int id, const QString &createdAt, const QString &status, QString *error)
{
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    QSqlQuery q(database);
    q.prepare(QStringLiteral("UPDATE feature_requests SET status = ? WHERE id = ? AND created_at = ?"));
    q.addBindValue(status);
    q.addBindValue(id);
    q.addBindValue(nonNullText(createdAt));
    if (!execPrepared(q, error))
        return false;
    if (q.numRowsAffected() != 1) {
        setError(error, QStringLiteral("The feature request %1 is not stored.").arg(id));
        return false;
    }
    return true;
}

} // namespace orvanta
