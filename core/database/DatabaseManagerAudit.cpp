#include "core/database/DatabaseManager.h"

#include "core/database/AuditChain.h"

#include "core/database/SqlUtil.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "core/records/RoleAccess.h"
#include "core/security/SecurityUtils.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace orvanta {

namespace {

const QString kGenesis = QStringLiteral("GENESIS");

// How many entries a check of the chain hashes between two looks at its
// progress and whether it is to stop.
constexpr int kVerifyProgressEvery = 2000;

// The entry's hash in hex over "prev|created|actor|action|details" in UTF-8.
// The five texts are hashed one after the other, so a "%1" or a "|" inside
// a value is hashed as it stands, and no joined copy of them is made (the
// verification hashes every entry of the log).
QByteArray chainDigestHex(const QString &prevHash, const QString &createdAt, const QString &actor,
    const QString &action, const QString &details)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(prevHash.toUtf8());
    for (const QString *part : {&createdAt, &actor, &action, &details}) {
        hash.addData(QByteArrayView("|", 1));
        hash.addData(part->toUtf8());
    }
    return hash.result().toHex();
}

QString chainDigest(const QString &prevHash, const QString &createdAt, const QString &actor,
    const QString &action, const QString &details)
{
    return QString::fromLatin1(chainDigestHex(prevHash, createdAt, actor, action, details));
}

} // namespace

namespace {

bool isNobody(const UserAccount &user)
{
    return user.id <= 0 && user.username.isEmpty() && user.role.isEmpty();
}

// The key an account's stored row is kept under.
QString accountKey(const UserAccount &user)
{
    return QString::number(user.id);
}

} // namespace

UserAccount DatabaseManager::storedAccount(const UserAccount &held, bool *stands) const
{
    if (stands)
        *stands = false;
    // An identity with no account of its own (a paired phone, a parent) has
    // no row to read: its token is checked against the file at each request.
    // In a sandbox (a client's school, which nobody signs in to) the
    // consultant acts with the account signed in to the own school.
    if (held.id <= 0 || !isOpen() || isSandboxActive())
        return held;
    if (!m_storedAccounts) {
        m_storedAccounts = std::make_unique<StoredCopy<QHash<QString, UserAccount>>>(
            m_connectionName, QSet<QString>{QStringLiteral("users")});
    }
    QHash<QString, UserAccount> &accounts = m_storedAccounts->current();
    const QString key = accountKey(held);
    const auto found = accounts.constFind(key);
    if (found != accounts.constEnd()) {
        if (stands)
            *stands = found->id > 0;
        return *found;
    }
    UserAccount stored = held;
    // Every column, read by name: an older file may lack one (the forced
    // change's flag), and its account is read all the same.
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT * FROM users WHERE id = ?"));
    q.addBindValue(held.id);
    if (!q.exec()) {
        // Unread is not kept: the next look asks the file again.
        stored.active = false;
        return stored;
    }
    if (q.next()) {
        const QSqlRecord row = q.record();
        const auto column
            = [&q, &row](const char *name) { return q.value(row.indexOf(QLatin1String(name))); };
        stored.id = column("id").toInt();
        stored.username = column("username").toString();
        stored.fullName = column("full_name").toString();
        stored.role = column("role").toString();
        stored.active = column("active").toInt() != 0;
        stored.mustChangePassword = row.indexOf(QLatin1String("must_change_password")) >= 0
            && column("must_change_password").toInt() != 0;
        if (stands)
            *stands = true;
    } else {
        // No row stands for it (removed at another desk, or never stored):
        // it acts as an account switched off.
        stored.id = 0;
        stored.active = false;
    }
    accounts.insert(key, stored);
    return stored;
}

UserAccount DatabaseManager::actingUser() const
{
    // Read for the portal off the window's thread: the account as judged
    // when the answer was taken on.
    if (const UserAccount *reading = threadReadingUser())
        return *reading;
    // Whatever is written next is dated on the school's clock as it stands.
    followSchoolZone();
    if (m_requestUser && m_requestJudged)
        return *m_requestUser;
    return storedAccount(m_requestUser ? *m_requestUser : m_currentUser);
}

bool DatabaseManager::signedInAccountChanged(UserAccount *stored) const
{
    if (m_currentUser.id <= 0 || !isOpen())
        return false;
    followSchoolZone();
    const UserAccount now = storedAccount(m_currentUser);
    if (stored)
        *stored = now;
    return !now.active
        || RoleAccess::normalizedRole(now.role) != RoleAccess::normalizedRole(m_currentUser.role);
}

bool DatabaseManager::actingUserMay(bool (*right)(const QString &role), QString *error) const
{
    const UserAccount user = actingUser();
    if (isNobody(user) || (user.active && right(user.role)))
        return true;
    setError(error, RoleAccess::accessRestrictedText(user.role));
    return false;
}

namespace {

// The right a school setting's writer must hold, by its key.
enum class SettingRight { None, ConfigureSchool, SchoolAiKey, PersonalAiKey };

SettingRight settingRightOf(const QString &key, QString *owner)
{
    // A personal key's settings end in its owner's account name.
    for (const char *prefix :
        {"ai_personal_provider_", "ai_personal_model_", "ai_personal_key_", "ai_prefer_personal_"}) {
        if (key.startsWith(QLatin1String(prefix))) {
            *owner = key.mid(int(qstrlen(prefix)));
            return SettingRight::PersonalAiKey;
        }
    }
    if (key.startsWith(QLatin1String("ai_universal_")) || key == QLatin1String("ai_allow_teachers_universal"))
        return SettingRight::SchoolAiKey;
    // The messaging gateways' settings (each of their keys begins with its
    // channel), and what the settings page alone sets for the whole school.
    for (const char *prefix : {"email_", "smtp_", "sms_", "whatsapp_", "curriculum"}) {
        if (key.startsWith(QLatin1String(prefix)))
            return SettingRight::ConfigureSchool;
    }
    for (const char *exact :
        {"sender_email", "sender_name", "reply_to_email", "language", "currency_code", "currency_symbol"}) {
        if (key == QLatin1String(exact))
            return SettingRight::ConfigureSchool;
    }
    return SettingRight::None;
}

} // namespace

bool DatabaseManager::settingNeedsRight(const QString &key)
{
    QString owner;
    return settingRightOf(key, &owner) != SettingRight::None;
}

bool DatabaseManager::actingUserMaySetSetting(const QString &key, QString *error) const
{
    QString owner;
    switch (settingRightOf(key, &owner)) {
    case SettingRight::None:
        return true;
    case SettingRight::ConfigureSchool:
        return actingUserMay(RoleAccess::canConfigureSchool, error);
    case SettingRight::SchoolAiKey:
        return actingUserMay(RoleAccess::canSetSchoolAiKey, error);
    case SettingRight::PersonalAiKey:
        break;
    }
    const UserAccount user = actingUser();
    if (isNobody(user) || (user.active && RoleAccess::canSetPersonalAiKey(user.role, user.username, owner)))
        return true;
    setError(error, RoleAccess::accessRestrictedText(user.role));
    return false;
}

bool DatabaseManager::actingUserSeesFeeFigures() const
{
    return actingUserMay(RoleAccess::canManageFees);
}

bool DatabaseManager::actingAccountStandsInTransaction(QString *error) const
{
    const UserAccount held = m_requestUser ? *m_requestUser : m_currentUser;
    if (held.id <= 0 || (m_requestUser && m_requestJudged))
        return true;
    // The row as the desk last read it (its rights were judged on it, at
    // the check just before this write), then as it stands inside the
    // transaction: what the transaction writes stands on this read, and a
    // change of it by another desk after the read fails the write.
    const QString key = accountKey(held);
    const bool known = m_storedAccounts && m_storedAccounts->lastRead().contains(key);
    const UserAccount before = known ? m_storedAccounts->lastRead().value(key) : UserAccount();
    bool stands = false;
    const UserAccount user = storedAccount(held, &stands);
    // An account that stood at the desk's last look and is gone now was
    // removed at another desk after the rights were judged on it: the write
    // stood on a row no longer there.
    if (!stands && known && before.id > 0) {
        setError(error,
            RoleAccess::accessRestrictedText(held.role)
                + QStringLiteral("\n\nThe account %1 was removed from the school file.")
                      .arg(before.username));
        return false;
    }
    // A file that holds no such account (one being opened or restored, whose
    // schema pass runs before anyone signs in to it) is judged at its rights'
    // checks, which refuse it.
    if (!stands)
        return true;
    if (!user.active) {
        setError(error,
            RoleAccess::accessRestrictedText(user.role)
                + QStringLiteral("\n\nThe account %1 is switched off in the school file.")
                      .arg(user.username));
        return false;
    }
    // Compared as the rules read a role: the role spelt another way at
    // another desk ("PRINCIPAL", "principal ") is the same role, and the
    // window does not sign the account out for it either.
    if (known && before.id > 0
        && RoleAccess::normalizedRole(before.role) != RoleAccess::normalizedRole(user.role)) {
        setError(error,
            RoleAccess::accessRestrictedText(user.role)
                + QStringLiteral("\n\nThe account %1 was given the role '%2' in the school file.")
                      .arg(user.username, user.role));
        return false;
    }
    return true;
}

ActingUserScope::ActingUserScope(const UserAccount &user)
    : m_user(user)
    , m_previous(DatabaseManager::instance().m_requestUser)
    , m_previousJudged(DatabaseManager::instance().m_requestJudged)
    , m_previousScope(DatabaseManager::instance().m_requestScope)
{
    DatabaseManager::instance().m_requestUser = &m_user;
    DatabaseManager::instance().m_requestJudged = false;
    DatabaseManager::instance().m_requestScope = &m_scope;
    // A request dates what it writes (a register posted without a date) on
    // the school's clock as it stands, changed at another desk or not.
    DatabaseManager::instance().followSchoolZone();
}

ActingUserScope::ActingUserScope(const UserAccount &user, Judged)
    : ActingUserScope(user)
{
    DatabaseManager::instance().m_requestJudged = true;
}

ActingUserScope::~ActingUserScope()
{
    DatabaseManager::instance().m_requestUser = m_previous;
    DatabaseManager::instance().m_requestJudged = m_previousJudged;
    DatabaseManager::instance().m_requestScope = m_previousScope;
}

ActingUserSuspension::ActingUserSuspension()
    : m_suspended(DatabaseManager::instance().m_requestUser)
    , m_suspendedScope(DatabaseManager::instance().m_requestScope)
{
    DatabaseManager::instance().m_requestUser = nullptr;
    DatabaseManager::instance().m_requestScope = nullptr;
}

ActingUserSuspension::~ActingUserSuspension()
{
    DatabaseManager::instance().m_requestUser = m_suspended;
    DatabaseManager::instance().m_requestScope = m_suspendedScope;
}

AuditAppender::AuditAppender(const QSqlDatabase &database, const QString &actor)
    : m_database(database)
    , m_actor(actor.isEmpty() ? QStringLiteral("system") : storedText(actor))
    , m_insert(database)
    , m_newest(database)
    , m_newestId(database)
{ }

bool AuditAppender::append(const QString &action, const QString &details, QString *error)
{
    const auto failed = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!m_database.isOpen())
        return failed(QStringLiteral("Database not open."));
    // After SQLite undid the write this entry belongs to, the entry would
    // commit alone and record work that was never stored.
    if (TransactionGuard::undoneByDatabase(m_database))
        return failed(QStringLiteral("The write this entry records was undone by the database."));
    if (!m_prepared) {
        if (!m_newest.prepare(
                QStringLiteral("SELECT COALESCE(entry_hash, '') FROM audit_logs ORDER BY id DESC LIMIT 1")))
            return failed(m_newest.lastError().text());
        if (!m_insert.prepare(QStringLiteral(
                "INSERT INTO audit_logs (actor, action, details, created_at, prev_hash, entry_hash) "
                "VALUES (?, ?, ?, ?, ?, ?)")))
            return failed(m_insert.lastError().text());
        m_prepared = true;
    }
    // The head this appender carries is its own last entry's hash, good
    // while that entry is the newest and no rollback may have taken it away.
    // Otherwise it is read: the newest entry may not be this appender's own.
    const QString connection = m_database.connectionName();
    bool carried = false;
    if (m_lastId > 0 && TransactionGuard::rollbacks(connection) == m_rollbacksAtLast) {
        // Prepared at the second entry: an appender of one entry needs no check.
        if (!m_newestIdPrepared) {
            // The hash is compared as well as the id: another program may
            // have put its own entry under the id this appender wrote.
            m_newestIdPrepared = m_newestId.prepare(
                QStringLiteral("SELECT id, entry_hash FROM audit_logs ORDER BY id DESC LIMIT 1"));
            if (!m_newestIdPrepared)
                return failed(m_newestId.lastError().text());
        }
        if (!m_newestId.exec())
            return failed(m_newestId.lastError().text());
        carried = m_newestId.next() && m_newestId.value(0).toLongLong() == m_lastId
            && m_newestId.value(1).toString() == m_lastHash;
        m_newestId.finish();
    }
    QString head = kGenesis;
    if (carried) {
        head = m_lastHash;
    } else {
        m_lastId = 0;
        // Chaining to GENESIS here would break the log for good.
        if (!m_newest.exec())
            return failed(m_newest.lastError().text());
        if (m_newest.next()) {
            const QString newest = m_newest.value(0).toString().trimmed();
            if (!newest.isEmpty())
                head = newest;
        }
        m_newest.finish();
    }

    const QDateTime now = Clock::now();
    const qint64 second = now.toSecsSinceEpoch();
    if (second != m_stampSecond) {
        // With its offset: entries of desks in two zones (or either side of
        // a change of the clocks) are ordered by what they say.
        m_stamp = Clock::stampWithOffset(now);
        m_stampSecond = second;
    }
    // The hash is taken over the texts as they are stored and read back, or
    // the verification would find every entry with a text SQLite changes
    // (a lone surrogate, U+FFFF) tampered with.
    const QString actionText = nonNullText(storedText(action));
    const QString detailsText = nonNullText(storedText(details));
    const QString entryHash = chainDigest(head, m_stamp, m_actor, actionText, detailsText);
    m_insert.addBindValue(m_actor);
    m_insert.addBindValue(actionText);
    m_insert.addBindValue(detailsText);
    m_insert.addBindValue(m_stamp);
    m_insert.addBindValue(head);
    m_insert.addBindValue(entryHash);
    if (!m_insert.exec()) {
        m_lastId = 0;
        return failed(m_insert.lastError().text());
    }
    m_lastId = m_insert.lastInsertId().toLongLong();
    m_lastHash = entryHash;
    m_rollbacksAtLast = TransactionGuard::rollbacks(connection);
    return true;
}

bool DatabaseManager::logAudit(const QString &action, const QString &details)
{
    return AuditAppender(db(), actingUser().username).append(action, details);
}

bool DatabaseManager::logAudit(const QString &action, const QString &details, QString *error)
{
    QString reason;
    if (AuditAppender(db(), actingUser().username).append(action, details, &reason))
        return true;
    setError(error,
        QStringLiteral("Nothing was saved: the audit log could not record it (%1).")
            .arg(reason.trimmed().isEmpty() ? QStringLiteral("unknown error") : reason.trimmed()));
    return false;
}

QList<AuditLogRecord> DatabaseManager::auditEntries(int limit) const
{
    QList<AuditLogRecord> entries;
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return entries;
    QSqlQuery q(database);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, created_at, actor, action, details, COALESCE(prev_hash, ''), "
                             "COALESCE(entry_hash, '') FROM audit_logs ORDER BY id DESC LIMIT ?"));
    q.addBindValue(qMax(1, limit));
    if (!readRows(q, [&] {
            AuditLogRecord r;
            r.id = q.value(0).toInt();
            r.createdAt = q.value(1).toString();
            r.actor = q.value(2).toString();
            r.action = q.value(3).toString();
            r.details = q.value(4).toString();
            r.prevHash = q.value(5).toString();
            r.entryHash = q.value(6).toString();
            entries.append(r);
        }))
        return {};
    return entries;
}

bool DatabaseManager::verifyAuditChain(int *verifiedCount, int *brokenEntryId) const
{
    return verifyAuditChainOn(db(), verifiedCount, brokenEntryId, {}, nullptr);
}

bool DatabaseManager::verifyAuditChainOfFile(const QString &path, int *verifiedCount, int *brokenEntryId,
    const std::function<void(int checked, int total)> &progress, const std::atomic_bool *cancel, bool *opened)
{
    if (opened)
        *opened = false;
    if (verifiedCount)
        *verifiedCount = 0;
    if (brokenEntryId)
        *brokenEntryId = 0;
    bool intact = false;
    const bool read
        = readOnOwnConnection(path, QStringLiteral("audit_check"), [&](const QSqlDatabase &database) {
              intact = verifyAuditChainOn(database, verifiedCount, brokenEntryId, progress, cancel);
          });
    if (opened)
        *opened = read;
    return intact;
}

bool DatabaseManager::verifyAuditChainOn(const QSqlDatabase &database, int *verifiedCount, int *brokenEntryId,
    const std::function<void(int checked, int total)> &progress, const std::atomic_bool *cancel)
{
    if (verifiedCount)
        *verifiedCount = 0;
    if (brokenEntryId)
        *brokenEntryId = 0;
    if (!database.isOpen())
        return false;
    // The entries to check, for the progress shown; entries added meanwhile
    // are not read by the check (its statement reads the log as it was).
    int total = 0;
    if (progress) {
        QSqlQuery counted(database);
        if (counted.exec(QStringLiteral("SELECT COUNT(*) FROM audit_logs")) && counted.next())
            total = counted.value(0).toInt();
        progress(0, total);
    }
    QString expectedPrev = kGenesis;
    bool chainStarted = false;
    int count = 0;
    int lastReadId = 0;
    int brokenAt = 0;
    const auto broken = [&](int id) {
        if (verifiedCount)
            *verifiedCount = count;
        if (brokenEntryId)
            *brokenEntryId = id;
        return false;
    };

    // A row that cannot be read is a break like a row that was changed: the
    // chain is only as sound as what can be shown of it. The unreadable row
    // is named by the id that follows the last one read.
    QSqlQuery q(database);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id, created_at, actor, action, details, COALESCE(prev_hash, ''), "
                               "COALESCE(entry_hash, '') FROM audit_logs ORDER BY id ASC")))
        return broken(lastReadId + 1);
    QString readError;
    const bool complete = forEachRow(
        q,
        [&] {
            const int id = q.value(0).toInt();
            lastReadId = id;
            const QString prevHash = q.value(5).toString();
            const QString entryHash = q.value(6).toString();
            if (entryHash.isEmpty()) {
                // Rows from before the chain existed may only lead the table.
                if (chainStarted)
                    brokenAt = id;
                return brokenAt == 0;
            }
            chainStarted = true;
            ++count;
            if (count % kVerifyProgressEvery == 0) {
                if (cancel && cancel->load())
                    return false;
                if (progress)
                    progress(count, qMax(count, total));
            }
            const QByteArray recomputed = chainDigestHex(prevHash, q.value(1).toString(),
                q.value(2).toString(), q.value(3).toString(), q.value(4).toString());
            if (prevHash != expectedPrev
                || !SecurityUtils::constantTimeEquals(recomputed, entryHash.toLatin1())) {
                brokenAt = id;
                return false;
            }
            expectedPrev = entryHash;
            return true;
        },
        &readError);
    if (!complete)
        return broken(lastReadId + 1);
    // A check broken off names no entry.
    if (cancel && cancel->load())
        return broken(0);
    if (brokenAt != 0)
        return broken(brokenAt);
    if (verifiedCount)
        *verifiedCount = count;
    if (progress)
        progress(count, count);
    return true;
}

} // namespace orvanta
