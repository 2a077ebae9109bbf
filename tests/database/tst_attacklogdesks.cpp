// The log checkpoint attacked from outside with a second desk: another
// process on the same school file appends to the log between two commits
// of the window's connection. The window's commit copies none of it (nor
// any of its own): the copying is the checkpoint thread's. Nothing either
// desk committed is lost.
#include "core/database/DatabaseManager.h"
#include "core/database/LogCheckpointer.h"
#include "core/database/SqlUtil.h"
#include "support/LineProcess.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>

using namespace orvanta;

namespace {

// The pages of the log copied into the file so far, as the log's shared
// index records them (the first word after its two 48-byte headers).
qint64 pagesCopied(const QString &school)
{
    QFile index(school + QStringLiteral("-shm"));
    if (!index.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = index.read(100);
    if (head.size() < 100)
        return -1;
    quint32 copied = 0;
    std::memcpy(&copied, head.constData() + 96, sizeof copied);
    return copied;
}

QString pagesOfRows(int rows)
{
    return QStringLiteral("INSERT INTO pages (body) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                          "FROM n WHERE i < %1) SELECT hex(zeroblob(1900)) FROM n")
        .arg(rows);
}

// Another desk that reads the school in a transaction it keeps open until
// its input closes: no checkpoint may copy past its snapshot.
class HeldReader : public test::LineProcess
{
public:
    bool start(const QString &path)
    {
        m_process.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
                QStringLiteral("import sqlite3, sys\n"
                               "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                               "c.execute('BEGIN')\n"
                               "c.execute('SELECT COUNT(*) FROM sqlite_master').fetchone()\n"
                               "print('ready', flush=True)\n"
                               "sys.stdin.read()\n"
                               "c.execute('COMMIT')\n"),
                path});
        return m_process.waitForStarted() && answer() == "ready";
    }
};

} // namespace

class TestAttackLogDesks : public QObject
{
    Q_OBJECT

private slots:
    void anotherDesksPagesAreNotCopiedInTheWindowsCommit_data();
    void anotherDesksPagesAreNotCopiedInTheWindowsCommit();
    void twoDesksBackToBackKeepTheLogBounded_data();
    void twoDesksBackToBackKeepTheLogBounded();
    void readerOfAnotherDeskHoldsTheLogBackAndLosesNothing_data();
    void readerOfAnotherDeskHoldsTheLogBackAndLosesNothing();
    void schoolClosedDuringALongRoundLosesNothing_data();
    void schoolClosedDuringALongRoundLosesNothing();
};

void TestAttackLogDesks::anotherDesksPagesAreNotCopiedInTheWindowsCommit_data()
{
    QTest::addColumn<int>("otherPages");   // pages the other desk appends in one commit
    QTest::addColumn<bool>("roundBefore"); // the thread copied the whole log before

    // Another desk's import of a term's marks, whose copying that desk left
    // to its next commit (its own thread was in a round): the window's
    // next one-row commit copied all of it, 24 MB, inside itself.
    QTest::newRow("an import of the other desk's, a fresh log") << 6000 << false;
    // After the thread copied the whole log, a commit may catch up with up
    // to four bounds' worth of its own back-to-back commits: the other
    // desk's 48 MB were taken for those.
    QTest::newRow("an import of the other desk's after a whole round") << 12000 << true;
}

void TestAttackLogDesks::anotherDesksPagesAreNotCopiedInTheWindowsCommit()
{
    QFETCH(int, otherPages);
    QFETCH(bool, roundBefore);
    test::TestEnvironment env;
    const QString path = env.path(QStringLiteral("desks.sqlite3"));
    const QString name = QStringLiteral("tst_attacklogdesks_writer");
    {
        QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        writer.setDatabaseName(path);
        QVERIFY(writer.open());
        QSqlQuery q(writer);
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE pages (id INTEGER PRIMARY KEY, body TEXT)")));
        int rows = 0;
        {
            LogCheckpointer checkpointer(sqliteHandleOf(writer), path);
            QVERIFY(q.exec(pagesOfRows(1)));
            ++rows;
            if (roundBefore) {
                // Past the point: the thread copies the log whole, and the
                // log then holds more than the bound less the other's pages.
                const int own = LogCheckpointer::kFramesBeforeWriterCheckpoints - otherPages / 2;
                QVERIFY(q.exec(pagesOfRows(qMax(own, LogCheckpointer::kFramesBeforeCheckpoint + 100))));
                rows += qMax(own, LogCheckpointer::kFramesBeforeCheckpoint + 100);
                QTRY_VERIFY_WITH_TIMEOUT(checkpointer.checkpointsRun() >= 1, 30000);
            }
            // The other desk copies nothing itself: its copying was left
            // to a later commit of its own.
            QVERIFY(test::OtherDeskProcess::instance().run(
                path, QStringLiteral("PRAGMA wal_autocheckpoint = 0;") + pagesOfRows(otherPages) + u';'));
            rows += otherPages;
            int runsBefore = 0;
            qint64 copiedBefore = 0;
            {
                const auto held = checkpointer.hold();
                runsBefore = checkpointer.checkpointsRun();
                copiedBefore = pagesCopied(path);
            }
            // The window's one-row commit, as a phone's post.
            QVERIFY(q.exec(pagesOfRows(1)));
            ++rows;
            qint64 copiedInCommit = 0;
            {
                // A round of the thread's that began meanwhile ends first
                // and is counted: what it copied is not the commit's.
                const auto held = checkpointer.hold();
                if (checkpointer.checkpointsRun() == runsBefore)
                    copiedInCommit = pagesCopied(path) - copiedBefore;
            }
            QVERIFY2(copiedInCommit == 0,
                qPrintable(QStringLiteral("the window's commit copied %1 pages").arg(copiedInCommit)));
        }
        // Every row of both desks stays.
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM pages")) && q.next());
        QCOMPARE(q.value(0).toInt(), rows);
        q = QSqlQuery();
        writer.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void TestAttackLogDesks::twoDesksBackToBackKeepTheLogBounded_data()
{
    QTest::addColumn<int>("ownRows");   // rows of a page each in a commit of the window's
    QTest::addColumn<int>("otherRows"); // in a commit of the other desk's
    QTest::addColumn<int>("commits");   // of each desk, back to back

    QTest::newRow("phones' posts at both desks") << 2 << 2 << 2500;
    QTest::newRow("an import's commits at the other desk, posts at this one") << 2 << 60 << 400;
}

// Each desk copies no pages of the other's in its commits: the copying of
// what the other desk appends is the threads'. Commits back to back at both
// desks, each with its checkpointer (the other desk's a connection of its
// own on a thread, as its process would hold it), still start the log over
// near its bound, where the threads alone never catch up with commits back
// to back; and every row of both stays.
void TestAttackLogDesks::twoDesksBackToBackKeepTheLogBounded()
{
    QFETCH(int, ownRows);
    QFETCH(int, otherRows);
    QFETCH(int, commits);
    test::TestEnvironment env;
    const QString path = env.path(QStringLiteral("storm.sqlite3"));
    const auto open = [&path](const QString &name) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=20000"));
        return db.open();
    };
    const QString own = QStringLiteral("tst_attacklogdesks_own");
    const QString other = QStringLiteral("tst_attacklogdesks_other");
    qint64 largestLog = 0;
    int ownDone = 0;
    std::atomic_int otherDone{0};
    {
        QVERIFY(open(own));
        QSqlDatabase writer = QSqlDatabase::database(own);
        QSqlQuery q(writer);
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE pages (id INTEGER PRIMARY KEY, body TEXT)")));
        LogCheckpointer checkpointer(sqliteHandleOf(writer), path);
        std::thread otherDesk([&] {
            if (!open(other))
                return;
            {
                QSqlDatabase db = QSqlDatabase::database(other);
                QSqlQuery write(db);
                LogCheckpointer itsOwn(sqliteHandleOf(db), path);
                for (int commit = 0; commit < commits && write.exec(pagesOfRows(otherRows)); ++commit)
                    ++otherDone;
            }
            QSqlDatabase::database(other).close();
        });
        for (; ownDone < commits && q.exec(pagesOfRows(ownRows)); ++ownDone)
            largestLog = qMax(largestLog, QFileInfo(path + QStringLiteral("-wal")).size());
        otherDesk.join();
        QCOMPARE(ownDone, commits);
        QCOMPARE(otherDone.load(), commits);
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM pages")) && q.next());
        QCOMPARE(q.value(0).toInt(), commits * (ownRows + otherRows));
        q = QSqlQuery();
        writer.close();
    }
    QSqlDatabase::removeDatabase(other);
    QSqlDatabase::removeDatabase(own);
    qInfo("the log's largest size: %.1f MB", double(largestLog) / 1e6);
    // What both desks wrote is several times the bound: a log that never
    // started over passes twice the bound.
    constexpr qint64 kFrameBytes = 4096 + 24;
    QVERIFY2(largestLog <= 2 * LogCheckpointer::kFramesBeforeWriterCheckpoints * kFrameBytes,
        qPrintable(QStringLiteral("%1 bytes").arg(largestLog)));
}

void TestAttackLogDesks::readerOfAnotherDeskHoldsTheLogBackAndLosesNothing_data()
{
    QTest::addColumn<int>("rows");    // rows of a page each in a commit
    QTest::addColumn<int>("commits"); // while the other desk reads

    QTest::newRow("phones' posts") << 2 << 2000;
    QTest::newRow("an import's commits") << 60 << 300;
}

// The other desk (python3) holds a read transaction open while this desk
// commits: the log grows past every bound, since no checkpoint may pass the
// snapshot; no commit is refused or lost, and once the reader ends the next
// commits start the log over and cut its file back.
void TestAttackLogDesks::readerOfAnotherDeskHoldsTheLogBackAndLosesNothing()
{
    QFETCH(int, rows);
    QFETCH(int, commits);
    test::TestEnvironment env;
    const QString path = env.path(QStringLiteral("held.sqlite3"));
    const QString name = QStringLiteral("tst_attacklogdesks_held");
    {
        QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        writer.setDatabaseName(path);
        QVERIFY(writer.open());
        QSqlQuery q(writer);
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE pages (id INTEGER PRIMARY KEY, body TEXT)")));
        int written = 0;
        {
            LogCheckpointer checkpointer(sqliteHandleOf(writer), path);
            HeldReader reader;
            QVERIFY(reader.start(path));
            for (int commit = 0; commit < commits; ++commit) {
                QVERIFY2(q.exec(pagesOfRows(rows)), qPrintable(q.lastError().text()));
                written += rows;
            }
            const qint64 heldLog = QFileInfo(path + QStringLiteral("-wal")).size();
            // Past twice the bound: the reader held every checkpoint back.
            QVERIFY2(heldLog > 2 * LogCheckpointer::kFramesBeforeWriterCheckpoints * (4096 + 24),
                qPrintable(QString::number(heldLog)));
            reader.end();
            const auto commitAndLook = [&] {
                if (!q.exec(pagesOfRows(1)))
                    return false;
                ++written;
                return LogCheckpointer::framesAtLastCommit() < LogCheckpointer::kFramesBeforeCheckpoint
                    && QFileInfo(path + QStringLiteral("-wal")).size() <= LogCheckpointer::kLogBytesKept;
            };
            QTRY_VERIFY_WITH_TIMEOUT(commitAndLook(), 60000);
        }
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM pages")) && q.next());
        QCOMPARE(q.value(0).toInt(), written);
        q = QSqlQuery();
        writer.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void TestAttackLogDesks::schoolClosedDuringALongRoundLosesNothing_data()
{
    QTest::addColumn<int>("commitsAfter"); // small commits after the one that wakes the thread

    QTest::newRow("closed as the round starts") << 0;
    QTest::newRow("closed after commits that found the round running") << 40;
}

// The other desk's reader leaves a backlog of the school's own commits; once
// it ends, a commit wakes the thread, whose round copies the backlog, and
// the school closes meanwhile (the desk quits, a restore closes it): the
// close waits for the round, and every row stands in the file opened again.
void TestAttackLogDesks::schoolClosedDuringALongRoundLosesNothing()
{
    QFETCH(int, commitsAfter);
    test::TestEnvironment env;
    const QString school = env.freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.isOpen());
    QSqlDatabase writer = QSqlDatabase::database(db.connectionName());
    QSqlQuery q(writer);
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE pages (id INTEGER PRIMARY KEY, body TEXT)")));
    int written = 0;
    {
        HeldReader reader;
        QVERIFY(reader.start(school));
        for (int commit = 0; commit < 200; ++commit) {
            QVERIFY(q.exec(pagesOfRows(60)));
            written += 60;
        }
    }
    for (int commit = 0; commit <= commitsAfter; ++commit) {
        QVERIFY(q.exec(pagesOfRows(1)));
        ++written;
    }
    q = QSqlQuery();
    writer = QSqlDatabase();
    db.close();
    QVERIFY(db.initialize(school));
    QSqlQuery check(QSqlDatabase::database(db.connectionName()));
    QVERIFY(check.exec(QStringLiteral("SELECT COUNT(*) FROM pages")) && check.next());
    QCOMPARE(check.value(0).toInt(), written);
    QVERIFY(check.exec(QStringLiteral("PRAGMA quick_check")) && check.next());
    QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
}

QTEST_GUILESS_MAIN(TestAttackLogDesks)
#include "tst_attacklogdesks.moc"
