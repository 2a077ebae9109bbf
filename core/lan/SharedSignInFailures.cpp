#include "core/lan/SharedSignInFailures.h"

#include "core/database/BookkeepingRows.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/lan/SignInFailures.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace orvanta {

namespace {

constexpr qint64 kWindow = SignInFailures::kWindowSeconds;

// A tag of where a try came from: the same at every desk for one address,
// of a fixed size whatever was sent.
QString tagOf(const QString &from)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(from.toUtf8(), QCryptographicHash::Sha256).left(8).toHex());
}

QSqlDatabase openConnection()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName(), false);
}

} // namespace

SharedSignInFailures::Budget SharedSignInFailures::budget(
    const QString &target, int limit, bool retryAfterLatest, qint64 now)
{
    DatabaseManager &db = DatabaseManager::instance();
    // One read of the target's rows in the index. A row of another form
    // (a time that is no whole number, a tag that is no text) is counted
    // apart and holds the target back.
    QSqlQuery *q = db.reusedQuery(
        QStringLiteral("SELECT COUNT(*), "
                       "SUM(typeof(failed_at) IS NOT 'integer' OR typeof(address_tag) IS NOT 'text'), "
                       "SUM(typeof(failed_at) = 'integer' AND failed_at > ? AND failed_at <= ?), "
                       "MAX(CASE WHEN typeof(failed_at) = 'integer' AND failed_at > ? AND failed_at <= ? "
                       "THEN failed_at END) FROM lan_sign_in_failures WHERE target = ?"));
    if (!q)
        return Budget::Unknown;
    for (int i = 0; i < 2; ++i) {
        q->addBindValue(now - kWindow);
        q->addBindValue(now + kWindow);
    }
    q->addBindValue(target);
    if (!q->exec() || !q->next()) {
        q->finish();
        return Budget::Unknown;
    }
    const qint64 garbled = q->value(1).toLongLong();
    const qint64 live = q->value(2).toLongLong();
    const bool anyLive = !q->value(3).isNull();
    const qint64 latest = q->value(3).toLongLong();
    q->finish();
    if (garbled > 0)
        return Budget::Unknown;
    if (live < limit || !anyLive)
        return Budget::Open;
    // A desk whose clock stands ahead wrote a latest failure in this desk's
    // future: the retry waits for it, as it would there.
    if (retryAfterLatest && now - latest >= SignInFailures::kTargetRetrySeconds)
        return Budget::Open;
    return Budget::Spent;
}

bool SharedSignInFailures::record(const QString &target, const QString &from, qint64 now)
{
    const QSqlDatabase database = openConnection();
    if (!database.isOpen())
        return false;
    const BookkeepingRows bookkeeping;
    TransactionGuard tx(database);
    if (!tx.isActive())
        return false;
    QSqlQuery q(database);
    // Past twice the window either way by this desk's clock: a row that is
    // live at a desk whose clock is off by less than a window stays.
    q.prepare(QStringLiteral("DELETE FROM lan_sign_in_failures WHERE failed_at <= ? OR failed_at > ?"));
    q.addBindValue(now - 2 * kWindow);
    q.addBindValue(now + 2 * kWindow);
    if (!q.exec())
        return false;
    q.prepare(
        QStringLiteral("INSERT INTO lan_sign_in_failures (target, address_tag, failed_at) VALUES (?, ?, ?)"));
    q.addBindValue(target);
    q.addBindValue(tagOf(from));
    q.addBindValue(now);
    if (!q.exec())
        return false;
    // The target's newest stay: more than its limit needs, so that a
    // forgiveness of one source leaves the others' count standing.
    q.prepare(QStringLiteral(
        "DELETE FROM lan_sign_in_failures WHERE rowid IN (SELECT rowid FROM lan_sign_in_failures "
        "WHERE target = ? ORDER BY failed_at DESC, rowid DESC LIMIT -1 OFFSET ?)"));
    q.addBindValue(target);
    q.addBindValue(kKeptPerTarget);
    return q.exec() && tx.commit();
}

void SharedSignInFailures::forgive(const QString &target, const QString &from)
{
    const BookkeepingRows bookkeeping;
    QSqlQuery q(openConnection());
    q.prepare(QStringLiteral("DELETE FROM lan_sign_in_failures WHERE (target = ? AND address_tag = ?) "
                             "OR (target = ? AND address_tag = ?)"));
    q.addBindValue(target);
    q.addBindValue(tagOf(from));
    q.addBindValue(from);
    q.addBindValue(tagOf(target));
    // A school that cannot be written keeps the rows: the failures then
    // count on, which holds back and never lets in.
    (void)q.exec();
}

SharedSignInFailures::Budget SharedSignInFailures::sourceBudget(const QString &from, qint64 now)
{
    // One read of the address's rows in the index of the tags. Its rows
    // name the targets it tried; a device's failures are tagged with their
    // target's tag, never an address's.
    QSqlQuery *q = DatabaseManager::instance().reusedQuery(
        QStringLiteral("SELECT COUNT(*), SUM(typeof(failed_at) IS NOT 'integer'), "
                       "SUM(typeof(failed_at) = 'integer' AND failed_at > ? AND failed_at <= ?) "
                       "FROM lan_sign_in_failures WHERE address_tag = ?"));
    if (!q)
        return Budget::Unknown;
    q->addBindValue(now - kWindow);
    q->addBindValue(now + kWindow);
    q->addBindValue(tagOf(from));
    if (!q->exec() || !q->next()) {
        q->finish();
        return Budget::Unknown;
    }
    const qint64 garbled = q->value(1).toLongLong();
    const qint64 live = q->value(2).toLongLong();
    q->finish();
    if (garbled > 0)
        return Budget::Unknown;
    return live < SignInFailures::kMaxPerAddress ? Budget::Open : Budget::Spent;
}

int SharedSignInFailures::sourcesGuessing(const QString &target, qint64 now)
{
    QSqlQuery q(openConnection());
    q.prepare(QStringLiteral("SELECT COUNT(DISTINCT address_tag) FROM lan_sign_in_failures WHERE target = ? "
                             "AND typeof(failed_at) = 'integer' AND failed_at > ? AND failed_at <= ?"));
    q.addBindValue(target);
    q.addBindValue(now - kWindow);
    q.addBindValue(now + kWindow);
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}

} // namespace orvanta
