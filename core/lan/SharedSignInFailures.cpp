#include "core/lan/SharedSignInFailures.h"

#include "core/database/BookkeepingRows.h"
#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/lan/SignInFailures.h"
#include "core/platform/Clock.h"
#include "core/platform/ClockTrust.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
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

const QString &clockTarget()
{
    static const QString target = QStringLiteral("\x1f"
                                                 "clock");
    return target;
}

// What this desk last read of the file's sign-in clock, and the steady time
// it read it at, for the school at `path`: the file's time is moved on by
// what passed here since, never by the wall clock.
struct Reading
{
    QString path;
    qint64 fileTime = 0;
    qint64 steadyAt = 0;
    bool valid = false;
};

std::mutex &readingMutex()
{
    static std::mutex mutex;
    return mutex;
}

Reading &lastReading()
{
    static Reading reading;
    return reading;
}

// The file's clock as a desk reads it: its time (when a row holds one) and
// the row's place, after which every row is one no desk placed.
struct FileClock
{
    bool held = false;
    qint64 time = 0;
    qint64 rowid = 0;
    // The rows placed on the file's time: those before a clock row that
    // holds a time; with none (no desk started it, an older desk dropped
    // it, a time of another form), no row is.
    qint64 placedUpTo() const { return held ? rowid : std::numeric_limits<qint64>::min(); }
};

// The file's time now at this desk: the later of what the file holds and
// this desk's last reading plus the steady time since; none when neither is
// known. Kept as this desk's reading.
std::optional<qint64> timeNow(const FileClock &clock)
{
    const std::lock_guard<std::mutex> lock(readingMutex());
    Reading &last = lastReading();
    const QString path = DatabaseManager::instance().dbPath();
    if (last.path != path)
        last = Reading{path};
    const qint64 steady = Clock::steadyMs();
    if (last.valid) {
        // A steady time that went back (a test's pinned clock let go) moves
        // nothing on. The part of a second left over is kept for the next
        // reading, so that readings in quick succession lose none of it.
        const qint64 passed = qMax<qint64>(0, steady - last.steadyAt);
        const qint64 own = last.fileTime + passed / 1000;
        if (!clock.held || clock.time <= own) {
            last.fileTime = own;
            last.steadyAt = steady - passed % 1000;
            return own;
        }
    }
    if (!clock.held)
        return std::nullopt;
    last.fileTime = clock.time;
    last.steadyAt = steady;
    last.valid = true;
    return clock.time;
}

// The file's clock row, read in the index of the targets; nullopt when the
// file cannot be read.
std::optional<FileClock> readFileClock(QSqlQuery &q)
{
    q.addBindValue(clockTarget());
    if (!q.exec() || !q.next()) {
        q.finish();
        return std::nullopt;
    }
    FileClock clock;
    clock.held = !q.value(0).isNull() && q.value(2).toLongLong() == 0;
    clock.rowid = q.value(1).toLongLong();
    clock.time = q.value(0).toLongLong();
    q.finish();
    return clock;
}

const QString kClockSql
    = QStringLiteral("SELECT MAX(failed_at), MAX(rowid), SUM(typeof(failed_at) IS NOT 'integer') "
                     "FROM lan_sign_in_failures WHERE target = ?");

// The file's clock for a read outside a transaction: nullopt when the file
// cannot say.
std::optional<FileClock> readFileClock()
{
    QSqlQuery *q = DatabaseManager::instance().reusedQuery(kClockSql);
    if (!q)
        return std::nullopt;
    return readFileClock(*q);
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
    // A row of another form (another program's) is never dropped here (it
    // holds its target back), so it is not counted in what is over: else
    // every write would drop as many rows that count, a blocked target's
    // among them, and the desks would share no budget any more. SQLite sorts
    // what is no whole number or no text at an index's ends, where a few
    // reads find it. A time of another form that sorts among the whole
    // numbers (a fraction) is restamped as one no desk placed before this.
    if (!q.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM lan_sign_in_failures) - "
                               "(SELECT COUNT(*) FROM lan_sign_in_failures WHERE failed_at >= '') - "
                               "(SELECT COUNT(*) FROM lan_sign_in_failures WHERE target < '') - "
                               "(SELECT COUNT(*) FROM lan_sign_in_failures WHERE target >= x'') - "
                               "(SELECT COUNT(*) FROM lan_sign_in_failures WHERE address_tag < '') - "
                               "(SELECT COUNT(*) FROM lan_sign_in_failures WHERE address_tag >= x'')"))
        || !q.next())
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
        "AS c WHERE c.target IS NOT ? AND c.target IS NOT ?"));
    q.addBindValue(toDrop + SharedSignInFailures::kCandidateRows);
    q.addBindValue(target);
    q.addBindValue(clockTarget());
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

// How far this desk's reading may run ahead of the time the file holds, or
// a believed wall clock ahead of the file's time, before the file is told.
constexpr qint64 kKeptStepSeconds = 60;

// Moves the file's time on inside `database`'s open transaction, from the
// clock `clock` read in it, to the time it returns: this desk's reading of
// it (or `now`, this desk's wall time, where no desk started it), or a
// believed wall time ahead. Rows no desk placed are stamped, the aged ones
// and the clock row dropped; the caller writes the clock row again last.
std::optional<qint64> moveFileTimeOn(QSqlQuery &q, const FileClock &clock, qint64 now)
{
    // A file no desk has started the clock of starts it at this desk's time.
    qint64 at = timeNow(clock).value_or(now);
    // Rows no desk placed (written since the clock row by another program
    // or an older desk, by its own clock) and rows in the file's future are
    // stamped as first seen now, unless they are already live now: counted
    // for a window from here, never aged early.
    q.prepare(QStringLiteral("UPDATE lan_sign_in_failures SET failed_at = ? WHERE rowid > ? AND target <> ? "
                             "AND NOT (typeof(failed_at) = 'integer' AND failed_at > ? AND failed_at <= ?)"));
    q.addBindValue(at);
    q.addBindValue(clock.placedUpTo());
    q.addBindValue(clockTarget());
    q.addBindValue(at - kWindow);
    q.addBindValue(at);
    if (!q.exec())
        return std::nullopt;
    q.prepare(
        QStringLiteral("UPDATE lan_sign_in_failures SET failed_at = ? WHERE failed_at > ? AND target <> ?"));
    q.addBindValue(at);
    q.addBindValue(at);
    q.addBindValue(clockTarget());
    if (!q.exec())
        return std::nullopt;
    // The file's time takes this desk's wall time when the clock is one the
    // school believes and is ahead. Far ahead (a night no desk had the
    // school open, a time service's step), every kept row moves with it, so
    // that none ages, and older desks, which judge rows by their own clocks,
    // read them at about their times instead of a night old (and drop
    // them); a little ahead, only while no failure is live, so that a clock
    // a little fast rewrites no rows.
    if (now > at && ClockTrust::instance().mayJudgeAge()) {
        if (now - at > kKeptStepSeconds) {
            q.prepare(
                QStringLiteral("UPDATE lan_sign_in_failures SET failed_at = failed_at + ? "
                               "WHERE typeof(failed_at) = 'integer' AND failed_at > ? AND target <> ?"));
            q.addBindValue(now - at);
            q.addBindValue(at - 2 * kWindow);
            q.addBindValue(clockTarget());
            if (!q.exec())
                return std::nullopt;
            at = now;
        } else {
            q.prepare(QStringLiteral("SELECT 1 FROM lan_sign_in_failures WHERE failed_at > ? AND target <> ? "
                                     "LIMIT 1"));
            q.addBindValue(at - kWindow);
            q.addBindValue(clockTarget());
            if (!q.exec())
                return std::nullopt;
            if (!q.next())
                at = now;
            q.finish();
        }
    }
    // Past twice the window on the file's time; the clock row goes too, and
    // is written again last, after every row it placed.
    q.prepare(QStringLiteral("DELETE FROM lan_sign_in_failures WHERE failed_at <= ? OR target = ?"));
    q.addBindValue(at - 2 * kWindow);
    q.addBindValue(clockTarget());
    if (!q.exec())
        return std::nullopt;
    return at;
}

bool writeClockRow(QSqlQuery &q, qint64 at)
{
    q.prepare(QStringLiteral(
        "INSERT INTO lan_sign_in_failures (target, address_tag, failed_at) VALUES (?, 'clock', ?)"));
    q.addBindValue(clockTarget());
    q.addBindValue(at);
    return q.exec();
}

// Writes the file's time when this desk's reading ran a step past it (so
// that a desk opened afresh, or another desk, reads on from there rather
// than from the last failure), or a believed wall clock stands a step
// ahead; true when it wrote. A school that cannot be written now keeps its
// time: the next read tries again.
bool keepFileTime(const FileClock &clock, qint64 fileNow, qint64 now)
{
    if (!clock.held
        || (fileNow - clock.time < kKeptStepSeconds
            && (now - fileNow <= kKeptStepSeconds || !ClockTrust::instance().mayJudgeAge())))
        return false;
    const QSqlDatabase database = openConnection();
    if (!database.isOpen())
        return false;
    const BookkeepingRows bookkeeping;
    TransactionGuard tx(database);
    if (!tx.isActive())
        return false;
    QSqlQuery q(database);
    q.prepare(kClockSql);
    const std::optional<FileClock> held = readFileClock(q);
    if (!held)
        return false;
    const std::optional<qint64> at = moveFileTimeOn(q, *held, now);
    return at && writeClockRow(q, *at) && tx.commit();
}

// The file's clock as a read of the budgets takes it, with its time now at
// this desk (none when the file has none), once kept (keepFileTime);
// nullopt when the file cannot say.
std::optional<FileClock> clockForRead(qint64 now, std::optional<qint64> &fileNow)
{
    std::optional<FileClock> clock = readFileClock();
    if (!clock)
        return std::nullopt;
    fileNow = timeNow(*clock);
    if (fileNow && keepFileTime(*clock, *fileNow, now)) {
        clock = readFileClock();
        if (!clock)
            return std::nullopt;
        fileNow = timeNow(*clock);
    }
    return clock;
}

} // namespace

void SharedSignInFailures::setMaxRowsForTests(int rows)
{
    g_maxRowsForTests = rows;
}

QString SharedSignInFailures::schoolClockTarget()
{
    return clockTarget();
}

SharedSignInFailures::Budget SharedSignInFailures::budget(
    const QString &target, int limit, bool retryAfterLatest, qint64 wallNow)
{
    std::optional<qint64> now;
    const std::optional<FileClock> clock = clockForRead(wallNow, now);
    if (!clock)
        return Budget::Unknown;
    // Without a time of the file no row can be placed: each counts.
    const qint64 from = now ? *now - kWindow : std::numeric_limits<qint64>::max();
    // One read of the target's rows in the index. A row of another form
    // (a time that is no whole number, a tag that is no text) is counted
    // apart and holds the target back; a row no desk placed is live.
    QSqlQuery *q = DatabaseManager::instance().reusedQuery(
        QStringLiteral("SELECT SUM(typeof(failed_at) IS NOT 'integer' OR typeof(address_tag) IS NOT 'text'), "
                       "SUM(rowid > ? OR failed_at > ?), SUM(rowid > ?), "
                       "MAX(CASE WHEN rowid <= ? AND failed_at > ? THEN failed_at END) "
                       "FROM lan_sign_in_failures WHERE target = ?"));
    if (!q)
        return Budget::Unknown;
    const qint64 placed = now ? clock->placedUpTo() : std::numeric_limits<qint64>::min();
    q->addBindValue(placed);
    q->addBindValue(from);
    q->addBindValue(placed);
    q->addBindValue(placed);
    q->addBindValue(from);
    q->addBindValue(target);
    if (!q->exec() || !q->next()) {
        q->finish();
        return Budget::Unknown;
    }
    const qint64 garbled = q->value(0).toLongLong();
    const qint64 live = q->value(1).toLongLong();
    const bool unplaced = q->value(2).toLongLong() > 0;
    const qint64 latest = q->value(3).toLongLong();
    q->finish();
    if (garbled > 0)
        return Budget::Unknown;
    if (live < limit)
        return Budget::Open;
    // A row no desk placed was counted just now, as far as anyone can tell;
    // a latest failure in the file's future waits for it.
    if (retryAfterLatest && now && !unplaced && *now - latest >= SignInFailures::kTargetRetrySeconds)
        return Budget::Open;
    return Budget::Spent;
}

void SharedSignInFailures::keepTime(qint64 now)
{
    std::optional<qint64> fileNow;
    (void)clockForRead(now, fileNow);
}

void SharedSignInFailures::startReading()
{
    const std::optional<FileClock> clock = readFileClock();
    if (clock)
        (void)timeNow(*clock);
}

bool SharedSignInFailures::record(const QString &target, const QString &from, qint64 now)
{
    const QSqlDatabase database = openConnection();
    if (!database.isOpen())
        return false;
    const BookkeepingRows bookkeeping;
    // The write lock is taken first: another desk moves the file's time on
    // only before or after this one, never between its read and its write.
    TransactionGuard tx(database);
    if (!tx.isActive())
        return false;
    QSqlQuery q(database);
    q.prepare(kClockSql);
    const std::optional<FileClock> clock = readFileClock(q);
    if (!clock)
        return false;
    const std::optional<qint64> at = moveFileTimeOn(q, *clock, now);
    if (!at)
        return false;
    q.prepare(
        QStringLiteral("INSERT INTO lan_sign_in_failures (target, address_tag, failed_at) VALUES (?, ?, ?)"));
    q.addBindValue(target);
    q.addBindValue(tagOf(from));
    q.addBindValue(*at);
    if (!q.exec())
        return false;
    // The target's newest stay: more than its limit needs, so that a
    // forgiveness of one source leaves the others' count standing.
    q.prepare(QStringLiteral(
        "DELETE FROM lan_sign_in_failures WHERE rowid IN (SELECT rowid FROM lan_sign_in_failures "
        "WHERE target = ? ORDER BY failed_at DESC, rowid DESC LIMIT -1 OFFSET ?)"));
    q.addBindValue(target);
    q.addBindValue(kKeptPerTarget);
    if (!q.exec())
        return false;
    // The bound counts the clock row, written last so that it stays after
    // every row it placed, and never drops it.
    return writeClockRow(q, *at) && keepWithinBound(database, target) && tx.commit();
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

SharedSignInFailures::Budget SharedSignInFailures::sourceBudget(const QString &from, qint64 wallNow)
{
    std::optional<qint64> now;
    const std::optional<FileClock> clock = clockForRead(wallNow, now);
    if (!clock)
        return Budget::Unknown;
    // One read of the address's rows in the index of the tags. Its rows
    // name the targets it tried; a device's failures are tagged with their
    // target's tag, never an address's.
    QSqlQuery *q = DatabaseManager::instance().reusedQuery(
        QStringLiteral("SELECT SUM(typeof(failed_at) IS NOT 'integer'), SUM(rowid > ? OR failed_at > ?) "
                       "FROM lan_sign_in_failures WHERE address_tag = ?"));
    if (!q)
        return Budget::Unknown;
    q->addBindValue(now ? clock->placedUpTo() : std::numeric_limits<qint64>::min());
    q->addBindValue(now ? *now - kWindow : std::numeric_limits<qint64>::max());
    q->addBindValue(tagOf(from));
    if (!q->exec() || !q->next()) {
        q->finish();
        return Budget::Unknown;
    }
    const qint64 garbled = q->value(0).toLongLong();
    const qint64 live = q->value(1).toLongLong();
    q->finish();
    if (garbled > 0)
        return Budget::Unknown;
    return live < SignInFailures::kMaxPerAddress ? Budget::Open : Budget::Spent;
}

int SharedSignInFailures::sourcesGuessing(const QString &target, qint64 wallNow)
{
    std::optional<qint64> now;
    const std::optional<FileClock> clock = clockForRead(wallNow, now);
    if (!clock)
        return 0;
    QSqlQuery q(openConnection());
    q.prepare(QStringLiteral("SELECT COUNT(DISTINCT address_tag) FROM lan_sign_in_failures WHERE target = ? "
                             "AND typeof(failed_at) = 'integer' AND (rowid > ? OR failed_at > ?)"));
    q.addBindValue(target);
    q.addBindValue(now ? clock->placedUpTo() : std::numeric_limits<qint64>::min());
    q.addBindValue(now ? *now - kWindow : std::numeric_limits<qint64>::max());
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}

} // namespace orvanta
