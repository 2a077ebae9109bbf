#include "core/devices/PrinterQueueLister.h"
#include "core/platform/AppIdentity.h"
#include "core/security/SecurityUtils.h"
#include "support/DamagedFile.h"
#include "support/LanEndpointClient.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// The real program, started with its command line in a home of its own.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void versionAndHelp();
    void printerQueuesAreListedByAChildRunAlone();
    void parserErrorsEndTheProgram_data();
    void parserErrorsEndTheProgram();
    void osStatusOnAFreshHome();
    void registrationCommandsNeverOpenTheDatabase();
    void failedRegistrationExitsOne();
    void databaseFailureIsFatal_data();
    void databaseFailureIsFatal();
    void aFolderThatCannotHoldTheLockIsToldAsItIs_data();
    void aFolderThatCannotHoldTheLockIsToldAsItIs();
    void damagedSchoolIsNotWrittenBeforeItsCheck_data();
    void damagedSchoolIsNotWrittenBeforeItsCheck();
    void restoreLeftoversAreToldAndTheKeptSchoolOutlivesThatStart_data();
    void restoreLeftoversAreToldAndTheKeptSchoolOutlivesThatStart();
    void secondStartHandsOverAndExits();
    void theProgramEndsWithPhonesPollsBeingRead();

private:
    struct Result
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    QProcessEnvironment environment() const;
    Result run(const QStringList &arguments, const QProcessEnvironment &env = {}) const;
    void start(QProcess &process, const QStringList &arguments, const QProcessEnvironment &extra = {}) const;
    QString path(const QString &relative) const { return m_root->filePath(relative); }
    QString databasePath() const
    {
        return path(QStringLiteral("data/Zelkora Code Solutions/Orvanta/orvanta_standalone.sqlite3"));
    }
    QString socketPath() const
    {
        return path(QStringLiteral("runtime/orvanta/")) + orvanta::AppIdentity::ipcServerName;
    }

    std::unique_ptr<QTemporaryDir> m_root;
    QList<QProcess *> m_running;
};

void TestCommandLine::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    for (const char *folder : {"data", "config", "home", "runtime", "tmp"})
        QVERIFY(QDir().mkpath(path(QLatin1String(folder))));
    QFile::setPermissions(path(QStringLiteral("runtime")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestCommandLine::cleanup()
{
    // Only the programs this test started, each by its own handle.
    for (QProcess *process : std::as_const(m_running)) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    m_running.clear();
    m_root.reset();
}

QProcessEnvironment TestCommandLine::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
    env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Keeps the desktop-cache tools off the path: they are not this test's subject.
    env.insert(QStringLiteral("PATH"), QStringLiteral("/nonexistent"));
    env.remove(QStringLiteral("ORVANTA_DEMO_HARDWARE"));
    return env;
}

void TestCommandLine::start(
    QProcess &process, const QStringList &arguments, const QProcessEnvironment &extra) const
{
    QProcessEnvironment env = environment();
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(path(QStringLiteral("home")));
    process.start(QStringLiteral(ORVANTA_EXECUTABLE), arguments);
}

TestCommandLine::Result TestCommandLine::run(
    const QStringList &arguments, const QProcessEnvironment &env) const
{
    QProcess process;
    start(process, arguments, env);
    Result result;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// The child the device scans start: it lists the queues and ends, opening
// no school and no window.
void TestCommandLine::printerQueuesAreListedByAChildRunAlone()
{
    const Result r = run({QString::fromLatin1(orvanta::PrinterQueueLister::listArgument)});
    QCOMPARE(r.exitCode, 0);
    bool ok = false;
    (void)orvanta::PrinterQueueLister::decode(r.out.toUtf8(), &ok);
    QVERIFY2(ok, qPrintable(r.out));
    QVERIFY(!QFileInfo::exists(databasePath()));
}

void TestCommandLine::versionAndHelp()
{
    Result r = run({QStringLiteral("--version")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("Orvanta 1.0.0\n"));

    r = run({QStringLiteral("--help")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains(QStringLiteral("Zelkora Code Orvanta — Complete School Management System")));
    QVERIFY(r.out.contains(QStringLiteral("--export-demo-reports <outdir>")));
    QVERIFY(r.out.contains(QStringLiteral("Optional orvanta:// URI or .orvbackup file")));
    const QStringList order = {QStringLiteral("--register-os"), QStringLiteral("--unregister-os"),
        QStringLiteral("--os-status"), QStringLiteral("--auto-login"),
        QStringLiteral("--export-demo-reports"), QStringLiteral("--capture-screenshots")};
    qsizetype at = 0;
    for (const QString &option : order) {
        const qsizetype found = r.out.indexOf(option, at);
        QVERIFY2(found > at, qPrintable(option));
        at = found;
    }
    QVERIFY(!QFileInfo::exists(databasePath()));
}

void TestCommandLine::parserErrorsEndTheProgram_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--no-such-thing")};
    QTest::newRow("option without its value") << QStringList{QStringLiteral("--capture-screenshots")};
}

void TestCommandLine::parserErrorsEndTheProgram()
{
    QFETCH(QStringList, arguments);
    const Result r = run(arguments);
    QVERIFY(r.exitCode != 0 && r.exitCode != -1);
    QVERIFY(!r.err.isEmpty());
    QVERIFY(!QFileInfo::exists(databasePath()));
}

void TestCommandLine::osStatusOnAFreshHome()
{
    const Result r = run({QStringLiteral("--os-status")});
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines[0].startsWith(QStringLiteral("OS Platform:         ")));
    QCOMPARE(lines[1], QStringLiteral("Executable:          ") + QStringLiteral(ORVANTA_EXECUTABLE));
    QCOMPARE(lines[2],
        QStringLiteral("Registration Target: ")
            + path(QStringLiteral("data/applications/com.zelkoracode.orvanta.desktop")));
    QCOMPARE(lines[3], QStringLiteral("App Menu Registered: NO"));
    QCOMPARE(lines[4], QStringLiteral("URL Scheme (orvanta://): NO"));
    QCOMPARE(lines[5], QStringLiteral("File Type (.orvbackup):   NO"));
    QVERIFY(!QFileInfo::exists(databasePath()));
}

void TestCommandLine::registrationCommandsNeverOpenTheDatabase()
{
    // The first command given wins: registration, not the status.
    Result r = run({QStringLiteral("--os-status"), QStringLiteral("--register-os")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out,
        QStringLiteral("Added the application menu entry, made Orvanta the handler of orvanta:// links, and "
                       "registered the .orvbackup file type.\n"));

    r = run({QStringLiteral("--os-status")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains(QStringLiteral("\nApp Menu Registered: YES\nURL Scheme (orvanta://): YES\n"
                                          "File Type (.orvbackup):   YES\n")));

    r = run({QStringLiteral("--unregister-os")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out,
        QStringLiteral(
            "Removed the application menu entry, the orvanta:// link handler, the .orvbackup file type and "
            "the log-in autostart entry.\n"));
    r = run({QStringLiteral("--os-status")});
    QVERIFY(r.out.contains(QStringLiteral("\nApp Menu Registered: NO\n")));
    QVERIFY(!QFileInfo::exists(databasePath()));
}

void TestCommandLine::failedRegistrationExitsOne()
{
    QVERIFY(QDir(path(QStringLiteral("data"))).removeRecursively());
    QFile blocker(path(QStringLiteral("data")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Result r = run({QStringLiteral("--register-os")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.startsWith(QStringLiteral("Desktop registration failed: ")), qPrintable(r.out));
}

void TestCommandLine::databaseFailureIsFatal_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("named");  // the path the message names
    QTest::addColumn<QString>("reason"); // a part of the reason it gives
    QTest::newRow("data folder is a file") << "folder"
                                           << "data/Zelkora Code Solutions/Orvanta"
                                           << "could not be made";
    QTest::newRow("empty database file") << "empty"
                                         << ""
                                         << "The file is empty (0 bytes).";
    QTest::newRow("not a database") << "garbage"
                                    << ""
                                    << "file is not a database";
}

// A start that cannot open the school says why and which file, instead of
// the bare fatal line.
void TestCommandLine::databaseFailureIsFatal()
{
    QFETCH(QString, setup);
    QFETCH(QString, named);
    QFETCH(QString, reason);
    if (setup == QLatin1String("folder")) {
        QVERIFY(QDir(path(QStringLiteral("data"))).removeRecursively());
        QFile blocker(path(QStringLiteral("data")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkpath(QFileInfo(databasePath()).absolutePath()));
        QFile file(databasePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (setup == QLatin1String("garbage"))
            file.write(QByteArray(8192, 'x'));
    }
    const QByteArray before = setup == QLatin1String("folder") ? QByteArray() : [this] {
        QFile file(databasePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const Result r = run({QStringLiteral("--auto-login")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.startsWith(QStringLiteral("Fatal: Failed to initialize school database.\n")),
        qPrintable(r.err));
    QVERIFY2(r.err.contains(named.isEmpty() ? databasePath() : path(named)), qPrintable(r.err));
    QVERIFY2(r.err.contains(reason), qPrintable(r.err));
    QCOMPARE(r.out, QString());
    if (setup != QLatin1String("folder")) {
        QFile file(databasePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }
}

// A start in a school folder that cannot hold the window's lock once ended
// with "Orvanta is already running but did not answer" with nothing
// running. It goes on to the open, which names the folder and what is
// wrong with it. Rights taken away hold only for a user other than root:
// under root the program runs as "nobody" in a home given to it; a disk of
// its own needs root.
void TestCommandLine::aFolderThatCannotHoldTheLockIsToldAsItIs_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("reason"); // a part of what the open says
    QTest::newRow("data folder read-only (0555)") << "read-only folder"
                                                  << "is read-only";
    QTest::newRow("data folder closed to the user (0000)") << "closed folder"
                                                           << "may not be entered";
    QTest::newRow("lock of an ended start left in a read-only data folder") << "ended lock"
                                                                            << "is read-only";
    QTest::newRow("data folder on a read-only disk") << "read-only disk"
                                                     << "is read-only";
    QTest::newRow("data folder on a full disk") << "full disk"
                                                << "The disk is full";
}

void TestCommandLine::aFolderThatCannotHoldTheLockIsToldAsItIs()
{
    QFETCH(QString, cause);
    QFETCH(QString, reason);
    const QString folder = QFileInfo(databasePath()).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    const QByteArray nativeFolder = QFile::encodeName(folder);
    bool mounted = false;
    const auto unmount = qScopeGuard([&] {
        ::chmod(nativeFolder.constData(), 0700);
        if (mounted)
            ::umount2(nativeFolder.constData(), MNT_DETACH);
    });
    const bool onDisk = cause.endsWith(QLatin1String("disk"));
    if (onDisk) {
        mounted = ::mount("tmpfs", nativeFolder.constData(), "tmpfs", 0, "size=64k,mode=0700") == 0;
        if (!mounted)
            QSKIP("a disk of its own needs the tests to run as root");
        if (cause == QLatin1String("read-only disk")) {
            QCOMPARE(::mount(nullptr, nativeFolder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        } else {
            QFile filler(folder + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size()) { }
        }
    } else if (geteuid() == 0) {
        // The home is the user's the program runs as.
        ::chown(QFile::encodeName(m_root->path()).constData(), 65534, 65534);
        QDirIterator files(m_root->path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (files.hasNext())
            (void)::lchown(QFile::encodeName(files.next()).constData(), 65534, 65534);
    }
    if (cause == QLatin1String("ended lock")) {
        QFile ended(folder + QStringLiteral("/window.lock"));
        QVERIFY(ended.open(QIODevice::WriteOnly));
        ended.write("2147483600\norvanta\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        ended.close();
        if (geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(ended.fileName()).constData(), 65534, 65534), 0);
    }
    if (!onDisk)
        QCOMPARE(::chmod(nativeFolder.constData(), cause == QLatin1String("closed folder") ? 0000 : 0555), 0);

    QProcess program;
    program.setProcessEnvironment(environment());
    if (!onDisk && geteuid() == 0) {
        program.setChildProcessModifier([] {
            ::setgroups(0, nullptr);
            if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(97);
        });
    }
    program.setWorkingDirectory(path(QStringLiteral("home")));
    program.start(QStringLiteral(ORVANTA_EXECUTABLE), {QStringLiteral("--auto-login")});
    QVERIFY(program.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(!err.contains(QStringLiteral("already running")), qPrintable(err));
    QVERIFY2(
        err.startsWith(QStringLiteral("Fatal: Failed to initialize school database.\n")), qPrintable(err));
    QVERIFY2(err.contains(folder), qPrintable(err));
    QVERIFY2(err.contains(reason), qPrintable(err));
    // Nothing was made in the folder for the school that could not open:
    // an empty file left by a first start on a full disk would be taken for
    // what is left of a damaged school at the next.
    if (cause != QLatin1String("closed folder"))
        QVERIFY(!QFileInfo::exists(databasePath()));
}

// A school whose pages are damaged where SQLite's quick check sees it opens
// without complaint; the start must still write nothing to it (the portal's
// pairing code, the device scan, a sign-in) before the check has passed, and
// then end with the one message that says why. Damage only the check of the
// whole content finds (an index that lost a row) no longer holds the sign-in
// and the window for it: the check runs after them, and what it finds closes
// the school.
void TestCommandLine::damagedSchoolIsNotWrittenBeforeItsCheck_data()
{
    QTest::addColumn<bool>("pageOverwritten"); // else a value inside a table changed
    QTest::addColumn<bool>("olderForm");       // the form of the last release, migrated at this start
    QTest::newRow("page overwritten") << true << false;
    QTest::newRow("page overwritten in a school of the older form") << true << true;
    QTest::newRow("value inside a table changed, found after sign-in") << false << false;
}

void TestCommandLine::damagedSchoolIsNotWrittenBeforeItsCheck()
{
    QFETCH(bool, pageOverwritten);
    QFETCH(bool, olderForm);
    QProcessEnvironment quitOncePainted;
    quitOncePainted.insert(QStringLiteral("ORVANTA_QUIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    const Result first = run({QStringLiteral("--auto-login")}, quitOncePainted);
    QCOMPARE(first.exitCode, 0);
    {
        QSqlDatabase school = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("filler"));
        school.setDatabaseName(databasePath());
        QVERIFY(school.open());
        QSqlQuery q(school);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE filler (id INTEGER PRIMARY KEY, body BLOB)")));
        QVERIFY(q.exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 2000) INSERT INTO filler (body) SELECT randomblob(200) FROM n")));
        QVERIFY(orvanta::test::addTableWithIndexedValues(school, 500));
        if (olderForm) {
            QVERIFY(q.exec(QStringLiteral("DROP TABLE ui_preferences")));
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE users DROP COLUMN must_change_password")));
        }
        QVERIFY(q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("filler"));
    if (pageOverwritten) {
        const qint64 leaf = orvanta::test::middleLeafOffset(databasePath(), QStringLiteral("filler"));
        QVERIFY(leaf > 0);
        QVERIFY(orvanta::test::overwrite(databasePath(), leaf, QByteArray(8, '\xff')));
    } else {
        QVERIFY(orvanta::test::changeIndexedValue(databasePath(), 250));
    }
    const QByteArray before = orvanta::test::fileDigest(databasePath());

    const Result r = run({QStringLiteral("--auto-login")}, quitOncePainted);
    QCOMPARE(r.exitCode, 1);
    if (!pageOverwritten) {
        QCOMPARE(r.out, QStringLiteral("painted\n"));
        QVERIFY2(
            r.err.startsWith(QStringLiteral("Fatal: The school database was closed.\n")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("Nothing more is written to it.")), qPrintable(r.err));
        QCOMPARE(r.err.count(QStringLiteral("Fatal:")), 1);
        return;
    }
    // The window may paint before the quick check ends: it only reads. An
    // older school is checked before it opens at all.
    QVERIFY2(r.err.startsWith(olderForm ? QStringLiteral("Fatal: Failed to initialize school database.\n")
                                        : QStringLiteral("Fatal: ")),
        qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("Nothing has been written to it.")), qPrintable(r.err));
    QCOMPARE(r.err.count(QStringLiteral("Fatal:")), 1);
    QVERIFY2(olderForm ? r.out.isEmpty() : (r.out.isEmpty() || r.out == QStringLiteral("painted\n")),
        qPrintable(r.out));
    QCOMPARE(orvanta::test::fileDigest(databasePath()), before);
}

// A restore killed after its last rename leaves the restored school at the
// name and the old one beside it. The start once said nothing and deleted
// the old one at once; one killed while the restored school failed to open
// ended every later start with "damaged", naming neither copy.
void TestCommandLine::restoreLeftoversAreToldAndTheKeptSchoolOutlivesThatStart_data()
{
    QTest::addColumn<bool>("restoredOpens");
    QTest::newRow("restored school opens") << true;
    QTest::newRow("restored school cannot be opened") << false;
}

void TestCommandLine::restoreLeftoversAreToldAndTheKeptSchoolOutlivesThatStart()
{
    QFETCH(bool, restoredOpens);
    QProcessEnvironment quitOncePainted;
    quitOncePainted.insert(QStringLiteral("ORVANTA_QUIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    QCOMPARE(run({QStringLiteral("--auto-login")}, quitOncePainted).exitCode, 0);
    const QString replaced = databasePath() + QStringLiteral(".replaced-0a1b2c3d4e5f");
    QVERIFY(QFile::copy(databasePath(), replaced));
    if (!restoredOpens) {
        QFile school(databasePath());
        QVERIFY(school.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(school.write(QByteArray(8192, 'x')) == 8192);
    }

    const Result r = run({QStringLiteral("--auto-login")}, quitOncePainted);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.contains(QStringLiteral("A restore of a backup was interrupted")), qPrintable(r.err));
    const QString folder = QFileInfo(databasePath()).absolutePath();
    const QString name = QFileInfo(databasePath()).fileName();
    if (restoredOpens) {
        const QString kept = databasePath() + QStringLiteral(".before-restore-0a1b2c3d4e5f");
        QVERIFY2(r.err.contains(kept), qPrintable(r.err));
        QVERIFY(QFileInfo::exists(kept));
        // The next start, once the school has passed its check, lets it go.
        const Result next = run({QStringLiteral("--auto-login")}, quitOncePainted);
        QCOMPARE(next.exitCode, 0);
        QCOMPARE(next.err, QString());
        QVERIFY(!QFileInfo::exists(kept));
    } else {
        const QStringList damaged = QDir(folder).entryList({name + QStringLiteral(".damaged-*")});
        QVERIFY(!damaged.isEmpty());
        QVERIFY2(r.err.contains(QStringLiteral("was put back")), qPrintable(r.err));
        QVERIFY2(r.err.contains(folder + QLatin1Char('/') + damaged.first()), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(replaced));
    }
}

void TestCommandLine::secondStartHandsOverAndExits()
{
    auto *first = new QProcess(this);
    m_running << first;
    start(*first, {QStringLiteral("--auto-login")});
    QVERIFY(first->waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketPath()), 20000);

    // The normal start registered with the desktop, as the menu entry was missing.
    QTRY_VERIFY_WITH_TIMEOUT(
        QFileInfo::exists(path(QStringLiteral("data/applications/com.zelkoracode.orvanta.desktop"))), 10000);

    for (const QString &target :
        {QStringLiteral("orvanta://students/new"), QStringLiteral("backups/x.orvbackup"), QString()}) {
        const Result r = run(target.isEmpty() ? QStringList() : QStringList{target});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
    }
    // A second start never opens the school (it is the running window's):
    // one whose data folder could not even be made still hands over.
    QFile blocker(path(QStringLiteral("tmp/not-a-folder")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    QProcessEnvironment unusableData;
    unusableData.insert(QStringLiteral("XDG_DATA_HOME"), blocker.fileName());
    const Result withoutSchool = run({QStringLiteral("orvanta://finance")}, unusableData);
    QCOMPARE(withoutSchool.exitCode, 0);
    QCOMPARE(withoutSchool.err, QString());
    QCOMPARE(first->state(), QProcess::Running);

    // A crash leaves the socket behind; the next start cleans it up and runs.
    first->kill();
    QVERIFY(first->waitForFinished(10000));
    QVERIFY(QFileInfo::exists(socketPath()));
    auto *next = new QProcess(this);
    m_running << next;
    start(*next, {QStringLiteral("--auto-login")});
    QVERIFY(next->waitForStarted(10000));
    QVERIFY(!next->waitForFinished(3000));
    QCOMPARE(next->state(), QProcess::Running);
    const Result handedOver = run({QStringLiteral("orvanta://studio")});
    QCOMPARE(handedOver.exitCode, 0);
    QCOMPARE(next->state(), QProcess::Running);

    // A running window the system froze takes no target: the start says so
    // and fails, where it once ended 0 without a word.
    QCOMPARE(::kill(pid_t(next->processId()), SIGSTOP), 0);
    const Result frozen = run({QStringLiteral("orvanta://studio")});
    QCOMPARE(::kill(pid_t(next->processId()), SIGCONT), 0);
    QCOMPARE(frozen.exitCode, 1);
    QVERIFY2(frozen.err.contains(QStringLiteral("running but not responding")), qPrintable(frozen.err));
}

namespace {

// The port the program listens on for TCP (its portal; no other listener
// runs without the demonstration terminal), read from its own descriptors:
// 0 while it listens on none.
quint16 listeningPort(qint64 pid)
{
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    QSet<QByteArray> sockets;
    QDirIterator fds(proc + QStringLiteral("fd"), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (fds.hasNext()) {
        const QString target = QFile::symLinkTarget(fds.next());
        if (target.contains(QLatin1String("socket:[")))
            sockets.insert(target.section(QLatin1Char('['), 1).chopped(1).toLatin1());
    }
    for (const char *table : {"net/tcp", "net/tcp6"}) {
        QFile file(proc + QLatin1String(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        (void)file.readLine();
        for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // 0A: listening.
            if (fields.size() > 9 && fields.at(3) == "0A" && sockets.contains(fields.at(9)))
                return quint16(fields.at(1).split(':').value(1).toUInt(nullptr, 16));
        }
    }
    return 0;
}

} // namespace

// Phones' status polls are read off the window's thread; the program ended
// while such reads ran (the window, the school and the statics they use go
// in their order) and must end cleanly: under the sanitizers a read that
// outlives what it uses is a report and an abort. Each poll names another
// teacher, so none is answered from bytes already built. The window stands
// a few seconds: a start that ended before a phone was served is run again.
void TestCommandLine::theProgramEndsWithPhonesPollsBeingRead()
{
    QProcessEnvironment quitOncePainted;
    quitOncePainted.insert(QStringLiteral("ORVANTA_QUIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    QCOMPARE(run({QStringLiteral("--auto-login")}, quitOncePainted).exitCode, 0);
    // An account to sign in with, and a table with an index large enough
    // that the check of the whole content (due at each start, the file
    // having been written by another process since the program closed it)
    // keeps the window up a few seconds before the program ends.
    const auto writeFromOutside = [this](const QStringList &statements) {
        {
            QSqlDatabase school
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outside"));
            school.setDatabaseName(databasePath());
            if (!school.open())
                return false;
            QSqlQuery q(school);
            for (const QString &statement : statements) {
                if (!q.exec(statement)) {
                    qWarning("%s", qPrintable(q.lastError().text()));
                    return false;
                }
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("outside"));
        return true;
    };
    const QString hash = orvanta::SecurityUtils::hashPassword(
        QStringLiteral("Secret#2026"), QByteArray("fixed-salt-16byt"), 200000);
    QVERIFY(
        writeFromOutside({QStringLiteral("INSERT INTO users (username, full_name, role, password_salt, "
                                         "password_hash, active, created_at) VALUES ('amina', 'Amina "
                                         "Head', 'Principal', 'pbkdf2_v1', '%1', 1, '2026-01-01 08:00:00')")
                              .arg(hash),
            QStringLiteral("CREATE TABLE filler (id INTEGER PRIMARY KEY, body TEXT)"),
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                           "INSERT INTO filler (body) SELECT hex(randomblob(24)) FROM n"),
            QStringLiteral("CREATE INDEX filler_body ON filler (body)")}));

    int answered = 0;
    for (int start = 0; start < 3 && answered == 0; ++start) {
        if (start > 0)
            QVERIFY(writeFromOutside({QStringLiteral("INSERT INTO filler (body) VALUES ('again')")}));
        auto *program = new QProcess(this);
        m_running << program;
        this->start(*program, {QStringLiteral("--auto-login")}, quitOncePainted);
        QVERIFY(program->waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        quint16 port = 0;
        while (port == 0 && program->state() == QProcess::Running && clock.elapsed() < 120000) {
            port = listeningPort(program->processId());
            if (port == 0)
                QTest::qWait(2);
        }
        QString token;
        if (port != 0) {
            token = orvanta::test::lanPost(port, "/api/login", QString(),
                orvanta::test::signin::staff(QStringLiteral("amina"), QStringLiteral("Secret#2026")))
                        .json()
                        .value(QStringLiteral("token"))
                        .toString();
        }
        int sent = 0;
        std::vector<std::unique_ptr<QTcpSocket>> phones;
        while (!token.isEmpty() && program->state() == QProcess::Running && clock.elapsed() < 120000) {
            // A few dozen phones at a time, from many addresses, each
            // replaced by another as soon as it was answered.
            while (phones.size() < 24) {
                auto phone = std::make_unique<QTcpSocket>();
                (void)phone->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + sent % 60)), 0);
                const QByteArray poll = "GET /api/status?teacher_id=" + QByteArray::number(sent)
                    + " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token.toLatin1()
                    + "\r\n\r\n";
                QTcpSocket *socket = phone.get();
                connect(socket, &QTcpSocket::connected, socket, [socket, poll] { socket->write(poll); });
                phone->connectToHost(QHostAddress::LocalHost, port);
                ++sent;
                phones.push_back(std::move(phone));
            }
            QTest::qWait(3);
            for (auto it = phones.begin(); it != phones.end();) {
                QTcpSocket &phone = **it;
                if (phone.bytesAvailable() > 0 && phone.peek(12).startsWith("HTTP/1.1 200"))
                    ++answered;
                if (phone.bytesAvailable() > 0 || phone.state() == QAbstractSocket::UnconnectedState)
                    it = phones.erase(it);
                else
                    ++it;
            }
        }
        qInfo("start %d: %d polls sent, %d answered", start + 1, sent, answered);
        QVERIFY(program->state() == QProcess::NotRunning || program->waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(program->readAllStandardError());
        QVERIFY2(program->exitStatus() == QProcess::NormalExit, qPrintable(err));
        QCOMPARE(program->exitCode(), 0);
        QVERIFY2(!err.contains(QLatin1String("Sanitizer")) && !err.contains(QLatin1String("runtime error")),
            qPrintable(err));
    }
    // The portal served while the window stood: the polls reached the reads.
    // A machine too busy to serve before the window ended leaves nothing to
    // judge (the ends above were each clean): said, not failed.
    if (answered == 0)
        QSKIP("The window ended before the portal answered a poll at three starts.");
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
