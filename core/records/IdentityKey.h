#pragma once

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

// The writing with compatibility forms composed, digits of every script as
// ASCII digits, format characters (zero-width spaces, joiners, direction
// marks, a byte-order mark) dropped, every dash as '-', every run of white
// space as one space, trimmed. What each kind's key starts from.
[[nodiscard]] QString identityPlainText(const QString &written);

} // namespace orvanta
