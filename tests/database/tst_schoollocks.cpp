// The program keeps SQLite's locks on the school's files through its own
// checks. On POSIX, closing any descriptor of a file drops every lock the
// process holds on it; a check that read the school, its log or the log's
// index with a descriptor of its own left the process without them, and
// another process that then opened and closed the school took itself for
// the last connection and deleted the live log (or rebuilt its index under
// the program's mapping). Each check runs while the program writes, another
// process opens and closes the school, and the program must still hold its
// locks, its log and every commit.
#include "core/database/DatabaseManager.h"
#include "support/DamagedFile.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <atomic>
#include <limits>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvanta;

namespace {

// The POSIX locks this process holds on the file at `path` (on the byte at
// `offset`, when given), as the system lists them; -1 when the list cannot
// be read.
int locksHeldOn(const QString &path, qint64 offset = -1)
{
    struct stat facts
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &facts) != 0)
        return -1;
    QFile list(QStringLiteral("/proc/locks"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QString pid = QString::number(::getpid());
    const QString inode = QString::number(quint64(facts.st_ino));
    int held = 0;
    // "1: POSIX  ADVISORY  READ 4711 fd:01:123456 128 128"; a waiter's
    // line carries "->" after its number.
    for (const QByteArray &line : list.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
        if (fields.size() < 8 || fields.at(1) != QLatin1String("POSIX"))
            continue;
        if (fields.at(4) != pid || fields.at(5).section(QLatin1Char(':'), -1) != inode)
            continue;
        const qint64 end = fields.at(7) == QLatin1String("EOF") ? std::numeric_limits<qint64>::max()
                                                                : fields.at(7).toLongLong();
        if (offset < 0 || (fields.at(6).toLongLong() <= offset && offset <= end))
            ++held;
    }
    return held;
}

// Another program opens the school, reads it and closes it, as a second
// window, a backup script or a database browser does.
bool openAndCloseElsewhere(const QString &python, const QString &path, QString *output)
{
    QProcess other;
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(python,
        {QStringLiteral("-c"),
            QStringLiteral("import sqlite3, sys\n"
                           "c = sqlite3.connect(sys.argv[1])\n"
                           "c.execute('SELECT count(*) FROM sqlite_master').fetchall()\n"
                           "c.close()\n"),
            path});
    const bool ended = other.waitForFinished(60000);
    *output = QString::fromLocal8Bit(other.readAll());
    return ended && other.exitStatus() == QProcess::NormalExit && other.exitCode() == 0;
}

// The byte of the log's index that every connection holds a shared lock on
// while it has the index open: a process that finds it free takes itself
// for the only user and builds the index afresh.
constexpr qint64 kIndexInUseByte = 128;

int probeRows()
{
    return test::scalarOf(QStringLiteral("SELECT count(*) FROM probe_values")).toInt();
}

} // namespace

class TestSchoolLocks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void checksKeepTheSchoolsLocks_data();
    void checksKeepTheSchoolsLocks();

private:
    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestSchoolLocks::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
}

void TestSchoolLocks::cleanup()
{
    DatabaseManager::instance().close();
    m_env.reset();
}

void TestSchoolLocks::checksKeepTheSchoolsLocks_data()
{
    QTest::addColumn<QString>("check");
    QTest::newRow("whole-content check beside the writer") << "content";
    QTest::newRow("quick check beside the writer") << "quick";
    QTest::newRow("start: quick check with its read-ahead") << "start";
}

void TestSchoolLocks::checksKeepTheSchoolsLocks()
{
    QFETCH(QString, check);
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ORVANTA_REQUIRE_AVAILABLE(!python.isEmpty(), QStringLiteral("python3 is needed for another process"));
    DatabaseManager &db = DatabaseManager::instance();
    const QString path = m_env->freshDatabase();
    QVERIFY(test::addTableWithIndexedValues(test::testConnection(), 3000));
    int expected = 3000;
    const auto write = [&expected] {
        ++expected;
        return test::execSql(QStringLiteral("INSERT INTO probe_values (code) VALUES (?)"),
            {QStringLiteral("written-%1").arg(expected)});
    };

    if (check == QLatin1String("start")) {
        db.close();
        QVERIFY(db.initialize(path));
        QVERIFY(db.waitUntilWritable());
        QVERIFY(write());
    } else {
        const auto depth = check == QLatin1String("content") ? DatabaseManager::FileCheck::Content
                                                             : DatabaseManager::FileCheck::Structure;
        std::atomic_bool done{false};
        QString problem;
        std::thread checking([&] {
            problem = DatabaseManager::checkSchoolFile(path, nullptr, depth);
            done = true;
        });
        bool written = true;
        do
            written = write();
        while (written && !done.load());
        checking.join();
        QVERIFY(written);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    QVERIFY(db.isOpen());
    QVERIFY(QFileInfo::exists(path + QStringLiteral("-wal")));
    QVERIFY2(locksHeldOn(path) > 0, "no lock left on the school file");
    QVERIFY2(
        locksHeldOn(path + QStringLiteral("-shm"), kIndexInUseByte) > 0, "no lock left on the log's index");

    QString output;
    QVERIFY2(openAndCloseElsewhere(python, path, &output), qPrintable(output));
    // The other process found the school in use and left its log be.
    QVERIFY2(QFileInfo::exists(path + QStringLiteral("-wal")), "the live log was deleted");
    QVERIFY2(locksHeldOn(path) > 0, "no lock left on the school file");
    QVERIFY2(
        locksHeldOn(path + QStringLiteral("-shm"), kIndexInUseByte) > 0, "no lock left on the log's index");
    for (int n = 0; n < 20; ++n)
        QVERIFY(write());
    QCOMPARE(probeRows(), expected);
    // Every commit is in the school as it opens again.
    db.close();
    QVERIFY(db.initialize(path));
    QVERIFY(db.waitUntilWritable());
    QCOMPARE(probeRows(), expected);
}

QTEST_GUILESS_MAIN(TestSchoolLocks)
#include "tst_schoollocks.moc"
