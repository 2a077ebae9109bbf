#pragma once

#include <QList>
#include <QString>

namespace orvanta {

// One object of a database's schema as SQLite lists it.
struct SchemaObject
{
    QString type; // "table", "index", "trigger" or "view"
    QString name;
    QString sql;
};

// The schema objects the program itself makes in a school's database, read
// from a database built by the program's own schema statements. A file from
// outside (a restored backup, a sandbox) is measured against it.
const QList<SchemaObject> &ownSchemaObjects();

// The statement that makes the feedback's table, which is made on first use
// rather than by the schema pass.
QString featureRequestsTableStatement();

// How a table in a file from outside differs from the program's own table of
// that name, in anything the program's schema pass would not bring it to (a
// column's declared type, a default, a constraint or a check; a table from
// an older school that lacks a column the pass adds is no difference), for
// the user; empty when it does not differ, or when the program makes no
// table of that name. `storedSql` is the table's definition as the file
// lists it.
QString ownTableDifference(const QString &table, const QString &storedSql);

} // namespace orvanta
