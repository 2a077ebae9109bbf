// A school reached through symbolic links, tried from outside with real
// other processes: the name the program gives the file SQLite opens is the
// one SQLite itself gives it (asked of SQLite in python), whatever shape
// the name takes; a link pointed at another school while the program runs
// never lets a backup or a restore touch a file other than the one opened;
// another process on the school through the link or the file's own name is
// seen and named either way; and the program killed at a restore's steps
// leaves the school whole behind its link.
#include "core/database/DatabaseManager.h"
#include "core/platform/SqliteFileNames.h"
#include "support/LearnerRows.h"
#include "support/LineProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvanta;

namespace {

// The name SQLite gives the file it opens for argv[1] (its own resolution
// of links and "..", as PRAGMA database_list tells), or "refused <why>".
const char kSqliteNamesIt[] = R"py(
import sqlite3, sys
try:
    c = sqlite3.connect(sys.argv[1])
    print(c.execute('PRAGMA database_list').fetchone()[2])
except Exception as e:
    print('refused', e)
)py";

// Holds the school as the mode says ("silent": opened, ran nothing;
// "transaction": inside a read) and writes a setting for each line sent.
const char kLinkedHolderScript[] = R"py(
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], timeout=10, isolation_level=None)
if sys.argv[2] == 'transaction':
    c.execute('BEGIN')
    c.execute('SELECT count(*) FROM sqlite_master').fetchall()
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

bool linkTo(const QString &target, const QString &at)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0;
}

// Points the link at `at` to `target` in one rename, as `ln -sfn` does.
bool repoint(const QString &at, const QString &target)
{
    const QString fresh = at + QStringLiteral(".repointed");
    return linkTo(target, fresh)
        && std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(at).constData()) == 0;
}

qulonglong nodeOf(const QString &path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? qulonglong(status.st_ino) : 0;
}

QByteArray runPython(const QString &script, const QStringList &arguments, const QString &workingFolder = {})
{
    QProcess python;
    if (!workingFolder.isEmpty())
        python.setWorkingDirectory(workingFolder);
    python.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    python.waitForFinished(60000);
    return python.readAllStandardOutput().trimmed();
}

// One value of a school file read by another process, with its integrity.
QByteArray outsideLook(const QString &path, const QString &sql)
{
    return runPython(QStringLiteral("import sqlite3,sys\nc=sqlite3.connect(sys.argv[1])\n"
                                    "print(c.execute(sys.argv[2]).fetchone()[0], "
                                    "c.execute('PRAGMA integrity_check').fetchone()[0])"),
        {path, sql});
}

class LinkedHolder : public test::LineProcess
{
public:
    bool start(const QString &path, const QString &mode)
    {
        m_process.start(QStringLiteral("python3"),
            {QStringLiteral("-c"), QString::fromLatin1(kLinkedHolderScript), path, mode});
        return m_process.waitForStarted() && answer() == "ready";
    }
};

QString settingOf(const QString &key)
{
    return test::scalarOf(QStringLiteral("SELECT value FROM school_settings WHERE key = ?"), {key}).toString();
}

int studentCount()
{
    return test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt();
}

} // namespace

class TestAttackLinkedSchool : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void nameIsTheOneSqliteOpens_data();
    void nameIsTheOneSqliteOpens();
    void linkPointedElsewhereAfterStart_data();
    void linkPointedElsewhereAfterStart();
    void backupOverTheSchoolThroughLinks_data();
    void backupOverTheSchoolThroughLinks();
    void holderSeenThroughEitherName_data();
    void holderSeenThroughEitherName();
    void killedDuringARestoreThroughALink_data();
    void killedDuringARestoreThroughALink();

private:
    // Moves the school into real/ and reaches it through a link at its old
    // name; the program starts on the link. The school's file is returned.
    QString reachThroughALink()
    {
        DatabaseManager &db = DatabaseManager::instance();
        db.close();
        const QString real = m_env->path(QStringLiteral("real/school.sqlite3"));
        if (!QDir().mkpath(QFileInfo(real).absolutePath()) || !QFile::rename(m_link, real)
            || !linkTo(real, m_link))
            return QString();
        return startOn(m_link) ? real : QString();
    }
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
    QString makeBackup()
    {
        const QString backup = m_env->path(QStringLiteral("lakeview.orvbackup"));
        QString error;
        return DatabaseManager::instance().createEncryptedBackup(backup, QStringLiteral("vault"), &error)
            ? backup
            : QString();
    }

    std::unique_ptr<test::TestEnvironment> m_env;
    QString m_link;
};

void TestAttackLinkedSchool::init()
{
    m_env = std::make_unique<test::TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(8, 5, 9)));
    m_link = m_env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    test::signInAs(QStringLiteral("Principal"));
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    QVERIFY(test::insertLearner(QStringLiteral("ADM-001")) > 0);
    QVERIFY(test::insertLearner(QStringLiteral("ADM-002")) > 0);
}

void TestAttackLinkedSchool::cleanup()
{
    DatabaseManager::setRestoreStepHookForTests({});
    DatabaseManager::instance().close();
    m_env.reset();
}

// The program's name for the file SQLite opens, against SQLite's own in
// another process, for names whose links and ".." a lexical clean-up reads
// otherwise: a ".." after a link to a folder leaves the folder the link
// leads to, and a link's relative target is read from the folder it
// really stands in.
void TestAttackLinkedSchool::nameIsTheOneSqliteOpens_data()
{
    QTest::addColumn<QString>("opened"); // relative to the root, which holds real/sub/
    QTest::addColumn<QStringList>("links"); // "name=target" pairs, made in order
    QTest::newRow("a '..' after a link to a folder") << "through/../school.sqlite3"
                                                     << QStringList{"through=real/sub"};
    QTest::newRow("a relative link in a folder reached through a link")
        << "through/school.sqlite3" << QStringList{"through=real/sub", "real/sub/school.sqlite3=../school.sqlite3"};
    QTest::newRow("a link whose relative target climbs out through a folder link")
        << "school.sqlite3" << QStringList{"through=real/sub", "school.sqlite3=through/../school.sqlite3"};
    QTest::newRow("the school's folder itself a link") << "data/school.sqlite3" << QStringList{"data=real"};
    QTest::newRow("a trailing slash") << "real/school.sqlite3/" << QStringList{};
    QTest::newRow("a '..' in the name and a link at its end")
        << "real/sub/../link.sqlite3" << QStringList{"real/link.sqlite3=school.sqlite3"};
    QTest::newRow("spaces and unicode in the folders and the link")
        << QString::fromUtf8("Shule ya Ñandú/kiungo cha shule – ü.sqlite3")
        << QStringList{QString::fromUtf8("Shule ya Ñandú=real/sub"),
               QString::fromUtf8("real/sub/kiungo cha shule – ü.sqlite3=../school.sqlite3")};
    QTest::newRow("a dangling link through a missing folder and '..'")
        << "new.sqlite3" << QStringList{"new.sqlite3=missing/../real/new.sqlite3"};
    QTest::newRow("a link into a read-only folder") << "ro-link.sqlite3"
                                                   << QStringList{"ro-link.sqlite3=real/ro/school.sqlite3"};
    QTest::newRow("a link loop (SQLite refuses it)") << "loop-a.sqlite3"
                                                     << QStringList{"loop-a.sqlite3=loop-b.sqlite3",
                                                            "loop-b.sqlite3=loop-a.sqlite3"};
}

void TestAttackLinkedSchool::nameIsTheOneSqliteOpens()
{
    QFETCH(QString, opened);
    QFETCH(QStringList, links);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = QDir(dir.path()).canonicalPath();
    QVERIFY(QDir().mkpath(root + QStringLiteral("/real/sub")) && QDir().mkpath(root + QStringLiteral("/real/ro")));
    for (const QString &school : {QStringLiteral("/real/school.sqlite3"), QStringLiteral("/real/ro/school.sqlite3")}) {
        QFile file(root + school);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/real/ro")).constData(), 0555) == 0);
    for (const QString &pair : links)
        QVERIFY(linkTo(pair.section(QLatin1Char('='), 1), root + QLatin1Char('/') + pair.section(QLatin1Char('='), 0, 0)));
    const QString said = QString::fromUtf8(runPython(QString::fromLatin1(kSqliteNamesIt), {opened}, root));

    const QString before = QDir::currentPath();
    QDir::setCurrent(root);
    const QString ours = SqliteFileNames::fileSqliteOpens(opened);
    const QString log = SqliteFileNames::logOf(opened);
    QDir::setCurrent(before);
    QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/real/ro")).constData(), 0755) == 0);
    if (said.startsWith(QLatin1String("refused"))) {
        // SQLite opens nothing; the program's name is still a name, found
        // without end.
        QVERIFY2(opened.startsWith(QLatin1String("loop")), qPrintable(said));
        QVERIFY(!ours.isEmpty());
        return;
    }
    QCOMPARE(ours, said);
    QCOMPARE(log, said + QStringLiteral("-wal"));
}

// The school reached through a link, which another program points at a
// second school while this one runs. The backup and the restore once read
// the file opened and wrote the one the name led to: the restore wrote the
// backup's pages over the second school, whose content no safety backup
// held, and a backup named the file opened as its place (the school's own
// file, no longer behind the link) and was sealed over it. Both are refused
// now, naming the files, and neither school changes.
void TestAttackLinkedSchool::linkPointedElsewhereAfterStart_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("a backup of the school") << "backup";
    QTest::newRow("a backup written where the opened file stands") << "backup over the file";
    QTest::newRow("a restore of the school's own backup") << "restore";
    QTest::newRow("a restore as the link is pointed, after the safety backup") << "restore late";
}

void TestAttackLinkedSchool::linkPointedElsewhereAfterStart()
{
    QFETCH(QString, action);
    DatabaseManager &db = DatabaseManager::instance();
    const QString backup = makeBackup();
    QVERIFY(!backup.isEmpty());
    QVERIFY(test::insertLearner(QStringLiteral("ADM-003")) > 0);
    db.close();
    // The second school: the same school's file, copied, with a mark.
    const QString second = m_env->path(QStringLiteral("second/school.sqlite3"));
    QVERIFY(QDir().mkpath(QFileInfo(second).absolutePath()) && QFile::copy(m_link, second));
    QVERIFY(outsideLook(second, QStringLiteral("SELECT COUNT(*) FROM students")) == "3 ok");
    runPython(QStringLiteral("import sqlite3,sys\nc=sqlite3.connect(sys.argv[1])\nc.execute(\"INSERT INTO "
                             "school_settings (key, value) VALUES ('which', 'second')\")\nc.commit()"),
        {second});
    const QString real = reachThroughALink();
    QVERIFY2(!real.isEmpty(), qPrintable(db.openError()));
    const qulonglong realNode = nodeOf(real);
    const qulonglong secondNode = nodeOf(second);
    const QByteArray secondBytes = [&] {
        QFile file(second);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    if (action != QLatin1String("restore late"))
        QVERIFY(repoint(m_link, second));

    QString error;
    bool done = false;
    if (action == QLatin1String("backup")) {
        done = db.createEncryptedBackup(m_env->path(QStringLiteral("later.orvbackup")), QStringLiteral("vault"), &error);
    } else if (action == QLatin1String("backup over the file")) {
        done = db.createEncryptedBackup(real, QStringLiteral("vault"), &error);
    } else {
        if (action == QLatin1String("restore late")) {
            // Pointed once the safety backup of the opened file is sealed,
            // while the school is closed for the pages to go in.
            DatabaseManager::setRestoreStepHookForTests([&, pointed = false](const QString &step) mutable {
                if (!pointed && step == QLatin1String("carry-messages"))
                    pointed = repoint(m_link, second);
                return false;
            });
        }
        done = db.restoreEncryptedBackup(backup, QStringLiteral("vault"), &error);
        DatabaseManager::setRestoreStepHookForTests({});
    }
    qInfo("said: %s", qPrintable(error));
    QVERIFY2(!done, qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("now leads to another file")), qPrintable(error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(real)), qPrintable(error));
    // Pointed once the safety backup of the file opened was sealed: the
    // restore goes into that file (the one its safety backup holds), and
    // says the name leads elsewhere now.
    QCOMPARE(outsideLook(real, QStringLiteral("SELECT COUNT(*) FROM students")),
        QByteArray(action == QLatin1String("restore late") ? "2 ok" : "3 ok"));
    // Neither file was swapped, and the second school is as it was.
    QCOMPARE(nodeOf(real), realNode);
    QCOMPARE(nodeOf(second), secondNode);
    db.close();
    QCOMPARE(outsideLook(second, QStringLiteral("SELECT value FROM school_settings WHERE key = 'which'")),
        QByteArray("second ok"));
    QCOMPARE(outsideLook(second, QStringLiteral("SELECT COUNT(*) FROM students")), QByteArray("3 ok"));
    Q_UNUSED(secondBytes);
}

// A backup whose place is the school under another name: a link to its
// log, a link to a link to the school, the file a link at the school's
// name leads to. Each is refused, or (a second hard name, replaced by the
// sealing's rename) leaves the school's file as it was.
void TestAttackLinkedSchool::backupOverTheSchoolThroughLinks_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("refused");
    QTest::newRow("a link to the school's log") << "log link" << true;
    QTest::newRow("a link to a second link to the school") << "link to link" << true;
    QTest::newRow("the file the school's link leads to") << "real" << true;
    QTest::newRow("the file's log itself") << "real log" << true;
    QTest::newRow("a hard link to the school's file") << "hard link" << false;
}

void TestAttackLinkedSchool::backupOverTheSchoolThroughLinks()
{
    QFETCH(QString, place);
    QFETCH(bool, refused);
    DatabaseManager &db = DatabaseManager::instance();
    const QString real = reachThroughALink();
    QVERIFY2(!real.isEmpty(), qPrintable(db.openError()));
    QVERIFY(test::insertLearner(QStringLiteral("ADM-003")) > 0);
    const QString elsewhere = m_env->path(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QString at = elsewhere + QStringLiteral("/backup.orvbackup");
    if (place == QLatin1String("log link")) {
        QVERIFY(linkTo(real + QStringLiteral("-wal"), at));
    } else if (place == QLatin1String("link to link")) {
        QVERIFY(linkTo(m_link, elsewhere + QStringLiteral("/second")));
        QVERIFY(linkTo(elsewhere + QStringLiteral("/second"), at));
    } else if (place == QLatin1String("real")) {
        at = real;
    } else if (place == QLatin1String("real log")) {
        at = real + QStringLiteral("-wal");
    } else {
        db.close();
        QVERIFY(::link(QFile::encodeName(real).constData(), QFile::encodeName(at).constData()) == 0);
        // Started with its second name, the school is given a file of its
        // own: the link made now, while it is open.
        QVERIFY(startOn(m_link));
        QVERIFY(::unlink(QFile::encodeName(at).constData()) == 0);
        QVERIFY(::link(QFile::encodeName(real).constData(), QFile::encodeName(at).constData()) == 0);
    }
    const qulonglong node = nodeOf(real);
    QString error;
    const bool written = db.createEncryptedBackup(at, QStringLiteral("vault"), &error);
    qInfo("said: %s", qPrintable(error));
    QCOMPARE(!written, refused);
    if (refused)
        QVERIFY2(error.contains(QStringLiteral("cannot be written over the school")), qPrintable(error));
    QVERIFY(QFileInfo(m_link).isSymLink());
    QCOMPARE(nodeOf(m_link), node);
    QCOMPARE(studentCount(), 3);
    QVERIFY(test::insertLearner(QStringLiteral("ADM-004")) > 0);
    db.close();
    QCOMPARE(outsideLook(m_link, QStringLiteral("SELECT COUNT(*) FROM students")), QByteArray("4 ok"));
}

// Another process on the school during a restore of the program that
// opened it through a link: by the link, by the file's own name, by a
// link to its folder. One inside a read is seen and named whichever name
// it took; one at its prompt reads the restored school and its write
// stands.
void TestAttackLinkedSchool::holderSeenThroughEitherName_data()
{
    QTest::addColumn<QString>("name"); // the holder's way to the school
    QTest::addColumn<QString>("mode");
    for (const char *name : {"link", "file", "folder link"}) {
        QTest::addRow("inside a read, by the %s", name) << name << "transaction";
        QTest::addRow("at its prompt, by the %s", name) << name << "silent";
    }
}

void TestAttackLinkedSchool::holderSeenThroughEitherName()
{
    QFETCH(QString, name);
    QFETCH(QString, mode);
    DatabaseManager &db = DatabaseManager::instance();
    const QString backup = makeBackup();
    QVERIFY(!backup.isEmpty());
    QVERIFY(test::insertLearner(QStringLiteral("ADM-003")) > 0);
    const QString real = reachThroughALink();
    QVERIFY2(!real.isEmpty(), qPrintable(db.openError()));
    QString held = m_link;
    if (name == QLatin1String("file")) {
        held = real;
    } else if (name == QLatin1String("folder link")) {
        QVERIFY(linkTo(QFileInfo(real).absolutePath(), m_env->path(QStringLiteral("folder"))));
        held = m_env->path(QStringLiteral("folder/school.sqlite3"));
    }
    const qulonglong node = nodeOf(real);
    LinkedHolder holder;
    QVERIFY(holder.start(held, mode));
    QString error;
    const bool restored = db.restoreEncryptedBackup(backup, QStringLiteral("vault"), &error);
    test::signInAs(QStringLiteral("Principal"));
    if (mode == QLatin1String("transaction")) {
        QVERIFY2(!restored, qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("process %1").arg(holder.pid())), qPrintable(error));
        QCOMPARE(studentCount(), 3);
    } else {
        QVERIFY2(restored, qPrintable(error));
        QCOMPARE(studentCount(), 2);
        QCOMPARE(holder.write("held"), QByteArray("wrote"));
        QCOMPARE(settingOf(QStringLiteral("outside_write")), QStringLiteral("held"));
        QVERIFY(test::insertLearner(QStringLiteral("ADM-004")) > 0);
        QCOMPARE(studentCount(), 3);
    }
    holder.end();
    QVERIFY(QFileInfo(m_link).isSymLink());
    QCOMPARE(nodeOf(real), node);
    QCOMPARE(test::scalarOf(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// The program (a process of its own, run by the kill harness of
// tst_killedwrites) restoring the school's own backup through a link,
// killed at the carry of the sent messages, before the pages go in and
// after their commit: the next start through the link finds the school
// whole in its own file, the old one or the restored one, with the
// messages it sent, and the link stands.
void TestAttackLinkedSchool::killedDuringARestoreThroughALink_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("students"); // 3: the school as it was; 2: restored
    QTest::newRow("at the carry of the sent messages") << "carry-messages" << 3;
    QTest::newRow("before the restored pages go in") << "write-pages" << 3;
    QTest::newRow("after their commit, before the log is copied") << "copy-pages-log" << 2;
}

void TestAttackLinkedSchool::killedDuringARestoreThroughALink()
{
    QFETCH(QString, step);
    QFETCH(int, students);
    DatabaseManager &db = DatabaseManager::instance();
    const QString backup = makeBackup();
    QVERIFY(!backup.isEmpty());
    QVERIFY(test::insertLearner(QStringLiteral("ADM-003")) > 0);
    ParentNoticeRecord notice;
    notice.noticeType = QStringLiteral("FEE_REMINDER");
    notice.channel = QStringLiteral("SMS");
    notice.recipientName = QStringLiteral("Guardian of Amani");
    notice.recipientContact = QStringLiteral("+254700000001");
    notice.title = QStringLiteral("Fee reminder");
    notice.messageText = QStringLiteral("Balance due for Amani");
    notice.status = QStringLiteral("SENT");
    notice.sentAt = QStringLiteral("2026-03-14 08:05:09");
    QString error;
    QVERIFY2(db.logParentNotice(notice, &error), qPrintable(error));
    const QString real = reachThroughALink();
    QVERIFY2(!real.isEmpty(), qPrintable(db.openError()));
    const qulonglong node = nodeOf(real);
    db.close();

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANTA_REPLACEMENT_SCHOOL"), m_link);
    environment.insert(QStringLiteral("ORVANTA_REPLACEMENT"), QStringLiteral("restore"));
    environment.insert(QStringLiteral("ORVANTA_REPLACEMENT_STEP"), step);
    environment.insert(QStringLiteral("ORVANTA_REPLACEMENT_BACKUP"), backup);
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("tst_killedwrites"), QStringLiteral("replacementUntilKilled")});
    QVERIFY(program.waitForStarted() && program.waitForFinished(180000));
    const QByteArray said = program.readAllStandardOutput();
    QVERIFY2(said.contains(QByteArray(QByteArray("killed at ") + step.toLatin1())) && program.exitStatus() == QProcess::CrashExit,
        said.constData());

    QVERIFY2(startOn(m_link), qPrintable(db.openError()));
    QVERIFY(QFileInfo(m_link).isSymLink());
    QCOMPARE(nodeOf(real), node);
    QCOMPARE(studentCount(), students);
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM parent_notices WHERE status = 'SENT'")).toInt(), 1);
    QCOMPARE(test::scalarOf(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    // Nothing of the restore is left beside the link or the file.
    for (const QString &folder : {QFileInfo(m_link).absolutePath(), QFileInfo(real).absolutePath()})
        QVERIFY2(QDir(folder).entryList({QStringLiteral("*.restoring*")}, QDir::Files | QDir::Hidden).isEmpty(),
            qPrintable(QDir(folder).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' '))));
    QVERIFY(test::insertLearner(QStringLiteral("ADM-010")) > 0);
    db.close();
    QCOMPARE(outsideLook(m_link, QStringLiteral("SELECT COUNT(*) FROM students")),
        QByteArray::number(students + 1) + " ok");
}

QTEST_GUILESS_MAIN(TestAttackLinkedSchool)
#include "tst_attacklinkedschool.moc"
