// The log's copy by its own thread attacked from outside: another desk (a
// python3 process on the same school file) reading, checkpointing and
// writing beside it, a disk that refuses the copy's writes, and the program
// killed while the thread copies. After each, every row a commit was told
// was committed is in the file, the file is whole, no commit of the writer
// failed busy where it used to wait, and the log started over within its
// bound. Every loop is bounded by a count; every file is removed.
#include "core/database/LogCheckpointer.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

using namespace orvanta;

namespace attacklogthread {

constexpr char kChildSchool[] = "ORVANTA_LOGTHREAD_CHILD_SCHOOL";
constexpr int kRowsACommit = 16; // a page each: a commit appends ~17 pages

QString insertRows(int rows, const char *desk)
{
    return QStringLiteral("INSERT INTO pages (body, desk) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                          "SELECT i + 1 FROM n WHERE i < %1) SELECT hex(randomblob(1900)), '%2' FROM n")
        .arg(rows)
        .arg(QLatin1String(desk));
}

// The writer's connection as the school's is opened: the driver's busy
// time, write-ahead mode.
struct Writer
{
    sqlite3 *db = nullptr;
    QString error;
    explicit Writer(const QString &path)
    {
        if (sqlite3_open_v2(
                path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
            != SQLITE_OK)
            return;
        sqlite3_busy_timeout(db, 5000);
        exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS pages (id INTEGER PRIMARY KEY, body TEXT, desk TEXT)"));
    }
    ~Writer() { sqlite3_close(db); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    bool exec(const QString &sql)
    {
        char *message = nullptr;
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK)
            error = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        return rc == SQLITE_OK;
    }
    qint64 count(const char *desk)
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM pages WHERE desk = ?", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, desk, -1, SQLITE_STATIC);
        const qint64 n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return n;
    }
};

// Whether the file at `path` is whole, and its rows of each desk, read on
// a fresh connection after every other has gone.
QString integrity(const QString &path, qint64 *own, qint64 *other)
{
    Writer reader(path);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(reader.db, "PRAGMA integrity_check", -1, &st, nullptr);
    QString result = sqlite3_step(st) == SQLITE_ROW
        ? QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)))
        : QString::fromUtf8(sqlite3_errmsg(reader.db));
    sqlite3_finalize(st);
    *own = reader.count("own");
    *other = reader.count("other");
    return result;
}

// Whether the log's shared index says the log is copied whole into the
// file (the pages copied, the first word after its two 48-byte headers,
// reach the log's last page, the header's fifth word).
bool logCopiedWhole(const QString &school)
{
    QFile index(school + QStringLiteral("-shm"));
    if (!index.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = index.read(100);
    if (head.size() < 100)
        return false;
    quint32 last = 0;
    quint32 copied = 0;
    std::memcpy(&last, head.constData() + 16, sizeof last);
    std::memcpy(&copied, head.constData() + 96, sizeof copied);
    return last > 0 && copied >= last;
}

// CPU of the process's threads other than the calling one, in ms.
double otherThreadsCpuMs()
{
    timespec process{};
    timespec self{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &self);
    return (process.tv_sec - self.tv_sec) * 1e3 + (process.tv_nsec - self.tv_nsec) / 1e6;
}

// A default file system in front of the system's own that refuses writes
// to the database file itself (never the log) on demand: a disk that fills
// up or fails under the thread's copy, whose writes are the only ones the
// program makes to the file.
int refusal = SQLITE_OK;
// And makes each sync of the database file take this long: a loaded disk.
int syncDelayMs = 0;

struct ShimFile
{
    sqlite3_file base;
    sqlite3_file *real;
    bool mainFile;
};

sqlite3_vfs *systemVfs()
{
    static sqlite3_vfs *found = sqlite3_vfs_find(nullptr);
    return found;
}

sqlite3_file *real(sqlite3_file *file)
{
    return reinterpret_cast<ShimFile *>(file)->real;
}

const sqlite3_io_methods *shimMethods()
{
    static sqlite3_io_methods methods = [] {
        sqlite3_io_methods m{};
        m.iVersion = 3;
        m.xClose = [](sqlite3_file *f) {
            const int rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
            sqlite3_free(real(f));
            return rc;
        };
        m.xRead = [](sqlite3_file *f, void *d, int n, sqlite3_int64 o) {
            return real(f)->pMethods->xRead(real(f), d, n, o);
        };
        m.xWrite = [](sqlite3_file *f, const void *d, int n, sqlite3_int64 o) {
            if (refusal != SQLITE_OK && reinterpret_cast<ShimFile *>(f)->mainFile)
                return refusal;
            return real(f)->pMethods->xWrite(real(f), d, n, o);
        };
        m.xTruncate = [](sqlite3_file *f, sqlite3_int64 s) {
            if (refusal != SQLITE_OK && reinterpret_cast<ShimFile *>(f)->mainFile)
                return refusal;
            return real(f)->pMethods->xTruncate(real(f), s);
        };
        m.xSync = [](sqlite3_file *f, int flags) {
            if (syncDelayMs > 0 && reinterpret_cast<ShimFile *>(f)->mainFile)
                std::this_thread::sleep_for(std::chrono::milliseconds(syncDelayMs));
            return real(f)->pMethods->xSync(real(f), flags);
        };
        m.xFileSize
            = [](sqlite3_file *f, sqlite3_int64 *s) { return real(f)->pMethods->xFileSize(real(f), s); };
        m.xLock = [](sqlite3_file *f, int l) { return real(f)->pMethods->xLock(real(f), l); };
        m.xUnlock = [](sqlite3_file *f, int l) { return real(f)->pMethods->xUnlock(real(f), l); };
        m.xCheckReservedLock
            = [](sqlite3_file *f, int *r) { return real(f)->pMethods->xCheckReservedLock(real(f), r); };
        m.xFileControl = [](sqlite3_file *f, int op, void *a) {
            return real(f)->pMethods->xFileControl(real(f), op, a);
        };
        m.xSectorSize = [](sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); };
        m.xDeviceCharacteristics
            = [](sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
        m.xShmMap = [](sqlite3_file *f, int region, int size, int extend, void volatile **p) {
            return real(f)->pMethods->xShmMap(real(f), region, size, extend, p);
        };
        m.xShmLock = [](sqlite3_file *f, int o, int n, int flags) {
            return real(f)->pMethods->xShmLock(real(f), o, n, flags);
        };
        m.xShmBarrier = [](sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); };
        m.xShmUnmap = [](sqlite3_file *f, int d) { return real(f)->pMethods->xShmUnmap(real(f), d); };
        // No memory-mapped pages: every read goes through xRead.
        m.xFetch = [](sqlite3_file *, sqlite3_int64, int, void **p) {
            *p = nullptr;
            return SQLITE_OK;
        };
        m.xUnfetch = [](sqlite3_file *, sqlite3_int64, void *) { return SQLITE_OK; };
        return m;
    }();
    return &methods;
}

int shimOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *shim = reinterpret_cast<ShimFile *>(file);
    shim->base.pMethods = nullptr;
    shim->mainFile = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    shim->real = static_cast<sqlite3_file *>(sqlite3_malloc(systemVfs()->szOsFile));
    if (!shim->real)
        return SQLITE_NOMEM;
    std::memset(shim->real, 0, systemVfs()->szOsFile);
    const int rc = systemVfs()->xOpen(systemVfs(), name, shim->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        sqlite3_free(shim->real);
        return rc;
    }
    shim->base.pMethods = shimMethods();
    return SQLITE_OK;
}

sqlite3_vfs *refusingVfs()
{
    static sqlite3_vfs vfs = [] {
        sqlite3_vfs v = *systemVfs();
        v.zName = "refusing";
        v.szOsFile = static_cast<int>(sizeof(ShimFile));
        v.xOpen = shimOpen;
        v.pAppData = nullptr;
        return v;
    }();
    return &vfs;
}

// While alive, every connection opened uses the refusing file system.
struct RefusingDefault
{
    RefusingDefault()
    {
        (void)systemVfs();
        sqlite3_vfs_register(refusingVfs(), 1);
    }
    ~RefusingDefault()
    {
        refusal = SQLITE_OK;
        syncDelayMs = 0;
        sqlite3_vfs_unregister(refusingVfs());
        sqlite3_vfs_register(systemVfs(), 1);
    }
};

// The other desk: python3's sqlite3 running `body` (with `c` its connection
// and `rows(n)` its insert) once, bounded by its own counts; it says
// "ready" when it holds what it holds, and "done N" with the rows it
// committed.
bool startOtherDesk(QProcess &desk, const QString &path, const QString &body)
{
    const QString script = QStringLiteral(
        "import sqlite3, sys, time\n"
        "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=5)\n"
        "committed = 0\n"
        "def rows(n):\n"
        "    global committed\n"
        "    c.execute(\"INSERT INTO pages (body, desk) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL \"\n"
        "              \"SELECT i + 1 FROM n WHERE i < ?) SELECT hex(randomblob(1900)), 'other' FROM n\", "
        "(n,))\n"
        "    committed += n\n"
        "def tryit(sql):\n"
        "    try:\n"
        "        c.execute(sql).fetchall()\n"
        "    except sqlite3.OperationalError:\n"
        "        pass\n"
        "%1\n"
        "print('done %d' % committed, flush=True)\n")
                               .arg(body);
    desk.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
    if (!desk.waitForStarted(20000))
        return false;
    while (!desk.canReadLine())
        if (!desk.waitForReadyRead(30000))
            return false;
    return desk.readLine().trimmed() == "ready";
}

qint64 otherDeskDone(QProcess &desk)
{
    if (!desk.waitForFinished(60000)) {
        desk.kill();
        desk.waitForFinished(5000);
        return -1;
    }
    const QByteArray said = desk.readAllStandardOutput().trimmed();
    if (!said.startsWith("done ")) {
        qWarning("other desk: %s %s", said.constData(), desk.readAllStandardError().constData());
        return -1;
    }
    return said.mid(5).toLongLong();
}

} // namespace attacklogthread

class TestAttackLogThread : public QObject
{
    Q_OBJECT

private slots:
    void anotherDeskBesideTheThread_data();
    void anotherDeskBesideTheThread();
    void aDiskThatRefusesTheCopy_data();
    void aDiskThatRefusesTheCopy();
    void aDiskWithSlowSyncs_data();
    void aDiskWithSlowSyncs();
    void aQuietSchoolWithAHeldReaderCostsNoCpu();
    void aPostAfterAReaderLeaves_data();
    void aPostAfterAReaderLeaves();
    void theEndWithAPassRunning_data();
    void theEndWithAPassRunning();
    void killedWhileTheThreadCopies_data();
    void killedWhileTheThreadCopies();
    void writerUntilKilled();
};

void TestAttackLogThread::anotherDeskBesideTheThread_data()
{
    using namespace attacklogthread;
    QTest::addColumn<QString>("desk"); // the other desk's script
    QTest::addColumn<bool>("bounded"); // the log stays within its bound throughout

    QTest::newRow("holds a read transaction for two seconds")
        << QStringLiteral("c.execute('BEGIN')\nc.execute('SELECT COUNT(*) FROM pages').fetchone()\n"
                          "print('ready', flush=True)\ntime.sleep(2)\nc.execute('COMMIT')")
        << false;
    QTest::newRow("runs its own TRUNCATE checkpoints")
        << QStringLiteral("print('ready', flush=True)\nfor _ in range(300):\n"
                          "    tryit('PRAGMA wal_checkpoint(TRUNCATE)')\n    time.sleep(0.005)")
        << true;
    QTest::newRow("runs its own RESTART checkpoints")
        << QStringLiteral("print('ready', flush=True)\nfor _ in range(300):\n"
                          "    tryit('PRAGMA wal_checkpoint(RESTART)')\n    time.sleep(0.005)")
        << true;
    QTest::newRow("runs a plain wal_checkpoint")
        << QStringLiteral("print('ready', flush=True)\nfor _ in range(300):\n"
                          "    tryit('PRAGMA wal_checkpoint')\n    time.sleep(0.005)")
        << true;
    QTest::newRow("tries to leave write-ahead mode")
        << QStringLiteral("c.execute('PRAGMA busy_timeout = 0')\nprint('ready', flush=True)\n"
                          "for _ in range(300):\n"
                          "    tryit('PRAGMA journal_mode = DELETE')\n    time.sleep(0.005)")
        << true;
    QTest::newRow("commits large transactions back to back")
        << QStringLiteral("print('ready', flush=True)\nfor _ in range(40):\n    rows(120)") << true;
}

// The writer's commits back to back while the other desk does its part:
// none fails, none waits long, nothing is lost, the file stays whole, and
// the log keeps within its bound (once the reader has left, it starts over).
void TestAttackLogThread::anotherDeskBesideTheThread()
{
    using namespace attacklogthread;
    QFETCH(QString, desk);
    QFETCH(bool, bounded);
    test::TestEnvironment env;
    const QString path = env.path(QStringLiteral("beside.sqlite3"));
    qint64 committed = 0;
    qint64 otherCommitted = 0;
    int largest = 0;
    qint64 longestCommitMs = 0;
    QStringList failures;
    {
        Writer writer(path);
        QVERIFY(writer.db);
        QVERIFY2(writer.error.isEmpty(), qPrintable(writer.error));
        LogCheckpointer checkpointer(writer.db, path);
        QProcess other;
        QVERIFY(startOtherDesk(other, path, desk));
        const double cpuBefore = otherThreadsCpuMs();
        QElapsedTimer run;
        run.start();
        const auto commit = [&] {
            QElapsedTimer one;
            one.start();
            if (writer.exec(insertRows(kRowsACommit, "own")))
                committed += kRowsACommit;
            else
                failures << writer.error;
            longestCommitMs = qMax(longestCommitMs, one.elapsed());
        };
        // Commits back to back while the other desk works (and a few more
        // should it end first), bounded by a count.
        for (int i = 0; i < 360; ++i) {
            commit();
            if (bounded)
                largest = qMax(largest, LogCheckpointer::framesAtLastCommit());
        }
        otherCommitted = otherDeskDone(other);
        QVERIFY(otherCommitted >= 0);
        // The other desk gone, a phone's posts a few ms apart: the log
        // starts over (a later commit finds it shorter than the one before).
        // A try of the thread's that failed beside the other desk has no
        // post stand aside until the log grew another bound, and the
        // thread's own tries under the writer's lock can fail post after
        // post: the count leaves room for that bound.
        bool startedOver = false;
        int before = LogCheckpointer::framesAtLastCommit();
        int after = 0;
        for (; after < 400 && !startedOver; ++after) {
            commit();
            const int now = LogCheckpointer::framesAtLastCommit();
            startedOver = now < before;
            before = now;
            largest = qMax(largest, now);
            QTest::qWait(3);
        }
        qInfo("%lld own rows in %lld ms, longest commit %lld ms, largest log %d pages, thread CPU %.0f ms; "
              "the log started over %d posts after the desk left",
            committed, run.elapsed(), longestCommitMs, largest, otherThreadsCpuMs() - cpuBefore, after);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
        QVERIFY2(startedOver || largest < LogCheckpointer::kFramesBeforeWriterCheckpoints,
            "the log never started over once the other desk left");
        // A commit waits at most the thread's try beside another desk's
        // own large commit; never seconds.
        QVERIFY2(longestCommitMs < 2000, qPrintable(QString::number(longestCommitMs)));
    }
    if (bounded)
        QVERIFY2(largest <= LogCheckpointer::kFramesWriterParksDuringAPass + 2000,
            qPrintable(QStringLiteral("the log reached %1 pages").arg(largest)));
    qint64 own = 0;
    qint64 others = 0;
    QCOMPARE(integrity(path, &own, &others), QStringLiteral("ok"));
    QCOMPARE(own, committed);
    QCOMPARE(others, otherCommitted);
}

void TestAttackLogThread::aDiskThatRefusesTheCopy_data()
{
    using namespace attacklogthread;
    QTest::addColumn<int>("refusal");
    QTest::addColumn<int>("from"); // the commits between which the disk refuses
    QTest::addColumn<int>("to");

    QTest::newRow("full during the first passes") << int(SQLITE_FULL) << 60 << 200;
    QTest::newRow("failing past the bound") << int(SQLITE_IOERR_WRITE) << 200 << 330;
    QTest::newRow("full from the start to twice the bound") << int(SQLITE_FULL) << 0 << 520;
}

// The thread's copy refused by the disk for a stretch of commits: no
// commit fails or waits long for it, nothing is lost, and once the disk
// takes writes again the log is copied and starts over.
void TestAttackLogThread::aDiskThatRefusesTheCopy()
{
    using namespace attacklogthread;
    QFETCH(int, refusal);
    QFETCH(int, from);
    QFETCH(int, to);
    test::TestEnvironment env;
    const QString path = env.path(QStringLiteral("refusing.sqlite3"));
    qint64 committed = 0;
    qint64 longestCommitMs = 0;
    QStringList failures;
    bool startedOver = false;
    {
        const RefusingDefault disk;
        Writer writer(path);
        QVERIFY(writer.db);
        LogCheckpointer checkpointer(writer.db, path);
        int before = 0;
        for (int i = 0; i < to + 200 && !(i > to && startedOver); ++i) {
            attacklogthread::refusal = i >= from && i < to ? refusal : SQLITE_OK;
            QElapsedTimer one;
            one.start();
            if (writer.exec(insertRows(kRowsACommit, "own")))
                committed += kRowsACommit;
            else
                failures << writer.error;
            longestCommitMs = qMax(longestCommitMs, one.elapsed());
            const int now = LogCheckpointer::framesAtLastCommit();
            if (i > to)
                startedOver = startedOver || now < before;
            before = now;
            if (i > to)
                QTest::qWait(3);
        }
        attacklogthread::refusal = SQLITE_OK;
        qInfo("longest commit %lld ms", longestCommitMs);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
        QVERIFY2(startedOver, "the log never started over once the disk took writes again");
        QVERIFY2(longestCommitMs < 2000, qPrintable(QString::number(longestCommitMs)));
    }
    qint64 own = 0;
    qint64 others = 0;
    QCOMPARE(integrity(path, &own, &others), QStringLiteral("ok"));
    QCOMPARE(own, committed);
}

void TestAttackLogThread::aDiskWithSlowSyncs_data()
{
    QTest::addColumn<int>("syncMs");  // each sync of the database file
    QTest::addColumn<int>("pauseMs"); // between two posts
    QTest::addColumn<int>("posts");   // ~17 pages each

    QTest::newRow("phones' posts a few ms apart, syncs of 150 ms") << 150 << 3 << 400;
    // Back to back the log reaches twice the bound, where a post stands
    // aside for the thread's try.
    QTest::newRow("posts back to back, syncs of 150 ms") << 150 << 0 << 560;
}

// The thread's copy syncs the file; on a loaded disk a sync takes long.
// The posts go on meanwhile: none waits for a sync of the thread's, and
// the log starts over within its bound.
void TestAttackLogThread::aDiskWithSlowSyncs()
{
    using namespace attacklogthread;
    QFETCH(int, syncMs);
    QFETCH(int, pauseMs);
    QFETCH(int, posts);
    test::TestEnvironment env;
    const QString path = env.path(QStringLiteral("slowsyncs.sqlite3"));
    qint64 committed = 0;
    qint64 longest = 0;
    int slow = 0;
    int largest = 0;
    bool startedOver = false;
    {
        const RefusingDefault disk;
        Writer writer(path);
        QVERIFY(writer.db);
        LogCheckpointer checkpointer(writer.db, path);
        syncDelayMs = syncMs;
        int before = 0;
        for (int i = 0; i < posts; ++i) {
            QElapsedTimer one;
            one.start();
            QVERIFY2(writer.exec(insertRows(kRowsACommit, "own")), qPrintable(writer.error));
            committed += kRowsACommit;
            const qint64 took = one.elapsed();
            longest = qMax(longest, took);
            slow += took >= syncMs ? 1 : 0;
            const int now = LogCheckpointer::framesAtLastCommit();
            startedOver = startedOver || now < before;
            before = now;
            largest = qMax(largest, now);
            if (pauseMs > 0)
                QTest::qWait(pauseMs);
        }
        syncDelayMs = 0;
        qInfo("longest post %lld ms, %d posts of %d waited a sync, largest log %d pages", longest, slow,
            posts, largest);
    }
    QVERIFY2(startedOver, "the log never started over");
    QVERIFY2(largest <= LogCheckpointer::kFramesWriterParksDuringAPass + 1000,
        qPrintable(QStringLiteral("the log reached %1 pages").arg(largest)));
    qint64 own = 0;
    qint64 others = 0;
    QCOMPARE(integrity(path, &own, &others), QStringLiteral("ok"));
    QCOMPARE(own, committed);
    // SQLite's restart checkpoint syncs the log and the file with the
    // writer's lock held; a post that comes meanwhile (or stands aside for
    // the thread's try) waits for both syncs.
    QEXPECT_FAIL("", "a post waits for the syncs of the thread's restart checkpoint under the writer's lock",
        Continue);
    QVERIFY2(slow == 0,
        qPrintable(QStringLiteral("%1 posts waited %2 ms or more, the longest %3 ms")
                       .arg(slow)
                       .arg(syncMs)
                       .arg(longest)));
}

// A reader of another desk that never leaves holds the log past its bound:
// the thread neither spins while nothing is committed nor burns a core
// while a phone posts every few ms (its tries under the writer's lock wait
// for the reader at most 4 ms each).
void TestAttackLogThread::aQuietSchoolWithAHeldReaderCostsNoCpu()
{
    using namespace attacklogthread;
    test::TestEnvironment env;
    const QString path = env.path(QStringLiteral("quiet.sqlite3"));
    {
        Writer writer(path);
        QVERIFY(writer.db);
        LogCheckpointer checkpointer(writer.db, path);
        QProcess other;
        QVERIFY(startOtherDesk(other, path,
            QStringLiteral("c.execute('BEGIN')\nc.execute('SELECT COUNT(*) FROM pages').fetchone()\n"
                           "print('ready', flush=True)\nsys.stdin.read()\nc.execute('COMMIT')")));
        // Past the bound and its allowance, the reader's snapshot near the
        // log's start.
        for (int i = 0; i < 300; ++i)
            QVERIFY2(writer.exec(insertRows(kRowsACommit, "own")), qPrintable(writer.error));
        QVERIFY(LogCheckpointer::framesAtLastCommit() > LogCheckpointer::kFramesWriterParks);
        QTest::qWait(300);
        double cpu = otherThreadsCpuMs();
        QTest::qWait(1000);
        const double quietMs = otherThreadsCpuMs() - cpu;
        // A phone's post every 10 ms for a second.
        cpu = otherThreadsCpuMs();
        qint64 longest = 0;
        QElapsedTimer posts;
        posts.start();
        for (int i = 0; i < 100; ++i) {
            QElapsedTimer one;
            one.start();
            QVERIFY2(writer.exec(insertRows(1, "own")), qPrintable(writer.error));
            longest = qMax(longest, one.elapsed());
            QTest::qWait(10);
        }
        const double postsMs = otherThreadsCpuMs() - cpu;
        qInfo("quiet 1 s: %.1f ms CPU; 100 posts in %lld ms: %.1f ms CPU, longest post %lld ms", quietMs,
            posts.elapsed(), postsMs, longest);
        other.closeWriteChannel();
        QVERIFY(otherDeskDone(other) >= 0);
        QVERIFY2(quietMs < 50, qPrintable(QString::number(quietMs)));
        QVERIFY2(postsMs < 0.5 * posts.elapsed(), qPrintable(QString::number(postsMs)));
        QVERIFY2(longest < 600, qPrintable(QString::number(longest)));
    }
    qint64 own = 0;
    qint64 others = 0;
    QCOMPARE(integrity(path, &own, &others), QStringLiteral("ok"));
    QCOMPARE(own, qint64(300 * kRowsACommit + 100));
}

void TestAttackLogThread::aPostAfterAReaderLeaves_data()
{
    QTest::addColumn<int>("commits"); // back to back while the reader holds its snapshot

    // ~17 pages a commit: the log past the bound's allowance, and past
    // twice the bound, all of it held back by the reader.
    QTest::newRow("a backlog past the bound") << 280;
    QTest::newRow("a backlog past twice the bound") << 500;
}

// A reader of another desk held the log back past its bound and has left;
// nothing woke the thread since. Phones' posts then come a few ms apart:
// none of them waits for the thread to copy the backlog (the program's
// first post after the reader used to stand aside while the thread copied
// thousands of pages under the writer's lock, up to its 500 ms), and the
// log still starts over.
void TestAttackLogThread::aPostAfterAReaderLeaves()
{
    using namespace attacklogthread;
    QFETCH(int, commits);
    test::TestEnvironment env;
    const QString path = env.path(QStringLiteral("afterreader.sqlite3"));
    qint64 longest = 0;
    bool startedOver = false;
    int posts = 0;
    {
        Writer writer(path);
        QVERIFY(writer.db);
        LogCheckpointer checkpointer(writer.db, path);
        {
            QProcess other;
            QVERIFY(startOtherDesk(other, path,
                QStringLiteral("c.execute('BEGIN')\nc.execute('SELECT COUNT(*) FROM pages').fetchone()\n"
                               "print('ready', flush=True)\nsys.stdin.read()\nc.execute('COMMIT')")));
            for (int i = 0; i < commits; ++i)
                QVERIFY2(writer.exec(insertRows(kRowsACommit, "own")), qPrintable(writer.error));
            // The thread's round under the reader ends (its tries in vain).
            QTest::qWait(800);
            other.closeWriteChannel();
            QVERIFY(otherDeskDone(other) >= 0);
        }
        QTest::qWait(200);
        QVERIFY2(!logCopiedWhole(path), "the thread copied the log while nothing woke it");
        int before = LogCheckpointer::framesAtLastCommit();
        for (; posts < 300 && !startedOver; ++posts) {
            QElapsedTimer one;
            one.start();
            QVERIFY2(writer.exec(insertRows(1, "own")), qPrintable(writer.error));
            longest = qMax(longest, one.elapsed());
            // Copied whole the moment the first post returns: the post
            // waited for the thread's copy of the backlog.
            if (posts == 0)
                QVERIFY2(!logCopiedWhole(path), "the first post waited for the backlog's copy");
            const int now = LogCheckpointer::framesAtLastCommit();
            startedOver = now < before;
            before = now;
            QTest::qWait(5);
        }
        qInfo("longest post %lld ms; the log started over after %d posts", longest, posts);
    }
    QVERIFY2(startedOver, "the log never started over after the reader left");
    qint64 own = 0;
    qint64 others = 0;
    QCOMPARE(integrity(path, &own, &others), QStringLiteral("ok"));
    QCOMPARE(own, qint64(commits) * kRowsACommit + posts);
}

void TestAttackLogThread::theEndWithAPassRunning_data()
{
    QTest::addColumn<int>("syncMs"); // each sync of the database file

    QTest::newRow("a disk of ordinary syncs") << 0;
    QTest::newRow("a disk whose syncs take 150 ms") << 150;
}

// The program ends (the checkpointer goes, then the writer closes) while
// the thread copies a backlog: the end waits only for the pass under way,
// and the writer's close, the last, copies the rest and removes the log.
void TestAttackLogThread::theEndWithAPassRunning()
{
    using namespace attacklogthread;
    QFETCH(int, syncMs);
    test::TestEnvironment env;
    const QString path = env.path(QStringLiteral("ending.sqlite3"));
    qint64 committed = 0;
    qint64 endMs = 0;
    {
        const RefusingDefault disk;
        syncDelayMs = syncMs;
        auto *writer = new Writer(path);
        QVERIFY(writer->db);
        auto *checkpointer = new LogCheckpointer(writer->db, path);
        for (int i = 0; i < 200; ++i) {
            QVERIFY2(writer->exec(insertRows(kRowsACommit, "own")), qPrintable(writer->error));
            committed += kRowsACommit;
        }
        QVERIFY(checkpointer->checkpointsRun() >= 0);
        QElapsedTimer end;
        end.start();
        checkpointer->handBack();
        delete checkpointer;
        const qint64 threadMs = end.elapsed();
        delete writer;
        endMs = end.elapsed();
        syncDelayMs = 0;
        qInfo("the thread ended in %lld ms, the writer's close after it in %lld ms", threadMs,
            endMs - threadMs);
        // A pass (two syncs) and the last close's copy (two more), with
        // room for a loaded machine.
        QVERIFY2(threadMs < 4 * syncMs + 1500, qPrintable(QString::number(threadMs)));
    }
    QVERIFY2(!QFile::exists(path + QStringLiteral("-wal")), "the log was left beside the file");
    qint64 own = 0;
    qint64 others = 0;
    QCOMPARE(integrity(path, &own, &others), QStringLiteral("ok"));
    QCOMPARE(own, committed);
}

void TestAttackLogThread::killedWhileTheThreadCopies_data()
{
    using namespace attacklogthread;
    QTest::addColumn<int>("killAt"); // the commit after which the program is killed

    // ~17 pages a commit: the first passes past 1,000 pages, the tries
    // under the writer's lock near the bound, a commit standing aside past
    // its allowance, and at twice the bound.
    QTest::newRow("during the first passes") << 70;
    QTest::newRow("during the tries under the writer's lock") << 236;
    QTest::newRow("while a commit stands aside") << 246;
    QTest::newRow("at twice the bound") << 475;
}

// The program killed as the thread copies: every commit it was told of is
// in the file, and the file is whole.
void TestAttackLogThread::killedWhileTheThreadCopies()
{
    using namespace attacklogthread;
    QFETCH(int, killAt);
    test::TestEnvironment env;
    const QString path = env.path(QStringLiteral("killed.sqlite3"));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildSchool), path);
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("tst_attacklogthread"), QStringLiteral("writerUntilKilled")});
    QVERIFY(program.waitForStarted());
    qint64 acknowledged = 0;
    bool killed = false;
    for (int lines = 0; lines < 2000 && !killed;) {
        if (!program.canReadLine() && !program.waitForReadyRead(30000))
            break;
        while (program.canReadLine() && !killed) {
            const QByteArray line = program.readLine().trimmed();
            ++lines;
            if (!line.startsWith("committed "))
                continue;
            acknowledged = line.mid(10).toLongLong();
            if (acknowledged >= qint64(killAt) * kRowsACommit) {
                ::kill(pid_t(program.processId()), SIGKILL);
                killed = true;
            }
        }
    }
    program.waitForFinished(10000);
    QVERIFY2(killed, program.readAllStandardError().constData());
    qint64 own = 0;
    qint64 others = 0;
    QCOMPARE(integrity(path, &own, &others), QStringLiteral("ok"));
    // The commit under way at the kill may have landed too.
    QVERIFY2(own == acknowledged || own == acknowledged + kRowsACommit,
        qPrintable(QStringLiteral("%1 rows told, %2 found").arg(acknowledged).arg(own)));
}

// The program that is killed: commits back to back with the thread copying,
// saying each commit's rows so far.
void TestAttackLogThread::writerUntilKilled()
{
    using namespace attacklogthread;
    const QString path = qEnvironmentVariable(kChildSchool);
    if (path.isEmpty())
        QSKIP("Run by the kill rows only.");
    Writer writer(path);
    QVERIFY(writer.db);
    LogCheckpointer checkpointer(writer.db, path);
    qint64 committed = 0;
    for (int i = 0; i < 5000; ++i) {
        QVERIFY2(writer.exec(insertRows(kRowsACommit, "own")), qPrintable(writer.error));
        committed += kRowsACommit;
        std::fprintf(stdout, "committed %lld\n", committed);
        std::fflush(stdout);
    }
}

QTEST_GUILESS_MAIN(TestAttackLogThread)
#include "tst_attacklogthread.moc"
