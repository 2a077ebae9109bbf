#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace orvanta {

// Runs a prepared query; on failure hands the driver's text to `error`
// (when given) and returns false.
bool execPrepared(QSqlQuery &query, QString *error = nullptr);

// Runs one statement of fixed text; on failure hands back the driver's text.
bool execStatement(QSqlQuery &query, const QString &sql, QString *error = nullptr);

// True when the connection is open; otherwise "Database not open." goes to
// `error` (when given).
bool ensureOpen(const QSqlDatabase &database, QString *error = nullptr);

// Deletes the row with this id from one of the program's own tables (the
// name is always a constant of the caller's, never outside input). A closed
// database gives "Database not open."; a failed statement the driver's text.
bool deleteRowById(const QSqlDatabase &database, const char *table, int id, QString *error = nullptr);

// Writes `text` to `error` when the caller asked for it.
inline void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A form field's text, or the stored default when it was left empty.
inline QString orDefault(const QString &text, const QString &fallback)
{
    return text.isEmpty() ? fallback : text;
}

} // namespace orvanta
