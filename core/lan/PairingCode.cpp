#include "core/lan/PairingCode.h"

#include "core/database/DatabaseManager.h"
#include "core/database/SchoolSeal.h"
#include "core/security/SecurityUtils.h"

namespace orvanta {

const QString PairingCode::kSetting = QStringLiteral("lan_pairing_token");

namespace {

// A code shorter than this is no code worth keeping (an older program's
// placeholder, a typing slip): it is replaced by a made one.
constexpr int kShortestKeptCode = 12;

} // namespace

PairingCode::PairingCode()
    : m_copy(DatabaseManager::instance().connectionName(), {QStringLiteral("school_settings")})
{ }

QString PairingCode::seal(const QString &code)
{
    QString sealed;
    return SchoolSeal::seal(code, kSetting, &sealed) ? sealed : QString();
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
    const SchoolSeal::Opened opened = SchoolSeal::open(read.stored, kSetting);
    read.code = opened.value;
    read.resealable = opened.wantsResealing();
    if (opened.readable)
        return read;
    if (opened.form == SchoolSeal::Form::School)
        read.problem = QStringLiteral("The Staff Access Code stored in the school cannot be read at this "
                                      "desk: the school's key for it is missing or damaged. It is left "
                                      "as it is; replace it (New Staff Access Code) to pair phones here.");
    else
        read.problem = QStringLiteral(
            "The Staff Access Code stored in the school was sealed at another workstation or user "
            "account by an older version of the program, and cannot be read here. It is left as it "
            "is: phones pair at that desk, or replace it here (New Staff Access Code), which signs "
            "out every paired phone.");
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
        if (now.resealable) {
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
