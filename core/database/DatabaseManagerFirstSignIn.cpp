// The staff first sign-in password, the accounts that still hold it, and the
// secrets of the settings that another computer's key keeps locked.
#include "core/database/DatabaseManager.h"
#include "core/database/SchoolSeal.h"

#include "core/database/FirstSignInState.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/OffThreadWork.h"
#include "core/records/RoleAccess.h"
#include "core/security/SecurityUtils.h"

#include <QSet>
#include <QSqlQuery>

namespace orvanta {

namespace {

// What a new staff login signs in with until its owner changes it. The
// school may set its own through "default_teacher_password".
const QString kBuiltInTeacherPassword = QStringLiteral("pintolu904");

constexpr int kFirstPasswordIterations = SecurityUtils::kPbkdf2Iterations;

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
        return QStringLiteral("the Staff Access Code of the portal (left as stored; New Staff Access Code "
                              "replaces it and signs out every paired phone)");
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

// A sealed value this desk cannot open: another workstation's seal, or one
// sealed with the school's key when that key is missing or damaged.
bool isUnreadableSecret(const QString &key, const QString &stored)
{
    return !SchoolSeal::open(stored, key).readable;
}

// A first sign-in secret as this computer reads it. The program only ever
// stores these encrypted: plain text in their place came from elsewhere and
// is never taken for a decrypted secret.
struct OpenedSecret
{
    bool present = false;
    bool readable = false;
    QString value;
};

OpenedSecret openSecret(const QString &stored)
{
    if (stored.isEmpty())
        return {};
    if (!stored.startsWith(QLatin1String("enc:v1:")))
        return {true, false, QString()};
    const QString value = SecurityUtils::decryptSettingValue(stored);
    return {true, !value.isEmpty(), value};
}

QStringList passwordLines(const OpenedSecret &secret)
{
    return secret.readable ? secret.value.split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
}

// The first sign-in passwords an account of an older file may still hold,
// the likeliest first, and whether the school set one this computer cannot
// read.
FirstSignIn::Candidates firstSignInCandidates(const DatabaseManager &store)
{
    FirstSignIn::Candidates candidates;
    candidates.readable.append(kBuiltInTeacherPassword);
    const auto add = [&candidates](const QString &password) {
        if (!candidates.readable.contains(password))
            candidates.readable.append(password);
    };
    const OpenedSecret current = openSecret(store.setting(kFirstPasswordKey));
    if (current.readable)
        add(current.value);
    const OpenedSecret retired = openSecret(store.setting(kRetiredPasswordsKey));
    const QStringList replaced = passwordLines(retired);
    for (auto it = replaced.crbegin(); it != replaced.crend(); ++it)
        add(*it);
    candidates.someUnreadable
        = (current.present && !current.readable) || (retired.present && !retired.readable);
    return candidates;
}

// The names whose owners changed their password, as the activity log's
// newest entries tell; empty when the log cannot be read.
QSet<QString> ownersWhoChangedTheirPassword(const QSqlDatabase &database)
{
    QSet<QString> names;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT CASE WHEN action = ? THEN details END FROM audit_logs ORDER BY rowid DESC LIMIT ?"));
    q.addBindValue(FirstSignIn::kPasswordChangedAction);
    q.addBindValue(FirstSignIn::kPasswordChangeEntriesRead);
    if (!q.exec())
        return {};
    while (q.next()) {
        const QString details = q.value(0).toString();
        if (details.startsWith(FirstSignIn::kPasswordChangedDetails))
            names.insert(details.mid(FirstSignIn::kPasswordChangedDetails.size()));
    }
    return names;
}

// What the decision on an older file's accounts means for their owners.
QString firstSignInDecisionNote(int waiting, const QStringList &held)
{
    QString note = QStringLiteral(
        "This school file is from before each account kept whether its owner must still choose a "
        "password; that was decided for each account now.");
    if (waiting == 0 && held.isEmpty())
        return note + QStringLiteral(" No account is still on a first sign-in password.");
    if (waiting > 0)
        note
            += QStringLiteral(" %1 account(s) still on a first sign-in password must choose their own at the "
                              "next sign-in.")
                   .arg(waiting);
    if (!held.isEmpty()) {
        constexpr int kNamesShown = 10;
        QString accounts = held.mid(0, kNamesShown).join(QStringLiteral(", "));
        if (held.size() > kNamesShown)
            accounts += QStringLiteral(" and %1 more").arg(held.size() - kNamesShown);
        note += QStringLiteral(" %1 account(s) whose password could not be checked on this computer must "
                               "choose a new password at the next sign-in: %2.")
                    .arg(held.size())
                    .arg(accounts);
        note
            += QStringLiteral(" Their owners sign in with the password they have and then choose their own.");
    }
    return note;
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
    return !isUnreadableSecret(kFirstPasswordKey, setting(kFirstPasswordKey));
}

QStringList DatabaseManager::retiredTeacherPasswords() const
{
    return passwordLines(openSecret(setting(kRetiredPasswordsKey)));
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
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM users WHERE must_change_password = ?"));
    q.addBindValue(int(FirstSignInState::Waiting));
    if (!q.exec() || !q.next())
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
    // An account held for its owner to choose a password keeps its hash and
    // its state whatever the head enters here: matching the held hashes
    // against what she types would tell her, by the count of accounts that
    // follow or by the password that then opened them, whether she had
    // guessed a colleague's own password.
    const QSqlDatabase database = db();
    TransactionGuard tx(database);
    if (!tx.started(error))
        return false;
    if (!setSettings({{kFirstPasswordKey, stored}, {kRetiredPasswordsKey, storedRetired}}, error))
        return false;
    QSqlQuery follow(database);
    follow.prepare(QStringLiteral("UPDATE users SET password_salt = 'pbkdf2_v1', password_hash = ? "
                                  "WHERE must_change_password = ?"));
    follow.addBindValue(hash);
    follow.addBindValue(int(FirstSignInState::Waiting));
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

QString DatabaseManager::addFirstSignInState()
{
    // A file from before the state was kept: each account's state is
    // decided once, failing closed. An account waits when its hash matches a
    // first sign-in password this computer can read (the built-in one, which
    // is public, the school's own and those it replaced); a member's login
    // that its owner never changed still holds what it was given, even where
    // this computer cannot read which password that was; whatever cannot be
    // decided is held for its owner to choose a password. The decision has a
    // budget of key derivations and of log entries read, whatever the file
    // holds.
    const QSqlDatabase database = db();
    QList<int> ids;
    QStringList names;
    QList<FirstSignIn::Account> accounts;
    {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral(
                "SELECT id, username, role, password_salt, password_hash, staff_id > 0 OR username IN "
                "(SELECT network_username FROM staff WHERE network_username <> '') FROM users ORDER BY id")))
            return QString();
        while (q.next()) {
            ids.append(q.value(0).toInt());
            names.append(q.value(1).toString());
            FirstSignIn::Account account;
            account.role = q.value(2).toString();
            account.salt = q.value(3).toString();
            account.hash = q.value(4).toString();
            account.madeForStaff = q.value(5).toInt() != 0;
            accounts.append(account);
        }
    }
    const FirstSignIn::Candidates candidates = firstSignInCandidates(*this);
    // The read of the activity log and the key derivations, both sized by
    // the file, leave the window's thread, whose caller (a restore, a
    // sandbox opening) waits with the window told.
    FirstSignIn::Decision decision;
    const QString path = database.databaseName();
    OffThreadWork::run(
        QStringLiteral("Checking which accounts of this older school file must choose a new password\u2026"),
        [&] {
            QSet<QString> changedTheirOwn;
            readOnOwnConnection(path, QStringLiteral("first_sign_in"),
                [&](const QSqlDatabase &own) { changedTheirOwn = ownersWhoChangedTheirPassword(own); });
            for (int i = 0; i < accounts.size(); ++i)
                accounts[i].changedOwnPassword = changedTheirOwn.contains(names.at(i));
            decision = FirstSignIn::decide(accounts, candidates);
        });

    // The column and its first values come in one transaction: a start cut
    // off between them finds the column missing and decides again.
    TransactionGuard tx(database);
    if (!tx.isActive())
        return QString();
    QSqlQuery q(database);
    if (!q.exec(
            QStringLiteral("ALTER TABLE users ADD COLUMN must_change_password INTEGER NOT NULL DEFAULT 0")))
        return QString();
    q.prepare(QStringLiteral("UPDATE users SET must_change_password = ? WHERE id = ?"));
    int waiting = 0;
    QStringList held;
    for (int i = 0; i < ids.size(); ++i) {
        const FirstSignInState state = decision.states.at(i);
        if (state == FirstSignInState::OwnPassword)
            continue;
        if (state == FirstSignInState::Waiting)
            ++waiting;
        else
            held.append(names.at(i));
        q.addBindValue(int(state));
        q.addBindValue(ids.at(i));
        if (!execPrepared(q))
            return QString();
    }
    if (!tx.commit())
        return QString();
    return firstSignInDecisionNote(waiting, held);
}

QStringList DatabaseManager::unreadableSecretSettings() const
{
    QStringList labels;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT key, value FROM school_settings WHERE value LIKE 'enc:v1:%' OR value LIKE 'school:v1:%' "
            "ORDER BY key")))
        return labels;
    while (q.next()) {
        if (!isUnreadableSecret(q.value(0).toString(), q.value(1).toString()))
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
