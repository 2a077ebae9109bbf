#include "core/database/SqlUtil.h"

#include <QSqlError>

namespace orvanta {

namespace {
QString driverText(const QSqlQuery &query)
{
    const QSqlError err = query.lastError();
    QString text = err.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("The database statement failed.");
    return text;
}
} // namespace

bool execPrepared(QSqlQuery &query, QString *error)
{
    if (query.exec())
        return true;
    setError(error, driverText(query));
    return false;
}

bool execStatement(QSqlQuery &query, const QString &sql, QString *error)
{
    if (query.exec(sql))
        return true;
    setError(error, driverText(query));
    return false;
}

bool ensureOpen(const QSqlDatabase &database, QString *error)
{
    if (database.isOpen())
        return true;
    setError(error, QStringLiteral("Database not open."));
    return false;
}

bool deleteRowById(const QSqlDatabase &database, const char *table, int id, QString *error)
{
    if (!ensureOpen(database, error))
        return false;
    QSqlQuery q(database);
    q.prepare(QLatin1String("DELETE FROM ") + QLatin1String(table) + QLatin1String(" WHERE id = ?"));
    q.addBindValue(id);
    return execPrepared(q, error);
}

} // namespace orvanta
