// The log checkpoint attacked from outside with a second desk: another
// process on the same school file appends to the log between two commits
// of the window's connection. What it appended is not the window's own
// commit, and the window's commit copies no more of it than the bound's
// worth; the rest is the checkpoint thread's. Nothing either desk committed
// is lost.
#include "core/database/LogCheckpointer.h"
#include "core/database/SqlUtil.h"
#include "support/OtherDesk.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QtTest>

#include <cstring>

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

} // namespace

class TestAttackLogDesks : public QObject
{
    Q_OBJECT

private slots:
    void anotherDesksPagesAreNotCopiedInTheWindowsCommit_data();
    void anotherDesksPagesAreNotCopiedInTheWindowsCommit();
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
            QVERIFY2(copiedInCommit <= LogCheckpointer::kFramesWriterCopies,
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

QTEST_GUILESS_MAIN(TestAttackLogDesks)
#include "tst_attacklogdesks.moc"
