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

} // namespace orvanta
