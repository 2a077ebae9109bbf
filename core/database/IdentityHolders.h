#pragma once

#include "core/records/IdentityKey.h"

#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace orvanta {

// A row that holds an identity: its id, the identity as the row wrote it and
// what the user knows the row by (a name).
struct IdentityHolder
{
    int id = 0;
    QString written;
    QString name;
};

// Where one kind of identity is kept: the table, its identity column and the
// column the user knows a row by.
struct IdentityColumn
{
    IdentityKind kind;
    const char *table;
    const char *column;
    const char *nameColumn; // null: the identity is the row's name
};

inline constexpr IdentityColumn kLearnerAdmissionNumbers{
    IdentityKind::AdmissionNumber, "students", "admission_no", "full_name"};
inline constexpr IdentityColumn kLearnerUpis{IdentityKind::Upi, "students", "nemis_upi", "full_name"};
inline constexpr IdentityColumn kEnrolledPins{
    IdentityKind::DevicePin, "biometric_enrollments", "device_user_id", "person_name"};
inline constexpr IdentityColumn kEnrolledCards{
    IdentityKind::Card, "biometric_enrollments", "card_uid", "person_name"};
inline constexpr IdentityColumn kClubNames{IdentityKind::Club, "cocurricular_clubs", "club_name", nullptr};
inline constexpr IdentityColumn kItemCodes{
    IdentityKind::ItemCode, "inventory_items", "item_code", "item_name"};
inline constexpr IdentityColumn kIsbns{IdentityKind::Isbn, "library_books", "isbn", "title"};
// The name of a handover: its collector and date, joined by a unit separator.
inline constexpr IdentityColumn kCertificateSerials{IdentityKind::CertificateSerial,
    "certificate_collections", "cert_serial_no", "collected_by || char(31) || collection_date"};
inline constexpr IdentityColumn kSubjectCodes{IdentityKind::SubjectCode, "school_subjects", "code", "name"};
inline constexpr IdentityColumn kStaffNumbers{IdentityKind::StaffNumber, "staff", "staff_no", "full_name"};
inline constexpr IdentityColumn kStaffTscNumbers{IdentityKind::TscNumber, "staff", "tsc_number", "full_name"};

// The rows whose identity is the one `written` names (its key form,
// compared through identity_key in the statement), in id order, the row
// `exceptId` left out. Empty for a text whose key is empty (it names
// nobody). `ok` is false when the rows could not be read.
[[nodiscard]] QList<IdentityHolder> identityHolders(const QSqlDatabase &database, const IdentityColumn &where,
    const QString &written, int exceptId = 0, bool *ok = nullptr);

// "Admission number "adm-100" is already Amina Wanjiru's (ADM-100)." — the
// refusal of a second record at one key, naming the first; or, for a lookup
// that finds two, naming both ("… names 2 records: …; correct one of them
// first.").
// Whether `written` may be saved as an identity at all: refused, with the
// reason in `error`, when it is longer than any such identity, has no letter
// or digit (only dashes, dots, zero-width spaces: its key would name
// nobody), or mixes letters of two alphabets (a Cyrillic "А" among Latin
// letters). identityFree asks it first.
[[nodiscard]] bool identityWritable(const QString &what, const QString &written, QString *error);

// The ids of the rows of `where` whose identity has the key `key`, read from
// a key-to-ids map of the table kept in memory for the program's connection
// and built again when the table was written since (by this connection or,
// through the file's data version, by any other): a scan or a punch costs a
// hash look-up, not a key made for every row. Nothing (the caller compares
// in SQL) on another connection, or inside a transaction that wrote the
// table since the map was made (a write that may yet be rolled back).
[[nodiscard]] std::optional<QList<int>> idsAtIdentityKey(
    const QSqlDatabase &database, const IdentityColumn &where, const QString &key);

// Builds the map idsAtIdentityKey reads when the table was written since it
// was made, outside any transaction: a writer that looks up many keys inside
// a transaction of its own (a terminal's punches) calls it before opening
// it, so that the look-ups inside read the map rather than make a key for
// every row of the table at each. False when no map could be made (another
// connection, a transaction open, a failed read): the look-ups then compare
// in SQL as before.
bool keepIdentityKeysCurrent(const QSqlDatabase &database, const IdentityColumn &where);

// The ids as a JSON array, for "id IN (SELECT value FROM json_each(?))".
[[nodiscard]] QString idsAsJson(const QList<int> &ids);
// "?, ?, ?": a placeholder for each of `ids`, for "id IN (%1)" with each id
// bound in turn: a few rows read by id without json_each, whose first use
// on a connection declares its table (which the connection's marks count
// as a change of the schema).
[[nodiscard]] QString rowidPlaceholders(const QSet<qint64> &ids);

[[nodiscard]] QString identityTakenText(
    const QString &what, const QString &written, const QList<IdentityHolder> &holders);
[[nodiscard]] QString identityTwinsText(
    const QString &what, const QString &written, const QList<IdentityHolder> &holders);

// Checks a save: refuses, naming the holder, when another row than
// `exceptId` holds the identity `written` names. True when the save may go
// on; false with `error` set otherwise (the rows unreadable included).
[[nodiscard]] bool identityFree(const QSqlDatabase &database, const IdentityColumn &where,
    const QString &what, const QString &written, int exceptId, QString *error);

} // namespace orvanta
