#include "core/database/DatabaseManager.h"
#include "core/database/RestoreDiskUse.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/Clock.h"
#include "core/security/SecurityUtils.h"
#include "support/LearnerRows.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <sys/resource.h>

using namespace orvanta;

// An attack from outside on a restore that seals its safety backup beside
// the decryption and tidies after it on a thread of its own: another desk
// (python's sqlite3, a process of its own on the school) writing once the
// seal has ended and before the school is fenced, and a safety backup left
// half sealed by a kill while another desk holds the school.

namespace attackrestoretidy {

constexpr char kTidyPassword[] = "vault";
constexpr char kLimitSchool[] = "ORVANTA_TIDY_LIMIT_SCHOOL";
constexpr char kLimitBackup[] = "ORVANTA_TIDY_LIMIT_BACKUP";
constexpr char kLimitBytes[] = "ORVANTA_TIDY_LIMIT_BYTES";
constexpr char kDiskFolder[] = "ORVANTA_TIDY_DISK";
constexpr char kDiskWhat[] = "ORVANTA_TIDY_DISK_WHAT";

// Learners whose names do not pack small, so that a school's size and its
// safety backup's stay near each other.
bool addLearners(int count, const QString &prefix)
{
    TransactionGuard tx(test::testConnection());
    for (int i = 0; i < count; ++i) {
        if (test::insertLearner(QStringLiteral("%1-%2").arg(prefix).arg(i),
                QStringLiteral("Learner %1").arg(SecurityUtils::randomHex(1200)))
            <= 0)
            return false;
    }
    return tx.commit();
}

// Runs `sql` on the closed school with python's sqlite3.
bool pythonRuns(const QString &school, const QString &sql)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sqlite3,sys\nc=sqlite3.connect(sys.argv[1],isolation_level=None)\n"
                           "c.executescript(sys.argv[2])\nc.close()\n"),
            school, sql});
    return python.waitForFinished(60000) && python.exitStatus() == QProcess::NormalExit
        && python.exitCode() == 0;
}

// Runs python's sqlite3 on `school` as another desk: "write" enrols a
// learner (DESK-1, the first learner's details) without waiting for a lock, "read" counts the learners.
// Prints what it met.
QByteArray tidyOtherDesk(const QString &school, const QString &what)
{
    const QString script = what == QLatin1String("write")
        ? QStringLiteral(
            "import sqlite3,sys\n"
            "c=sqlite3.connect(sys.argv[1],timeout=0)\n"
            "try:\n"
            " cols=[r[1] for r in c.execute('PRAGMA table_info(students)') if r[1]!='id']\n"
            " sel=[\"'DESK-1'\" if x=='admission_no' else \"''\" if x=='nemis_upi' else x for x in cols]\n"
            " c.execute('INSERT INTO students(%s) SELECT %s FROM students LIMIT "
            "1'%(','.join(cols),','.join(sel)))\n"
            " c.commit(); print('wrote')\n"
            "except sqlite3.OperationalError as e: print('refused', e)\n")
        : QStringLiteral("import sqlite3,sys\n"
                         "c=sqlite3.connect(sys.argv[1],timeout=0)\n"
                         "print('read', c.execute('SELECT COUNT(*) FROM students').fetchone()[0])\n");
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, school});
    if (!python.waitForFinished(20000))
        return "did not end";
    return python.readAllStandardOutput().trimmed() + python.readAllStandardError().trimmed();
}

QStringList tidyFilesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace attackrestoretidy

using namespace attackrestoretidy;

class TestAttackRestoreTidy : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void anotherDeskBetweenTheSealAndTheFence_data();
    void anotherDeskBetweenTheSealAndTheFence();
    void aHalfSealedSafetyBackupBesideAnotherDesk_data();
    void aHalfSealedSafetyBackupBesideAnotherDesk();
    void restoreUnderFileLimit();
    void aFileSizeLimitMetBySealOrDecryption_data();
    void aFileSizeLimitMetBySealOrDecryption();
    void restoreOnSmallDisk();
    void aStepHookSetFromAnyOfTheRestoresThreads_data();
    void aStepHookSetFromAnyOfTheRestoresThreads();
    void whichSafetyBackupsTheTidyPrunes_data();
    void whichSafetyBackupsTheTidyPrunes();
    void aSmallDiskFilledOrHeldByALeftover_data();
    void aSmallDiskFilledOrHeldByALeftover();

private:
    // A small school named Lakeview Academy with a backup of it, then a
    // learner added that only the school as it was holds (OLD-ONLY).
    void schoolWithBackup(QString *school, QString *backup);

    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestAttackRestoreTidy::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
}

void TestAttackRestoreTidy::cleanup()
{
    Clock::reset();
    DatabaseManager::setRestoreStepHookForTests({});
    DatabaseManager::instance().close();
    m_env.reset();
}

void TestAttackRestoreTidy::schoolWithBackup(QString *school, QString *backup)
{
    DatabaseManager &db = DatabaseManager::instance();
    *school = m_env->freshDatabase();
    QVERIFY(db.waitUntilWritable());
    test::signInAs(QStringLiteral("Principal"));
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    for (int i = 0; i < 20; ++i)
        QVERIFY(test::insertLearner(QStringLiteral("ADM-%1").arg(i)) > 0);
    *backup = m_env->path(QStringLiteral("outside/lakeview.orvbackup"));
    QVERIFY(QDir().mkpath(QFileInfo(*backup).absolutePath()));
    QString error;
    QVERIFY2(
        db.createEncryptedBackup(*backup, QString::fromLatin1(kTidyPassword), &error), qPrintable(error));
    QVERIFY(test::insertLearner(QStringLiteral("OLD-ONLY")) > 0);
}

// The safety backup is sealed from the school's own file under its write
// lock; the lock ends with the seal, and the school is fenced only once the
// backup's copy has passed its checks. A desk's commit in between reaches
// the school's file, not the safety backup, and the restored pages would go
// over it: the restore refuses instead, and the desk's write stays in the
// school as it was. A desk that only reads changes nothing, and the restore
// goes on.
void TestAttackRestoreTidy::anotherDeskBetweenTheSealAndTheFence_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("desk");
    QTest::newRow("a desk writes once the seal ended") << "sealed"
                                                       << "write";
    QTest::newRow("a desk writes as the fence comes") << "fence"
                                                      << "write";
    QTest::newRow("a desk reads once the seal ended") << "sealed"
                                                      << "read";
    QTest::newRow("a desk reads as the fence comes") << "fence"
                                                     << "read";
}

void TestAttackRestoreTidy::anotherDeskBetweenTheSealAndTheFence()
{
    QFETCH(QString, step);
    QFETCH(QString, desk);
    QString school;
    QString backup;
    schoolWithBackup(&school, &backup);
    if (QTest::currentTestFailed())
        return;
    DatabaseManager &db = DatabaseManager::instance();
    QByteArray deskMet;
    QElapsedTimer sinceSealed;
    qint64 gapMs = -1;
    DatabaseManager::setRestoreStepHookForTests([&](const QString &at) {
        if (at == QLatin1String("sealed"))
            sinceSealed.start();
        if (at == QLatin1String("fence") && sinceSealed.isValid())
            gapMs = sinceSealed.elapsed();
        if (at == step && deskMet.isEmpty())
            deskMet = tidyOtherDesk(school, desk);
        return false;
    });
    QString error;
    const bool restored = db.restoreEncryptedBackup(backup, QString::fromLatin1(kTidyPassword), &error);
    DatabaseManager::setRestoreStepHookForTests({});
    qInfo("gap from the seal's end to the fence: %lld ms (the desk's own run inside it)", gapMs);
    const int deskRows
        = test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students WHERE admission_no = 'DESK-1'"))
              .toInt();
    const int oldRows
        = test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students WHERE admission_no = 'OLD-ONLY'"))
              .toInt();
    if (desk == QLatin1String("write")) {
        QCOMPARE(QString::fromUtf8(deskMet), QStringLiteral("wrote"));
        QVERIFY2(!restored, "the restore went over another desk's commit");
        QVERIFY2(error.contains(QLatin1String("another")), qPrintable(error));
        QVERIFY2(error.contains(QLatin1String("Nothing was restored")), qPrintable(error));
        QCOMPARE(deskRows, 1);
        QCOMPARE(oldRows, 1);
        // Tried again with no desk writing, it restores.
        QVERIFY2(
            db.restoreEncryptedBackup(backup, QString::fromLatin1(kTidyPassword), &error), qPrintable(error));
        QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students WHERE admission_no IN "
                                               "('OLD-ONLY','DESK-1')"))
                     .toInt(),
            0);
    } else {
        QVERIFY2(deskMet.startsWith("read"), deskMet.constData());
        QVERIFY2(restored, qPrintable(error));
        QCOMPARE(oldRows, 0);
    }
    QCOMPARE(test::scalarOf(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    for (const QString &name : tidyFilesIn(QFileInfo(school).absolutePath()))
        QVERIFY2(!name.contains(QLatin1String(".pending-")), qPrintable(name));
}

// A kill while the safety backup was sealed leaves it under its passing
// name. While another desk has the school open it may be that desk's
// restore's own, and stays (that restore cannot go on meanwhile either);
// once nobody else has the school open, the next restore sweeps it.
void TestAttackRestoreTidy::aHalfSealedSafetyBackupBesideAnotherDesk_data()
{
    QTest::addColumn<bool>("deskHolds");
    QTest::addColumn<bool>("stays");
    QTest::newRow("another desk holds the school") << true << true;
    QTest::newRow("nobody else holds the school") << false << false;
}

void TestAttackRestoreTidy::aHalfSealedSafetyBackupBesideAnotherDesk()
{
    QFETCH(bool, deskHolds);
    QFETCH(bool, stays);
    QString school;
    QString backup;
    schoolWithBackup(&school, &backup);
    if (QTest::currentTestFailed())
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const QString pending
        = school + QStringLiteral(".auto_prerestore_safety-20261201-080000.orvbackup.pending-0123456789ab");
    {
        QFile cut(pending);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        QVERIFY(cut.write(QByteArray(64 * 1024, 'x')) == 64 * 1024);
    }
    QProcess holder;
    if (deskHolds) {
        holder.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
                QStringLiteral(
                    "import sqlite3,sys\nc=sqlite3.connect(sys.argv[1])\n"
                    "c.execute('SELECT COUNT(*) FROM students').fetchone()\nprint('open',flush=True)\n"
                    "sys.stdin.readline()\n"),
                school});
        QVERIFY(holder.waitForStarted());
        QVERIFY(holder.waitForReadyRead(20000));
    }
    // With the desk holding the school, the restore is refused at its fence
    // (it never writes under an open file); the file sealed half stays.
    QString error;
    const bool restored = db.restoreEncryptedBackup(backup, QString::fromLatin1(kTidyPassword), &error);
    QVERIFY2(restored != deskHolds, qPrintable(error));
    if (deskHolds)
        QVERIFY2(error.contains(QLatin1String("another program")), qPrintable(error));
    if (deskHolds) {
        holder.write("\n");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(20000));
    }
    QCOMPARE(QFileInfo::exists(pending), stays);
    // Once alone, the next restore sweeps it.
    QVERIFY2(
        db.restoreEncryptedBackup(backup, QString::fromLatin1(kTidyPassword), &error), qPrintable(error));
    QVERIFY(!QFileInfo::exists(pending));
}

// Run by the file-size table only, in a process of its own: the restore of
// a school whose files may grow no larger than the limit (as on a disk
// filled to that point; a write past it fails, and the signal that would
// end the process is ignored, as a full disk sends none).
void TestAttackRestoreTidy::restoreUnderFileLimit()
{
    const QString school = qEnvironmentVariable(kLimitSchool);
    if (school.isEmpty())
        QSKIP("Run by the file-size table only.");
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY2(db.initialize(school), qPrintable(db.openError()));
    QVERIFY(db.waitUntilWritable());
    test::signInAs(QStringLiteral("Principal"));
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{rlim_t(qEnvironmentVariable(kLimitBytes).toLongLong()),
        rlim_t(qEnvironmentVariable(kLimitBytes).toLongLong())};
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
    QString error;
    const bool restored = db.restoreEncryptedBackup(
        qEnvironmentVariable(kLimitBackup), QString::fromLatin1(kTidyPassword), &error);
    std::fprintf(stdout, "restored %d %s\n", int(restored), qPrintable(error));
    std::fflush(stdout);
    std::exit(0);
}

// The safety backup is sealed while the backup is decrypted, each into a
// file of its own on the school's disk: the disk may fill under either, or
// under both. Whichever fails, the restore is refused before anything of
// the school is written, says which file could not be written, and leaves
// no half-written file beside the school.
void TestAttackRestoreTidy::aFileSizeLimitMetBySealOrDecryption_data()
{
    QTest::addColumn<QString>("larger");
    QTest::addColumn<QString>("said");
    // The school grew since its backup: its safety backup is the larger.
    QTest::newRow("the seal meets the limit, the decryption not")
        << "school"
        << "Could not save the safety backup before restoring";
    // The school shrank since its backup: the decrypted copy is the larger.
    QTest::newRow("the decryption meets the limit, the seal not") << "backup"
                                                                  << "";
    QTest::newRow("both meet the limit") << "both"
                                         << "";
}

void TestAttackRestoreTidy::aFileSizeLimitMetBySealOrDecryption()
{
    QFETCH(QString, larger);
    QFETCH(QString, said);
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = m_env->freshDatabase();
    QVERIFY(db.waitUntilWritable());
    test::signInAs(QStringLiteral("Principal"));
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    const QString backup = m_env->path(QStringLiteral("outside/lakeview.orvbackup"));
    QVERIFY(QDir().mkpath(QFileInfo(backup).absolutePath()));
    QString error;
    if (larger == QLatin1String("backup"))
        QVERIFY(addLearners(300, QStringLiteral("GONE")));
    QVERIFY2(db.createEncryptedBackup(backup, QString::fromLatin1(kTidyPassword), &error), qPrintable(error));
    if (larger != QLatin1String("backup"))
        QVERIFY(addLearners(300, QStringLiteral("NEW")));
    QVERIFY(test::insertLearner(QStringLiteral("OLD-ONLY")) > 0);
    db.close();
    if (larger == QLatin1String("backup"))
        QVERIFY(pythonRuns(
            school, QStringLiteral("DELETE FROM students WHERE admission_no LIKE 'GONE-%'; VACUUM;")));
    const qint64 schoolBytes = QFileInfo(school).size();
    const qint64 backupBytes = QFileInfo(backup).size();
    qInfo("school %lld bytes, backup %lld bytes", schoolBytes, backupBytes);
    const qint64 limit = larger == QLatin1String("both") ? std::min(schoolBytes, backupBytes) / 4
                                                         : (schoolBytes + backupBytes) / 2;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kLimitSchool), school);
    env.insert(QString::fromLatin1(kLimitBackup), backup);
    env.insert(QString::fromLatin1(kLimitBytes), QString::number(limit));
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("tst_attackrestoretidy"), QStringLiteral("restoreUnderFileLimit")});
    QVERIFY(program.waitForStarted() && program.waitForFinished(120000));
    const QByteArray out = program.readAllStandardOutput();
    const qsizetype at = out.indexOf("restored ");
    QVERIFY2(at >= 0 && program.exitStatus() == QProcess::NormalExit, out.right(2000).constData());
    const QString told = QString::fromUtf8(out.mid(at));
    qInfo("%s", qPrintable(told.left(400)));
    QVERIFY2(told.startsWith(QLatin1String("restored 0 ")), qPrintable(told));
    if (!said.isEmpty())
        QVERIFY2(told.contains(said), qPrintable(told));
    for (const QString &name : tidyFilesIn(QFileInfo(school).absolutePath()))
        QVERIFY2(!name.contains(QLatin1String(".pending-")) && !name.contains(QLatin1String(".restoring"))
                && !name.contains(QLatin1String("auto_prerestore_safety")),
            qPrintable(name));
    QVERIFY2(db.initialize(school), qPrintable(db.openError()));
    QVERIFY(db.waitUntilWritable());
    QCOMPARE(test::scalarOf(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students WHERE admission_no = 'OLD-ONLY'"))
                 .toInt(),
        1);
}

// Run by the small-disk table only, in a process of its own whose folder
// kDiskFolder is a small disk of its own (a tmpfs in a mount namespace of
// its own): the school is copied there and restored, and what happened is
// printed, since the disk goes with the process.
void TestAttackRestoreTidy::restoreOnSmallDisk()
{
    const QString folder = qEnvironmentVariable(kDiskFolder);
    if (folder.isEmpty())
        QSKIP("Run by the small-disk table only.");
    const QString what = qEnvironmentVariable(kDiskWhat);
    const QString school = folder + QStringLiteral("/school.sqlite3");
    QVERIFY(QFile::copy(qEnvironmentVariable(kLimitSchool), school));
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY2(db.initialize(school), qPrintable(db.openError()));
    QVERIFY(db.waitUntilWritable());
    test::signInAs(QStringLiteral("Principal"));
    if (what.startsWith(QLatin1String("pending:"))) {
        // What a kill during the seal of an earlier restore left.
        QFile cut(school
            + QStringLiteral(".auto_prerestore_safety-20261201-080000.orvbackup.pending-0123456789ab"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        const QByteArray piece(64 * 1024, 'x');
        for (qint64 left = what.mid(8).toLongLong(); left > 0; left -= piece.size())
            QVERIFY(cut.write(piece) == piece.size());
    } else {
        // Another program fills the disk at that step.
        DatabaseManager::setRestoreStepHookForTests([fill = what.mid(5), folder](const QString &at) {
            if (at != fill)
                return false;
            QFile filler(folder + QStringLiteral("/filler"));
            if (filler.exists() || !filler.open(QIODevice::WriteOnly))
                return false;
            const QByteArray piece(64 * 1024, 'f');
            while (filler.write(piece) == piece.size() && filler.flush()) { }
            return false;
        });
    }
    QString error;
    const bool restored = db.restoreEncryptedBackup(
        qEnvironmentVariable(kLimitBackup), QString::fromLatin1(kTidyPassword), &error);
    DatabaseManager::setRestoreStepHookForTests({});
    QFile::remove(folder + QStringLiteral("/filler"));
    QStringList left;
    for (const QString &name : tidyFilesIn(folder)) {
        if (name.contains(QLatin1String(".pending-")) || name.contains(QLatin1String(".restoring")))
            left.append(name);
    }
    std::fprintf(stdout, "restored %d\nleft [%s]\nintegrity %s\nold %d\nsaid %s\n", int(restored),
        qPrintable(left.join(QLatin1Char(' '))),
        qPrintable(test::scalarOf(QStringLiteral("PRAGMA integrity_check")).toString()),
        test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students WHERE admission_no = 'OLD-ONLY'"))
            .toInt(),
        qPrintable(QString(error).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    std::fflush(stdout);
    db.close();
    std::exit(0);
}

// A real full disk (a small one of the restore's own size): another program
// fills it while the safety backup is sealed or the copy checked, and the
// restore is refused with the school whole and no half-written file left,
// saying the disk is full (never that the backup is at fault, which a user
// would then throw away). A safety backup half sealed by an earlier restore's kill takes room the
// restore's own sweep gives back: the disk question counts it as free.
void TestAttackRestoreTidy::aSmallDiskFilledOrHeldByALeftover_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("restores");
    QTest::newRow("the disk fills while the seal runs") << "fill:sealing" << false;
    QTest::newRow("the disk fills while the copy is checked") << "fill:check" << false;
    QTest::newRow("the disk fills once the seal ended") << "fill:sealed" << false;
    QTest::newRow("an earlier half-sealed safety backup") << "pending" << true;
}

void TestAttackRestoreTidy::aSmallDiskFilledOrHeldByALeftover()
{
    QFETCH(QString, what);
    QFETCH(bool, restores);
    QString school;
    QString backup;
    schoolWithBackup(&school, &backup);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(addLearners(100, QStringLiteral("NEW")));
    DatabaseManager::instance().close();
    const RestoreDiskUse use = restoreDiskUse(school, backup);
    // Past the question's own need, a little room for the school's log;
    // a leftover is given as much as the disk keeps over that.
    const qint64 slack = 2 * 1024 * 1024;
    const qint64 leftover = 8 * 1024 * 1024;
    if (what == QLatin1String("pending"))
        what = QStringLiteral("pending:%1").arg(leftover);
    // With the leftover, the disk has a mebibyte less free than the question
    // asks; without it, as much more.
    const qint64 disk = what.startsWith(QLatin1String("pending"))
        ? use.needed + QFileInfo(school).size() + leftover - 1024 * 1024
        : use.needed + slack;
    const QString folder = m_env->path(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(folder));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kLimitSchool), school);
    env.insert(QString::fromLatin1(kLimitBackup), backup);
    env.insert(QString::fromLatin1(kDiskFolder), folder);
    env.insert(QString::fromLatin1(kDiskWhat), what);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral("unshare"),
        {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("mount -t tmpfs -o size=$1 tmpfs \"$2\" && exec \"$3\" tst_attackrestoretidy "
                           "restoreOnSmallDisk"),
            QStringLiteral("sh"), QString::number(disk), folder, QCoreApplication::applicationFilePath()});
    if (!program.waitForStarted())
        QSKIP("No small disk of the test's own can be made here (no unshare).");
    QVERIFY(program.waitForFinished(120000));
    const QByteArray out = program.readAllStandardOutput();
    const qsizetype at = out.indexOf("restored ");
    if (at < 0 && !out.contains("Start testing"))
        QSKIP(qPrintable(QStringLiteral("No small disk of the test's own can be made here: %1")
                             .arg(QString::fromUtf8(program.readAllStandardError().left(300)))));
    QVERIFY2(at >= 0, out.right(2000).constData());
    const QString told = QString::fromUtf8(out.mid(at));
    qInfo("disk %lld bytes (the question asks %lld): %s", disk, use.needed, qPrintable(told.left(600)));
    QVERIFY2(told.startsWith(QStringLiteral("restored %1\n").arg(int(restores))), qPrintable(told));
    QVERIFY2(told.contains(QLatin1String("\nleft []\n")), qPrintable(told));
    QVERIFY2(told.contains(QLatin1String("\nintegrity ok\n")), qPrintable(told));
    QVERIFY2(
        told.contains(restores ? QLatin1String("\nold 0\n") : QLatin1String("\nold 1\n")), qPrintable(told));
    // A full disk is told as one, never as a fault of the backup's.
    if (!restores)
        QVERIFY2(!told.contains(QLatin1String("not a valid")) && !told.contains(QLatin1String("damaged"))
                && (told.contains(QLatin1String("No space left"))
                    || told.contains(QLatin1String("disk is full"))),
            qPrintable(told));
}

// The restore's steps come on the window's thread, the decryption's, the
// seal's and the tidy's. A test's hook that sets another hook from any of
// them (its own thread included) takes effect for the steps that follow,
// and never waits for itself: set on the tidy's thread it used to wait for
// the tidy to end, which was itself, and the program was ended.
void TestAttackRestoreTidy::aStepHookSetFromAnyOfTheRestoresThreads_data()
{
    QTest::addColumn<QString>("at");
    QTest::addColumn<QStringList>("heard");
    QTest::newRow("on the decryption's thread") << "check" << QStringList{"fence", "tidy", "tidying"};
    QTest::newRow("on the window's thread") << "sealed" << QStringList{"fence", "tidy", "tidying"};
    QTest::newRow("on the tidy's own thread") << "tidying" << QStringList{};
}

void TestAttackRestoreTidy::aStepHookSetFromAnyOfTheRestoresThreads()
{
    QFETCH(QString, at);
    QFETCH(QStringList, heard);
    QString school;
    QString backup;
    schoolWithBackup(&school, &backup);
    if (QTest::currentTestFailed())
        return;
    DatabaseManager &db = DatabaseManager::instance();
    auto mutex = std::make_shared<std::mutex>();
    auto steps = std::make_shared<QStringList>();
    DatabaseManager::setRestoreStepHookForTests([at, mutex, steps](const QString &step) {
        if (step == at) {
            DatabaseManager::setRestoreStepHookForTests([mutex, steps](const QString &later) {
                const std::lock_guard<std::mutex> lock(*mutex);
                steps->append(later);
                return false;
            });
        }
        return false;
    });
    QString error;
    QVERIFY2(
        db.restoreEncryptedBackup(backup, QString::fromLatin1(kTidyPassword), &error), qPrintable(error));
    // The tidy ends first.
    DatabaseManager::setRestoreStepHookForTests({});
    const std::lock_guard<std::mutex> lock(*mutex);
    for (const QString &step : heard)
        QVERIFY2(steps->contains(step), qPrintable(steps->join(QLatin1Char(','))));
    if (heard.isEmpty())
        QVERIFY2(steps->isEmpty(), qPrintable(steps->join(QLatin1Char(','))));
    for (const QString &name : tidyFilesIn(QFileInfo(school).absolutePath()))
        QVERIFY2(!name.contains(QLatin1String(".restoring")) && !name.contains(QLatin1String(".pending-")),
            qPrintable(name));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students WHERE admission_no = 'OLD-ONLY'"))
                 .toInt(),
        0);
}

// Which old safety backups go is decided on the window's thread as the
// tidy starts, and the tidy only removes them: the clock stepped while it
// runs (it waits meanwhile) changes nothing of what it removes. A clock
// behind the safety backups' names through the whole restore finds none of
// them old, and the new one is named after them all.
void TestAttackRestoreTidy::whichSafetyBackupsTheTidyPrunes_data()
{
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QStringList>("kept");
    const QStringList newest{"20250704", "20250604", "20250504", "20250404"};
    QTest::newRow("the clock right") << "right" << newest;
    QTest::newRow("the clock stepped back a year while the tidy runs") << "back" << newest;
    QTest::newRow("the clock stepped on a year while the tidy runs") << "on" << newest;
    QTest::newRow("the clock a year behind through the restore")
        << "behind"
        << QStringList{"20250704", "20250604", "20250504", "20250404", "20250304", "20250204", "20250104"};
}

void TestAttackRestoreTidy::whichSafetyBackupsTheTidyPrunes()
{
    QFETCH(QString, clock);
    QFETCH(QStringList, kept);
    QString school;
    QString backup;
    schoolWithBackup(&school, &backup);
    if (QTest::currentTestFailed())
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const QStringList planted{
        "20250104", "20250204", "20250304", "20250404", "20250504", "20250604", "20250704"};
    for (const QString &day : planted) {
        QFile old(school + QStringLiteral(".auto_prerestore_safety-%1-080000.orvbackup").arg(day));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3 && old.flush());
        QVERIFY(old.setFileTime(
            QDateTime(QDate::fromString(day, QStringLiteral("yyyyMMdd")), QTime(8, 0), Qt::UTC),
            QFileDevice::FileModificationTime));
    }
    if (clock == QLatin1String("behind"))
        Clock::setFixed(QDateTime::currentDateTime().addYears(-2));
    QSemaphore stepped;
    DatabaseManager::setRestoreStepHookForTests([&stepped, clock](const QString &at) {
        if (at == QLatin1String("tidying")
            && (clock == QLatin1String("back") || clock == QLatin1String("on")))
            (void)stepped.tryAcquire(1, 20000);
        return false;
    });
    QString error;
    QVERIFY2(
        db.restoreEncryptedBackup(backup, QString::fromLatin1(kTidyPassword), &error), qPrintable(error));
    // The tidy waits at its start: the clock is stepped on this thread.
    if (clock == QLatin1String("back"))
        Clock::setFixed(Clock::now().addYears(-1));
    else if (clock == QLatin1String("on"))
        Clock::setFixed(Clock::now().addYears(1));
    stepped.release();
    DatabaseManager::setRestoreStepHookForTests({});
    const QDir folder(QFileInfo(school).absolutePath());
    QStringList left;
    QStringList fresh;
    for (const QString &name : folder.entryList(
             {QFileInfo(school).fileName() + QStringLiteral(".auto_prerestore_safety-*")}, QDir::Files)) {
        const QString day = name.section(QLatin1Char('-'), 1, 1);
        (planted.contains(day) && name.endsWith(QLatin1String("-080000.orvbackup")) ? left : fresh)
            .append(day);
    }
    std::sort(left.begin(), left.end(), std::greater<QString>());
    QCOMPARE(left, kept);
    // The restore's own, named after every earlier one.
    QCOMPARE(fresh.size(), 1);
    QVERIFY2(fresh.first() > planted.last(), qPrintable(fresh.first()));
}

QTEST_GUILESS_MAIN(TestAttackRestoreTidy)
#include "tst_attackrestoretidy.moc"
