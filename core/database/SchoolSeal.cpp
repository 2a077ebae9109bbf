#include "core/database/SchoolSeal.h"

#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/security/SecurityUtils.h"

#include <QSqlDatabase>
#include <QStringList>

#include <algorithm>

namespace orvanta {

namespace SchoolSeal {

const QString kPrefix = QStringLiteral("school:v1:");
const QString kKeySetting = QStringLiteral("lan_pairing_seal_key");

namespace {

const QString kWorkstationPrefix = QStringLiteral("enc:v1:");
constexpr int kKeyLength = 32;

// The stored key, read only as it was written: its hex digits whole, in
// either case, blanks around them aside. Qt's hex reader passes over any
// other letter, so an edited key could read as another or as the same.
QByteArray storedKey()
{
    const QByteArray text = DatabaseManager::instance().setting(kKeySetting).toLatin1().trimmed();
    const bool whole = text.size() == 2 * kKeyLength && std::all_of(text.cbegin(), text.cend(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    return whole ? QByteArray::fromHex(text) : QByteArray();
}

// The school's key; made once per school, and only where none readable
// stands (nothing sealed with a damaged one opens anyway): a key another
// desk stored meanwhile is the one a value is sealed with. A damaged key
// (cut short, written twice, edited by another program) is a stored value
// this desk cannot read: it is set aside under a setting of its own, never
// written over, so that what was sealed with it can still be opened once
// it is mended by hand.
QByteArray schoolKey(QString *error)
{
    if (const QByteArray key = storedKey(); !key.isEmpty())
        return key;
    DatabaseManager &db = DatabaseManager::instance();
    const QByteArray made = SecurityUtils::randomBytes(kKeyLength);
    if (made.size() != kKeyLength) {
        if (error)
            *error = QStringLiteral("No random key could be made for the school's secrets.");
        return QByteArray();
    }
    // Read and written under the file's write lock: what was read stands
    // until the key is stored, whichever desk makes one at the same moment.
    TransactionGuard tx(
        QSqlDatabase::database(db.connectionName(), false), TransactionGuard::ReadThenWrite{});
    if (!tx.started(error))
        return QByteArray();
    if (const QByteArray key = storedKey(); !key.isEmpty())
        return key;
    const QString stored = db.setting(kKeySetting);
    bool kept = true;
    if (!stored.isEmpty()) {
        QString aside = kKeySetting + QStringLiteral("_set_aside");
        for (int n = 2; !db.setting(aside).isEmpty() && db.setting(aside) != stored; ++n)
            aside = kKeySetting + QStringLiteral("_set_aside_%1").arg(n);
        kept = db.setSetting(aside, stored);
    }
    if (!kept || !db.setSetting(kKeySetting, QString::fromLatin1(made.toHex())) || !tx.commit(error)) {
        if (error && error->isEmpty())
            *error = QStringLiteral("The school's key for its secrets could not be stored.");
        return QByteArray();
    }
    const QByteArray key = storedKey();
    if (key.isEmpty() && error)
        *error = QStringLiteral("The school's key for its secrets could not be stored.");
    return key;
}

} // namespace

Opened open(const QString &stored, const QString &purpose)
{
    Opened opened;
    if (stored.isEmpty())
        return opened;
    if (stored.startsWith(kPrefix)) {
        opened.form = Form::School;
        opened.readable = false;
        const QStringList parts = stored.mid(kPrefix.size()).split(QLatin1Char('.'));
        const QByteArray key = storedKey();
        QByteArray plain;
        if (parts.size() == 3 && !key.isEmpty()
            && SecurityUtils::aesGcmDecrypt(key, QByteArray::fromBase64(parts.at(0).toLatin1()),
                QByteArray::fromBase64(parts.at(1).toLatin1()),
                QByteArray::fromBase64(parts.at(2).toLatin1()), &plain, purpose.toUtf8())) {
            opened.value = QString::fromUtf8(plain);
            opened.readable = true;
        }
        return opened;
    }
    if (stored.startsWith(kWorkstationPrefix)) {
        opened.form = Form::Workstation;
        opened.value = SecurityUtils::decryptSettingValue(stored);
        opened.readable = !opened.value.isEmpty();
        return opened;
    }
    opened.form = Form::Clear;
    opened.value = stored;
    return opened;
}

bool seal(const QString &value, const QString &purpose, QString *sealed, QString *error)
{
    sealed->clear();
    if (value.isEmpty())
        return true;
    const QByteArray key = schoolKey(error);
    if (key.isEmpty())
        return false;
    QByteArray iv;
    QByteArray tag;
    QByteArray cipher;
    if (!SecurityUtils::aesGcmEncrypt(key, value.toUtf8(), &iv, &tag, &cipher, purpose.toUtf8())) {
        if (error)
            *error = QStringLiteral("The value could not be sealed with the school's key.");
        return false;
    }
    *sealed = kPrefix + QString::fromLatin1(iv.toBase64()) + QLatin1Char('.')
        + QString::fromLatin1(tag.toBase64()) + QLatin1Char('.') + QString::fromLatin1(cipher.toBase64());
    return true;
}

} // namespace SchoolSeal

} // namespace orvanta
