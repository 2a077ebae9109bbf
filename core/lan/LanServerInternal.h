#pragma once

// What the server's source files share and nobody else needs.
#include "core/lan/LanRequest.h"
#include "core/records/IdentityKey.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace orvanta::lan {

// How many times the parents' family index has read and keyed every
// guardian phone of the school since the program started: what a reading
// costs is the learners' whole table, so tests see when it is done.
int familyIndexReadings();

// The user and role of a token issued for the workstation pairing code.
inline QString pairedAdminUser()
{
    return QStringLiteral("lan_paired_admin");
}

inline QString pairedAdminRole()
{
    return QStringLiteral("Principal");
}

// The calling codes of the countries the program knows (those of its
// currencies, languages and messaging gateways). No code is the start of
// another, so at most one fits a number.
inline const QStringList &knownCallingCodes()
{
    static const QStringList codes{QStringLiteral("254"), QStringLiteral("255"), QStringLiteral("256"),
        QStringLiteral("250"), QStringLiteral("234"), QStringLiteral("233"), QStringLiteral("27"),
        QStringLiteral("1"), QStringLiteral("44"), QStringLiteral("33"), QStringLiteral("49"),
        QStringLiteral("34"), QStringLiteral("61"), QStringLiteral("91"), QStringLiteral("971"),
        QStringLiteral("966"), QStringLiteral("81"), QStringLiteral("86")};
    return codes;
}

// A guardian phone read as a country and a national number: the country
// code it states ("+256 …", "00256 …", or a bare "254…" of twelve digits
// or more) when it is one of knownCallingCodes(), and the digits after it
// without the trunk "0", so "0712 345 678", "+254 712 345 678",
// "+254 0712 345 678" and "712345678" have one national number. A code the
// program does not know stays part of the digits. `national` is empty when
// fewer than six digits remain: too short to be anyone's phone.
struct GuardianNumber
{
    QString country; // empty: the number names no country
    QString national;
    // The number as a gateway is given it: the country and the national
    // number when a country is stated (so "+254 (0) 711…" loses its trunk
    // 0), else its digits as written. Empty when `national` is.
    QString dialled;
};

// Read in the plain form every identity starts from (identityPlainText):
// digits of every script as ASCII digits, no-break spaces as spaces, every
// dash as '-', zero-width and other format characters dropped; so the
// ledger, the parent's sign-in and the gateway read one number one way.
inline GuardianNumber guardianNumber(const QString &written)
{
    const QString phone = identityPlainText(written);
    QString digits = digitsOnly(phone);
    bool international = phone.startsWith(QLatin1Char('+'));
    if (!international && digits.startsWith(QLatin1String("00"))) {
        digits.remove(0, 2);
        international = true;
    }
    GuardianNumber number;
    // Without a plus a code is read only where the number is too long to be
    // a national one, as "254712345678" is.
    if (international || digits.size() >= 12) {
        for (const QString &code : knownCallingCodes()) {
            if (digits.startsWith(code) && digits.size() - code.size() >= 6) {
                number.country = code;
                digits.remove(0, code.size());
                break;
            }
        }
    }
    const QString asWritten = digits;
    if (digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    if (digits.size() >= 6) {
        number.national = digits;
        number.dialled = number.country.isEmpty() ? asWritten : number.country + digits;
    }
    return number;
}

// A guardian phone as one key whatever way it is written: its national
// number (guardianNumber). Parents and siblings are matched on the whole of
// it, through sameGuardianPhone.
inline QString guardianPhoneKey(const QString &phone)
{
    return guardianNumber(phone).national;
}

// Whether two writings are one guardian's phone: the same national number,
// and no two different countries stated. A number written the national way
// ("0772 123456") names no country and is the same as that number in any
// country; "+254 712 345 678" and "+256 712 345 678" are two phones.
inline bool sameGuardianNumber(const GuardianNumber &first, const GuardianNumber &second)
{
    return !first.national.isEmpty() && first.national == second.national
        && (first.country.isEmpty() || second.country.isEmpty() || first.country == second.country);
}

// Whether a character may stand inside one written phone number: a digit,
// or the spaces, dashes, dots and brackets people group digits with, and a
// plus for the country. Anything else (a slash, a comma, "&", "or") stands
// between two numbers.
inline bool withinOnePhone(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(' ') || c == QLatin1Char('-')
        || c == QLatin1Char('.') || c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('+');
}

// Whether `number`, read from `written`, is written as a whole phone: it
// states a country, keeps its trunk "0", or has the nine national digits
// or more that a number written without either has in every country the
// program knows. A bare seven or eight digits is too short to be anyone's
// whole phone there; it is as likely an identity card or a birth
// certificate number written beside the phone ("ID 23456789, 0712345678").
inline bool writtenAsWholePhone(const QString &written, const GuardianNumber &number)
{
    return !number.country.isEmpty() || digitsOnly(identityPlainText(written)).startsWith(QLatin1Char('0'))
        || number.national.size() >= 9;
}

// The numbers one stored guardian field holds: a school writes a second
// phone after a slash, a comma, "&" or "or" ("0712 345678 & 0733 111222"),
// so every stretch of seven national digits or more between such marks is a
// number of its own. A stretch too short to be a phone is joined to the
// short ones after it until they make one, so "0712/345678" stays one
// number and never lends a parent a short tail of it; a short stretch
// beside a whole number (an extension) is no number. Only what reads as a
// phone is a number of the family: a bare seven or eight digits (see
// writtenAsWholePhone) counts only in a field that holds nothing else, no
// word and no whole phone beside it. Only the stored side is read this
// way: what a parent types is one number (typedGuardianNumber).
inline QList<GuardianNumber> guardianNumbers(const QString &written)
{
    const QString phone = identityPlainText(written);
    QList<GuardianNumber> numbers;
    QList<GuardianNumber> doubtful;
    QString shortRun;
    const auto keep = [&numbers, &doubtful](const QString &stretch, const GuardianNumber &number) {
        (writtenAsWholePhone(stretch, number) ? numbers : doubtful).append(number);
    };
    const auto take = [&keep, &shortRun](const QString &stretch) {
        if (digitsOnly(stretch).isEmpty())
            return;
        const GuardianNumber alone = guardianNumber(stretch);
        if (alone.national.size() >= 7) {
            keep(stretch, alone);
            shortRun.clear();
            return;
        }
        shortRun += stretch;
        const GuardianNumber joined = guardianNumber(shortRun);
        if (joined.national.size() >= 7) {
            keep(shortRun, joined);
            shortRun.clear();
        }
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i <= phone.size(); ++i) {
        if (i < phone.size() && withinOnePhone(phone.at(i)))
            continue;
        take(phone.mid(start, i - start));
        start = i + 1;
    }
    if (!numbers.isEmpty())
        return numbers;
    // A word in the field labels what is written beside it ("ID", "Cert"):
    // a number that is not a whole phone is then no number of the family.
    const bool labelled = std::any_of(phone.cbegin(), phone.cend(), [](QChar c) { return c.isLetter(); });
    if (!doubtful.isEmpty())
        return labelled ? QList<GuardianNumber>() : doubtful;
    // A field of one short number (six digits, as some lines have) is still
    // that number, as it always was; beside a word it is none.
    return {labelled ? GuardianNumber() : guardianNumber(phone)};
}

// The longest phone a parent may type, in characters and in digits: an
// international number with its grouping ("+254 (0) 712 345 678") and the
// fifteen digits a phone number has at most, with a trunk 0 or a "00" in
// front. A longer text is not one number.
constexpr int typedPhoneCharacterLimit = 24;
constexpr int typedPhoneDigitLimit = 17;

// The phone a parent types at sign-in: one number, or nothing. One sign-in
// is one guess, so a list ("0700000000/0700000001/…"), a word or a text
// longer than one phone is refused before any compare; `national` is then
// empty, as it is for a number too short to be anyone's.
inline GuardianNumber typedGuardianNumber(const QString &typed)
{
    // The length is the typed text's; what it says is read in the plain
    // form every phone is read in (no-break spaces, other scripts' digits).
    if (typed.trimmed().size() > typedPhoneCharacterLimit)
        return {};
    const QString text = identityPlainText(typed);
    int digits = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!withinOnePhone(c) || (c == QLatin1Char('+') && i > 0))
            return {};
        if (c.isDigit())
            ++digits;
    }
    if (digits > typedPhoneDigitLimit)
        return {};
    return guardianNumber(text);
}

// Whether a typed phone is one of the numbers a stored guardian field holds.
inline bool typedPhoneMatches(const QString &stored, const GuardianNumber &typed)
{
    if (typed.national.isEmpty())
        return false;
    for (const GuardianNumber &number : guardianNumbers(stored)) {
        if (sameGuardianNumber(number, typed))
            return true;
    }
    return false;
}

// The number a parent typed as the own learner's stored field holds it: a
// number typed the national way ("0722 999 111") takes the country the
// school wrote it with ("+254 722 999 111"), so that the family it opens is
// that country's number, never a phone of the same digits in another
// country stored on another family's learner. Typed as it was when the
// field names no country for it, or names two.
inline GuardianNumber parentNumberAsStored(const QString &stored, const GuardianNumber &typed)
{
    if (!typed.country.isEmpty() || typed.national.isEmpty())
        return typed;
    QString country;
    for (const GuardianNumber &number : guardianNumbers(stored)) {
        if (!sameGuardianNumber(number, typed) || number.country.isEmpty())
            continue;
        if (!country.isEmpty() && country != number.country)
            return typed;
        country = number.country;
    }
    GuardianNumber number = typed;
    if (!country.isEmpty()) {
        number.country = country;
        number.dialled = country + number.national;
    }
    return number;
}

// A typed number as a parent token carries it ("country:national"), and
// back; a text of any other shape is no number.
inline QString parentNumberText(const GuardianNumber &number)
{
    return number.national.isEmpty() ? QString() : number.country + QLatin1Char(':') + number.national;
}

inline GuardianNumber parentNumberFromText(const QString &text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    GuardianNumber number;
    if (colon < 0)
        return number;
    number.country = text.left(colon);
    number.national = text.mid(colon + 1);
    if (number.national.size() < 6 || digitsOnly(number.national) != number.national
        || digitsOnly(number.country) != number.country)
        return {};
    return number;
}

// The part of a stored guardian field a parent who typed `typed` may see:
// the stretches of it that are that number, as the school wrote them. The
// other numbers stored beside it are other guardians' (another family's, as
// likely as not) and are never shown to a parent.
inline QString guardianPhoneShownTo(const QString &stored, const GuardianNumber &typed)
{
    QStringList shown;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= stored.size(); ++i) {
        if (i < stored.size() && withinOnePhone(stored.at(i)))
            continue;
        const QString stretch = stored.mid(start, i - start).trimmed();
        start = i + 1;
        if (stretch.isEmpty())
            continue;
        const GuardianNumber number = guardianNumber(stretch);
        if (sameGuardianNumber(number, typed) && !shown.contains(stretch))
            shown.append(stretch);
    }
    // A number the school split into short stretches ("0712/345678") is
    // shown as the parent typed it.
    if (shown.isEmpty() && typedPhoneMatches(stored, typed))
        shown.append(typed.country.isEmpty() ? QString(QStringLiteral("0") + typed.national)
                                             : QString(QStringLiteral("+") + typed.country + typed.national));
    return shown.join(QStringLiteral(" / "));
}

// Whether two stored guardian fields share a phone (the same family).
inline bool sameGuardianPhone(const QString &a, const QString &b)
{
    const QList<GuardianNumber> second = guardianNumbers(b);
    for (const GuardianNumber &first : guardianNumbers(a)) {
        for (const GuardianNumber &other : second) {
            if (sameGuardianNumber(first, other))
                return true;
        }
    }
    return false;
}

// The address a client is counted under: an IPv4 peer reached over an IPv6
// socket counts as the same IPv4 address, and an IPv6 peer as its whole
// address. A school's network is one IPv6 /64, every phone of it included:
// counting the /64 would make one phone's failures or connections every
// phone's.
inline QString clientAddressOf(const QHostAddress &peer)
{
    bool isIpv4 = false;
    const quint32 ipv4 = peer.toIPv4Address(&isIpv4);
    if (isIpv4)
        return QHostAddress(ipv4).toString();
    QHostAddress plain = peer;
    plain.setScopeId(QString());
    return plain.toString().toLower();
}

} // namespace orvanta::lan
