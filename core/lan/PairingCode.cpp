#include "core/lan/PairingCode.h"

#include "core/database/DatabaseManager.h"
#include "core/security/SecurityUtils.h"

#include <QStringList>

namespace orvanta {

const QString PairingCode::kSetting = QStringLiteral("lan_pairing_token");

namespace {

// The school's own key for the code: random, kept in the school, so that
// every desk of the school reads the code whatever its workstation or user.
const QString kSealKeySetting = QStringLiteral("lan_pairing_seal_key");
const QString kSchoolSealPrefix = QStringLiteral("school:v1:");
const QString kWorkstationSealPrefix = QStringLiteral("enc:v1:");
// A code shorter than this is no code worth keeping (an older program's
// placeholder, a typing slip): it is replaced by a made one.
constexpr int kShortestKeptCode = 12;

QByteArray schoolKey(bool make)
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString stored = db.setting(kSealKeySetting);
    QByteArray key = QByteArray::fromHex(stored.toLatin1());
    if (key.size() == 32 || !make)
        return key.size() == 32 ? key : QByteArray();
    // Made once per school, and only where none stands: a key another desk
    // stored meanwhile is the one the code is sealed with.
    key = SecurityUtils::randomBytes(32);
    if (key.size() != 32 || !db.setSettingIfStill(kSealKeySetting, stored, QString::fromLatin1(key.toHex())))
        key = QByteArray::fromHex(db.setting(kSealKeySetting).toLatin1());
    return key.size() == 32 ? key : QByteArray();
}

QString unsealSchool(const QString &stored, bool *ok)
{
    *ok = false;
    const QStringList parts = stored.mid(kSchoolSealPrefix.size()).split(QLatin1Char('.'));
    const QByteArray key = schoolKey(false);
    if (parts.size() != 3 || key.isEmpty())
        return QString();
    QByteArray plain;
    if (!SecurityUtils::aesGcmDecrypt(key, QByteArray::fromBase64(parts.at(0).toLatin1()),
            QByteArray::fromBase64(parts.at(1).toLatin1()), QByteArray::fromBase64(parts.at(2).toLatin1()),
            &plain, PairingCode::kSetting.toUtf8()))
        return QString();
    *ok = true;
    return QString::fromUtf8(plain);
}

} // namespace

PairingCode::PairingCode()
    : m_copy(DatabaseManager::instance().connectionName(), {QStringLiteral("school_settings")})
{ }

QString PairingCode::seal(const QString &code)
{
    const QByteArray key = schoolKey(true);
    QByteArray iv;
    QByteArray tag;
    QByteArray cipher;
    if (code.isEmpty() || key.isEmpty()
        || !SecurityUtils::aesGcmEncrypt(key, code.toUtf8(), &iv, &tag, &cipher, kSetting.toUtf8()))
        return QString();
    return kSchoolSealPrefix + QString::fromLatin1(iv.toBase64()) + QLatin1Char('.')
        + QString::fromLatin1(tag.toBase64()) + QLatin1Char('.') + QString::fromLatin1(cipher.toBase64());
}

PairingCode::Read PairingCode::readStored()
{
    Read read;
    DatabaseManager &db = DatabaseManager::instance();
    if (!db.isOpen())
        return read;
    read.stored = db.setting(kSetting, QString());
    if (read.stored.isEmpty())
        return read;
    bool ok = false;
    if (read.stored.startsWith(kSchoolSealPrefix)) {
        read.code = unsealSchool(read.stored, &ok);
        if (!ok)
            read.problem
                = QStringLiteral("The Staff Access Code stored in the school cannot be read at this "
                                 "desk: the school's key for it is missing or damaged. It is left "
                                 "as it is; replace it (New Staff Access Code) to pair phones here.");
    } else if (read.stored.startsWith(kWorkstationSealPrefix)) {
        read.code = SecurityUtils::decryptSettingValue(read.stored);
        if (read.code.isEmpty())
            read.problem = QStringLiteral(
                "The Staff Access Code stored in the school was sealed at another workstation or user "
                "account by an older version of the program, and cannot be read here. It is left as it "
                "is: phones pair at that desk, or replace it here (New Staff Access Code), which signs "
                "out every paired phone.");
    } else {
        // Stored in clear by an older program: used as it stands.
        read.code = read.stored;
    }
    return read;
}

const PairingCode::Read &PairingCode::read()
{
    return m_copy.get(&PairingCode::readStored);
}

QString PairingCode::current()
{
    const Read &now = read();
    return now.code.trimmed().size() < kShortestKeptCode ? QString() : now.code;
}

QString PairingCode::problem()
{
    return read().problem;
}

QString PairingCode::currentOrMade()
{
    const Read now = read();
    if (!now.problem.isEmpty())
        return QString();
    DatabaseManager &db = DatabaseManager::instance();
    if (now.code.trimmed().size() >= kShortestKeptCode) {
        // An older desk's seal, readable here: sealed again with the
        // school's key so that every desk reads it. Left as it stands when
        // it cannot be (it is still readable here).
        if (now.stored.startsWith(kWorkstationSealPrefix)) {
            const QString sealed = seal(now.code);
            if (!sealed.isEmpty())
                (void)db.setSettingIfStill(kSetting, now.stored, sealed);
        }
        return now.code;
    }
    // None, or one too short to keep: a new one, stored only where the
    // file still holds what was read (another desk may have made one).
    const QString code = SecurityUtils::randomHex(8).toUpper();
    const QString sealed = seal(code);
    if (code.isEmpty() || sealed.isEmpty() || !db.setSettingIfStill(kSetting, now.stored, sealed)) {
        const QString standing = current();
        return standing;
    }
    return code;
}

} // namespace orvanta
