#include "core/lan/DeviceTokens.h"

#include "core/database/BookkeepingRows.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/security/SecurityUtils.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace orvanta {

namespace {

// The school's own key for the bindings: random, kept in the school, so a
// binding outlives a restart and means nothing in another school's file.
const QString kBindingKeySetting = QStringLiteral("lan_device_token_key");

QByteArray tokenHash(const QString &token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

QSqlDatabase openConnection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName(), false);
}

} // namespace

DeviceTokens::DeviceTokens(qsizetype maxTargets)
    : m_maxTargets(qMax<qsizetype>(1, maxTargets))
{ }

QByteArray DeviceTokens::binding(const QByteArray &stamp, bool make)
{
    if (stamp.isEmpty())
        return QByteArray();
    DatabaseManager &db = DatabaseManager::instance();
    QByteArray key = QByteArray::fromHex(db.setting(kBindingKeySetting).toLatin1());
    if (key.size() != 32) {
        // Absent, or not a key this program made: a lookup finds nothing
        // (no write for a try), and the first token issued makes one, which
        // leaves whatever was bound under the old value revoked.
        if (!make)
            return QByteArray();
        key = SecurityUtils::randomBytes(32);
        if (key.size() != 32 || !db.setSetting(kBindingKeySetting, QString::fromLatin1(key.toHex())))
            return QByteArray();
    }
    return SecurityUtils::hmacSha256(key, stamp);
}

QString DeviceTokens::deviceKey(
    const QString &target, const QString &presented, const QByteArray &stamp, qint64 now) const
{
    if (presented.isEmpty() || presented.size() > kMaxTokenLength || stamp.isEmpty())
        return QString();
    const QByteArray bound = binding(stamp, false);
    if (bound.size() != 32)
        return QString();
    const QByteArray hash = tokenHash(presented);
    DatabaseManager &db = DatabaseManager::instance();
    // One read of the table's key (target, hash). A row of another binding
    // (a credential changed since, even changed back: the stamp carries its
    // version) is revoked; the lengths are read before the values, so a
    // hostile row of a huge value is never loaded.
    QSqlQuery *q = db.reusedQuery(
        QStringLiteral("SELECT rowid, last_used FROM lan_device_tokens WHERE target = ? AND token_hash = ? "
                       "AND length(binding) = 32 AND binding = ?"));
    if (!q)
        return QString();
    q->addBindValue(target);
    q->addBindValue(hash);
    q->addBindValue(bound);
    if (!q->exec() || !q->next()) {
        q->finish();
        return QString();
    }
    const qint64 row = q->value(0).toLongLong();
    const qint64 lastUsed = q->value(1).toLongLong();
    q->finish();
    if (now - lastUsed >= kUseResolutionSeconds || now < lastUsed) {
        // Its last use keeps the token among its target's newest, and the
        // target among the table's; a school that cannot be written still
        // judges the try by the device's own failures.
        const BookkeepingRows bookkeeping;
        QSqlQuery *used
            = db.reusedQuery(QStringLiteral("UPDATE lan_device_tokens SET last_used = ? WHERE rowid = ?"));
        if (used) {
            used->addBindValue(now);
            used->addBindValue(row);
            (void)used->exec();
            used->finish();
        }
    }
    return QStringLiteral("device\x1f") + QString::fromLatin1(hash.toHex());
}

QString DeviceTokens::issue(
    const QString &target, const QByteArray &stamp, const QString &presented, qint64 now) const
{
    if (stamp.isEmpty() || target.isEmpty())
        return QString();
    if (!deviceKey(target, presented, stamp, now).isEmpty())
        return presented;
    const QByteArray random = SecurityUtils::randomBytes(32);
    if (random.size() != 32)
        return QString();
    const QString token = QString::fromLatin1(
        random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));

    const QSqlDatabase database = openConnection();
    if (!database.isOpen())
        return QString();
    const BookkeepingRows bookkeeping;
    TransactionGuard tx(database);
    if (!tx.isActive())
        return QString();
    const QByteArray bound = binding(stamp, true);
    if (bound.size() != 32)
        return QString();
    QSqlQuery q(database);
    // Every token of a target is of the credential it holds now: those of
    // another one are revoked, and go.
    q.prepare(QStringLiteral("DELETE FROM lan_device_tokens WHERE target = ? AND binding IS NOT ?"));
    q.addBindValue(target);
    q.addBindValue(bound);
    if (!q.exec())
        return QString();
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM lan_device_tokens WHERE target = ?"));
    q.addBindValue(target);
    if (!q.exec() || !q.next())
        return QString();
    const qint64 held = q.value(0).toLongLong();
    q.finish();
    if (held == 0 && !makeRoomForTarget(target))
        return QString();
    // The newest phones of a target keep theirs: those that have not signed
    // in since the others came give way first, down to room for this one.
    if (held >= kMaxPerTarget) {
        q.prepare(QStringLiteral(
            "DELETE FROM lan_device_tokens WHERE rowid IN (SELECT rowid FROM lan_device_tokens "
            "WHERE target = ? ORDER BY last_used DESC, rowid DESC LIMIT -1 OFFSET ?)"));
        q.addBindValue(target);
        q.addBindValue(kMaxPerTarget - 1);
        if (!q.exec())
            return QString();
    }
    q.prepare(QStringLiteral(
        "INSERT INTO lan_device_tokens (target, token_hash, binding, last_used) VALUES (?, ?, ?, ?)"));
    q.addBindValue(target);
    q.addBindValue(tokenHash(token));
    q.addBindValue(bound);
    q.addBindValue(now);
    if (!q.exec() || !tx.commit())
        return QString();
    return token;
}

bool DeviceTokens::makeRoomForTarget(const QString &target) const
{
    const QSqlDatabase database = openConnection();
    QSqlQuery q(database);
    // Read only when a target comes that the table does not hold: a
    // success of a phone new to its account or learner. The targets are
    // counted no further than one past the bound, so that a file holding
    // millions of rows costs no more than a full table.
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT target FROM lan_device_tokens LIMIT ?)"));
    q.addBindValue(m_maxTargets + 1);
    if (!q.exec() || !q.next())
        return false;
    const qint64 targets = q.value(0).toLongLong();
    q.finish();
    if (targets < m_maxTargets)
        return true;
    // Past its bound, the table is none this program kept (a hostile file,
    // or a smaller bound): trimming it a target at a time would hold the
    // window for as long as it is large, so it is emptied at once, and its
    // phones are handed new tokens at their next sign-in.
    if (targets > m_maxTargets)
        return q.exec(QStringLiteral("DELETE FROM lan_device_tokens"));
    // Only successes add targets, so a full table holds as many accounts
    // and learners as have signed in lately: the least recently used goes.
    q.prepare(
        QStringLiteral("DELETE FROM lan_device_tokens WHERE target IN (SELECT target FROM lan_device_tokens "
                       "WHERE target IS NOT ? GROUP BY target ORDER BY MAX(last_used), target LIMIT 1)"));
    q.addBindValue(target);
    return q.exec();
}

void DeviceTokens::drop(const QString &target, const QString &presented) const
{
    if (presented.isEmpty() || presented.size() > kMaxTokenLength)
        return;
    const BookkeepingRows bookkeeping;
    QSqlQuery q(openConnection());
    q.prepare(QStringLiteral("DELETE FROM lan_device_tokens WHERE target = ? AND token_hash = ?"));
    q.addBindValue(target);
    q.addBindValue(tokenHash(presented));
    // A school that cannot be written keeps the row; the token's failures
    // still hold it back, and the try is judged as from a new phone.
    (void)q.exec();
}

qsizetype DeviceTokens::targetsKept() const
{
    QSqlQuery q(openConnection());
    if (!q.exec(QStringLiteral("SELECT COUNT(DISTINCT target) FROM lan_device_tokens")) || !q.next())
        return 0;
    return qsizetype(q.value(0).toLongLong());
}

qsizetype DeviceTokens::tokensKept() const
{
    QSqlQuery q(openConnection());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM lan_device_tokens")) || !q.next())
        return 0;
    return qsizetype(q.value(0).toLongLong());
}

} // namespace orvanta
