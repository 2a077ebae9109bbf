#pragma once

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

namespace orvanta::test {

// Every column of the school file on `database` ("table.column") that is
// named as a date, a time, a stamp, an expiry or a period (found even where
// the file leaves it empty), or that holds a text written as a day or a
// month (found whatever its name). `schema`, when given, receives every
// column of the file.
inline QStringList datedColumnsOf(const QSqlDatabase &database, QStringList *schema = nullptr)
{
    static const QRegularExpression datedName(QStringLiteral(
        "^(date|when|on|period|expiry)$|^date_|_(date|at|on|time|until|expiry|period|month)$"));
    QStringList found;
    QSqlQuery columns(database);
    if (!columns.exec(QStringLiteral(
            "SELECT m.name, c.name FROM sqlite_master m, pragma_table_info(m.name) c "
            "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY 1, 2")))
        return {QStringLiteral("(the schema could not be read)")};
    while (columns.next()) {
        const QString table = columns.value(0).toString();
        const QString column = columns.value(1).toString();
        if (schema)
            schema->append(table + QLatin1Char('.') + column);
        bool dated = datedName.match(column).hasMatch();
        if (!dated) {
            // GLOB, not a pattern of this program's own: a whole day at the
            // start of the text, whatever follows it, or a month alone (a
            // telephone number "0722-123456" or a receipt "2026-0042" is
            // none).
            QSqlQuery holds(database);
            dated = holds.exec(QStringLiteral(
                        "SELECT EXISTS (SELECT 1 FROM \"%1\" WHERE typeof(\"%2\") = 'text' AND "
                        "(\"%2\" GLOB '[12][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9]*' "
                        "OR \"%2\" GLOB '[12][0-9][0-9][0-9]-[01][0-9]'))")
                                   .arg(table, column))
                && holds.next() && holds.value(0).toBool();
        }
        if (dated)
            found.append(table + QLatin1Char('.') + column);
    }
    return found;
}

} // namespace orvanta::test
