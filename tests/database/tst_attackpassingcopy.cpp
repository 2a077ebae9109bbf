#include "core/database/DatabaseManager.h"
#include "core/database/RestoreDiskUse.h"
#include "core/database/SchoolFiles.h"
#include "core/database/TransactionGuard.h"
#include "core/security/SecurityUtils.h"
#include "support/LearnerRows.h"
#include "support/SyncCount.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>

using namespace orvanta;

// An attack from outside on a restore's passing copy (the decrypted school
// beside the school, never synced), its copy of pages in slices and the
// program's register of passing copies: another file must never lose its
// syncs to the register, a copy cut while it was decrypted never stays, a
// power cut at any moment leaves the school as it was or as restored and the
// start says which, another desk never writes between two slices, and a
// refused restore leaves nothing behind and says what it said before.

namespace attackpassingcopy {

constexpr char kPassingSchool[] = "ORVANTA_PASSING_SCHOOL";
constexpr char kPassingStep[] = "ORVANTA_PASSING_STEP";
constexpr char kPassingBackup[] = "ORVANTA_PASSING_BACKUP";
constexpr char kPassingPassword[] = "vault";
constexpr char kPassingStart[] = "ORVANTA_PASSING_START";
// Learners of 2.5 KB each: a school of about 20 MB, five slices of pages.
constexpr int kPassingLearners = 8000;

// SQLite's synchronous setting of a connection on `path` once the program's
// rule for passing copies has passed over it.
int passingSynchronousAfterTheRule(const QString &path)
{
    sqlite3 *db = nullptr;
    int level = -1;
    if (sqlite3_open_v2(
            QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        == SQLITE_OK) {
        skipSyncsOfPassingCopy(db);
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA synchronous", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            level = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return level;
}

bool passingSqliteFile(const QString &path)
{
    sqlite3 *db = nullptr;
    const bool made = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK
        && sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS t(x)", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close_v2(db);
    return made;
}

quint64 passingInodeOf(const QString &path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? quint64(status.st_ino) : 0;
}

QStringList passingFilesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Runs python's sqlite3 on `school` as another desk: "write" inserts a
// learner without waiting for a lock, "read" counts the learners. Prints
// what it met.
QByteArray passingOtherDesk(const QString &school, const QString &what)
{
    const QString script = what == QLatin1String("write")
        ? QStringLiteral(
            "import sqlite3,sys\n"
            "c=sqlite3.connect(sys.argv[1],timeout=0)\n"
            "try:\n"
            " c.execute(\"INSERT INTO students(admission_no,full_name) VALUES('DESK-1','Desk')\")\n"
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

// Runs `sql` on the closed school with python's sqlite3 (as a tool of the
// user's would).
bool passingPythonRuns(const QString &school, const QString &sql)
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

} // namespace attackpassingcopy

using namespace attackpassingcopy;

class TestAttackPassingCopy : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void restoreUntilKilled();
    void theRegisterNeverTakesAnotherFilesSyncs_data();
    void theRegisterNeverTakesAnotherFilesSyncs();
    void aCopyCutWhileDecryptedIsSwept_data();
    void aCopyCutWhileDecryptedIsSwept();
    void aPowerCutLeavesOneWholeSchoolAndSaysWhich_data();
    void aPowerCutLeavesOneWholeSchoolAndSaysWhich();
    void startBesideARestore();
    void anotherDeskStartsDuringTheRestore_data();
    void anotherDeskStartsDuringTheRestore();
    void anotherDeskBetweenSlices_data();
    void anotherDeskBetweenSlices();
    void aSchoolWhereverItStandsSyncsAndItsCopyNever_data();
    void aSchoolWhereverItStandsSyncsAndItsCopyNever();
    void aRefusedRestoreLeavesNothingAndSaysWhatItSaid_data();
    void aTidyUnderWayEndsBeforeWhatFollows_data();
    void aTidyUnderWayEndsBeforeWhatFollows();
    void aRefusedRestoreLeavesNothingAndSaysWhatItSaid();

private:
    // A school of more than two slices of pages with a backup of it, then a
    // learner added that only the school as it was holds (OLD-ONLY).
    // With `pageSize`, the school is given that page size after the backup
    // is made (the copy's pages are then rebuilt to the school's size).
    void schoolWithBackup(int learners, QString *school, QString *backup, int pageSize = 0);

    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestAttackPassingCopy::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
}

void TestAttackPassingCopy::cleanup()
{
    DatabaseManager::setRestoreStepHookForTests({});
    DatabaseManager::instance().close();
    m_env.reset();
}

void TestAttackPassingCopy::schoolWithBackup(int learners, QString *school, QString *backup, int pageSize)
{
    DatabaseManager &db = DatabaseManager::instance();
    *school = m_env->freshDatabase();
    QVERIFY(db.waitUntilWritable());
    test::signInAs(QStringLiteral("Principal"));
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    {
        TransactionGuard tx(test::testConnection());
        for (int i = 0; i < learners; ++i)
            QVERIFY(test::insertLearner(QStringLiteral("ADM-%1").arg(i, 5, 10, QLatin1Char('0')),
                        QStringLiteral("Learner %1 %2").arg(i).arg(QString(2500, QLatin1Char('n'))))
                > 0);
        QVERIFY(tx.commit());
    }
    *backup = m_env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(
        db.createEncryptedBackup(*backup, QString::fromLatin1(kPassingPassword), &error), qPrintable(error));
    if (pageSize > 0) {
        db.close();
        QVERIFY(passingPythonRuns(*school,
            QStringLiteral(
                "PRAGMA journal_mode=DELETE; PRAGMA page_size=%1; VACUUM; PRAGMA journal_mode=WAL;")
                .arg(pageSize)));
        QVERIFY2(db.initialize(*school), qPrintable(db.openError()));
        QVERIFY(db.waitUntilWritable());
        test::signInAs(QStringLiteral("Principal"));
        QCOMPARE(test::scalarOf(QStringLiteral("PRAGMA page_size")).toInt(), pageSize);
    }
    QVERIFY(test::insertLearner(QStringLiteral("OLD-ONLY")) > 0);
}

// Run by the power-cut table only, in a process of its own: restores the
// backup and kills itself (SIGKILL) the n-th time the named step comes.
void TestAttackPassingCopy::restoreUntilKilled()
{
    const QString school = qEnvironmentVariable(kPassingSchool);
    if (school.isEmpty())
        QSKIP("Run by the power-cut table only.");
    const QString step = qEnvironmentVariable(kPassingStep);
    const QString stepName = step.section(QLatin1Char('#'), 0, 0);
    const int nth = step.contains(QLatin1Char('#')) ? step.section(QLatin1Char('#'), 1).toInt() : 1;
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY2(db.initialize(school), qPrintable(db.openError()));
    QVERIFY(db.waitUntilWritable());
    test::signInAs(QStringLiteral("Principal"));
    // "slow:<step>": held a while at the step, then the program ends as it
    // does when closed (its static objects destroyed), right after the
    // restore returns.
    if (stepName.startsWith(QLatin1String("slow:"))) {
        DatabaseManager::setRestoreStepHookForTests([held = stepName.mid(5)](const QString &at) {
            // Longer than the program's own end takes.
            if (at == held)
                QThread::msleep(1500);
            return false;
        });
        QString error;
        const bool restored = db.restoreEncryptedBackup(
            qEnvironmentVariable(kPassingBackup), QString::fromLatin1(kPassingPassword), &error);
        std::fprintf(stdout, "restored %d %s\n", int(restored), qPrintable(error));
        std::fflush(stdout);
        std::exit(0);
    }
    DatabaseManager::setRestoreStepHookForTests(
        [stepName, nth, seen = std::make_shared<int>(0)](const QString &at) {
            if (at == stepName && ++*seen == nth) {
                std::fprintf(stdout, "killed at %s\n", qPrintable(at));
                std::fflush(stdout);
                ::raise(SIGKILL);
            }
            return false;
        });
    QString error;
    QVERIFY2(db.restoreEncryptedBackup(
                 qEnvironmentVariable(kPassingBackup), QString::fromLatin1(kPassingPassword), &error),
        qPrintable(error));
    std::fprintf(stdout, "ended without reaching %s\n", qPrintable(step));
}

// The register knows a passing copy by its device and node. A copy removed
// while its register entry lives frees its node, and the system gives it to
// the next file made (ext4 does at once): a school made there must keep its
// syncs. The copy itself, named through a linked folder, still loses them.
void TestAttackPassingCopy::theRegisterNeverTakesAnotherFilesSyncs_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("skipped");
    QTest::newRow("the copy, by its own name") << "own" << true;
    QTest::newRow("the copy, through a linked folder") << "linked folder" << true;
    QTest::newRow("another file renamed over the copy's name") << "renamed over" << false;
    QTest::newRow("the copy removed, its node given to a new school") << "node reused" << false;
    QTest::newRow("the copy once its register entry ended") << "ended" << false;
}

void TestAttackPassingCopy::theRegisterNeverTakesAnotherFilesSyncs()
{
    QFETCH(QString, shape);
    QFETCH(bool, skipped);
    const QString folder = m_env->path(QStringLiteral("files"));
    QVERIFY(QDir().mkpath(folder));
    const QString copy = folder + QStringLiteral("/school.sqlite3.restoring-0123456789ab");
    QVERIFY(passingSqliteFile(copy));
    const int syncing = passingSynchronousAfterTheRule(m_env->path(QStringLiteral("control.sqlite3")));
    QVERIFY(syncing > 0);
    auto passing = std::make_unique<PassingCopy>(copy);
    QString opened = copy;
    if (shape == QLatin1String("linked folder")) {
        opened = m_env->path(QStringLiteral("linked"))
            + QStringLiteral("/school.sqlite3.restoring-0123456789ab");
        QVERIFY(QFile::link(folder, m_env->path(QStringLiteral("linked"))));
    } else if (shape == QLatin1String("renamed over")) {
        const QString other = folder + QStringLiteral("/other.sqlite3");
        QVERIFY(passingSqliteFile(other));
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(copy).constData()) == 0);
    } else if (shape == QLatin1String("node reused")) {
        const quint64 node = passingInodeOf(copy);
        QVERIFY(QFile::remove(copy));
        opened.clear();
        for (int i = 0; i < 32 && opened.isEmpty(); ++i) {
            const QString school = folder + QStringLiteral("/later-%1.sqlite3").arg(i);
            QVERIFY(passingSqliteFile(school));
            if (passingInodeOf(school) == node)
                opened = school;
        }
        if (opened.isEmpty())
            QSKIP("This file system gave the freed node to none of 32 new files.");
    } else if (shape == QLatin1String("ended")) {
        passing.reset();
    }
    QCOMPARE(passingSynchronousAfterTheRule(opened), skipped ? 0 : syncing);
}

// A restore killed while it decrypts leaves its plain copy under the
// temporary name it is written to (six letters and digits of the system's
// choosing after the copy's name): the whole school, readable, the size of
// the school. Each start's sweep removes it whatever six it drew; a file of
// the user's beside the school stays.
void TestAttackPassingCopy::aCopyCutWhileDecryptedIsSwept_data()
{
    QTest::addColumn<QString>("name"); // after the school's file name
    QTest::addColumn<bool>("swept");
    QTest::newRow("mixed letters and digits") << ".restoring-0123456789ab.aB3dE9" << true;
    QTest::newRow("all small letters") << ".restoring-0123456789ab.qwerty" << true;
    QTest::newRow("all capitals") << ".restoring-0123456789ab.QWERTY" << true;
    QTest::newRow("all digits") << ".restoring-0123456789ab.123456" << true;
    QTest::newRow("a user's copy of the school") << ".backup" << false;
    QTest::newRow("a user's note named like a copy") << ".restoring-notes.qwerty" << false;
}

void TestAttackPassingCopy::aCopyCutWhileDecryptedIsSwept()
{
    QFETCH(QString, name);
    QFETCH(bool, swept);
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = m_env->freshDatabase();
    QVERIFY(db.waitUntilWritable());
    QFile left(school + name);
    QVERIFY(left.open(QIODevice::WriteOnly) && left.write(QByteArray(8192, 'p')) == 8192);
    left.close();
    db.sweepStaleStagingFiles();
    QCOMPARE(!QFileInfo::exists(school + name), swept);
    QVERIFY(QFileInfo::exists(school));
}

// A kill at a step of the restore, then what a power cut could leave of the
// files never synced: the copy emptied, cut, or holding the blocks of the
// school as it was; the school's log cut between two of its frames before
// its commit. The next start opens the school as it was or as restored,
// whole, and says which.
void TestAttackPassingCopy::aPowerCutLeavesOneWholeSchoolAndSaysWhich_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("copyLeft"); // "whole", "empty", "cut", "old blocks"
    QTest::addColumn<bool>("logCut");
    QTest::addColumn<bool>("restored");
    // An earlier restore's copy beside it, stamped later by a wrong clock.
    QTest::addColumn<bool>("staleCopy");
    // The school's page size other than the backup's (0: the same).
    QTest::addColumn<int>("pageSize");
    QTest::newRow("before the pages, copy emptied") << "write-pages"
                                                    << "empty" << false << false << false << 0;
    QTest::newRow("before the pages, copy holding the old school")
        << "write-pages"
        << "old blocks" << false << false << false << 0;
    QTest::newRow("between slices, log whole") << "copy-slice#1"
                                               << "whole" << false << false << false << 0;
    QTest::newRow("between slices, log cut, copy cut") << "copy-slice#1"
                                                       << "cut" << true << false << false << 0;
    QTest::newRow("between slices, log cut, copy holding the old school")
        << "copy-slice#1"
        << "old blocks" << true << false << false << 0;
    QTest::newRow("after the commit, copy cut") << "copy-pages-log"
                                                << "cut" << false << true << false << 0;
    QTest::newRow("after the commit, copy holding the old school")
        << "copy-pages-log"
        << "old blocks" << false << true << false << 0;
    QTest::newRow("at the reopen, copy emptied") << "reopen"
                                                 << "empty" << false << true << false << 0;
    // The copy is removed on the tidy's thread after the restore returned.
    QTest::newRow("during the tidy, copy cut") << "tidying"
                                               << "cut" << false << true << false << 0;
    QTest::newRow("before the pages, an earlier copy stamped later")
        << "write-pages"
        << "whole" << false << false << true << 0;
    QTest::newRow("after the commit, an earlier copy stamped later") << "copy-pages-log"
                                                                     << "whole" << false << true << true << 0;
    QTest::newRow("another page size, between slices, log cut, copy cut")
        << "copy-slice#1"
        << "cut" << true << false << false << 8192;
    QTest::newRow("another page size, after the commit, copy emptied")
        << "copy-pages-log"
        << "empty" << false << true << false << 8192;
}

void TestAttackPassingCopy::aPowerCutLeavesOneWholeSchoolAndSaysWhich()
{
    QFETCH(QString, step);
    QFETCH(QString, copyLeft);
    QFETCH(bool, logCut);
    QFETCH(bool, restored);
    QFETCH(bool, staleCopy);
    QFETCH(int, pageSize);
    QString school;
    QString backup;
    schoolWithBackup(kPassingLearners, &school, &backup, pageSize);
    if (QTest::currentTestFailed())
        return;
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    const QString oldSchool = m_env->path(QStringLiteral("old.sqlite3"));
    QVERIFY(QFile::copy(school, oldSchool));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kPassingSchool), school);
    env.insert(QString::fromLatin1(kPassingStep), step);
    env.insert(QString::fromLatin1(kPassingBackup), backup);
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("tst_attackpassingcopy"), QStringLiteral("restoreUntilKilled")});
    QVERIFY(program.waitForStarted() && program.waitForFinished(120000));
    const QByteArray said = program.readAllStandardOutput();
    QVERIFY2(said.contains("killed at"), said.constData());

    const QDir folder(QFileInfo(school).absolutePath());
    const QStringList copies = folder.entryList(
        {QFileInfo(school).fileName() + QStringLiteral(".restoring-*")}, QDir::Files | QDir::Hidden);
    for (const QString &name : copies) {
        if (name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm")))
            continue;
        QFile copy(folder.absoluteFilePath(name));
        if (copyLeft == QLatin1String("empty")) {
            QVERIFY(copy.resize(0));
        } else if (copyLeft == QLatin1String("cut")) {
            QVERIFY(copy.resize(copy.size() / 2));
        } else if (copyLeft == QLatin1String("old blocks")) {
            QFile old(oldSchool);
            QVERIFY(old.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadWrite));
            QVERIFY(copy.write(old.read(copy.size())) > 0);
        }
    }
    const QString log = school + QStringLiteral("-wal");
    if (logCut) {
        // The frame's size from the log's header: its page size and 24.
        QFile header(log);
        QVERIFY(header.open(QIODevice::ReadOnly));
        const QByteArray head = header.read(32);
        header.close();
        QCOMPARE(head.size(), 32);
        const qint64 frame = 24 + qFromBigEndian<quint32>(head.constData() + 8);
        const qint64 frames = (QFileInfo(log).size() - 32) / frame;
        QVERIFY2(frames > 2, qPrintable(QStringLiteral("%1 frames in the log").arg(frames)));
        QFile cut(log);
        QVERIFY(cut.resize(32 + frame * (frames / 2)));
    }

    if (staleCopy) {
        // Left by a restore stopped before its commit while another desk
        // held the school, when the clock ran a day ahead.
        const QString earlier = school + QStringLiteral(".restoring-aaaaaaaaaaaa");
        QVERIFY(QFile::copy(oldSchool, earlier));
        QFile stamped(earlier);
        QVERIFY(stamped.open(QIODevice::ReadWrite)
            && stamped.setFileTime(
                QDateTime::currentDateTime().addDays(1), QFileDevice::FileModificationTime));
    }
    QVERIFY2(db.initialize(school), qPrintable(db.openError()));
    QVERIFY(db.waitUntilWritable());
    const QString notice = db.interruptedRestoreNotice();
    const int learners = test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt();
    const int oldOnly
        = test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students WHERE admission_no = 'OLD-ONLY'"))
              .toInt();
    QCOMPARE(test::scalarOf(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(learners, restored ? kPassingLearners : kPassingLearners + 1);
    QCOMPARE(oldOnly, restored ? 0 : 1);
    QVERIFY2(notice.contains(restored ? QLatin1String("had finished") : QLatin1String("undone")),
        qPrintable(notice));
    db.sweepStaleStagingFiles();
    for (const QString &name : passingFilesIn(folder.absolutePath()))
        QVERIFY2(!name.contains(QLatin1String(".restoring")), qPrintable(name));
}

// Another desk (python's sqlite3) between two slices of the copy: its write
// is refused at once (the school's write lock holds from the first slice to
// the commit), never put between the restored pages; its read sees the school
// as it was. The restore then ends with the restored school whole.
void TestAttackPassingCopy::anotherDeskBetweenSlices_data()
{
    QTest::addColumn<QString>("desk");
    QTest::addColumn<QString>("met");
    QTest::newRow("a desk writing") << "write"
                                    << "refused database is locked";
    QTest::newRow("a desk reading") << "read" << QStringLiteral("read %1").arg(kPassingLearners + 1);
}

void TestAttackPassingCopy::anotherDeskBetweenSlices()
{
    QFETCH(QString, desk);
    QFETCH(QString, met);
    QString school;
    QString backup;
    schoolWithBackup(kPassingLearners, &school, &backup);
    if (QTest::currentTestFailed())
        return;
    DatabaseManager &db = DatabaseManager::instance();
    QByteArray deskMet;
    int slices = 0;
    DatabaseManager::setRestoreStepHookForTests([&](const QString &step) {
        if (step == QLatin1String("copy-slice") && ++slices == 1)
            deskMet = passingOtherDesk(school, desk);
        return false;
    });
    QString error;
    QVERIFY2(
        db.restoreEncryptedBackup(backup, QString::fromLatin1(kPassingPassword), &error), qPrintable(error));
    DatabaseManager::setRestoreStepHookForTests({});
    QVERIFY2(slices >= 1, "the copy took one slice");
    QCOMPARE(QString::fromUtf8(deskMet), met);
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), kPassingLearners);
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students WHERE admission_no IN ('OLD-ONLY', "
                                           "'DESK-1')"))
                 .toInt(),
        0);
    QCOMPARE(test::scalarOf(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// Run by the table below only, in a process of its own: the start of
// another desk on the school, saying what it settled.
void TestAttackPassingCopy::startBesideARestore()
{
    const QString school = qEnvironmentVariable(kPassingStart);
    if (school.isEmpty())
        QSKIP("Run by the start beside a restore only.");
    DatabaseManager &db = DatabaseManager::instance();
    // The start's sweep beside the school once it stands, as the program's.
    const bool opened = db.initialize(school);
    if (opened)
        db.sweepStaleStagingFiles();
    std::fprintf(stdout, "opened %d\nnotice: %s\n", int(opened), qPrintable(db.interruptedRestoreNotice()));
    std::fflush(stdout);
    db.close();
}

// Another desk starts (a separate process on the same school) while this
// desk restores: the restore under way is not one a kill stopped. The start
// leaves its copy where it is and tells its user of no stopped restore, and
// the restore ends with the restored school whole.
void TestAttackPassingCopy::anotherDeskStartsDuringTheRestore_data()
{
    QTest::addColumn<QString>("step");
    // The safety backup sealed beside the decryption waits under its
    // passing name for the check to end: the other desk's sweep leaves it.
    QTest::newRow("as the copy is checked") << "check";
    QTest::newRow("once the safety backup is sealed") << "sealed";
    QTest::newRow("at the fence") << "fence";
    QTest::newRow("as the copy is marked") << "mark-copy";
    QTest::newRow("between two slices") << "copy-slice";
}

void TestAttackPassingCopy::anotherDeskStartsDuringTheRestore()
{
    QFETCH(QString, step);
    QString school;
    QString backup;
    schoolWithBackup(kPassingLearners, &school, &backup);
    if (QTest::currentTestFailed())
        return;
    DatabaseManager &db = DatabaseManager::instance();
    QByteArray started;
    QStringList copiesAfter;
    bool met = false;
    const QDir folder(QFileInfo(school).absolutePath());
    DatabaseManager::setRestoreStepHookForTests([&](const QString &at) {
        if (at != step || met)
            return false;
        met = true;
        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kPassingStart), school);
        other.setProcessEnvironment(env);
        other.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("tst_attackpassingcopy"), QStringLiteral("startBesideARestore")});
        other.waitForFinished(60000);
        started = other.readAllStandardOutput();
        copiesAfter = folder.entryList(
            {QFileInfo(school).fileName() + QStringLiteral(".restoring-*")}, QDir::Files | QDir::Hidden);
        return false;
    });
    QString error;
    const bool restored = db.restoreEncryptedBackup(backup, QString::fromLatin1(kPassingPassword), &error);
    DatabaseManager::setRestoreStepHookForTests({});
    QVERIFY(met);
    const QString notice = QString::fromUtf8(started).section(QStringLiteral("notice: "), 1);
    QVERIFY2(!notice.contains(QLatin1String("undone")) && !notice.contains(QLatin1String("had finished")),
        started.constData());
    QVERIFY2(!copiesAfter.isEmpty(), started.constData());
    QVERIFY2(restored, qPrintable(error));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), kPassingLearners);
    QCOMPARE(test::scalarOf(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// The school reached through a linked folder, or on a file system other
// than the program's folder (tmpfs): the restore syncs the school's log and
// file, as SQLite names them, and never its copy, whose name and node the
// register must still tell through the link.
void TestAttackPassingCopy::aSchoolWhereverItStandsSyncsAndItsCopyNever_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("a linked folder") << "linked";
    QTest::newRow("another file system (tmpfs)") << "tmpfs";
}

void TestAttackPassingCopy::aSchoolWhereverItStandsSyncsAndItsCopyNever()
{
    QFETCH(QString, where);
    std::unique_ptr<QTemporaryDir> memory;
    QString school;
    if (where == QLatin1String("linked")) {
        QVERIFY(QDir().mkpath(m_env->path(QStringLiteral("real"))));
        QVERIFY(QFile::link(m_env->path(QStringLiteral("real")), m_env->path(QStringLiteral("linked"))));
        school = m_env->path(QStringLiteral("linked/school.sqlite3"));
    } else {
        memory = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/orvanta-passing-XXXXXX"));
        if (!memory->isValid())
            QSKIP("No tmpfs at /dev/shm here.");
        school = memory->filePath(QStringLiteral("school.sqlite3"));
    }
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    QVERIFY2(db.initialize(school), qPrintable(db.openError()));
    QVERIFY(db.waitUntilWritable());
    QString why;
    const auto restored = test::syncsOfARestore(
        m_env->path(QStringLiteral("lakeview.orvbackup")), QString::fromLatin1(kPassingPassword), &why);
    QVERIFY2(restored, qPrintable(why));
    const QHash<QString, int> &syncs = *restored;
    db.close();
    int ofTheSchool = 0;
    int ofItsLog = 0;
    QStringList ofTheCopy;
    for (auto it = syncs.cbegin(); it != syncs.cend(); ++it) {
        if (it.key().contains(QLatin1String(".restoring")))
            ofTheCopy.append(it.key());
        else if (it.key().endsWith(QLatin1String("/school.sqlite3")))
            ofTheSchool += it.value();
        else if (it.key().endsWith(QLatin1String("/school.sqlite3-wal")))
            ofItsLog += it.value();
    }
    const QString seen = QStringList(syncs.keys()).join(QLatin1Char(' '));
    QVERIFY2(ofTheCopy.isEmpty(), qPrintable(seen));
    QVERIFY2(ofTheSchool > 0 && ofItsLog > 0, qPrintable(seen));
}

// A restore refused for a wrong password, a cut backup or a changed byte:
// nothing is left beside the school, the school is as it was, and the message
// is the one the decryption gives for a copy kept whole.
void TestAttackPassingCopy::aRefusedRestoreLeavesNothingAndSaysWhatItSaid_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("wrong password") << "password";
    QTest::newRow("backup cut in half") << "cut";
    QTest::newRow("backup's last byte changed") << "byte";
    // The safety backup is sealed beside the decryption: the backup decrypts
    // and passes its checks, and the seal fails (the school's file unread).
    QTest::newRow("safety backup's seal fails") << "seal";
}

void TestAttackPassingCopy::aRefusedRestoreLeavesNothingAndSaysWhatItSaid()
{
    QFETCH(QString, fault);
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = m_env->freshDatabase();
    QVERIFY(db.waitUntilWritable());
    test::signInAs(QStringLiteral("Principal"));
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    QVERIFY(test::insertLearner(QStringLiteral("ADM-1")) > 0);
    const QString backup = m_env->path(QStringLiteral("outside/lakeview.orvbackup"));
    QVERIFY(QDir().mkpath(QFileInfo(backup).absolutePath()));
    QString error;
    QVERIFY2(
        db.createEncryptedBackup(backup, QString::fromLatin1(kPassingPassword), &error), qPrintable(error));
    QVERIFY(test::insertLearner(QStringLiteral("ADM-2")) > 0);
    QString password = QString::fromLatin1(kPassingPassword);
    QFile file(backup);
    if (fault == QLatin1String("password")) {
        password = QStringLiteral("not the vault");
    } else if (fault == QLatin1String("seal")) {
        DatabaseManager::setRestoreStepHookForTests(
            [](const QString &at) { return at == QLatin1String("sealing"); });
    } else if (fault == QLatin1String("cut")) {
        QVERIFY(file.resize(file.size() / 2));
    } else {
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(file.size() - 1));
        char last = 0;
        QVERIFY(file.getChar(&last) && file.seek(file.size() - 1) && file.putChar(char(last ^ 0x01)));
        file.close();
    }
    QString kept;
    const QString keptAt = m_env->path(QStringLiteral("outside/kept.sqlite3"));
    if (fault == QLatin1String("seal")) {
        kept = QStringLiteral("Could not save the safety backup before restoring: ");
    } else {
        QVERIFY(!SecurityUtils::decryptSnapshotFile(
            backup, keptAt, password, &kept, SecurityUtils::PlainCopy::Kept));
        QVERIFY(!kept.isEmpty());
    }
    const QString folder = QFileInfo(school).absolutePath();
    const QStringList before = passingFilesIn(folder);
    QVERIFY(!db.restoreEncryptedBackup(backup, password, &error));
    if (fault == QLatin1String("seal"))
        QVERIFY2(error.startsWith(kept), qPrintable(error));
    else
        QCOMPARE(error, kept);
    QCOMPARE(passingFilesIn(folder), before);
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT group_concat(admission_no) FROM students")).toString(),
        QStringLiteral("ADM-1,ADM-2"));
}

// The copy and old safety backups are removed on the tidy's thread after the
// restore returned. Held there a while, whatever comes next waits for it: a
// second restore, the school closed, the program's end. Nothing is left
// beside the school, and it holds the restored backup.
void TestAttackPassingCopy::aTidyUnderWayEndsBeforeWhatFollows_data()
{
    QTest::addColumn<QString>("next");
    QTest::newRow("a second restore") << "restore";
    QTest::newRow("the school closed") << "close";
    QTest::newRow("the program ends") << "end";
    // The next restore's question says what the disk has free: the first
    // restore's copy no longer counts against it.
    QTest::newRow("the disk asked for the next restore") << "disk";
}

void TestAttackPassingCopy::aTidyUnderWayEndsBeforeWhatFollows()
{
    QFETCH(QString, next);
    QString school;
    QString backup;
    schoolWithBackup(kPassingLearners, &school, &backup);
    if (QTest::currentTestFailed())
        return;
    DatabaseManager &db = DatabaseManager::instance();
    const QDir folder(QFileInfo(school).absolutePath());
    const auto safetyBackups = [&] {
        return folder.entryList({QStringLiteral("*auto_prerestore_safety*")}, QDir::Files | QDir::Hidden);
    };
    QString error;
    if (next == QLatin1String("end")) {
        db.close();
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kPassingSchool), school);
        env.insert(QString::fromLatin1(kPassingStep), QStringLiteral("slow:tidying"));
        env.insert(QString::fromLatin1(kPassingBackup), backup);
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("tst_attackpassingcopy"), QStringLiteral("restoreUntilKilled")});
        QVERIFY(program.waitForStarted() && program.waitForFinished(120000));
        const QByteArray said = program.readAllStandardOutput();
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0
                && said.contains("restored 1"),
            said.constData());
        // Nothing beside the school before the next start sweeps.
        for (const QString &name : passingFilesIn(folder.absolutePath()))
            QVERIFY2(!name.contains(QLatin1String(".restoring")) && !name.contains(QLatin1String(".pending")),
                qPrintable(name));
        QVERIFY2(db.initialize(school), qPrintable(db.openError()));
        QVERIFY(db.waitUntilWritable());
    } else {
        std::atomic<int> tidies{0};
        DatabaseManager::setRestoreStepHookForTests([&tidies](const QString &at) {
            if (at == QLatin1String("tidying") && tidies++ == 0)
                QThread::msleep(400);
            return false;
        });
        QVERIFY2(db.restoreEncryptedBackup(backup, QString::fromLatin1(kPassingPassword), &error),
            qPrintable(error));
        if (next == QLatin1String("restore")) {
            // The first restore's tidy is still held: the second waits for
            // it, and its own copy (another token) is never the first's.
            QVERIFY(test::insertLearner(QStringLiteral("BETWEEN")) > 0);
            QVERIFY2(db.restoreEncryptedBackup(backup, QString::fromLatin1(kPassingPassword), &error),
                qPrintable(error));
            QCOMPARE(safetyBackups().size(), 2);
        } else if (next == QLatin1String("disk")) {
            (void)restoreDiskUse(school, backup);
            for (const QString &name : passingFilesIn(folder.absolutePath()))
                QVERIFY2(!name.contains(QLatin1String(".restoring")), qPrintable(name));
        } else {
            db.close();
            QVERIFY2(db.initialize(school), qPrintable(db.openError()));
            QVERIFY(db.waitUntilWritable());
        }
        DatabaseManager::setRestoreStepHookForTests({});
        QCOMPARE(tidies.load(), next == QLatin1String("restore") ? 2 : 1);
    }
    QCOMPARE(test::scalarOf(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt(), kPassingLearners);
    for (const QString &name : passingFilesIn(folder.absolutePath()))
        QVERIFY2(!name.contains(QLatin1String(".restoring")) && !name.contains(QLatin1String(".pending")),
            qPrintable(name));
    QVERIFY(!safetyBackups().isEmpty());
}

QTEST_GUILESS_MAIN(TestAttackPassingCopy)
#include "tst_attackpassingcopy.moc"
