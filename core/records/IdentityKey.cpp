#include "core/records/IdentityKey.h"

#include "core/lan/LanServerInternal.h"

#include <QRegularExpression>

#include <algorithm>

namespace orvanta {

namespace {

bool isDash(QChar c)
{
    return c.category() == QChar::Punctuation_Dash || c == QChar(0x2212) /* minus sign */;
}

// Letters and digits only, case folded and upper-cased: a code reads the
// same with or without its dashes, spaces and dots ("ADM-100", "adm 100",
// "ADM100"), while its digits, leading zeros included, stay as written, so
// ADM-010 and ADM-10 remain two numbers.
QString codeKey(const QString &plain)
{
    QString key;
    key.reserve(plain.size());
    for (const QChar c : plain) {
        if (c.isLetterOrNumber())
            key.append(c);
    }
    return key.toCaseFolded().toUpper();
}

// A name: case folded, spaces dropped ("Drama Club", "drama  club",
// "DramaClub").
QString nameKey(const QString &plain)
{
    QString key;
    key.reserve(plain.size());
    for (const QChar c : plain) {
        if (!c.isSpace())
            key.append(c);
    }
    return key.toCaseFolded();
}

// An ISBN is its digits (and a final X), an ISBN-10 read as the ISBN-13 it
// becomes, so a title typed with dashes is the barcode scanned from it.
QString isbnKey(const QString &plain)
{
    QString digits;
    for (const QChar c : plain) {
        if (c.isDigit())
            digits.append(c);
        else if (c.toUpper() == QLatin1Char('X'))
            digits.append(QLatin1Char('X'));
    }
    if (digits.size() == 10 && !digits.left(9).contains(QLatin1Char('X'))) {
        QString thirteen = QStringLiteral("978") + digits.left(9);
        int sum = 0;
        for (int i = 0; i < 12; ++i)
            sum += thirteen.at(i).digitValue() * (i % 2 == 0 ? 1 : 3);
        thirteen.append(QChar(QLatin1Char('0').unicode() + (10 - sum % 10) % 10));
        return thirteen;
    }
    return digits;
}

// A payment reference as a bursar or a bank's statement may write it, with
// the provider's name before the code ("M-PESA: QKX7Y8Z9AB", "MPESA-QKX7Y8Z9AB",
// "M-Pesa Ref: QKX7Y8Z9AB"): the code alone, which is what the provider's own
// statement carries. Only a label that a separator ends is taken off, and
// only when a code follows it: "MPESA" alone, or run into the code, stays.
QString withoutProviderLabel(const QString &plain)
{
    static const QRegularExpression label(
        QStringLiteral("^M[ -]?PESA(?=[^\\p{L}\\p{N}])[^\\p{L}\\p{N}]*"
                       "(?:(?:REF(?:ERENCE)?|RECEIPT|CODE|TRANSACTION|TRANS|TXN)(?:[^\\p{L}\\p{N}]*"
                       "(?:NO|NUMBER|ID)(?=[^\\p{L}\\p{N}]))?[^\\p{L}\\p{N}]+)?"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = label.match(plain);
    if (!match.hasMatch())
        return plain;
    const QString code = plain.mid(match.capturedLength());
    const bool codeFollows
        = std::any_of(code.cbegin(), code.cend(), [](QChar c) { return c.isLetterOrNumber(); });
    return codeFollows ? code : plain;
}

} // namespace

QString identityPlainText(const QString &written)
{
    const QString composed = written.normalized(QString::NormalizationForm_KC);
    QString plain;
    plain.reserve(composed.size());
    bool space = false;
    for (const QChar c : composed) {
        if (c.category() == QChar::Other_Format)
            continue;
        if (c.isSpace()) {
            space = !plain.isEmpty();
            continue;
        }
        if (space) {
            plain.append(QLatin1Char(' '));
            space = false;
        }
        if (c.isDigit() && c.unicode() > 0x7f && c.digitValue() >= 0)
            plain.append(QChar(QLatin1Char('0').unicode() + c.digitValue()));
        else if (isDash(c))
            plain.append(QLatin1Char('-'));
        else
            plain.append(c);
    }
    return plain;
}

QString identityKey(IdentityKind kind, const QString &written)
{
    const QString plain = identityPlainText(written);
    switch (kind) {
    case IdentityKind::AdmissionNumber:
    case IdentityKind::Upi:
    case IdentityKind::StaffNumber:
    case IdentityKind::TscNumber:
    case IdentityKind::SubjectCode:
    case IdentityKind::ItemCode:
    case IdentityKind::AssetTag:
    case IdentityKind::ReceiptNumber:
    case IdentityKind::VoucherNumber:
    case IdentityKind::CertificateSerial:
    case IdentityKind::Card:
        return codeKey(plain);
    case IdentityKind::PaymentReference:
        return codeKey(withoutProviderLabel(plain));
    case IdentityKind::SubjectName:
    case IdentityKind::Stream:
    case IdentityKind::Club:
    case IdentityKind::House:
    case IdentityKind::Route:
        return nameKey(plain);
    case IdentityKind::Username:
    case IdentityKind::Email:
        return nameKey(plain);
    case IdentityKind::Isbn:
        return isbnKey(plain);
    case IdentityKind::DevicePin:
        return codeKey(plain);
    case IdentityKind::Phone:
        return lan::guardianPhoneKey(plain);
    }
    return {};
}

namespace {

struct KindName
{
    IdentityKind kind;
    const char *name;
};

constexpr KindName kKindNames[] = {
    {IdentityKind::AdmissionNumber, "admission_number"},
    {IdentityKind::Upi, "upi"},
    {IdentityKind::StaffNumber, "staff_number"},
    {IdentityKind::TscNumber, "tsc_number"},
    {IdentityKind::Username, "username"},
    {IdentityKind::SubjectCode, "subject_code"},
    {IdentityKind::SubjectName, "subject_name"},
    {IdentityKind::Stream, "stream"},
    {IdentityKind::Club, "club"},
    {IdentityKind::House, "house"},
    {IdentityKind::Route, "route"},
    {IdentityKind::ItemCode, "item_code"},
    {IdentityKind::AssetTag, "asset_tag"},
    {IdentityKind::Isbn, "isbn"},
    {IdentityKind::ReceiptNumber, "receipt_number"},
    {IdentityKind::VoucherNumber, "voucher_number"},
    {IdentityKind::PaymentReference, "payment_reference"},
    {IdentityKind::CertificateSerial, "certificate_serial"},
    {IdentityKind::Phone, "phone"},
    {IdentityKind::Email, "email"},
    {IdentityKind::DevicePin, "device_pin"},
    {IdentityKind::Card, "card"},
};

} // namespace

QString identityKindName(IdentityKind kind)
{
    for (const KindName &entry : kKindNames) {
        if (entry.kind == kind)
            return QLatin1String(entry.name);
    }
    return {};
}

bool identityKindNamed(const QString &name, IdentityKind *kind)
{
    for (const KindName &entry : kKindNames) {
        if (name == QLatin1String(entry.name)) {
            *kind = entry.kind;
            return true;
        }
    }
    return false;
}

const QList<IdentityKind> &allIdentityKinds()
{
    static const QList<IdentityKind> kinds = [] {
        QList<IdentityKind> all;
        for (const KindName &entry : kKindNames)
            all.append(entry.kind);
        return all;
    }();
    return kinds;
}

bool sameIdentity(IdentityKind kind, const QString &first, const QString &second)
{
    const QString key = identityKey(kind, first);
    return !key.isEmpty() && key == identityKey(kind, second);
}

} // namespace orvanta
