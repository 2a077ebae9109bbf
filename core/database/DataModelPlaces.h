#pragma once

#include "core/records/IdentityKey.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace orvanta {

// The place of a record: the columns of meaning that make one record of its
// table (a mark is its learner, subject, term, year and exam; a payment
// reference is one payment of a learner), never its row id. Every table of
// the school declares its places here once, or says why its rows are at no
// place; the schema pass and each table's writer read this table, and the
// census test holds every table of a fresh school file against it.

// How a column of a place is compared.
enum class PlaceForm {
    // As the file stores it (an id, a date the program writes, a code the
    // program draws): the table's own unique rule holds it.
    AsStored,
    // Case and spaces folded, format characters dropped (identityPlainText).
    Folded,
    // The key form of an identity kind (identityKey).
    Identity,
};

struct PlaceColumn
{
    QString column;
    PlaceForm form = PlaceForm::AsStored;
    IdentityKind kind = IdentityKind::Club; // read for PlaceForm::Identity only
    // A keyed column whose blank text is a part of the place like any other
    // (a bed without a cubicle), where a blank one would otherwise put the
    // row at no place.
    bool mayBeBlank = false;
};

struct Place
{
    QString table;
    // The place in words, for a refusal and for the note naming twins.
    QString name;
    QList<PlaceColumn> columns;
    // Where the key of the place's folded and identity columns is stored,
    // beside their text, by the table's writer (SQLite cannot compare in our
    // key form, so the file's unique index goes over this column and the
    // place's stored columns). Empty when every column is compared as stored
    // and a unique rule of the table holds the place.
    QString keyColumn;
    // The rows the place holds, as SQL over the row's columns (a payment
    // reference holds credits, not invoices); empty for every row. A row it
    // does not hold, or whose keyed text is blank, is at no place (key '').
    QString holds;
    // Whether the unique rule is the table's own (in its definition) rather
    // than an index the schema pass makes over the key column.
    bool tableRule = false;
    // Why a write at this place sets what stands there rather than adding
    // beside it or being refused (a setting's value, a claim renewed); empty
    // for a place whose add must refuse naming what stands. Only a place
    // that says why may be written by an upsert.
    QString setsInPlace;

    // The unique index the schema pass makes over the key (partial: over
    // the rows at a place), and the plain index the writers' lookups read,
    // which stands on a file with twins too.
    QString uniqueIndexName() const;
    QString lookupIndexName() const;
    // The file's trigger that clears the key when its text is edited by a
    // writer that leaves the key as it was (an older version, a tool).
    QString staleKeyTriggerName() const;
    // The columns the unique index covers: the key column, then the place's
    // stored columns.
    QStringList indexedColumns() const;
    // The columns the key is made of (folded and identity ones).
    QList<PlaceColumn> keyedColumns() const;
};

// A table whose rows are at no place: each row is an event of its own (a
// payment of an amount, a gate pass, a visit, an audit entry), and two alike
// both stand.
struct NotAPlace
{
    QString table;
    QString why;
};

[[nodiscard]] const QList<Place> &dataModelPlaces();
[[nodiscard]] const QList<NotAPlace> &dataModelNonPlaces();
// The places of a table (a table may hold more than one: a receipt number and
// a payment reference), in the order declared.
[[nodiscard]] QList<const Place *> placesOf(const QString &table);
// The place whose key is stored in `keyColumn` of `table`; null when none.
[[nodiscard]] const Place *keyedPlace(const QString &table, const QString &keyColumn);

// The key of a place for the texts of its keyed columns (in keyedColumns()
// order); empty, at no place, when any of them has an empty key.
[[nodiscard]] QString placeKey(const Place &place, const QStringList &texts);

// What a writer stores in the key column for a key: the key itself, or a
// mark for a row at no place (never a key, and apart from '', which is a
// row no writer of this version has keyed).
[[nodiscard]] QString storedPlaceKey(const QString &key);

// The rows that stand at a place: those whose key is `key` and whose stored
// columns equal `stored` (by column; a stored column left out matches any).
// Rows without a key yet (written by a version before the key column) are
// keyed as they are read. Run inside the writing transaction: what it
// returns stands until that transaction ends. False with the driver's
// reason when the rows could not be read.
[[nodiscard]] bool rowsAtPlace(const QSqlDatabase &db, const Place &place, const QString &key,
    const QVariantMap &stored, QList<qint64> *ids, QString *error = nullptr);

// rowsAtPlace for a writer that looks up many rows of one place, one after
// another inside its transaction (a sheet of marks): the statement is
// compiled once for the writer rather than once a row. The stored columns
// are named once, their values given in the same order at each lookup.
class PlaceLookup
{
public:
    PlaceLookup(const QSqlDatabase &db, const Place &place, const QStringList &storedColumns);

    // As rowsAtPlace, with the values of the stored columns named.
    [[nodiscard]] bool rows(
        const QString &key, const QVariantList &stored, QList<qint64> *ids, QString *error);

private:
    const Place &m_place;
    QSqlQuery m_query;
    bool m_prepared = false;
};

// What a learner already holds at a place a form assigns to one learner
// (a bed, a bus route, a term's membership of a club), and the user's
// answer to the question that named it. The writer refuses an assignment
// over what stands, naming it here; the form asks, and saves again with
// `replacing` set to the `standing` it named, which the writer moves or
// replaces only while it still stands as named.
struct PlaceHolding
{
    // In: what the user chose to move or replace, as `standing` named it;
    // empty: nothing is replaced.
    QVariantMap replacing;
    // Out, when the save was refused for what stands: its stored values and
    // its words (empty when the refusal was for something else).
    QVariantMap standing;
    QString standingWords;
};

// The writer's step for what a learner holds at a place (`standing`, its
// values as read in the writing transaction, named by `words`): true when
// the user chose to replace exactly that; otherwise false, with what stands
// handed to the form in `holding` and `refusal` in `error`.
[[nodiscard]] bool replacesWhatStands(PlaceHolding *holding, const QVariantMap &standing,
    const QString &words, const QString &refusal, QString *error);

// The ALTER statements that give an older table its key columns (for the
// schema pass's migration list, where the program's own table form is read).
// The words a money writer's refusal opens with when the payment reference
// it was given is recorded already (a fee payment's, a bursary's, a wallet
// top-up's): the one text the writers give and the phone reads, so that the
// phone answers a conflict for that refusal only, never for one of the
// amount or the learner of a posting whose reference happens to stand.
[[nodiscard]] QString referenceRecordedLead(const QString &reference);

[[nodiscard]] QStringList placeKeyColumnStatements();
// The indexes of the keyed places, as a file without twins has them, and
// the triggers that clear a key left stale by an edit of its text.
[[nodiscard]] QStringList placeIndexStatements();

// The schema pass's step for the keyed places: fills the key of every row
// whose key is missing or no longer that of its text, and finds the records
// that share a place. A place without twins gets its unique index; a place
// with twins keeps every one of them (nothing is merged or deleted), goes
// without it, and is named in the words returned, for the user
// (empty when no place holds two). The writers' own check inside their
// transaction is the rule on such a file until the twins are settled, when
// the next pass makes the unique index.
[[nodiscard]] QString settlePlaces(const QSqlDatabase &db, QString *error = nullptr);

} // namespace orvanta
