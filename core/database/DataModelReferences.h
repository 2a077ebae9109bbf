#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace orvanta {

// What stands on a school's records, and how a record others stand on leaves
// the books. Foreign keys are read from the file's own schema (an older
// file's too); references held by text or by an id without a foreign key are
// declared here, with the table they point at. A record anything stands on
// is never deleted: money, marks, attendance, welfare records, loans and
// history keep their meaning only with it. It is retired instead (a status),
// where its table has one, and the delete refuses naming what stands.

// Rows of `table` whose `columns` hold the values of the record's
// `targetColumns` (compared as the school types them: spaces and letter case
// aside), limited to rows whose `kindColumn` holds `kind` when one is given.
struct TextReference
{
    QString table;
    QStringList columns;
    QStringList targetColumns;
    QString kindColumn;
    QString kind;
};

struct TableDeclaration
{
    QString table;
    // What one record is called, for a person ("learner", "staff member").
    QString noun;
    // Many of them, where rows of this table stand on another record.
    QString plural;
    // An SQL expression over the table's row as `r` that names one record
    // for a person: a name and a number, never an id alone.
    QString nameSql;
    // The status column a record others stand on is retired by, and the
    // statuses it takes; empty when the table has none.
    QString retireColumn;
    QStringList retireTo;
    // What stands on the table's records by text (see TextReference).
    QList<TextReference> referencedBy;
};

// Every declaration, one a table.
const QList<TableDeclaration> &dataModelDeclarations();
// The declaration of `table`; nullptr when it has none.
const TableDeclaration *declarationOf(const QString &table);
// The tables that stand on `table` through a declared text reference.
QList<TextReference> textReferencesTo(const QString &table);

// The rows of one table that stand on a record, with up to a few of them
// named.
struct StandingRows
{
    QString table;
    int count = 0;
    QStringList named;
};

// What stands on record `id` of `table`, read from `db` (inside the caller's
// transaction): every table whose foreign key names the table, and every
// declared text reference. False, with the driver's reason, when it could not
// be read; the caller then refuses.
[[nodiscard]] bool recordsStandingOn(
    const QSqlDatabase &db, const QString &table, qint64 id, QList<StandingRows> *standing, QString *error);

// "3 marks (Mathematics …), 5 register days", for a refusal or an audit entry.
QString describeStanding(const QList<StandingRows> &standing);

// The name a person reads for record `id` of `table` (see nameSql); empty
// when the record is not there.
QString recordName(const QSqlDatabase &db, const QString &table, qint64 id, bool *found = nullptr);

// One delete of one record (DatabaseManager::deleteRecord).
struct RecordDelete
{
    QString table;
    qint64 id = 0;
    // The audit entry's action ("STAFF_DELETED").
    QString auditAction;
    // A refusal of the caller's own, read inside the delete's transaction
    // (a teacher's marking scope); empty to go on.
    std::function<QString(const QSqlDatabase &)> refusal;
    // The audit entry's details, read in the delete's transaction, where the
    // table's entry says more than the record's name; empty for the name.
    std::function<QString(const QSqlDatabase &)> auditDetails;
    // Steps taken with the delete, in its transaction (a login switched
    // off); each adds what went with the record to `wentWith`.
    std::function<bool(const QSqlDatabase &, QStringList *wentWith, QString *error)> alongside;
};

// Whether a rule of a stored table's definition is the program's own rule as
// an older file made it: a foreign key that removed what stood on a record
// with it (ON DELETE CASCADE), which the schema pass turns into a refusal.
QString ruleAsTheSchemaPassLeavesIt(const QString &uniformRule);

// Turns every foreign key of `db` that removes rows with their record
// (ON DELETE CASCADE) into one that refuses the delete (ON DELETE RESTRICT),
// rebuilding each such table whole with every row, index and trigger it
// holds, in one transaction with the foreign keys off. Nothing is changed
// when a step fails (the file's tables stay as they were, and the next open
// tries again).
void restrictCascadingForeignKeys(const QSqlDatabase &db);

} // namespace orvanta
