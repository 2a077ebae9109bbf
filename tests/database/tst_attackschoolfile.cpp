// The school stays one file for its whole life, tried from outside with
// real other processes: a put-back of the school as it was, a school given a
// file of its own at start when it has a second name, and a restore of the
// school's own backup keeping the record of the messages it sent since.
// Whatever shape the other process or the folder takes, the school at its
// name keeps its file, its rows stand after another process writes, the
// file is whole, and where the program cannot go on it refuses naming the
// process in its way.
#include "core/database/DatabaseManager.h"
#include "support/DamagedFile.h"
#include "support/LearnerRows.h"
#include "support/LineProcess.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvanta;

namespace {

// Another process holding the school as the row says, through python's
// sqlite3: "silent" opened it and ran nothing, "read" ran one read (in WAL
// a lock held from then on), "transaction" stays inside a read,
// "exclusive" is in locking_mode=EXCLUSIVE, "writelock" holds the write
// lock. Each line it is sent is written as the value of a setting; it
// answers "wrote" or "failed <why>".
const char kAttackHolderScript[] = R"py(
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], timeout=10, isolation_level=None)
mode = sys.argv[2]
if mode == 'exclusive':
    c.execute('PRAGMA locking_mode=EXCLUSIVE')
if mode in ('read', 'exclusive'):
    c.execute('SELECT count(*) FROM sqlite_master').fetchall()
if mode == 'transaction':
    c.execute('BEGIN')
    c.execute('SELECT count(*) FROM sqlite_master').fetchall()
if mode == 'writelock':
    c.execute('BEGIN IMMEDIATE')
print('ready', flush=True)
for line in sys.stdin:
    try:
        if c.in_transaction:
            c.execute('COMMIT')
        c.execute("INSERT OR REPLACE INTO school_settings (key, value) VALUES ('outside_write', ?)", (line.strip(),))
        print('wrote', flush=True)
    except Exception as e:
        print('failed', e, flush=True)
)py";

// A writer killed with its last commits still in the log: the log and
// index stay beside the school with frames the file does not hold yet.
const char kAttackKilledWriterScript[] = R"py(
import os, signal, sqlite3, sys
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute('PRAGMA wal_autocheckpoint=0')
for n in sys.argv[2:]:
    c.execute("INSERT OR REPLACE INTO school_settings (key, value) VALUES (?, 'logged')", (n,))
os.kill(os.getpid(), signal.SIGKILL)
)py";

bool attackWrite(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

class AttackHolder : public test::LineProcess
{
public:
    // `shell`: the sqlite3 shell instead, after one query when the mode is
    // "read", else at its prompt.
    bool start(const QString &path, const QString &folder, const QString &mode, bool shell = false)
    {
        if (shell) {
            m_process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path});
            if (!m_process.waitForStarted())
                return false;
            if (mode == QLatin1String("read"))
                m_process.write("SELECT count(*) > 0 FROM sqlite_master;\n");
            m_process.write(".print ready\n");
        } else {
            const QString script = folder + QStringLiteral("/attack_holder.py");
            if (!attackWrite(script, kAttackHolderScript))
                return false;
            m_process.start(QStringLiteral("python3"), {script, path, mode});
            if (!m_process.waitForStarted())
                return false;
        }
        for (QByteArray line = answer(); !line.isEmpty(); line = answer())
            if (line == "ready")
                return true;
        return false;
    }
};

// Runs python on the school and says what it printed.
QByteArray attackPython(const QString &script, const QStringList &arguments)
{
    QProcess python;
    python.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    python.waitForFinished(60000);
    return python.readAllStandardOutput().trimmed();
}

// Writes one setting from another process that opens the file now.
bool attackOutsideWrite(const QString &path, const QString &value)
{
    return attackPython(
               QStringLiteral("import sqlite3,sys\nc=sqlite3.connect(sys.argv[1], timeout=10, "
                              "isolation_level=None)\nc.execute(\"INSERT OR REPLACE INTO school_settings "
                              "(key, value) VALUES ('outside_write', ?)\", (sys.argv[2],))\nprint('ok')"),
               {path, value})
        == "ok";
}

bool attackKilledWriter(const QString &path, const QString &folder, const QStringList &keys)
{
    const QString script = folder + QStringLiteral("/attack_killed_writer.py");
    if (!attackWrite(script, kAttackKilledWriterScript))
        return false;
    QProcess python;
    python.start(QStringLiteral("python3"), QStringList{script, path} + keys);
    return python.waitForFinished(60000) && python.exitStatus() == QProcess::CrashExit;
}

struct stat attackStat(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        status.st_ino = 0;
    return status;
}

qulonglong attackNode(const QString &path)
{
    return qulonglong(attackStat(path).st_ino);
}

qulonglong attackNames(const QString &path)
{
    return attackStat(path).st_ino ? qulonglong(attackStat(path).st_nlink) : 0;
}

// One value read on a connection of the test's own, read-only.
QString attackValueIn(const QString &path, const QString &sql)
{
    QString value;
    const QString name = QStringLiteral("tst_attackschoolfile_read");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(path);
        if (other.open()) {
            QSqlQuery q(other);
            if (q.exec(sql) && q.next())
                value = q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

QString attackSetting(const QString &key)
{
    return test::scalarOf(QStringLiteral("SELECT value FROM school_settings WHERE key = ?"), {key})
        .toString();
}

bool attackIntegrityOk()
{
    return test::scalarOf(QStringLiteral("PRAGMA integrity_check")).toString() == QLatin1String("ok");
}

// The program's files beside the school that a stopped step may leave.
QStringList attackOwnNameLeftovers(const QString &school)
{
    const QFileInfo file(school);
    return QDir(file.absolutePath())
        .entryList({file.fileName() + QStringLiteral(".own-name-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestAttackSchoolFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void holderInTheWayIsNamed_data();
    void holderInTheWayIsNamed();
    void schoolGivenItsOwnNameKeepsItsLog_data();
    void schoolGivenItsOwnNameKeepsItsLog();
    void everyReopenGivesTheSchoolItsOwnName_data();
    void everyReopenGivesTheSchoolItsOwnName();
    void killedAtAStepTheNextStartFinishes_data();
    void killedAtAStepTheNextStartFinishes();
    void ownNameWithoutRoomChangesNothing();
    void putBackWithoutRoomSaysWhereTheSchoolIs();
    void sentMessagesAreKeptByTheirWords_data();
    void sentMessagesAreKeptByTheirWords();
    void schoolThroughALinkIsLookedAtWhereSqliteKeepsIt_data();
    void schoolThroughALinkIsLookedAtWhereSqliteKeepsIt();
    void carryThatFailsPartwayRestoresNothing_data();
    void carryThatFailsPartwayRestoresNothing();
    void backupOfAnotherPageSizeOrJournal_data();
    void backupOfAnotherPageSizeOrJournal();

private:
    QString folder() const { return QFileInfo(m_live).absolutePath(); }
    QString scripts() const { return m_env->path(QStringLiteral("scripts")); }
    // The start of the program on the school at `path`.
    bool startOn(const QString &path)
    {
        DatabaseManager &db = DatabaseManager::instance();
        db.close();
        if (!db.initialize(path))
            return false;
        db.sweepStaleStagingFiles();
        test::signInAs(QStringLiteral("Principal"));
        return true;
    }
    // What an earlier version's restore left once its restored file had
    // taken the name and would not open: the school as it was kept beside.
    QString leaveAPutBack()
    {
        DatabaseManager::instance().close();
        const QString kept = m_live + QStringLiteral(".replaced-0a1b2c3d4e5f");
        if (!QFile::copy(m_live, kept))
            return QString();
        QFile school(m_live);
        if (!school.open(QIODevice::ReadWrite) || school.write(QByteArray(8192, 'x')) != 8192)
            return QString();
        return kept;
    }

    // Moves the school into a folder of its own and reaches it through
    // `links` symbolic links (the last a link to the first, by a relative
    // name); the program opens the last. The school's file is returned.
    QString reachTheSchoolThroughLinks(int links)
    {
        DatabaseManager::instance().close();
        const QString real = m_env->path(QStringLiteral("real/school.sqlite3"));
        if (!QDir().mkpath(QFileInfo(real).absolutePath()))
            return QString();
        for (const char *part : {"", "-wal", "-shm"}) {
            if (QFileInfo::exists(m_live + QLatin1String(part))
                && !QFile::rename(m_live + QLatin1String(part), real + QLatin1String(part)))
                return QString();
        }
        if (::symlink(QFile::encodeName(real).constData(), QFile::encodeName(m_live).constData()) != 0)
            return QString();
        if (links == 2) {
            const QString second = folder() + QStringLiteral("/second.sqlite3");
            if (::symlink(QFile::encodeName(QFileInfo(m_live).fileName()).constData(),
                    QFile::encodeName(second).constData())
                != 0)
                return QString();
            m_live = second;
        }
        return startOn(m_live) ? real : QString();
    }

    std::unique_ptr<test::TestEnvironment> m_env;
    QString m_live;
};

void TestAttackSchoolFile::init()
{
    m_env = std::make_unique<test::TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(8, 5, 9)));
    m_live = m_env->freshDatabase();
    QVERIFY(QDir().mkpath(scripts()));
    DatabaseManager &db = DatabaseManager::instance();
    test::signInAs(QStringLiteral("Principal"));
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    QVERIFY(test::insertLearner(QStringLiteral("ADM-001")) > 0);
    QVERIFY(test::insertLearner(QStringLiteral("ADM-002")) > 0);
}

void TestAttackSchoolFile::cleanup()
{
    DatabaseManager::setRestoreStepHookForTests({});
    DatabaseManager::instance().close();
    m_env.reset();
}

// A process that holds a lock on the file in the way (a script that ran one
// read, one in locking_mode=EXCLUSIVE, the sqlite3 shell after a query) is
// turned away by the lock probe, before the look at /proc that names a
// process: the refusal said only "another connection", while one that
// held no lock was named. Every refusal names the process now.
void TestAttackSchoolFile::holderInTheWayIsNamed_data()
{
    QTest::addColumn<QString>("replacement"); // "own name", "restore", "put-back"
    QTest::addColumn<QString>("mode");        // the holder's (see kAttackHolderScript)
    QTest::addColumn<bool>("shell");
    // "before": the holder is there when the program comes; else the step
    // of the program before which it opens the school by the school's name.
    QTest::addColumn<QString>("when");
    QTest::newRow("own name: a script ran one read on the snapshot") << "own name"
                                                                     << "read" << false << "before";
    QTest::newRow("own name: the snapshot in locking_mode=EXCLUSIVE") << "own name"
                                                                      << "exclusive" << false << "before";
    QTest::newRow("own name: the sqlite3 shell after a query on the snapshot") << "own name"
                                                                               << "read" << true << "before";
    QTest::newRow("own name: the sqlite3 shell at its prompt on the snapshot")
        << "own name"
        << "silent" << true << "before";
    // It opened the school's own name after the look and before the
    // copies took the names: it held the file that then became the
    // snapshot's, and read it with the new log and index.
    QTest::newRow("own name: a script opens the school while the copies are made")
        << "own name"
        << "silent" << false << "own-name-take";
    QTest::newRow("restore: a script inside a read of the school") << "restore"
                                                                   << "transaction" << false << "before";
    QTest::newRow("restore: a script holding the school's write lock") << "restore"
                                                                       << "writelock" << false << "before";
    QTest::newRow("restore: a script takes the write lock as the pages go in")
        << "restore"
        << "writelock" << false << "write-pages";
    QTest::newRow("put-back: a script ran one read on the kept copy") << "put-back"
                                                                      << "read" << false << "before";
    QTest::newRow("put-back: a script opened the kept copy and ran nothing") << "put-back"
                                                                             << "silent" << false << "before";
}

void TestAttackSchoolFile::holderInTheWayIsNamed()
{
    QFETCH(QString, replacement);
    QFETCH(QString, mode);
    QFETCH(bool, shell);
    QFETCH(QString, when);
    DatabaseManager &db = DatabaseManager::instance();
    const QString backup = m_env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    QVERIFY(test::insertLearner(QStringLiteral("ADM-003")) > 0);
    QString held = m_live;
    if (replacement == QLatin1String("own name")) {
        const QString snapshot = m_env->path(QStringLiteral("snapshot"));
        QProcess cp;
        cp.start(QStringLiteral("cp"), {QStringLiteral("-al"), folder(), snapshot});
        QVERIFY(cp.waitForFinished(30000) && cp.exitCode() == 0);
        held = snapshot + QLatin1Char('/') + QFileInfo(m_live).fileName();
        db.close();
    } else if (replacement == QLatin1String("put-back")) {
        held = leaveAPutBack();
        QVERIFY(!held.isEmpty());
    }
    const qulonglong node = attackNode(m_live);
    AttackHolder holder;
    if (when == QLatin1String("before")) {
        QVERIFY(holder.start(held, scripts(), mode, shell));
    } else {
        DatabaseManager::setRestoreStepHookForTests([&, started = false](const QString &step) mutable {
            if (step == when && !started)
                started = holder.start(m_live, scripts(), mode, shell);
            return false;
        });
    }

    QString said;
    if (replacement == QLatin1String("restore")) {
        QVERIFY(!db.restoreEncryptedBackup(backup, QStringLiteral("vault"), &error));
        said = error;
    } else {
        QVERIFY(!startOn(m_live));
        said = db.openError();
    }
    DatabaseManager::setRestoreStepHookForTests({});
    QVERIFY2(holder.pid() > 0, "the holder did not start");
    QVERIFY2(said.contains(QStringLiteral("process %1").arg(holder.pid())), qPrintable(said));
    QCOMPARE(attackNode(m_live), node);
    // What the holder writes now is in the school (the file it has open).
    if (replacement == QLatin1String("own name") && mode == QLatin1String("silent") && !shell) {
        QCOMPARE(holder.write("held"), QByteArray("wrote"));
        QCOMPARE(attackValueIn(
                     m_live, QStringLiteral("SELECT value FROM school_settings WHERE key = 'outside_write'")),
            QStringLiteral("held"));
    }
    // The holder goes; the school was left as it was, and takes the
    // replacement now.
    holder.end();
    if (replacement == QLatin1String("restore")) {
        QVERIFY2(db.restoreEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
        QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), 2);
    } else {
        QVERIFY2(startOn(m_live), qPrintable(db.openError()));
        QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), 3);
    }
    QVERIFY(attackOutsideWrite(m_live, QStringLiteral("after")));
    QCOMPARE(attackSetting(QStringLiteral("outside_write")), QStringLiteral("after"));
    QVERIFY(attackIntegrityOk());
}

// A school with a second name given a file of its own at start, in the
// shapes a folder takes outside the program: a snapshot taken after a
// writer was killed with commits still in the log, a link to the log or
// the index alone, a data folder reached through a symbolic link, and a
// link made while the start works (between its look and its rename). The
// log's commits stand in the school's own file, each of its files has one
// name, and the desk's and another process's later writes stand.
void TestAttackSchoolFile::schoolGivenItsOwnNameKeepsItsLog_data()
{
    QTest::addColumn<QString>("shape");
    QTest::newRow("cp -al of the folder after a killed writer") << "snapshot";
    QTest::newRow("a link to the log alone") << "log link";
    QTest::newRow("a link to the index alone") << "index link";
    QTest::newRow("the data folder through a symbolic link, its target snapshotted") << "symlinked folder";
    QTest::newRow("the school's file a symbolic link to a file with a second name") << "symlinked file";
    QTest::newRow("a link to the school made between the look and the rename") << "link while taking";
    QTest::newRow("a link to the log made between the copy and the rename") << "log link while taking";
}

void TestAttackSchoolFile::schoolGivenItsOwnNameKeepsItsLog()
{
    QFETCH(QString, shape);
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    QString school = m_live;
    if (shape == QLatin1String("symlinked folder")) {
        const QString through = m_env->path(QStringLiteral("through"));
        QVERIFY(QFile::link(folder(), through));
        school = through + QLatin1Char('/') + QFileInfo(m_live).fileName();
    }
    const QString other = m_env->path(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));
    QString logAt = m_live;
    if (shape == QLatin1String("symlinked file")) {
        // The school stands elsewhere; SQLite keeps its log beside the file
        // the link leads to.
        logAt = other + QStringLiteral("/real.sqlite3");
        QVERIFY(QFile::rename(m_live, logAt));
        QVERIFY(QFile::link(logAt, m_live));
    }
    QVERIFY(attackKilledWriter(school, scripts(), {QStringLiteral("logged_1"), QStringLiteral("logged_2")}));
    QVERIFY(QFileInfo(logAt + QStringLiteral("-wal")).size() > 0);
    const auto link = [](const QString &from, const QString &to) {
        return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    QString snapshotSchool;
    if (shape == QLatin1String("snapshot") || shape == QLatin1String("symlinked folder")) {
        const QString snapshot = m_env->path(QStringLiteral("snapshot"));
        QProcess cp;
        cp.start(QStringLiteral("cp"), {QStringLiteral("-al"), folder(), snapshot});
        QVERIFY(cp.waitForFinished(30000) && cp.exitCode() == 0);
        snapshotSchool = snapshot + QLatin1Char('/') + QFileInfo(m_live).fileName();
    } else if (shape == QLatin1String("log link")) {
        QVERIFY(link(m_live + QStringLiteral("-wal"), other + QStringLiteral("/log")));
    } else if (shape == QLatin1String("symlinked file")) {
        QVERIFY(link(logAt, other + QStringLiteral("/second")));
    } else if (shape == QLatin1String("index link")) {
        QVERIFY(link(m_live + QStringLiteral("-shm"), other + QStringLiteral("/index")));
    } else {
        // Two names from the start, and one more made in the moment the
        // copies stand ready to take the school's name.
        QVERIFY(link(m_live, other + QStringLiteral("/first")));
        const QString late
            = shape == QLatin1String("link while taking") ? m_live : m_live + QStringLiteral("-wal");
        DatabaseManager::setRestoreStepHookForTests([=](const QString &step) {
            if (step == QLatin1String("own-name-take"))
                ::link(QFile::encodeName(late).constData(),
                    QFile::encodeName(other + QStringLiteral("/late")).constData());
            return false;
        });
    }
    const QByteArray snapshotBytes = snapshotSchool.isEmpty() ? QByteArray() : [&] {
        QFile file(snapshotSchool);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    QVERIFY2(startOn(school), qPrintable(db.openError()));
    DatabaseManager::setRestoreStepHookForTests({});
    const QString told = db.ownNameNotice();
    QVERIFY2(told.contains(QStringLiteral("has another name as well")), qPrintable(told));
    QCOMPARE(attackNames(m_live), 1ULL);
    QVERIFY(attackNames(m_live + QStringLiteral("-wal")) <= 1);
    QVERIFY(attackOwnNameLeftovers(m_live).isEmpty());
    QVERIFY(attackOwnNameLeftovers(logAt).isEmpty());
    QVERIFY(attackNames(logAt + QStringLiteral("-wal")) <= 1);
    // A link the school is reached through stays the way to it.
    if (shape == QLatin1String("symlinked file"))
        QVERIFY(QFileInfo(m_live).isSymLink());
    // The killed writer's commits, in the log when the start came.
    QCOMPARE(attackSetting(QStringLiteral("logged_1")), QStringLiteral("logged"));
    QCOMPARE(attackSetting(QStringLiteral("logged_2")), QStringLiteral("logged"));
    const qulonglong node = attackNode(m_live);
    // The desk writes and its log is copied into the file; another process
    // then writes through the school's name, and one looks read-write at
    // the snapshot.
    QVERIFY(test::insertLearner(QStringLiteral("ADM-010")) > 0);
    QString error;
    QVERIFY2(db.checkpointWholeLog(&error), qPrintable(error));
    QVERIFY(attackOutsideWrite(school, QStringLiteral("after")));
    if (!snapshotSchool.isEmpty()) {
        QVERIFY(attackOutsideWrite(snapshotSchool, QStringLiteral("snapshot")));
        QCOMPARE(attackValueIn(snapshotSchool, QStringLiteral("SELECT COUNT(*) FROM students")),
            QStringLiteral("2"));
    }
    QCOMPARE(attackSetting(QStringLiteral("outside_write")), QStringLiteral("after"));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), 3);
    QCOMPARE(attackSetting(QStringLiteral("logged_2")), QStringLiteral("logged"));
    QVERIFY(attackIntegrityOk());
    QCOMPARE(attackNode(m_live), node);
    db.close();
    QCOMPARE(attackValueIn(m_live, QStringLiteral("SELECT COUNT(*) FROM students")), QStringLiteral("3"));
    Q_UNUSED(snapshotBytes);
}

// A snapshot of the data folder made with links while the program runs
// (the school and its log have two names), then a road that closes the
// school and opens it again: the school is given a file of its own as it
// opens again, before anything writes, and its log was emptied before the
// close. The desk's later updates and rows stand after another process
// opened the snapshot read-write; the snapshot keeps the school as it was.
void TestAttackSchoolFile::everyReopenGivesTheSchoolItsOwnName_data()
{
    QTest::addColumn<QString>("road");
    QTest::newRow("a consultant sandbox opened and left") << "sandbox";
    QTest::newRow("the program started again") << "start";
    QTest::newRow("the school's own backup restored, refused") << "restore";
    QTest::newRow("an earlier version's put-back at the start") << "put-back";
}

void TestAttackSchoolFile::everyReopenGivesTheSchoolItsOwnName()
{
    QFETCH(QString, road);
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    const QString backup = m_env->path(QStringLiteral("own.orvbackup"));
    QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    // The desk records 30 learners; their commits are in the log.
    for (int i = 0; i < 30; ++i)
        QVERIFY(test::insertLearner(QStringLiteral("ADM-1%1").arg(i, 2, 10, QLatin1Char('0'))) > 0);
    QVERIFY(QFileInfo(m_live + QStringLiteral("-wal")).size() > 0);
    // An earlier version's restore left the school kept beside it; the
    // snapshot is taken of the folder as that left it.
    if (road == QLatin1String("put-back"))
        QVERIFY(!leaveAPutBack().isEmpty());
    const QString snapshot = m_env->path(QStringLiteral("snapshot"));
    QProcess cp;
    cp.start(QStringLiteral("cp"), {QStringLiteral("-al"), folder(), snapshot});
    QVERIFY(cp.waitForFinished(30000) && cp.exitCode() == 0);
    const QString snapshotSchool = snapshot + QLatin1Char('/') + QFileInfo(m_live).fileName();
    QCOMPARE(attackNames(m_live), 2ULL);

    if (road == QLatin1String("sandbox")) {
        QString label;
        QVERIFY2(
            db.openConsultantSandbox(backup, QStringLiteral("vault"), &label, &error), qPrintable(error));
        QVERIFY2(db.exitConsultantSandbox(&error), qPrintable(error));
    } else if (road == QLatin1String("restore")) {
        // A restore writes the backup's pages into the school's file: with
        // a second name it is refused, naming the link, and the school
        // stands as it was, reopened under its own name.
        QVERIFY(!db.restoreEncryptedBackup(backup, QStringLiteral("vault"), &error));
        QVERIFY2(error.contains(QStringLiteral("has another name as well")), qPrintable(error));
        QCOMPARE(
            test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toString(), QStringLiteral("32"));
    } else {
        QVERIFY2(startOn(m_live), qPrintable(db.openError()));
    }
    QVERIFY(db.waitUntilWritable());
    test::signInAs(QStringLiteral("Principal"));
    QVERIFY2(db.ownNameNotice().contains(QStringLiteral("has another name as well")),
        qPrintable(db.ownNameNotice()));
    QCOMPARE(attackNames(m_live), 1ULL);
    QVERIFY(attackOwnNameLeftovers(m_live).isEmpty());

    // The desk updates 20 learners and adds 10; the log is copied into the
    // file; the program closes; another process opens the snapshot
    // read-write.
    QVERIFY(test::execSql(
        QStringLiteral("UPDATE students SET full_name = 'Updated' WHERE admission_no LIKE 'ADM-1%' "
                       "AND CAST(substr(admission_no, 6) AS INTEGER) < 20")));
    for (int i = 0; i < 10; ++i)
        QVERIFY(test::insertLearner(QStringLiteral("ADM-2%1").arg(i, 2, 10, QLatin1Char('0'))) > 0);
    QVERIFY2(db.checkpointWholeLog(&error), qPrintable(error));
    db.close();
    // After a put-back the school's file is the one kept beside it, whose
    // other name is in the snapshot beside the snapshot's school.
    const QString written = road == QLatin1String("put-back")
        ? snapshotSchool + QStringLiteral(".replaced-0a1b2c3d4e5f")
        : snapshotSchool;
    QVERIFY(attackOutsideWrite(written, QStringLiteral("snapshot")));
    QCOMPARE(attackValueIn(written, QStringLiteral("SELECT COUNT(*) FROM students")), QStringLiteral("32"));

    QCOMPARE(attackValueIn(m_live, QStringLiteral("SELECT COUNT(*) FROM students")), QStringLiteral("42"));
    QCOMPARE(
        attackValueIn(m_live, QStringLiteral("SELECT COUNT(*) FROM students WHERE full_name = 'Updated'")),
        QStringLiteral("20"));
    QCOMPARE(attackValueIn(m_live, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    QCOMPARE(attackValueIn(
                 m_live, QStringLiteral("SELECT COUNT(*) FROM school_settings WHERE key = 'outside_write'")),
        QStringLiteral("0"));
}

// The program killed (SIGKILL, in a process of its own run by the kill
// harness of tst_killedwrites) at each step of giving the school its own
// name and of putting the school as it was back: the next start finishes
// what it began, and the school is whole with every commit it had.
void TestAttackSchoolFile::killedAtAStepTheNextStartFinishes_data()
{
    QTest::addColumn<QString>("shape"); // "snapshot" or "put-back"
    QTest::addColumn<QString>("step");
    QTest::newRow("own name: before the copies are made") << "snapshot"
                                                          << "own-name-copy";
    QTest::newRow("own name: the copies made, before the first rename") << "snapshot"
                                                                        << "own-name-take";
    QTest::newRow("put-back: before the restored file is copied for repair") << "put-back"
                                                                             << "keep-damaged";
    QTest::newRow("put-back: before the kept pages are written") << "put-back"
                                                                 << "write-pages";
    QTest::newRow("put-back: after the commit, before the log is copied") << "put-back"
                                                                          << "copy-pages-log";
}

void TestAttackSchoolFile::killedAtAStepTheNextStartFinishes()
{
    QFETCH(QString, shape);
    QFETCH(QString, step);
    DatabaseManager &db = DatabaseManager::instance();
    QString snapshotSchool;
    if (shape == QLatin1String("snapshot")) {
        db.close();
        QVERIFY(attackKilledWriter(m_live, scripts(), {QStringLiteral("logged_1")}));
        const QString snapshot = m_env->path(QStringLiteral("snapshot"));
        QProcess cp;
        cp.start(QStringLiteral("cp"), {QStringLiteral("-al"), folder(), snapshot});
        QVERIFY(cp.waitForFinished(30000) && cp.exitCode() == 0);
        snapshotSchool = snapshot + QLatin1Char('/') + QFileInfo(m_live).fileName();
    } else {
        QVERIFY(db.setSetting(QStringLiteral("logged_1"), QStringLiteral("logged")));
        QVERIFY(!leaveAPutBack().isEmpty());
    }
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANTA_REPLACEMENT_SCHOOL"), m_live);
    environment.insert(QStringLiteral("ORVANTA_REPLACEMENT"), QStringLiteral("start"));
    environment.insert(QStringLiteral("ORVANTA_REPLACEMENT_STEP"), step);
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("tst_killedwrites"), QStringLiteral("replacementUntilKilled")});
    QVERIFY(program.waitForStarted() && program.waitForFinished(120000));
    const QByteArray said = program.readAllStandardOutput();
    QVERIFY2(said.contains(QByteArray(QByteArray("killed at ") + step.toLatin1()))
            && program.exitStatus() == QProcess::CrashExit,
        said.constData());

    QVERIFY2(startOn(m_live), qPrintable(db.openError()));
    QCOMPARE(attackSetting(QStringLiteral("logged_1")), QStringLiteral("logged"));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), 2);
    QCOMPARE(attackNames(m_live), 1ULL);
    QVERIFY(attackOwnNameLeftovers(m_live).isEmpty());
    if (shape == QLatin1String("put-back")) {
        QVERIFY(!QFileInfo::exists(m_live + QStringLiteral(".replaced-0a1b2c3d4e5f")));
        QVERIFY2(!db.interruptedRestoreNotice().isEmpty(), "the start said nothing of the put-back");
    }
    const qulonglong node = attackNode(m_live);
    QVERIFY(test::insertLearner(QStringLiteral("ADM-010")) > 0);
    QString error;
    QVERIFY2(db.checkpointWholeLog(&error), qPrintable(error));
    QVERIFY(attackOutsideWrite(m_live, QStringLiteral("after")));
    if (!snapshotSchool.isEmpty())
        QVERIFY(attackOutsideWrite(snapshotSchool, QStringLiteral("snapshot")));
    QCOMPARE(attackSetting(QStringLiteral("outside_write")), QStringLiteral("after"));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), 3);
    QVERIFY(attackIntegrityOk());
    QCOMPARE(attackNode(m_live), node);
}

// A disk with room for the school but not for its copy: the start is
// refused saying the disk is full, the school keeps its file and names, no
// copy is left, and once there is room the next start gives it its own.
void TestAttackSchoolFile::ownNameWithoutRoomChangesNothing()
{
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    const qint64 size = QFileInfo(m_live).size();
    test::SmallDisk disk(m_env->path(QStringLiteral("small")), int(size / 1024) + 96);
    if (!disk.isMounted())
        QSKIP("Mounting a small disk needs root.");
    const QString school = disk.path() + QStringLiteral("/school.sqlite3");
    QVERIFY(QFile::copy(m_live, school));
    QVERIFY(::link(QFile::encodeName(school).constData(),
                QFile::encodeName(disk.path() + QStringLiteral("/snap")).constData())
        == 0);
    const qulonglong node = attackNode(school);

    QVERIFY(!startOn(school));
    const QString said = db.openError();
    QVERIFY2(
        said.contains(QStringLiteral("has another name as well")) && said.contains(QStringLiteral("full")),
        qPrintable(said));
    QCOMPARE(attackNode(school), node);
    QCOMPARE(attackNames(school), 2ULL);
    QVERIFY(attackOwnNameLeftovers(school).isEmpty());
    QVERIFY(QFile::remove(disk.path() + QStringLiteral("/snap")));
    QVERIFY2(startOn(school), qPrintable(db.openError()));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), 2);
    db.close();
}

// A disk with room for the restored file and the kept school but not for
// the copy of the restored file kept for repair: the put-back is not made,
// the start says the disk is full and where the school as it was stands,
// and once there is room the next start puts it back.
void TestAttackSchoolFile::putBackWithoutRoomSaysWhereTheSchoolIs()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("logged_1"), QStringLiteral("logged")));
    db.close();
    const qint64 size = QFileInfo(m_live).size();
    test::SmallDisk disk(m_env->path(QStringLiteral("small")), int(2 * size / 1024) + 96);
    if (!disk.isMounted())
        QSKIP("Mounting a small disk needs root.");
    const QString school = disk.path() + QStringLiteral("/school.sqlite3");
    const QString kept = school + QStringLiteral(".replaced-0a1b2c3d4e5f");
    QVERIFY(QFile::copy(m_live, school));
    QVERIFY(QFile::copy(m_live, kept));
    {
        QFile restored(school);
        QVERIFY(restored.open(QIODevice::ReadWrite));
        QCOMPARE(restored.write(QByteArray(8192, 'x')), qint64(8192));
    }
    const qulonglong node = attackNode(school);
    const QByteArray ballast(40 * 1024, 'b');
    QVERIFY(attackWrite(disk.path() + QStringLiteral("/ballast"), ballast));

    QVERIFY(!startOn(school));
    const QString said = db.openError() + QLatin1Char('\n') + db.interruptedRestoreNotice();
    qInfo("the start said: %s", qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("full")), qPrintable(said));
    QVERIFY2(said.contains(QDir::toNativeSeparators(kept)) || said.contains(QStringLiteral("safety backup")),
        qPrintable(said));
    // A school that did not open is not said to hold the restored backup.
    QVERIFY2(!said.contains(QStringLiteral("now holds the restored backup")), qPrintable(said));
    QVERIFY(QFileInfo::exists(kept));
    QCOMPARE(attackNode(school), node);
    QVERIFY(QFile::remove(disk.path() + QStringLiteral("/ballast")));
    db.close();
    // Room enough now for the copy kept for repair beside both.
    test::SmallDisk larger(m_env->path(QStringLiteral("larger")), int(4 * size / 1024) + 512);
    QVERIFY(larger.isMounted());
    for (const QString &name : QDir(disk.path()).entryList(QDir::Files | QDir::Hidden))
        QVERIFY(QFile::copy(disk.path() + QLatin1Char('/') + name, larger.path() + QLatin1Char('/') + name));
    const QString moved = larger.path() + QStringLiteral("/school.sqlite3");
    QVERIFY2(startOn(moved), qPrintable(db.openError()));
    QCOMPARE(attackSetting(QStringLiteral("logged_1")), QStringLiteral("logged"));
    QVERIFY(attackOutsideWrite(moved, QStringLiteral("after")));
    QCOMPARE(attackSetting(QStringLiteral("outside_write")), QStringLiteral("after"));
    QVERIFY(attackIntegrityOk());
    db.close();
}

// The messages a school sent, carried into a restore of its own backup. A
// number alone once told "the same message": a restore of an older backup
// gives the school's numbers out again, so the safety backup that undoes
// it holds other messages under the numbers of those sent meanwhile, and
// these were forgotten without a word. A message the copy holds as not yet
// known to have gone out takes the outcome the school recorded since.
void TestAttackSchoolFile::sentMessagesAreKeptByTheirWords_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("standing"); // SENT messages in the restored school
    QTest::addColumn<QString>("note"); // what the restore says of them
    QTest::newRow("safety backup of an undone restore: numbers given out again")
        << "numbers again" << 4 << "2 messages sent since the backup was made are kept";
    QTest::newRow("the copy holds a message unconfirmed that went out since")
        << "confirmed since" << 2 << "1 message sent since the backup was made is kept";
    QTest::newRow("the same number and words in both: not doubled") << "same" << 2 << "";
    QTest::newRow("another school's backup under the same numbers: none taken") << "other school" << 2 << "";
    QTest::newRow("a backup made before the school kept its messages")
        << "no table" << 2 << "2 messages sent since the backup";
}

void TestAttackSchoolFile::sentMessagesAreKeptByTheirWords()
{
    QFETCH(QString, shape);
    QFETCH(int, standing);
    QFETCH(QString, note);
    DatabaseManager &db = DatabaseManager::instance();
    const auto send = [&db](const QString &to, const QString &status = QStringLiteral("SENT")) {
        ParentNoticeRecord notice;
        notice.noticeType = QStringLiteral("FEE_REMINDER");
        notice.channel = QStringLiteral("SMS");
        notice.recipientName = QStringLiteral("Guardian of %1").arg(to);
        notice.recipientContact
            = QStringLiteral("+2547000%1").arg(qHash(to) % 100000, 5, 10, QLatin1Char('0'));
        notice.title = QStringLiteral("Fee reminder");
        notice.messageText = QStringLiteral("Balance due for %1").arg(to);
        notice.status = status;
        notice.sentAt = QStringLiteral("2026-03-14 08:05:09");
        QString error;
        const bool logged = db.logParentNotice(notice, &error);
        if (!logged)
            qWarning("%s", qPrintable(error));
        return logged;
    };
    const QString backup = m_env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QString restoreFrom = backup;
    if (shape == QLatin1String("numbers again")) {
        // Two sent, two failed; the older backup holds the two sent.
        QVERIFY(send(QStringLiteral("Amani")) && send(QStringLiteral("Baraka")));
        QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
        QVERIFY(send(QStringLiteral("Chiku"), QStringLiteral("FAILED")));
        QVERIFY(send(QStringLiteral("Dede"), QStringLiteral("FAILED")));
        QVERIFY2(db.restoreEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
        restoreFrom = db.restoreSafetyBackupPath();
        QVERIFY(!restoreFrom.isEmpty());
        test::signInAs(QStringLiteral("Principal"));
        // Sent after that restore, under the numbers the failed ones had.
        QVERIFY(send(QStringLiteral("Eshe")) && send(QStringLiteral("Faraji")));
    } else if (shape == QLatin1String("confirmed since")) {
        QVERIFY(send(QStringLiteral("Amani")));
        QVERIFY(send(QStringLiteral("Baraka"), QStringLiteral("UNCONFIRMED")));
        QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
        QVERIFY(test::execSql(
            QStringLiteral("UPDATE parent_notices SET status = 'SENT' WHERE status = 'UNCONFIRMED'")));
    } else if (shape == QLatin1String("same")) {
        QVERIFY(send(QStringLiteral("Amani")) && send(QStringLiteral("Baraka")));
        QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    } else if (shape == QLatin1String("other school")) {
        QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Hillside School")));
        QVERIFY(send(QStringLiteral("Hillside parent")) && send(QStringLiteral("Another")));
        QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
        QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
        QVERIFY(test::execSql(QStringLiteral("DELETE FROM parent_notices")));
        QVERIFY(test::execSql(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = 'parent_notices'")));
        QVERIFY(send(QStringLiteral("Amani")) && send(QStringLiteral("Baraka")));
    } else {
        QVERIFY(test::execSql(QStringLiteral("DROP TABLE parent_notices")));
        QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
        QVERIFY2(startOn(m_live), qPrintable(db.openError()));
        QVERIFY(send(QStringLiteral("Amani")) && send(QStringLiteral("Baraka")));
    }
    const qulonglong node = attackNode(m_live);
    // A safety backup is sealed with the program's own key.
    const QString password = restoreFrom == backup ? QStringLiteral("vault") : QString();
    QVERIFY2(db.restoreEncryptedBackup(restoreFrom, password, shape == QLatin1String("other school"), &error),
        qPrintable(error));
    test::signInAs(QStringLiteral("Principal"));
    QCOMPARE(attackNode(m_live), node);
    const QString said = db.importedFileNote();
    if (note.isEmpty())
        QVERIFY2(!said.contains(QStringLiteral("sent since the backup")), qPrintable(said));
    else
        QVERIFY2(said.contains(note), qPrintable(said));
    QCOMPARE(
        test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE status = 'SENT'")).toInt(),
        standing);
    // No message twice, and each the school sent stands with its words.
    QCOMPARE(
        test::scalarOf(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT recipient_contact || message_text) "
                                      "FROM parent_notices"))
            .toInt(),
        0);
    if (shape == QLatin1String("other school"))
        QCOMPARE(test::scalarOf(
                     QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE message_text LIKE '%Amani'"))
                     .toInt(),
            0);
    if (shape == QLatin1String("numbers again")) {
        for (const char *to : {"Amani", "Baraka", "Eshe", "Faraji"})
            QCOMPARE(
                test::scalarOf(QStringLiteral("SELECT status FROM parent_notices WHERE message_text = ?"),
                    {QStringLiteral("Balance due for %1").arg(QLatin1String(to))})
                    .toString(),
                QStringLiteral("SENT"));
    }
    // A message sent after the restore takes a number of its own, and
    // another process's write leaves them all standing.
    QVERIFY(send(QStringLiteral("Zawadi")));
    QCOMPARE(
        test::scalarOf(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT id) FROM parent_notices")).toInt(),
        0);
    QVERIFY(attackOutsideWrite(m_live, QStringLiteral("after")));
    QCOMPARE(
        test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE status = 'SENT'")).toInt(),
        standing + 1);
    QCOMPARE(attackSetting(QStringLiteral("outside_write")), QStringLiteral("after"));
    QVERIFY(attackIntegrityOk());
}

// A school reached through a symbolic link (or a link to a link): SQLite
// keeps its log and index beside the file the link leads to, and the
// program looked beside the link, where nothing stands. A damaged log at
// the start went unseen (SQLite then dropped its last commits without a
// word), and every look before a replacement saw no log. Each look is at
// the file SQLite opens now; a process that holds that file by its own
// name is seen and named, and one at its prompt reads the restored pages.
void TestAttackSchoolFile::schoolThroughALinkIsLookedAtWhereSqliteKeepsIt_data()
{
    QTest::addColumn<int>("links");
    QTest::addColumn<QString>("action");
    for (const int links : {1, 2}) {
        const char *const through = links == 1 ? "a link" : "a link to a link";
        QTest::addRow("%s: restore", through) << links << "restore";
        QTest::addRow("%s: restore beside a script inside a read of the file", through) << links << "held";
        QTest::addRow("%s: restore beside a script at its prompt on the file", through) << links << "silent";
        QTest::addRow("%s: a damaged log beside the file at the start", through) << links << "damaged log";
        QTest::addRow("%s: put-back beside a script that opened the kept copy", through)
            << links << "put-back";
    }
}

void TestAttackSchoolFile::schoolThroughALinkIsLookedAtWhereSqliteKeepsIt()
{
    QFETCH(int, links);
    QFETCH(QString, action);
    DatabaseManager &db = DatabaseManager::instance();
    const QString backup = m_env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    QVERIFY(test::insertLearner(QStringLiteral("ADM-003")) > 0);
    const QString real = reachTheSchoolThroughLinks(links);
    QVERIFY2(!real.isEmpty(), qPrintable(db.openError()));
    const QString linkFolder = QFileInfo(m_live).absolutePath();
    const qulonglong node = attackNode(real);
    AttackHolder holder;
    int students = 3;
    if (action == QLatin1String("restore") || action == QLatin1String("held")
        || action == QLatin1String("silent")) {
        if (action != QLatin1String("restore"))
            QVERIFY(holder.start(real, scripts(),
                action == QLatin1String("held") ? QStringLiteral("transaction") : QStringLiteral("silent")));
        const bool restored = db.restoreEncryptedBackup(backup, QStringLiteral("vault"), &error);
        if (action == QLatin1String("held")) {
            QVERIFY(!restored);
            QVERIFY2(error.contains(QStringLiteral("process %1").arg(holder.pid())), qPrintable(error));
            holder.end();
        } else {
            QVERIFY2(restored, qPrintable(error));
            students = 2;
            if (action == QLatin1String("silent")) {
                // Its next write goes into the restored school, which it
                // reads now through the same file.
                QCOMPARE(holder.write("held"), QByteArray("wrote"));
                QCOMPARE(attackSetting(QStringLiteral("outside_write")), QStringLiteral("held"));
                holder.end();
            }
        }
    } else if (action == QLatin1String("damaged log")) {
        db.close();
        QVERIFY(attackKilledWriter(
            real, scripts(), {QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k3")}));
        const QString log = real + QStringLiteral("-wal");
        QVERIFY(QFileInfo(log).size() > 32 + 3 * 24);
        QVERIFY(test::overwrite(log, 32 + 24 + 200, "xyz"));
        QVERIFY2(startOn(m_live), qPrintable(db.openError()));
        const QString notice = db.damagedLogNotice();
        QVERIFY2(notice.contains(QDir::toNativeSeparators(log)), qPrintable(notice));
        QVERIFY(QDir(linkFolder).entryList({QStringLiteral("*-wal.damaged-*")}).size()
                + QDir(QFileInfo(real).absolutePath()).entryList({QStringLiteral("*-wal.damaged-*")}).size()
            == 1);
    } else {
        const QString kept = leaveAPutBack();
        QVERIFY(!kept.isEmpty());
        QVERIFY(holder.start(kept, scripts(), QStringLiteral("read")));
        QVERIFY(!startOn(m_live));
        const QString said = db.openError();
        QVERIFY2(said.contains(QStringLiteral("process %1").arg(holder.pid())), qPrintable(said));
        holder.end();
        QVERIFY2(startOn(m_live), qPrintable(db.openError()));
    }
    // The links stand as they were, the school in its own file, and
    // nothing of SQLite's beside a link.
    QVERIFY(QFileInfo(m_live).isSymLink());
    QCOMPARE(attackNode(real), node);
    for (const char *part : {"-wal", "-shm", "-journal"})
        for (const QString &name :
            QDir(linkFolder).entryList({QStringLiteral("*.sqlite3") + QLatin1String(part)}))
            QFAIL(qPrintable(QStringLiteral("%1 beside the link").arg(name)));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), students);
    QVERIFY(attackOutsideWrite(real, QStringLiteral("after")));
    QCOMPARE(attackSetting(QStringLiteral("outside_write")), QStringLiteral("after"));
    QVERIFY(attackIntegrityOk());
}

// The messages the school sent since its backup are carried into the
// restored copy before its pages go in; made to fail partway (another
// program puts a trigger into the copy that refuses the second row, in
// each of SQLite's ways of refusing, or the disk fills as the carry
// writes), the restore once went on without them, said done, and the
// restored school would send them again. Nothing is restored now: the
// school stands as it was, every message with it, and the desk is told
// to whom they went.
void TestAttackSchoolFile::carryThatFailsPartwayRestoresNothing_data()
{
    QTest::addColumn<QString>("refusal"); // the trigger's RAISE, or "full disk"
    QTest::newRow("the second row refused with ABORT") << "ABORT";
    QTest::newRow("the second row refused with FAIL (the first stays in the statement)") << "FAIL";
    QTest::newRow("the second row refused with ROLLBACK (the whole transaction undone)") << "ROLLBACK";
    QTest::newRow("the disk fills as the carry writes") << "full disk";
}

void TestAttackSchoolFile::carryThatFailsPartwayRestoresNothing()
{
    QFETCH(QString, refusal);
    DatabaseManager &db = DatabaseManager::instance();
    std::unique_ptr<test::SmallDisk> disk;
    if (refusal == QLatin1String("full disk")) {
        db.close();
        // Room for what the restore says it will take (its margin too): the
        // disk fills only when the carry writes.
        disk = std::make_unique<test::SmallDisk>(
            m_env->path(QStringLiteral("small")), int(8 * QFileInfo(m_live).size() / 1024) + 24 * 1024);
        if (!disk->isMounted())
            QSKIP("Mounting a small disk needs root.");
        const QString moved = disk->path() + QStringLiteral("/school.sqlite3");
        QVERIFY(QFile::copy(m_live, moved));
        m_live = moved;
        QVERIFY2(startOn(m_live), qPrintable(db.openError()));
    }
    // The school closes before its disk goes.
    const auto closeFirst = qScopeGuard([&db] { db.close(); });
    const QString backup = m_env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    QVERIFY(test::insertLearner(QStringLiteral("ADM-003")) > 0);
    for (const char *to : {"Amani", "Baraka", "Chiku"}) {
        ParentNoticeRecord notice;
        notice.noticeType = QStringLiteral("FEE_REMINDER");
        notice.channel = QStringLiteral("SMS");
        notice.recipientName = QStringLiteral("Guardian of %1").arg(QLatin1String(to));
        notice.recipientContact
            = QStringLiteral("+254700%1").arg(qHash(QLatin1String(to)) % 1000000, 6, 10, QLatin1Char('0'));
        notice.title = QStringLiteral("Fee reminder");
        notice.messageText = QStringLiteral("Balance due for %1").arg(QLatin1String(to));
        notice.status = QStringLiteral("SENT");
        notice.sentAt = QStringLiteral("2026-03-14 08:05:09");
        QVERIFY2(db.logParentNotice(notice, &error), qPrintable(error));
    }
    const qulonglong node = attackNode(m_live);
    const QString ballast = disk ? disk->path() + QStringLiteral("/ballast") : QString();
    bool struck = false;
    DatabaseManager::setRestoreStepHookForTests([&](const QString &step) {
        if (step != QLatin1String("carry-messages") || struck)
            return false;
        struck = true;
        if (!ballast.isEmpty()) {
            // Every byte left, taken.
            QFile fill(ballast);
            if (fill.open(QIODevice::WriteOnly))
                while (fill.write(QByteArray(4096, 'b')) == 4096 && fill.flush()) { }
            return false;
        }
        const QStringList staged = QDir(folder()).entryList(
            {QFileInfo(m_live).fileName() + QStringLiteral(".restoring-*")}, QDir::Files | QDir::Hidden);
        const QString copy = folder() + QLatin1Char('/') + staged.value(0);
        attackPython(
            QStringLiteral("import sqlite3,sys\nc=sqlite3.connect(sys.argv[1], timeout=10, "
                           "isolation_level=None)\nc.execute(\"CREATE TRIGGER refuse_second BEFORE "
                           "INSERT ON parent_notices WHEN NEW.recipient_name = 'Guardian of Baraka' "
                           "BEGIN SELECT RAISE(%1, 'refused by another program'); END\")\nprint('ok')")
                .arg(refusal),
            {copy});
        return false;
    });
    const bool restored = db.restoreEncryptedBackup(backup, QStringLiteral("vault"), &error);
    DatabaseManager::setRestoreStepHookForTests({});
    QVERIFY(struck);
    if (!ballast.isEmpty())
        QVERIFY(QFile::remove(ballast));
    qInfo("the restore said: %s", qPrintable(error));
    QVERIFY2(!restored, qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("Nothing was restored")), qPrintable(error));
    QVERIFY2(!error.contains(QStringLiteral("kept in the restored school")), qPrintable(error));
    if (ballast.isEmpty()) {
        QVERIFY2(error.contains(QStringLiteral("refused by another program")), qPrintable(error));
        for (const char *to : {"Amani", "Baraka", "Chiku"})
            QVERIFY2(
                error.contains(QStringLiteral("Guardian of %1").arg(QLatin1String(to))), qPrintable(error));
    } else {
        QVERIFY2(error.contains(QStringLiteral("full")), qPrintable(error));
    }
    QVERIFY(db.importedFileNote().isEmpty());
    // The school as it was, in its own file, and no copy left beside it.
    QVERIFY2(startOn(m_live), qPrintable(db.openError()));
    QCOMPARE(attackNode(m_live), node);
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), 3);
    QCOMPARE(
        test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE status = 'SENT'")).toInt(),
        3);
    QVERIFY(
        QDir(folder()).entryList({QStringLiteral("*.restoring-*")}, QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(attackIntegrityOk());
    // Once nothing stands in its way, the restore carries them all.
    QVERIFY2(db.restoreEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    test::signInAs(QStringLiteral("Principal"));
    QVERIFY2(
        db.importedFileNote().contains(QStringLiteral("3 messages sent since the backup was made are kept")),
        qPrintable(db.importedFileNote()));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), 2);
    QCOMPARE(
        test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE status = 'SENT'")).toInt(),
        3);
    QVERIFY(attackOutsideWrite(m_live, QStringLiteral("after")));
    QCOMPARE(attackSetting(QStringLiteral("outside_write")), QStringLiteral("after"));
    QVERIFY(attackIntegrityOk());
}

// A backup whose school has another page size than the school's, written
// into the school by SQLite's page copy, which in WAL mode takes only pages
// of the school's own size: the copy is rebuilt at the school's size first,
// in rollback-journal mode, and its header (which says so) must not reach
// the school. The restored rows stand, the school keeps its file, its page
// size and WAL mode as another process reads them afresh, and another
// process's later write stands beside the desk's.
void TestAttackSchoolFile::backupOfAnotherPageSizeOrJournal_data()
{
    QTest::addColumn<int>("backupPageSize");
    QTest::addColumn<int>("schoolPageSize");
    QTest::newRow("backup at 1024 into a school at 4096") << 1024 << 4096;
    QTest::newRow("backup at 4096 into a school at 1024") << 4096 << 1024;
    QTest::newRow("backup at 65536 into a school at 4096") << 65536 << 4096;
    QTest::newRow("backup at 4096 into a school at 65536") << 4096 << 65536;
    QTest::newRow("backup and school at 8192") << 8192 << 8192;
}

void TestAttackSchoolFile::backupOfAnotherPageSizeOrJournal()
{
    QFETCH(int, backupPageSize);
    QFETCH(int, schoolPageSize);
    DatabaseManager &db = DatabaseManager::instance();
    // The school's file rebuilt with a page size and journal by another
    // program, while the program is closed.
    const auto rebuild = [this](int pageSize, const QString &journal) {
        DatabaseManager::instance().close();
        const QByteArray said = attackPython(
            QStringLiteral("import sqlite3,sys\nc=sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                           "c.execute('PRAGMA journal_mode=DELETE')\nc.execute('PRAGMA page_size=%1')\n"
                           "c.execute('VACUUM')\nc.execute('PRAGMA journal_mode=%2')\n"
                           "print(c.execute('PRAGMA page_size').fetchone()[0], "
                           "c.execute('PRAGMA journal_mode').fetchone()[0])")
                .arg(pageSize)
                .arg(journal),
            {m_live});
        return said == QByteArray(QByteArray::number(pageSize) + ' ' + journal.toLatin1());
    };
    QVERIFY(rebuild(backupPageSize, QStringLiteral("wal")));
    QVERIFY2(startOn(m_live), qPrintable(db.openError()));
    QVERIFY(db.setSetting(QStringLiteral("backup_page_size"), QString::number(backupPageSize)));
    const QString backup = m_env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    QVERIFY(test::insertLearner(QStringLiteral("ADM-003")) > 0);
    QVERIFY(rebuild(schoolPageSize, QStringLiteral("wal")));
    QVERIFY2(startOn(m_live), qPrintable(db.openError()));
    const qulonglong node = attackNode(m_live);
    // Another program at its prompt on the school through the restore.
    AttackHolder holder;
    QVERIFY(holder.start(m_live, scripts(), QStringLiteral("silent")));

    QVERIFY2(db.restoreEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    test::signInAs(QStringLiteral("Principal"));
    QCOMPARE(attackNode(m_live), node);
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), 2);
    QCOMPARE(attackSetting(QStringLiteral("backup_page_size")), QString::number(backupPageSize));
    QCOMPARE(test::scalarOf(QStringLiteral("PRAGMA page_size")).toInt(), schoolPageSize);
    QCOMPARE(test::scalarOf(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    QVERIFY(test::insertLearner(QStringLiteral("ADM-004")) > 0);
    QCOMPARE(holder.write("held"), QByteArray("wrote"));
    holder.end();
    QCOMPARE(attackSetting(QStringLiteral("outside_write")), QStringLiteral("held"));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), 3);
    QVERIFY(attackIntegrityOk());
    // Read afresh by another process, the file says the same.
    db.close();
    QCOMPARE(attackPython(QStringLiteral("import sqlite3,sys\nc=sqlite3.connect(sys.argv[1])\n"
                                         "print(c.execute('PRAGMA page_size').fetchone()[0], "
                                         "c.execute('PRAGMA journal_mode').fetchone()[0], "
                                         "c.execute('SELECT COUNT(*) FROM students').fetchone()[0], "
                                         "c.execute('PRAGMA integrity_check').fetchone()[0])"),
                 {m_live}),
        QByteArray(QByteArray::number(schoolPageSize) + " wal 3 ok"));
    // The header's versions: 2 is WAL; 1 would open the school in
    // rollback-journal mode for whoever opens it next.
    QFile header(m_live);
    QVERIFY(header.open(QIODevice::ReadOnly));
    QCOMPARE(header.read(20).mid(18, 2), QByteArray("\x02\x02", 2));
}

QTEST_GUILESS_MAIN(TestAttackSchoolFile)
#include "tst_attackschoolfile.moc"
