// The staff first sign-in password, the accounts that still hold it, and the
// secrets of the settings that another computer's key keeps locked.
#include "core/database/DatabaseManager.h"

#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/records/RoleAccess.h"
#include "core/security/SecurityUtils.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace orvanta {

namespace {

// What a new staff login signs in with until its owner changes it. The
// school may set its own through "default_teacher_password".
const QString kBuiltInTeacherPassword = QStringLiteral("pintolu904");

constexpr int kFirstPasswordIterations = 210000;

// A school's accounts hold far fewer distinct hashes than this (the logins
// the timetable makes share one); a file from outside with more is not
// searched past it, so that its open cannot be held for hours.
constexpr size_t kMostHashesSearched = 1000;

// Whether checking a password against the stored hash costs no more than
// the program's own hashes do: a file from outside may name any number of
// iterations.
bool costsNoMoreThanOwnHashes(const QString &hash)
{
    if (!hash.startsWith(QLatin1String("pbkdf2_sha256$")))
        return true;
    bool isNumber = false;
    const int iterations = hash.section(QLatin1Char('$'), 1, 1).toInt(&isNumber);
    return isNumber && iterations <= kFirstPasswordIterations;
}

const QString kFirstPasswordKey = QStringLiteral("default_teacher_password");
const QString kRetiredPasswordsKey = QStringLiteral("retired_teacher_passwords");

// One hash of the first password for every account still waiting for its
// first sign-in: they all hold that password, which every colleague knows,
// so a salt of each one's own would hide nothing.
QString sharedFirstPasswordHash(const QString &password)
{
    const QByteArray salt = SecurityUtils::randomBytes(16);
    if (salt.size() != 16)
        return QString();
    return SecurityUtils::hashPassword(password, salt, kFirstPasswordIterations);
}

// What a secret setting is to the person who must enter it again; empty for
// one that nobody enters (the retired first passwords, kept only to refuse
// them as a password of one's own).
QString secretSettingLabel(const QString &key)
{
    if (key == kFirstPasswordKey)
        return QStringLiteral(
            "the staff first sign-in password (Settings \u203a Staff First Sign-in Password; "
            "until then new staff accounts are given the built-in one)");
    if (key == kRetiredPasswordsKey)
        return QString();
    if (key == QLatin1String("lan_pairing_token"))
        return QStringLiteral("the portal pairing code (a new one is made: pair the school's devices again)");
    if (key.startsWith(QLatin1String("ai_")))
        return QStringLiteral("the AI keys of the exam studio");
    static const char *const gatewayKeys[]
        = {"email_api_key", "smtp_password", "sms_api_key", "sms_api_secret", "whatsapp_api_key"};
    for (const char *gateway : gatewayKeys) {
        if (key == QLatin1String(gateway))
            return QStringLiteral("the message gateway keys (SMS, e-mail and WhatsApp)");
    }
    return QStringLiteral("the setting \u201c%1\u201d").arg(key);
}

bool isUnreadableSecret(const QString &stored)
{
    return stored.startsWith(QLatin1String("enc:v1:"))
        && SecurityUtils::decryptSettingValue(stored).isEmpty();
}

} // namespace

QString DatabaseManager::defaultTeacherPassword() const
{
    // An "enc:v1:" value is opened with the workstation key; a plain one
    // comes back as it is. An empty or unreadable value never becomes an
    // empty password; firstSignInPasswordReadable tells the second apart.
    const QString value
        = SecurityUtils::decryptSettingValue(setting(kFirstPasswordKey, kBuiltInTeacherPassword));
    return value.isEmpty() ? kBuiltInTeacherPassword : value;
}

bool DatabaseManager::firstSignInPasswordReadable() const
{
    return !isUnreadableSecret(setting(kFirstPasswordKey));
}

QStringList DatabaseManager::retiredTeacherPasswords() const
{
    const QString stored = setting(kRetiredPasswordsKey);
    if (stored.isEmpty())
        return {};
    return SecurityUtils::decryptSettingValue(stored).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool DatabaseManager::isStaffFirstSignInPassword(const QString &password) const
{
    return !password.isEmpty()
        && (password == defaultTeacherPassword() || password == kBuiltInTeacherPassword
            || retiredTeacherPasswords().contains(password));
}

int DatabaseManager::accountsAwaitingFirstSignIn() const
{
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM users WHERE must_change_password = 1")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

bool DatabaseManager::setDefaultTeacherPassword(const QString &password, QString *error)
{
    // Every new staff account opens with it: the head's to set, as the
    // store checks whatever page or link asks.
    if (!actingUserMay(RoleAccess::isHeadRole, error))
        return false;
    if (password.size() < 8 || password.size() > 128) {
        setError(error, QStringLiteral("The first sign-in password must have 8 to 128 characters."));
        return false;
    }
    if (password.trimmed() != password) {
        setError(error, QStringLiteral("The first sign-in password must not begin or end with a blank."));
        return false;
    }
    for (const QChar c : password) {
        if (c.category() == QChar::Other_Control) {
            setError(error,
                QStringLiteral("The first sign-in password must not hold a line break or "
                               "another control character."));
            return false;
        }
    }
    // Kept like the other secrets of the settings: never stored in clear.
    QString stored;
    QString encryptionError;
    if (!SecurityUtils::encryptSettingValue(password, &stored, &encryptionError)) {
        setError(
            error, QStringLiteral("Could not encrypt the first sign-in password: %1").arg(encryptionError));
        return false;
    }
    // The password it replaces stays known to the staff room: it is kept,
    // encrypted too, so that nobody chooses it as a password of their own.
    QStringList retired = retiredTeacherPasswords();
    if (firstSignInPasswordReadable()) {
        const QString previous = defaultTeacherPassword();
        if (previous != password && !retired.contains(previous))
            retired.append(previous);
    }
    retired.removeAll(password);
    QString storedRetired;
    if (!SecurityUtils::encryptSettingValue(
            retired.join(QLatin1Char('\n')), &storedRetired, &encryptionError)) {
        setError(
            error, QStringLiteral("Could not encrypt the first sign-in password: %1").arg(encryptionError));
        return false;
    }
    // Every account still waiting for its first sign-in follows the new
    // password, so that the password the head shows opens each of them,
    // and the old one no longer does.
    const QString hash = sharedFirstPasswordHash(password);
    if (hash.isEmpty()) {
        setError(error, QStringLiteral("The first sign-in password could not be hashed."));
        return false;
    }
    const QSqlDatabase database = db();
    TransactionGuard tx(database);
    if (!tx.started(error))
        return false;
    if (!setSettings({{kFirstPasswordKey, stored}, {kRetiredPasswordsKey, storedRetired}}, error))
        return false;
    QSqlQuery follow(database);
    follow.prepare(QStringLiteral("UPDATE users SET password_salt = 'pbkdf2_v1', password_hash = ? "
                                  "WHERE must_change_password = 1"));
    follow.addBindValue(hash);
    if (!execPrepared(follow, error))
        return false;
    const int following = follow.numRowsAffected();
    if (!logAudit(QStringLiteral("SETTINGS_UPDATE"),
            QStringLiteral("Changed the first sign-in password of new staff accounts; %1 account(s) still "
                           "waiting for their first sign-in follow it.")
                .arg(following))) {
        setError(error, QStringLiteral("The activity log refused the entry; nothing was changed."));
        return false;
    }
    return tx.commit(error);
}

void DatabaseManager::addFirstSignInState()
{
    // A file from before the state was kept: an account is taken to wait
    // for its first sign-in when its password is one of the first sign-in
    // passwords this computer can read (the school's current one, those it
    // replaced, and the built-in one, which is public). The head roles are
    // never made with one. A file that comes from another computer cannot
    // show its own secrets here, and only the built-in password is found.
    const QSqlDatabase database = db();
    struct Stored
    {
        QString salt;
        QString hash;
        QList<int> ids;
        bool holdsFirstPassword = false;
    };
    std::vector<Stored> stored;
    {
        QHash<QString, int> byHash;
        QSqlQuery q(database);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT id, role, password_salt, password_hash FROM users")))
            return;
        while (q.next()) {
            if (RoleAccess::isHeadRole(q.value(1).toString()))
                continue;
            const QString salt = q.value(2).toString();
            const QString hash = q.value(3).toString();
            if (!costsNoMoreThanOwnHashes(hash))
                continue;
            // The logins the timetable made at once share one hash: checked once.
            const QString key = salt + QLatin1Char('\x1f') + hash;
            auto found = byHash.constFind(key);
            if (found == byHash.constEnd()) {
                if (stored.size() >= kMostHashesSearched)
                    continue;
                found = byHash.insert(key, int(stored.size()));
                stored.push_back({salt, hash, {}, false});
            }
            stored[size_t(found.value())].ids.append(q.value(0).toInt());
        }
    }
    QStringList candidates{kBuiltInTeacherPassword};
    if (firstSignInPasswordReadable() && !candidates.contains(defaultTeacherPassword()))
        candidates.append(defaultTeacherPassword());
    for (const QString &retired : retiredTeacherPasswords()) {
        if (!candidates.contains(retired))
            candidates.append(retired);
    }

    // Each check is a deliberate key derivation; a staff room's worth runs
    // on every core once, when the file is first opened by this version.
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < stored.size(); i = next++) {
            Stored &account = stored[i];
            for (const QString &candidate : std::as_const(candidates)) {
                if (SecurityUtils::verifyPassword(candidate, account.hash, account.salt)) {
                    account.holdsFirstPassword = true;
                    break;
                }
            }
        }
    };
    const size_t workers = std::clamp<size_t>(
        std::thread::hardware_concurrency(), size_t(1), std::max<size_t>(stored.size(), 1));
    std::vector<std::thread> threads;
    for (size_t i = 1; i < workers; ++i)
        threads.emplace_back(work);
    work();
    for (std::thread &thread : threads)
        thread.join();

    // The column and its first values come in one transaction: a start cut
    // off between them finds the column missing and decides again.
    TransactionGuard tx(database);
    if (!tx.isActive())
        return;
    QSqlQuery q(database);
    if (!q.exec(
            QStringLiteral("ALTER TABLE users ADD COLUMN must_change_password INTEGER NOT NULL DEFAULT 0")))
        return;
    q.prepare(QStringLiteral("UPDATE users SET must_change_password = 1 WHERE id = ?"));
    for (const Stored &account : stored) {
        if (!account.holdsFirstPassword)
            continue;
        for (const int id : account.ids) {
            q.addBindValue(id);
            if (!execPrepared(q))
                return;
        }
    }
    tx.commit();
}

QStringList DatabaseManager::unreadableSecretSettings() const
{
    QStringList labels;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT key, value FROM school_settings WHERE value LIKE 'enc:v1:%' ORDER BY key")))
        return labels;
    while (q.next()) {
        if (!isUnreadableSecret(q.value(1).toString()))
            continue;
        const QString label = secretSettingLabel(q.value(0).toString());
        if (!label.isEmpty() && !labels.contains(label))
            labels.append(label);
    }
    return labels;
}

QString DatabaseManager::unreadableSecretsNote() const
{
    const QStringList labels = unreadableSecretSettings();
    if (labels.isEmpty())
        return QString();
    return QStringLiteral(
        "Some secrets of this school's settings were saved on another computer and cannot be "
        "read on this one. Enter them again:\n\u2022 %1")
        .arg(labels.join(QStringLiteral("\n\u2022 ")));
}

} // namespace orvanta
