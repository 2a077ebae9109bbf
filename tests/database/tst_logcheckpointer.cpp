// The school's write-ahead log is copied into the database file by a thread
// and connection of its own, not inside the commits of the window's
// connection: nothing committed is lost while it copies, the log is started
// over once copied, the whole-log checkpoint a restore or wipe needs still
// empties it, and closing the school still leaves the file alone. Commits
// back to back, which the thread alone never catches up with, and a reader
// holding a snapshot do not let the log grow without bound.
#include "core/database/DatabaseManager.h"
#include "core/database/LogCheckpointer.h"
#include "core/database/SqlUtil.h"
#include "core/database/TableActivity.h"
#include "support/TestSupport.h"
#include "support/ThreadReads.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace orvanta;

namespace {

QSqlDatabase schoolDb()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName());
}

bool run(const QString &sql)
{
    QSqlQuery q(schoolDb());
    if (q.exec(sql))
        return true;
    qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return false;
}

QVariant valueOf(const QString &sql)
{
    QSqlQuery q(schoolDb());
    return q.exec(sql) && q.next() ? q.value(0) : QVariant();
}

// Books whose titles fill most of a page each, `count` of them in one
// commit (ids from `first`): one page of the log a book.
bool addBooks(int first, int count)
{
    return run(QStringLiteral("INSERT INTO library_books (isbn, title, author, category) "
                              "WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                              "SELECT 'ISBN-' || i, hex(zeroblob(1750)) || i, 'A', 'B' FROM n")
                   .arg(first)
                   .arg(first + count - 1));
}

// Enough books in one commit for the log to pass the checkpoint point.
constexpr int kBooksPastThePoint = LogCheckpointer::kFramesBeforeCheckpoint + 100;

qint64 logBytes(const QString &school)
{
    return QFileInfo(school + QStringLiteral("-wal")).size();
}

// More than any commit of these tests reads of its own: a commit that reads
// this much copied the log (the thread's largest copy under the writer's
// lock is a quarter of it).
constexpr qint64 kCopyingCommitReads = 4 * LogCheckpointer::kFramesCopiedUnderTheWriterLock * 4096;

// A page of the log with its frame header.
constexpr qint64 kFrameBytes = 4096 + 24;
constexpr qint64 kBoundBytes = qint64(LogCheckpointer::kFramesBeforeWriterCheckpoints) * kFrameBytes;

// Every book's title written again in one commit: the log gets a page a
// book while the database file keeps its size.
bool retitleBooks(int round)
{
    return run(QStringLiteral("UPDATE library_books SET author = 'Round %1'").arg(round));
}

// A connection of its own that reads the school in a transaction it keeps
// open: no checkpoint may copy past the snapshot it reads.
class SnapshotReader
{
public:
    explicit SnapshotReader(const QString &school)
    {
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        reader.setDatabaseName(school);
        if (!reader.open())
            return;
        QSqlQuery q(reader);
        m_reading = q.exec(QStringLiteral("BEGIN"))
            && q.exec(QStringLiteral("SELECT COUNT(*) FROM library_books")) && q.next();
    }
    ~SnapshotReader() { end(); }
    SnapshotReader(const SnapshotReader &) = delete;
    SnapshotReader &operator=(const SnapshotReader &) = delete;
    bool reading() const { return m_reading; }
    void end()
    {
        if (!QSqlDatabase::contains(kName))
            return;
        {
            QSqlDatabase reader = QSqlDatabase::database(kName, false);
            QSqlQuery(reader).exec(QStringLiteral("COMMIT"));
            reader.close();
        }
        QSqlDatabase::removeDatabase(kName);
    }

private:
    inline static const QString kName = QStringLiteral("tst_logcheckpointer_reader");
    bool m_reading = false;
};

} // namespace

class TestLogCheckpointer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowConnectionNoLongerCheckpointsInItsCommits();
    void logIsCopiedAndStartedOverWithoutGrowing();
    void commitsMadeWhileTheLogIsCopiedAreAllKept();
    void wholeLogCheckpointWaitsForTheBackgroundOne();
    void backgroundCheckpointMarksNoTableWritten();
    void backToBackCommitsKeepTheLogNearItsBound();
    void logGrownBehindAReaderIsCutBackOnceItEnds();
    void backlogOfAReaderIsLeftToTheThread();
    void commitDoesNotWaitOutALongCheckpointOfTheThread();
    void commitsOfALongRoundNeitherWaitNorCopy();
    void commitsBackToBackCopyNothingAndTheLogStartsOver_data();
    void commitsBackToBackCopyNothingAndTheLogStartsOver();

private:
    std::unique_ptr<test::TestEnvironment> env;
    QString school;
};

void TestLogCheckpointer::init()
{
    env = std::make_unique<test::TestEnvironment>();
    school = env->freshDatabase();
    QVERIFY(DatabaseManager::instance().isOpen());
}

void TestLogCheckpointer::cleanup()
{
    env.reset();
}

void TestLogCheckpointer::windowConnectionNoLongerCheckpointsInItsCommits()
{
    QCOMPARE(valueOf(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    QCOMPARE(valueOf(QStringLiteral("PRAGMA wal_autocheckpoint")).toInt(), 0);
    // The store's durability stays as it was.
    QCOMPARE(valueOf(QStringLiteral("PRAGMA synchronous")).toInt(), 1);
    // A commit past the point leaves the log whole when it returns; the
    // copying is the thread's.
    QVERIFY(addBooks(1, kBooksPastThePoint));
    QVERIFY(logBytes(school) > qint64(kBooksPastThePoint) * 4096);
    QTRY_VERIFY_WITH_TIMEOUT(DatabaseManager::instance().backgroundCheckpoints() > 0, 30000);
}

void TestLogCheckpointer::logIsCopiedAndStartedOverWithoutGrowing()
{
    DatabaseManager &db = DatabaseManager::instance();
    qint64 largest = 0;
    for (int round = 0; round < 6; ++round) {
        const int before = db.backgroundCheckpoints();
        QVERIFY(addBooks(1 + round * kBooksPastThePoint, kBooksPastThePoint));
        QTRY_VERIFY_WITH_TIMEOUT(db.backgroundCheckpoints() > before, 30000);
        // A round ends with a pass that finds nothing new; the first pass
        // may have started before the commit ended (a loaded machine), so
        // the next round waits for the one after it, as the program's own
        // commits would find the log then.
        (void)QTest::qWaitFor([&] { return db.backgroundCheckpoints() > before + 1; }, 5000);
        largest = qMax(largest, logBytes(school));
    }
    // Each round's commit starts the copied log over instead of adding to
    // it: the log holds about one round, not six.
    QVERIFY2(largest < qint64(3) * kBooksPastThePoint * 4200, qPrintable(QString::number(largest)));
    QCOMPARE(valueOf(QStringLiteral("SELECT COUNT(*) FROM library_books")).toInt(), 6 * kBooksPastThePoint);
}

void TestLogCheckpointer::commitsMadeWhileTheLogIsCopiedAreAllKept()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Small commits one after another, as phones post, while the thread
    // copies the log under them.
    int books = 0;
    const int before = db.backgroundCheckpoints();
    while (books < 3 * kBooksPastThePoint || db.backgroundCheckpoints() < before + 2) {
        QVERIFY(addBooks(books + 1, 7));
        books += 7;
        QVERIFY(books < 30 * kBooksPastThePoint);
    }
    // Closing leaves the whole school in the file and no log beside it, as
    // a restore or a copy of the file needs.
    db.close();
    QCOMPARE(logBytes(school), qint64(0));
    QVERIFY(db.initialize(school));
    QCOMPARE(valueOf(QStringLiteral("SELECT COUNT(*) FROM library_books")).toInt(), books);
    QCOMPARE(valueOf(QStringLiteral("PRAGMA quick_check")).toString(), QStringLiteral("ok"));
}

void TestLogCheckpointer::wholeLogCheckpointWaitsForTheBackgroundOne()
{
    DatabaseManager &db = DatabaseManager::instance();
    // Each round wakes the thread and at once asks for the whole-log
    // checkpoint: one that ran beside the thread's would give up busy and
    // leave the log.
    for (int round = 0; round < 8; ++round) {
        QVERIFY(addBooks(1 + round * kBooksPastThePoint, kBooksPastThePoint));
        QString error;
        QVERIFY2(db.checkpointWholeLog(&error), qPrintable(error));
        QCOMPARE(logBytes(school), qint64(0));
    }
    QCOMPARE(valueOf(QStringLiteral("SELECT COUNT(*) FROM library_books")).toInt(), 8 * kBooksPastThePoint);
}

void TestLogCheckpointer::backgroundCheckpointMarksNoTableWritten()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(
        run(QStringLiteral("INSERT INTO students (admission_no, full_name, gender, dob, nemis_upi, "
                           "grade_level, stream, pathway, boarding_status, guardian_name, guardian_phone, "
                           "guardian_email, created_at) VALUES ('A1', 'Learner', 'F', '2015-01-01', '', "
                           "'Grade 4', 'East', '', 'Day', '', '', '', '2026-01-01')")));
    const int before = db.backgroundCheckpoints();
    const TableActivity::Mark mark = TableActivity::instance().now();
    QVERIFY(addBooks(1, kBooksPastThePoint));
    QTRY_VERIFY_WITH_TIMEOUT(db.backgroundCheckpoints() > before, 30000);
    // Read again after the copy: the learners' page has no reason to reload.
    QCOMPARE(valueOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), 1);
    QVERIFY(!TableActivity::instance().writtenSince({QStringLiteral("students")}, mark));
    QVERIFY(TableActivity::instance().writtenSince({QStringLiteral("library_books")}, mark));
}

// The thread copies while the next commits append, so the log was never
// found copied whole and grew by every commit: 145 MB after 3,000 payments.
void TestLogCheckpointer::backToBackCommitsKeepTheLogNearItsBound()
{
    // How near its bound the log stays while commits run back to back
    // depends on when the scheduler gives the thread its turn beside the
    // writer: bench_database measures it (BM_LogUnderBackToBackPayments,
    // "over_bound_mb"). What holds on any machine is asserted here: once the
    // thread has had its turn, the commits after it start the log over
    // within its bound, and every commit is kept.
    DatabaseManager &db = DatabaseManager::instance();
    constexpr int kBooksPerCommit = 20;
    const int commits = 3 * LogCheckpointer::kFramesBeforeWriterCheckpoints / kBooksPerCommit;
    for (int commit = 0; commit < commits; ++commit)
        QVERIFY(addBooks(1 + commit * kBooksPerCommit, kBooksPerCommit));
    // The bound, and the pages of a commit and of the index it adds.
    constexpr int kNearTheBound = LogCheckpointer::kFramesBeforeWriterCheckpoints + 200;
    int written = commits;
    for (int round = 0; round < 20 && LogCheckpointer::framesAtLastCommit() > kNearTheBound; ++round) {
        const int before = db.backgroundCheckpoints();
        // However late it comes, the thread's turn comes before the next
        // commit (unless the writer has taken the copying on itself).
        (void)QTest::qWaitFor([&] { return db.backgroundCheckpoints() > before; }, 10000);
        QVERIFY(addBooks(1 + written * kBooksPerCommit, kBooksPerCommit));
        ++written;
    }
    QVERIFY2(LogCheckpointer::framesAtLastCommit() <= kNearTheBound,
        qPrintable(QString::number(LogCheckpointer::framesAtLastCommit())));
    QVERIFY(db.backgroundCheckpoints() > 0);
    QCOMPARE(
        valueOf(QStringLiteral("SELECT COUNT(*) FROM library_books")).toInt(), written * kBooksPerCommit);
    db.close();
    QVERIFY(db.initialize(school));
    QCOMPARE(
        valueOf(QStringLiteral("SELECT COUNT(*) FROM library_books")).toInt(), written * kBooksPerCommit);
    QCOMPARE(valueOf(QStringLiteral("PRAGMA quick_check")).toString(), QStringLiteral("ok"));
}

// No checkpoint may pass a reader's snapshot, so the log grows while one is
// held; the file kept that size until the school closed.
void TestLogCheckpointer::logGrownBehindAReaderIsCutBackOnceItEnds()
{
    constexpr int kBooks = 4000;
    QVERIFY(addBooks(1, kBooks));
    QString error;
    QVERIFY2(DatabaseManager::instance().checkpointWholeLog(&error), qPrintable(error));
    const qint64 schoolBytes = QFileInfo(school).size();

    SnapshotReader reader(school);
    QVERIFY(reader.reading());
    int round = 0;
    while (logBytes(school) < LogCheckpointer::kLogBytesKept + 8 * 1024 * 1024)
        QVERIFY(retitleBooks(++round));
    const qint64 grown = logBytes(school);

    reader.end();
    // The thread copies what the reader held back; a commit that then finds
    // the log copied starts it over.
    QTRY_VERIFY2_WITH_TIMEOUT(retitleBooks(++round) && logBytes(school) <= LogCheckpointer::kLogBytesKept,
        qPrintable(QStringLiteral("%1 after %2").arg(logBytes(school)).arg(grown)), 30000);
    for (int more = 0; more < 6; ++more)
        QVERIFY(retitleBooks(++round));
    QVERIFY2(
        logBytes(school) <= LogCheckpointer::kLogBytesKept, qPrintable(QString::number(logBytes(school))));
    // The rewrites went into the school's pages, not beside them.
    QVERIFY(QFileInfo(school).size() < schoolBytes + kBoundBytes);
    QCOMPARE(
        valueOf(QStringLiteral("SELECT COUNT(*) FROM library_books WHERE author = 'Round %1'").arg(round))
            .toInt(),
        kBooks);
}

// Once a reader that held the log back ends, the next commit copied the
// whole backlog inside itself: 120,000 pages stalled the window for most of
// a second. The thread copies it; no commit copies any of it.
void TestLogCheckpointer::backlogOfAReaderIsLeftToTheThread()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(addBooks(1, 7));
    SnapshotReader reader(school);
    QVERIFY(reader.reading());
    int books = 7;
    while (logBytes(school) < LogCheckpointer::kLogBytesKept + kBoundBytes) {
        QVERIFY(addBooks(books + 1, kBooksPastThePoint));
        books += kBooksPastThePoint;
    }
    reader.end();
    // Small commits, as phones post, until one finds the log copied and
    // starts it over.
    qint64 mostRead = 0;
    const auto commitAndLook = [&books, &mostRead, this] {
        const qint64 before = test::threadBytesRead();
        if (!addBooks(books + 1, 7))
            return false;
        mostRead = qMax(mostRead, test::threadBytesRead() - before);
        books += 7;
        return logBytes(school) <= LogCheckpointer::kLogBytesKept;
    };
    QTRY_VERIFY_WITH_TIMEOUT(commitAndLook(), 30000);
    // No commit copied any of it (one that did read the log's pages).
    QVERIFY2(mostRead < kCopyingCommitReads, qPrintable(QString::number(mostRead)));
    QVERIFY(db.backgroundCheckpoints() > 0);
    QCOMPARE(valueOf(QStringLiteral("SELECT COUNT(*) FROM library_books")).toInt(), books);
}

// A commit that was to copy the rest of the log past the bound waited for
// the thread's checkpoint to end first: behind the backlog a reader left,
// and with a busy disk's syncs, the window stood still for 200 ms and more.
// It waits a bounded time, and the rows of every commit stay.
void TestLogCheckpointer::commitDoesNotWaitOutALongCheckpointOfTheThread()
{
    const QString path = env->path(QStringLiteral("own.sqlite3"));
    const QString name = QStringLiteral("tst_logcheckpointer_writer");
    {
        QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        writer.setDatabaseName(path);
        QVERIFY(writer.open());
        QSqlQuery q(writer);
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE pages (id INTEGER PRIMARY KEY, body TEXT)")));
        constexpr int kRowsPerCommit = 50;
        const int commits = LogCheckpointer::kFramesBeforeWriterCheckpoints / kRowsPerCommit + 20;
        // The claim is that no commit waits the checkpoint out: here the
        // checkpoint holds until every commit has ended (a minute at most),
        // so a commit that waited for it would end only once the minute ran
        // out. Told by the hold's end, not by a commit's time on the clock,
        // which a loaded machine stretches.
        bool heldThroughout = false;
        {
            LogCheckpointer checkpointer(sqliteHandleOf(writer), path);
            // A long checkpoint, as the thread's over a backlog on a busy
            // disk.
            std::atomic_bool held{false};
            std::atomic_bool commitsEnded{false};
            std::atomic_bool ranOut{false};
            std::thread slowCheckpoint([&checkpointer, &held, &commitsEnded, &ranOut] {
                const auto running = checkpointer.hold();
                held = true;
                QDeadlineTimer minute(60000);
                while (!commitsEnded && !minute.hasExpired())
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ranOut = !commitsEnded;
            });
            while (!held)
                std::this_thread::yield();
            for (int commit = 0; commit < commits; ++commit) {
                if (!q.exec(QStringLiteral("INSERT INTO pages (body) WITH RECURSIVE n(i) AS (SELECT 1 UNION "
                                           "ALL SELECT i + 1 FROM n WHERE i < %1) SELECT hex(zeroblob(1900)) "
                                           "FROM n")
                                .arg(kRowsPerCommit)))
                    break;
            }
            heldThroughout = !ranOut;
            commitsEnded = true;
            slowCheckpoint.join();
        }
        QVERIFY2(heldThroughout, "a commit waited until the checkpoint ended");
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM pages")) && q.next());
        QCOMPARE(q.value(0).toInt(), commits * kRowsPerCommit);
        q = QSqlQuery();
        writer.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Commits back to back past the bound while one round of the thread's ran
// long (a busy disk's syncs) each waited 20 ms for it in turn: 17 phones'
// register posts of 40 in a row; later one of them waited, and the commit
// after the round copied the rest of the log itself (33-127 ms). No commit
// waits for a round or copies: they read no more than their own pages, and
// once the round ends the thread copies what they appended and the log
// starts over.
void TestLogCheckpointer::commitsOfALongRoundNeitherWaitNorCopy()
{
    const QString path = env->path(QStringLiteral("round.sqlite3"));
    const QString name = QStringLiteral("tst_logcheckpointer_round");
    {
        QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        writer.setDatabaseName(path);
        QVERIFY(writer.open());
        QSqlQuery q(writer);
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE library_books (id INTEGER PRIMARY KEY, title TEXT)")));
        int books = 0;
        qint64 mostRead = 0;
        const auto addPages = [&q, &books, &mostRead] {
            books += 50;
            const qint64 before = test::threadBytesRead();
            const bool added
                = q.exec(QStringLiteral("INSERT INTO library_books (title) WITH RECURSIVE n(i) AS (SELECT 1 "
                                        "UNION ALL SELECT i + 1 FROM n WHERE i < 50) SELECT "
                                        "hex(zeroblob(1900)) FROM n"));
            mostRead = qMax(mostRead, test::threadBytesRead() - before);
            return added;
        };
        int commitsPastTheBound = 0;
        {
            LogCheckpointer checkpointer(sqliteHandleOf(writer), path);
            {
                // The round runs long.
                const auto held = checkpointer.hold();
                while (LogCheckpointer::framesAtLastCommit()
                    < LogCheckpointer::kFramesBeforeWriterCheckpoints + 1000) {
                    QVERIFY(addPages());
                    if (LogCheckpointer::framesAtLastCommit()
                        >= LogCheckpointer::kFramesBeforeWriterCheckpoints)
                        ++commitsPastTheBound;
                }
            }
            QVERIFY(commitsPastTheBound >= 10);
            const auto commitAndLook = [&] {
                return addPages()
                    && LogCheckpointer::framesAtLastCommit() < LogCheckpointer::kFramesBeforeCheckpoint;
            };
            QTRY_VERIFY_WITH_TIMEOUT(commitAndLook(), 30000);
            QVERIFY(checkpointer.checkpointsRun() > 0);
        }
        QVERIFY2(mostRead < kCopyingCommitReads, qPrintable(QString::number(mostRead)));
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM library_books")) && q.next());
        QCOMPARE(q.value(0).toInt(), books);
        q = QSqlQuery();
        writer.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void TestLogCheckpointer::commitsBackToBackCopyNothingAndTheLogStartsOver_data()
{
    QTest::addColumn<int>("rows");       // rows of a page each in a commit
    QTest::addColumn<bool>("heldFirst"); // a reader held the log back before

    QTest::newRow("phones' posts") << 2 << false;
    QTest::newRow("an import's commits") << 60 << false;
    QTest::newRow("phones' posts after a reader") << 2 << true;
}

// Commits with nothing between them append while every pass of the thread
// copies, so the log is never found copied whole at a commit: past the
// bound the thread copies the last tail under the writer's lock (past the
// allowance the writer stands aside for it after a commit), and the next
// commit starts the log over. No commit reads more than its own pages (none
// copies), the log stays near its bound, and every row stays.
void TestLogCheckpointer::commitsBackToBackCopyNothingAndTheLogStartsOver()
{
    QFETCH(int, rows);
    QFETCH(bool, heldFirst);
    const QString path = env->path(QStringLiteral("tight.sqlite3"));
    const QString name = QStringLiteral("tst_logcheckpointer_tight");
    {
        QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        writer.setDatabaseName(path);
        QVERIFY(writer.open());
        QSqlQuery q(writer);
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
        // As the school's own connection commits: no sync of the log each.
        QVERIFY(q.exec(QStringLiteral("PRAGMA synchronous = NORMAL")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE library_books (id INTEGER PRIMARY KEY, body TEXT)")));
        const QString commit
            = QStringLiteral("INSERT INTO library_books (body) WITH RECURSIVE n(i) AS (SELECT 1 UNION "
                             "ALL SELECT i + 1 FROM n WHERE i < %1) SELECT hex(zeroblob(1900)) "
                             "FROM n")
                  .arg(rows);
        int written = 0;
        qint64 mostRead = 0;
        qint64 largestLog = 0;
        int closed = 0;
        {
            LogCheckpointer checkpointer(sqliteHandleOf(writer), path);
            if (heldFirst) {
                SnapshotReader reader(path);
                QVERIFY(reader.reading());
                while (logBytes(path) < 2 * kBoundBytes) {
                    QVERIFY(q.exec(commit));
                    written += rows;
                }
            }
            // Four bounds' worth after the reader's backlog.
            const int commits = 4 * LogCheckpointer::kFramesBeforeWriterCheckpoints / rows;
            for (int n = 0; n < commits; ++n) {
                const qint64 before = test::threadBytesRead();
                QVERIFY(q.exec(commit));
                mostRead = qMax(mostRead, test::threadBytesRead() - before);
                written += rows;
                // The log as the commits found it (its file keeps the
                // backlog's size), once the backlog is behind them.
                if (n >= commits / 2)
                    largestLog = qMax(largestLog, LogCheckpointer::framesAtLastCommit() * kFrameBytes);
            }
            closed = checkpointer.closedUnderTheWriterLock();
        }
        qInfo(
            "the log's largest %.1f MB, %d closed under the writer's lock", double(largestLog) / 1e6, closed);
        QVERIFY2(mostRead < kCopyingCommitReads, qPrintable(QString::number(mostRead)));
        // Past the allowance the writer stands aside for the thread after its
        // commit, once more a bound further if a stand ended in vain (a
        // loaded machine's slow pass): never the four bounds written.
        constexpr qint64 kLargestLog = qint64(LogCheckpointer::kFramesWriterParks
                                           + LogCheckpointer::kFramesBeforeWriterCheckpoints + 256)
            * kFrameBytes;
        QVERIFY2(largestLog <= kLargestLog, qPrintable(QString::number(largestLog)));
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM library_books")) && q.next());
        QCOMPARE(q.value(0).toInt(), written);
        q = QSqlQuery();
        writer.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QTEST_GUILESS_MAIN(TestLogCheckpointer)
#include "tst_logcheckpointer.moc"
