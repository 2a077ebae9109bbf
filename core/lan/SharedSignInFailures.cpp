#include "core/lan/SharedSignInFailures.h"

#include "core/database/BookkeepingRows.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/lan/SignInFailures.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <tuple>
#include <vector>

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

int g_maxRowsForTests = 0;

int maxRows()
{
    return g_maxRowsForTests > 0 ? g_maxRowsForTests : SharedSignInFailures::kMaxRows;
}

// A device token's and a one-time code's failures are budgeted as an
// address's; every other target's as a target's.
int limitOf(const QString &target)
{
    return target.startsWith(QLatin1String("device\x1f")) || target.startsWith(QLatin1String("enrolment\x1f"))
        ? SignInFailures::kMaxPerAddress
        : SignInFailures::kMaxPerTarget;
}

// Brings the table back to its bound once `target`'s failure is written
// (see the class comment); false when the file could not be read or written.
bool keepWithinBound(const QSqlDatabase &database, const QString &target)
{
    const int bound = maxRows();
    QSqlQuery q(database);
    // The rows' ids span at least as many as there are rows: one look at
    // each end of the table tells most writes that it is under its bound.
    if (!q.exec(QStringLiteral("SELECT (SELECT max(rowid) FROM lan_sign_in_failures) - "
                               "(SELECT min(rowid) FROM lan_sign_in_failures) + 1"))
        || !q.next())
        return false;
    if (q.value(0).toLongLong() <= bound)
        return true;
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM lan_sign_in_failures")) || !q.next())
        return false;
    const qint64 excess = q.value(0).toLongLong() - bound;
    if (excess <= 0)
        return true;
    const int toDrop = int(qMin<qint64>(excess, SharedSignInFailures::kMaxDroppedPerWrite));
    // The oldest rows by the index of the times, each with its target's
    // failures (one read of the target's index each). All of them count, not
    // only those live by this desk's clock: the write dropped those past
    // twice the window, and the others may be live at a desk whose clock is
    // off by less than a window, which counts them as its own.
    q.prepare(QStringLiteral(
        "SELECT c.rowid, c.target, c.failed_at, (SELECT COUNT(*) FROM lan_sign_in_failures b "
        "WHERE b.target = c.target) "
        "FROM (SELECT rowid, target, failed_at FROM lan_sign_in_failures "
        "WHERE typeof(failed_at) = 'integer' AND typeof(target) = 'text' AND typeof(address_tag) = 'text' "
        "ORDER BY failed_at, rowid LIMIT ?) "
        "AS c WHERE c.target IS NOT ?"));
    q.addBindValue(toDrop + SharedSignInFailures::kCandidateRows);
    q.addBindValue(target);
    if (!q.exec())
        return false;
    struct Candidate
    {
        qint64 row = 0;
        qint64 at = 0;
        qint64 failures = 0;
        bool atLimit = false;
    };
    std::vector<Candidate> candidates;
    while (q.next()) {
        const qint64 failures = q.value(3).toLongLong();
        candidates.push_back({q.value(0).toLongLong(), q.value(2).toLongLong(), failures,
            failures >= limitOf(q.value(1).toString())});
    }
    q.finish();
    // Under its limit before at it, the fewest failures first, then the
    // oldest.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        return std::tie(a.atLimit, a.failures, a.at, a.row) < std::tie(b.atLimit, b.failures, b.at, b.row);
    });
    q.prepare(QStringLiteral("DELETE FROM lan_sign_in_failures WHERE rowid = ?"));
    for (int i = 0; i < toDrop && i < int(candidates.size()); ++i) {
        q.addBindValue(candidates[size_t(i)].row);
        if (!q.exec())
            return false;
    }
    return true;
}

} // namespace

void SharedSignInFailures::setMaxRowsForTests(int rows)
{
    g_maxRowsForTests = rows;
}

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
    return q.exec() && keepWithinBound(database, target) && tx.commit();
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
