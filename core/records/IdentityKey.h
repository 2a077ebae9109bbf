#pragma once

#include <QList>
#include <QString>

namespace orvanta {

// The kinds of identity the school keeps: numbers and names a person types,
// a card prints or a file carries, and which must name one record however
// they are spelt.
enum class IdentityKind {
    AdmissionNumber,
    Upi,
    StaffNumber,
    TscNumber,
    Username,
    SubjectCode,
    SubjectName,
    Stream,
    Club,
    House,
    Route,
    ItemCode,
    AssetTag,
    Isbn,
    ReceiptNumber,
    VoucherNumber,
    PaymentReference,
    CertificateSerial,
    Phone,
    Email,
    DevicePin,
    Card,
};

// The one form an identity is compared in, by every save's check, lookup,
// unique rule and reader. Two writings are one identity exactly when their
// keys are equal; an empty key names nobody. The key is for comparing only:
// the record keeps the text as it was written.
[[nodiscard]] QString identityKey(IdentityKind kind, const QString &written);

// Whether two writings name one identity (both keys non-empty and equal).
[[nodiscard]] bool sameIdentity(IdentityKind kind, const QString &first, const QString &second);

// Whether a record keeps an identity exactly as it stands, character for
// character: a save checks a number it changes, and leaves one it keeps as
// it stands (twins an older file holds stay editable). Not whether two
// writings are one identity: that is sameIdentity.
[[nodiscard]] inline bool writtenAlike(const QString &stored, const QString &given)
{
    return stored == given;
}

// The writing with compatibility forms composed, digits of every script as
// ASCII digits, format characters (zero-width spaces, joiners, direction
// marks, a byte-order mark) dropped, every dash as '-', every run of white
// space as one space, trimmed. What each kind's key starts from.
[[nodiscard]] QString identityPlainText(const QString &written);

// The kind's name as SQL statements give it to identity_key(kind, text)
// (useIdentityKeys): "admission_number", "upi", "staff_number", …; and the
// kind a name gives (false for a name no kind has).
[[nodiscard]] QString identityKindName(IdentityKind kind);
[[nodiscard]] bool identityKindNamed(const QString &name, IdentityKind *kind);

// Every kind, in declaration order: what a test walks.
[[nodiscard]] const QList<IdentityKind> &allIdentityKinds();

} // namespace orvanta
