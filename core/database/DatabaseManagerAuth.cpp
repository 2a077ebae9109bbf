#include "core/database/DatabaseManager.h"

#include "core/database/FirstPasswordChange.h"
#include "core/database/FirstSignInState.h"
#include "core/database/OpenSchoolAnnouncer.h"
#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "core/records/IdentityKey.h"
#include "core/records/RoleAccess.h"
#include "core/security/SecurityUtils.h"

#include <QSqlQuery>

namespace orvanta {

namespace {

constexpr int kMaxFailedAttempts = 5;
constexpr int kLockSeconds = 900;

// A hash in the current form that no password matches (its key is all
// zeros), checked for a user name without an account: it costs what an
// account's check costs.
QString unknownUserHash()
{
    return QStringLiteral("pbkdf2_sha256$%1$").arg(SecurityUtils::accountPasswordIterations())
        + QString(32, QLatin1Char('0')) + QLatin1Char('$') + QString(64, QLatin1Char('0'));
}

// A fresh hash in the current form, or empty when the derivation failed; an
// empty hash must never replace a stored one.
QString freshPasswordHash(const QString &password)
{
    const QByteArray salt = SecurityUtils::randomBytes(16);
    if (salt.size() != 16)
        return QString();
    return SecurityUtils::hashPassword(password, salt, SecurityUtils::accountPasswordIterations());
}

// The moment a stored lock ends, never more than its own length after now.
// A lock that ends later was written under a clock that stood ahead (this
// desk's before it was put right, or another desk's), and would otherwise
// last as long as that clock was wrong, shutting the account out for a
// year. Such a lock is brought back to its length from now in the file, so
// it ends at one moment for every desk and the portal alike, and the log
// names both ends. An end that is no date locks nothing, as it never did.
QDateTime boundedLockEnd(const QSqlDatabase &database, int id, const QString &userName,
    const QString &lockedUntil, const QDateTime &now)
{
    if (lockedUntil.isEmpty())
        return {};
    const QDateTime written = QDateTime::fromString(lockedUntil, Qt::ISODate);
    const QDateTime latest = now.addSecs(kLockSeconds);
    if (!written.isValid() || written <= latest)
        return written.isValid() ? written : QDateTime();
    QSqlQuery bound(database);
    bound.prepare(QStringLiteral("UPDATE users SET locked_until = ? WHERE id = ? AND locked_until = ?"));
    bound.addBindValue(latest.toString(Qt::ISODate));
    bound.addBindValue(id);
    bound.addBindValue(lockedUntil);
    if (bound.exec() && bound.numRowsAffected() > 0) {
        // The lock stands at its bound whether or not the log takes its entry.
        (void)DatabaseManager::instance().logAudit(QStringLiteral("USER_LOCK_BOUNDED"),
            QStringLiteral(
                "The lock on user %1 was written to end at %2, more than %3 minutes after now (%4): "
                "a clock that stood ahead wrote it. It now ends at %5.")
                .arg(userName, lockedUntil.left(64), QString::number(kLockSeconds / 60),
                    now.toString(Qt::ISODate), latest.toString(Qt::ISODate)));
    }
    return latest;
}

} // namespace

bool DatabaseManager::authenticate(
    const QString &userName, const QString &password, UserAccount *out, QString *error)
{
    return checkCredentials(userName, password, out, error);
}

bool DatabaseManager::verifyCredentials(
    const QString &userName, const QString &password, UserAccount *out, QString *error)
{
    const RemoteSignIn attempt = readRemoteSignIn(userName);
    bool needsRehash = false;
    const bool matched = SecurityUtils::verifyPassword(password, attempt.hash, attempt.salt, &needsRehash);
    return finishRemoteSignIn(attempt, password, matched, needsRehash, out, error);
}

// A remote caller gets one answer for every refusal and the same work behind
// it, and its failures never count towards the desktop's lockout: anybody on
// the network could otherwise lock the head out of the school computer. The
// portal limits its callers by address.
namespace {

// The account a typed sign-in name is, by its key form ("Grace.w" is
// "grace.w"): the stored name of the one account at that key. Two accounts
// at one key (twins an older file holds) are told apart only by their exact
// writing, so the typed text is then looked up as written.
QString storedUserName(const QSqlDatabase &database, const QString &typed)
{
    QSqlQuery q(database);
    q.prepare(
        QStringLiteral("SELECT username FROM users WHERE identity_key('username', username) = ? LIMIT 2"));
    q.addBindValue(identityKey(IdentityKind::Username, typed));
    QStringList names;
    if (q.exec()) {
        while (q.next())
            names.append(q.value(0).toString());
    }
    return names.size() == 1 ? names.first() : typed.trimmed();
}

} // namespace

DatabaseManager::RemoteSignIn DatabaseManager::readRemoteSignIn(const QString &userName) const
{
    RemoteSignIn attempt;
    // An unknown name costs the same key derivation as a known one, so the
    // time of the answer does not tell which names are accounts.
    attempt.hash = unknownUserHash();
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return attempt;
    QSqlQuery q(database);
    q.prepare(
        QStringLiteral("SELECT id, username, full_name, role, password_salt, password_hash, active, "
                       "COALESCE(locked_until, ''), must_change_password FROM users WHERE username = ?"));
    q.addBindValue(storedUserName(database, userName));
    if (!q.exec())
        return attempt;
    if (!q.next()) {
        QSqlQuery other(database);
        other.prepare(
            QStringLiteral("SELECT 1 FROM users WHERE identity_key('username', username) = ? LIMIT 1"));
        other.addBindValue(identityKey(IdentityKind::Username, userName));
        attempt.nameTaken = other.exec() && other.next();
        return attempt;
    }
    attempt.nameTaken = true;
    attempt.account.id = q.value(0).toInt();
    attempt.account.username = q.value(1).toString();
    attempt.account.fullName = q.value(2).toString();
    attempt.account.role = q.value(3).toString();
    attempt.account.active = q.value(6).toInt() != 0;
    attempt.account.mustChangePassword = q.value(8).toInt() != 0;
    attempt.salt = q.value(4).toString();
    attempt.hash = q.value(5).toString();
    const QString lockedUntil = q.value(7).toString();
    q.finish();
    const QDateTime now = Clock::nowUtc();
    const QDateTime lockEnd
        = boundedLockEnd(database, attempt.account.id, attempt.account.username, lockedUntil, now);
    const bool locked = lockEnd.isValid() && lockEnd > now;
    attempt.usable = attempt.account.active && !locked;
    return attempt;
}

bool DatabaseManager::remoteSignInNeedsPasswordChange(const RemoteSignIn &attempt, bool matched)
{
    return matched && attempt.usable && attempt.account.id > 0 && attempt.account.mustChangePassword;
}

bool DatabaseManager::finishRemoteSignIn(const RemoteSignIn &attempt, const QString &password, bool matched,
    bool needsRehash, UserAccount *out, QString *error)
{
    if (!matched || !attempt.usable || attempt.account.id <= 0 || !isOpen()) {
        setError(error, QStringLiteral("Invalid username or password."));
        return false;
    }
    // An account still on the password it was given (the first sign-in
    // password every colleague knows) opens only the desktop's sign-in,
    // which makes its owner choose a new one. The account says so itself,
    // whatever this computer can read of the school's secrets.
    if (remoteSignInNeedsPasswordChange(attempt, matched)) {
        setError(error, firstPasswordChangeText());
        return false;
    }
    const QString upgraded = needsRehash ? freshPasswordHash(password) : QString();
    if (!upgraded.isEmpty()) {
        QSqlQuery update(db());
        update.prepare(
            QStringLiteral("UPDATE users SET password_salt = 'pbkdf2_v1', password_hash = ? WHERE id = ?"));
        update.addBindValue(upgraded);
        update.addBindValue(attempt.account.id);
        update.exec();
    }
    // Recorded under the account that signed in, without touching the
    // desktop's signed-in user.
    const ActingUserScope acting(attempt.account);
    // A sign-in happened whether or not the log takes its entry: it cannot be undone.
    (void)logAudit(QStringLiteral("USER_LOGIN"),
        QStringLiteral("Authenticated user %1 (%2)").arg(attempt.account.username, attempt.account.role));
    if (out)
        *out = attempt.account;
    return true;
}

bool DatabaseManager::checkCredentials(
    const QString &userName, const QString &password, UserAccount *out, QString *error)
{
    const QString invalid = QStringLiteral("Invalid username or password.");
    const QSqlDatabase database = db();
    if (!database.isOpen()) {
        setError(error, invalid);
        return false;
    }
    QSqlQuery q(database);
    q.prepare(QStringLiteral("SELECT id, username, full_name, role, password_salt, password_hash, active, "
                             "COALESCE(failed_attempts, 0), COALESCE(locked_until, ''), "
                             "must_change_password FROM users WHERE username = ?"));
    q.addBindValue(storedUserName(database, userName));
    if (!execPrepared(q) || !q.next()) {
        // As long as for a known name (see readRemoteSignIn).
        SecurityUtils::verifyPassword(password, unknownUserHash(), QString());
        setError(error, invalid);
        return false;
    }
    const int id = q.value(0).toInt();
    const QString storedName = q.value(1).toString();
    const QString fullName = q.value(2).toString();
    const QString role = q.value(3).toString();
    const QString salt = q.value(4).toString();
    const QString hash = q.value(5).toString();
    const bool active = q.value(6).toInt() != 0;
    const int failedAttempts = q.value(7).toInt();
    const QString lockedUntil = q.value(8).toString();
    const bool mustChangePassword = q.value(9).toInt() != 0;
    q.finish();

    if (!active) {
        setError(error, QStringLiteral("This user account has been disabled."));
        return false;
    }

    const QDateTime now = Clock::nowUtc();
    {
        const QDateTime lockEnd = boundedLockEnd(database, id, storedName, lockedUntil, now);
        if (lockEnd.isValid() && lockEnd > now) {
            const qint64 seconds = now.secsTo(lockEnd);
            const qint64 minutes = qMax<qint64>(1, (seconds + 59) / 60);
            setError(error,
                QStringLiteral("Account temporarily locked after repeated failed attempts. "
                               "Try again in %1 minute(s).")
                    .arg(minutes));
            // The attempt was made and refused; a log that refuses the entry changes neither.
            (void)logAudit(QStringLiteral("AUTH_LOCKED_ATTEMPT"),
                QStringLiteral("Blocked login attempt while locked for user %1").arg(storedName));
            return false;
        }
    }

    // A hash that costs more than the program's own was not written by it:
    // it is never derived (it matches nothing), and its account is held as
    // the migration holds one it cannot decide, until a password is set.
    if (SecurityUtils::passwordHashTooCostly(hash) && !mustChangePassword) {
        QSqlQuery hold(database);
        hold.prepare(QStringLiteral("UPDATE users SET must_change_password = ? WHERE id = ?"));
        hold.addBindValue(int(FirstSignInState::Held));
        hold.addBindValue(id);
        execPrepared(hold);
    }
    bool needsRehash = false;
    if (!SecurityUtils::verifyPassword(password, hash, salt, &needsRehash)) {
        const int attempts = failedAttempts + 1;
        QSqlQuery update(database);
        if (attempts < kMaxFailedAttempts) {
            update.prepare(
                QStringLiteral("UPDATE users SET failed_attempts = ?, locked_until = '' WHERE id = ?"));
            update.addBindValue(attempts);
            update.addBindValue(id);
            execPrepared(update);
            setError(error,
                QStringLiteral("Invalid username or password (%1 attempt(s) remaining before lockout).")
                    .arg(kMaxFailedAttempts - attempts));
            // The failure counts toward the lockout whether or not the log takes its entry:
            // undoing the count would let a full log lift the limit.
            (void)logAudit(QStringLiteral("AUTH_FAILED"),
                QStringLiteral("Failed password attempt #%1 for user %2").arg(attempts).arg(storedName));
        } else {
            const QString lockEnd = now.addSecs(kLockSeconds).toString(Qt::ISODate);
            update.prepare(
                QStringLiteral("UPDATE users SET failed_attempts = 0, locked_until = ? WHERE id = ?"));
            update.addBindValue(lockEnd);
            update.addBindValue(id);
            execPrepared(update);
            setError(error, QStringLiteral("Too many failed login attempts. Account locked for 15 minutes."));
            // The lock stands whether or not the log takes its entry (see AUTH_FAILED).
            (void)logAudit(QStringLiteral("USER_LOCKOUT"),
                QStringLiteral("Locked account %1 for 15 minutes after 5 failed attempts").arg(storedName));
        }
        return false;
    }

    UserAccount account;
    account.id = id;
    account.username = storedName;
    account.fullName = fullName;
    account.role = role;
    account.active = true;
    account.mustChangePassword = mustChangePassword;
    m_currentUser = account;
    recordSignIn(account, needsRehash ? freshPasswordHash(password) : QString());
    if (out)
        *out = account;
    return true;
}

void DatabaseManager::recordSignIn(const UserAccount &account, const QString &upgradedHash)
{
    QSqlQuery update(db());
    if (!upgradedHash.isEmpty()) {
        update.prepare(QStringLiteral("UPDATE users SET failed_attempts = 0, locked_until = '', "
                                      "password_salt = 'pbkdf2_v1', password_hash = ? WHERE id = ?"));
        update.addBindValue(upgradedHash);
    } else {
        update.prepare(
            QStringLiteral("UPDATE users SET failed_attempts = 0, locked_until = '' WHERE id = ?"));
    }
    update.addBindValue(account.id);
    execPrepared(update);
    // A sign-in happened whether or not the log takes its entry: it cannot be
    // undone. One that waits for a forced password change is not a sign-in
    // yet: its end is logged by the sign-in dialog.
    const ActingUserScope acting(account);
    if (account.mustChangePassword) {
        (void)logAudit(QStringLiteral("USER_LOGIN_PENDING"),
            QStringLiteral(
                "Password accepted for user %1 (%2); the sign-in waits for a password of their own")
                .arg(account.username, account.role));
    } else {
        (void)logAudit(QStringLiteral("USER_LOGIN"),
            QStringLiteral("Authenticated user %1 (%2)").arg(account.username, account.role));
    }
}

bool DatabaseManager::signInBeforeWritable(const QString &userName, const QString &password, UserAccount *out)
{
    if (!isOpen() || !m_structureCheck)
        return false;
    // Read only: the account, its lock and its password.
    const RemoteSignIn attempt = readRemoteSignIn(userName);
    bool needsRehash = false;
    const bool matched = SecurityUtils::verifyPassword(password, attempt.hash, attempt.salt, &needsRehash);
    if (!matched || !attempt.usable || attempt.account.id <= 0)
        return false;
    const UserAccount account = attempt.account;
    m_currentUser = account;
    const QString upgraded = needsRehash ? freshPasswordHash(password) : QString();
    whenWritable([this, account, upgraded] { recordSignIn(account, upgraded); });
    if (out)
        *out = account;
    return true;
}

void DatabaseManager::whenWritable(std::function<void()> write)
{
    if (!isOpen())
        return;
    if (!m_structureCheck) {
        write();
        return;
    }
    // Heard once, for this opened file only: a school closed for what its
    // check found (or replaced) gets none of it.
    const quint64 generation = m_openGeneration;
    auto heard = std::make_shared<QMetaObject::Connection>();
    *heard = QObject::connect(&OpenSchoolAnnouncer::instance(), &OpenSchoolAnnouncer::writable,
        &OpenSchoolAnnouncer::instance(), [this, generation, heard, write = std::move(write)] {
            QObject::disconnect(*heard);
            if (generation == m_openGeneration && isOpen())
                write();
        });
}

QByteArray DatabaseManager::credentialStamp(const QString &userName, UserAccount *account) const
{
    if (account)
        *account = UserAccount();
    const QSqlDatabase database = db();
    if (userName.isEmpty() || !database.isOpen())
        return QByteArray();
    // Kept prepared: every request of a staff token reads it.
    QSqlQuery *q
        = reusedQuery(QStringLiteral("SELECT id, credential_version, password_salt, password_hash, "
                                     "active, role, username, full_name FROM users WHERE username = ?"));
    if (!q)
        return QByteArray();
    q->addBindValue(userName);
    QByteArray stamp;
    if (q->exec() && q->next()) {
        for (int column = 0; column < 6; ++column)
            stamp += q->value(column).toString().toUtf8() + '\x1f';
        if (account) {
            account->id = q->value(0).toInt();
            account->username = q->value(6).toString();
            account->fullName = q->value(7).toString();
            account->role = q->value(5).toString();
            account->active = q->value(4).toInt() != 0;
        }
    }
    q->finish();
    return stamp;
}

QString DatabaseManager::guardianPhoneOf(int studentId, qint64 *version) const
{
    if (version)
        *version = 0;
    const QSqlDatabase database = db();
    if (studentId <= 0 || !database.isOpen())
        return QString();
    QSqlQuery q(database);
    q.prepare(QStringLiteral("SELECT guardian_phone, guardian_phone_version FROM students WHERE id = ?"));
    q.addBindValue(studentId);
    if (!q.exec() || !q.next())
        return QString();
    if (version)
        *version = q.value(1).toLongLong();
    return q.value(0).toString();
}

qint64 DatabaseManager::pairingCodeVersion() const
{
    return setting(QStringLiteral("lan_pairing_version"), QStringLiteral("0")).toLongLong();
}

UserAccount DatabaseManager::userAccount(const QString &userName) const
{
    UserAccount account;
    const QSqlDatabase database = db();
    if (userName.isEmpty() || !database.isOpen())
        return account;
    // Kept prepared: every request of a staff token on the portal reads it.
    QSqlQuery *q = reusedQuery(
        QStringLiteral("SELECT id, username, full_name, role, active FROM users WHERE username = ?"));
    if (!q)
        return account;
    q->addBindValue(userName);
    if (execPrepared(*q) && q->next()) {
        account.id = q->value(0).toInt();
        account.username = q->value(1).toString();
        account.fullName = q->value(2).toString();
        account.role = q->value(3).toString();
        account.active = q->value(4).toInt() != 0;
    }
    q->finish();
    return account;
}

bool DatabaseManager::changePassword(const QString &userName, const QString &newPassword, QString *error)
{
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return false;
    // A password opens the account with all its rights: whoever else is
    // acting may not set it. The program's own work (nobody signed in) may,
    // as for every checked write.
    const UserAccount acting = actingUser();
    const bool nobody = acting.id <= 0 && acting.username.isEmpty() && acting.role.isEmpty();
    if (!nobody
        && !(acting.active && RoleAccess::canChangePassword(acting.role, acting.username, userName))) {
        setError(error, RoleAccess::accessRestrictedText(acting.role));
        return false;
    }
    const QString hash = freshPasswordHash(newPassword);
    if (hash.isEmpty())
        return false;
    // A new password stands only with its entry in the audit log.
    TransactionGuard tx(database);
    if (!tx.isActive())
        return false;
    QSqlQuery q(database);
    // The owner's own password ends the wait for the first sign-in.
    q.prepare(QStringLiteral("UPDATE users SET password_salt = 'pbkdf2_v1', password_hash = ?, "
                             "failed_attempts = 0, locked_until = '', must_change_password = 0 "
                             "WHERE username = ?"));
    q.addBindValue(hash);
    q.addBindValue(userName);
    if (!execPrepared(q) || q.numRowsAffected() < 1)
        return false;
    // An older file's accounts are told apart by this entry (FirstSignIn).
    if (!logAudit(FirstSignIn::kPasswordChangedAction, FirstSignIn::kPasswordChangedDetails + userName))
        return false;
    return tx.commit();
}

} // namespace orvanta
