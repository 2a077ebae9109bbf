#include "core/database/DatabaseManager.h"
#include "core/database/TransactionGuard.h"
#include "core/devices/BiometricDeviceManager.h"
#include "support/LearnerRows.h"
#include "support/SmallDisk.h"
#include "support/SyncCount.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <memory>

using namespace orvanta;

// The start's check of the write-ahead log against what really stops a
// program: kills in the middle of its writes, and a disk that fills up under
// them. Every change SQLite said was committed must be in the school, and the
// start must neither call the log damaged nor keep a copy of it: the change
// in progress when the program stopped is no loss. The check once called 56
// of 650 kills and 23 of 256 full disks damage and offered a backup over the
// work done since.
//
// The number of kills (ORVANTA_KILL_TRIALS, 12 by default) and full disks
// (ORVANTA_FULL_DISK_TRIALS, 12) may be raised to measure the rate of false
// alarms; each trial prints what it found.

namespace {

constexpr char kWriterSchool[] = "ORVANTA_KILL_TRIAL_SCHOOL";
constexpr char kWriterSeed[] = "ORVANTA_KILL_TRIAL_SEED";
constexpr char kReplacedSchool[] = "ORVANTA_REPLACEMENT_SCHOOL";
constexpr char kReplacement[] = "ORVANTA_REPLACEMENT";
constexpr char kReplacementStep[] = "ORVANTA_REPLACEMENT_STEP";
constexpr char kReplacementBackup[] = "ORVANTA_REPLACEMENT_BACKUP";
constexpr char kBackupPassword[] = "vault";

// The learners of a school file, read on a connection of the test's own
// (empty when it cannot be read as a school).
QStringList learnersIn(const QString &path)
{
    QStringList found;
    const QString name = QStringLiteral("learners_in");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(path);
        if (other.open()) {
            QSqlQuery q(other);
            q.exec(QStringLiteral("SELECT admission_no FROM students ORDER BY admission_no"));
            while (q.next())
                found.append(q.value(0).toString());
        }
    }
    QSqlDatabase::removeDatabase(name);
    return found;
}
// The program that ends while its threads work: what it leaves running,
// its school, and the terminal its sync waits on.
constexpr char kEndingWork[] = "ORVANTA_ENDING_WORK";
constexpr char kEndingSchool[] = "ORVANTA_ENDING_SCHOOL";
constexpr char kEndingTerminal[] = "ORVANTA_ENDING_TERMINAL";

int trialsFromEnvironment(const char *name, int fallback)
{
    const int asked = qEnvironmentVariableIntValue(name);
    return asked > 0 ? asked : fallback;
}

// Writes changes of one to a few hundred learners (prefix-<n>), each in one
// transaction, with a second pass over some (pages written again before the
// commit) and now and then a small page cache (pages spill into the log
// before the commit); calls `committed` with the prefix and the count after
// each commit. Ends when a commit fails or `more` says so.
void writeChanges(QRandomGenerator &random, const QString &batchPrefix,
    const std::function<void(const QString &, int)> &committed, const std::function<bool()> &more)
{
    QSqlQuery pragma(test::testConnection());
    if (random.bounded(3) == 0)
        pragma.exec(QStringLiteral("PRAGMA cache_size = %1").arg(8 + random.bounded(40)));
    for (int batch = 0; more(); ++batch) {
        const QString prefix = QStringLiteral("%1%2").arg(batchPrefix).arg(batch);
        const int count = random.bounded(4) == 0 ? 50 + random.bounded(400) : 1 + random.bounded(5);
        TransactionGuard tx(test::testConnection());
        bool written = true;
        for (int i = 0; written && i < count; ++i) {
            written = test::insertLearner(QStringLiteral("%1-%2").arg(prefix).arg(i),
                          QStringLiteral("Learner %1 %2").arg(i).arg(QString(20 + random.bounded(200), 'n')))
                > 0;
        }
        if (written && count > 40)
            written = pragma.exec(QStringLiteral("UPDATE students SET full_name = full_name || 'x' "
                                                 "WHERE admission_no LIKE '%1-%'")
                                      .arg(prefix));
        if (!written || !tx.commit())
            return;
        committed(prefix, count);
    }
}

} // namespace

class TestKilledWrites : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writerUntilKilled();
    void killedWritesLoseNoCommitAndRaiseNoAlarm();
    void fullDiskWritesLoseNoCommitAndRaiseNoAlarm();
    void replacementUntilKilled();
    void replacementKilledAtEachStepLeavesAWholeSchool_data();
    void replacementKilledAtEachStepLeavesAWholeSchool();
    void programEndingBesideItsThreads();
    void aRestoreSyncsTheSchoolAndNeverItsCopy();
    void aCopyLostAfterTheCommitStillSaysTheRestoreFinished();
    void restoreKilledAtAnyMomentLeavesAWholeSchoolAndSaysWhich_data();
    void restoreKilledAtAnyMomentLeavesAWholeSchoolAndSaysWhich();
    void anEndWhileWorkRunsEndsWell_data();
    void anEndWhileWorkRunsEndsWell();

private:
    // Opens a copy of the school as the start does and checks it: no notice,
    // no kept log, every acknowledged change whole and none half there.
    // False (with what went wrong in `failure`) on a false alarm or a loss.
    // `found` receives the changes the school holds (learners per change).
    bool startFindsEveryCommit(const QString &school, bool copyFirst, const QHash<QString, int> &acknowledged,
        const QString &inProgress, QHash<QString, int> *found, QString *failure);

    std::unique_ptr<test::TestEnvironment> m_env;
};

void TestKilledWrites::init()
{
    m_env = std::make_unique<test::TestEnvironment>();
}

void TestKilledWrites::cleanup()
{
    // The program that ends beside its threads leaves its school open, as
    // a main that returns without closing it does.
    if (qEnvironmentVariableIsEmpty(kEndingWork))
        DatabaseManager::instance().close();
    m_env.reset();
}

// Run by anEndWhileWorkRunsEndsWell only, in a process of its own: it opens
// the school and starts the work named, and ends at once, closing nothing.
void TestKilledWrites::programEndingBesideItsThreads()
{
    const QString work = qEnvironmentVariable(kEndingWork);
    if (work.isEmpty())
        QSKIP("Run by the test of an end while work runs only.");
    // Its own folders are gone before the school opens: nothing of the
    // test's fixture closes the store on the way out.
    m_env.reset();
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY2(db.initialize(qEnvironmentVariable(kEndingSchool)), qPrintable(db.openError()));
    if (work == QLatin1String("quick check"))
        QVERIFY(db.awaitingStructureCheck());
    if (work == QLatin1String("terminal sync")) {
        QVERIFY(db.waitUntilWritable());
        const quint16 port = quint16(qEnvironmentVariableIntValue(kEndingTerminal));
        QVERIFY(BiometricDeviceManager::instance()->startTerminalSync(QStringLiteral("127.0.0.1"), port));
        QVERIFY(BiometricDeviceManager::instance()->isTerminalSyncRunning());
    }
    std::fprintf(stdout, "ending\n");
    std::fflush(stdout);
}

// A program whose main returned while the start's quick check still ran
// died in Qt's connection registry, which was gone when the check's thread
// removed its connection. The store closes (joining its checks and its log
// checkpointer) and the terminal downloads end as the application object
// goes, whichever main made it.
void TestKilledWrites::anEndWhileWorkRunsEndsWell_data()
{
    QTest::addColumn<QString>("work");
    QTest::newRow("the quick check of a large school") << "quick check";
    QTest::newRow("a terminal sync waiting on a silent terminal") << "terminal sync";
}

void TestKilledWrites::anEndWhileWorkRunsEndsWell()
{
    QFETCH(QString, work);
    const QString school = m_env->path(QStringLiteral("ending/school.sqlite3"));
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.initialize(school));
    // Tens of megabytes: the quick check reads every page, long after the
    // program's end has begun.
    {
        QSqlQuery fill(test::testConnection());
        QVERIFY2(fill.exec(QStringLiteral(
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8000) "
                     "INSERT INTO ui_preferences(key, value) SELECT 'filler_' || i, hex(randomblob(2000)) "
                     "FROM n")),
            qPrintable(fill.lastError().text()));
    }
    QVERIFY(db.checkpointWholeLog());
    db.close();
    // A terminal that takes the connection and never answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kEndingWork), work);
    env.insert(QString::fromLatin1(kEndingSchool), school);
    env.insert(QString::fromLatin1(kEndingTerminal), QString::number(silent.serverPort()));
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("tst_killedwrites"), QStringLiteral("programEndingBesideItsThreads")});
    QVERIFY(program.waitForStarted());
    // Bounded by the work the program was left with, not by a clock of
    // this test's: the wait ends when the program does.
    QVERIFY(program.waitForFinished(-1));
    const QByteArray said = program.readAllStandardOutput();
    QVERIFY2(said.contains("ending"), said.constData());
    QVERIFY2(program.exitStatus() == QProcess::NormalExit,
        qPrintable(QStringLiteral("the program died: %1")
                       .arg(QString::fromLocal8Bit(program.readAllStandardError()))));
    QCOMPARE(program.exitCode(), 0);
}

// The program that is killed: run by the kill trials in a process of its
// own, it writes until the kill and says each commit on standard output.
void TestKilledWrites::writerUntilKilled()
{
    const QString school = qEnvironmentVariable(kWriterSchool);
    if (school.isEmpty())
        QSKIP("Run by the kill trials only.");
    QVERIFY(DatabaseManager::instance().initialize(school));
    QRandomGenerator random(quint32(qEnvironmentVariableIntValue(kWriterSeed)));
    const QString prefix = QStringLiteral("K%1x").arg(qEnvironmentVariableIntValue(kWriterSeed));
    writeChanges(
        random, prefix,
        [](const QString &batch, int count) {
            std::fprintf(stdout, "committed %s %d\n", qPrintable(batch), count);
            std::fflush(stdout);
        },
        [] { return true; });
}

bool TestKilledWrites::startFindsEveryCommit(const QString &school, bool copyFirst,
    const QHash<QString, int> &acknowledged, const QString &inProgress, QHash<QString, int> *found,
    QString *failure)
{
    // The check reads the files as the stop left them; a copy keeps the
    // next kill trial's writer on the school as it was.
    QString copy = school;
    if (copyFirst) {
        copy = school + QStringLiteral(".trial");
        for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
            QFile::remove(copy + suffix);
            if (QFile::exists(school + suffix) && !QFile::copy(school + suffix, copy + suffix)) {
                *failure = QStringLiteral("could not copy the school");
                return false;
            }
        }
        QFile::remove(copy + QStringLiteral("-shm"));
    }
    DatabaseManager &db = DatabaseManager::instance();
    if (!db.initialize(copy)) {
        *failure = QStringLiteral("the start refused the school: ") + db.openError();
        return false;
    }
    const QString notice = db.damagedLogNotice();
    const QStringList keptLogs
        = QDir(QFileInfo(copy).absolutePath())
              .entryList({QFileInfo(copy).fileName() + QStringLiteral("-wal.damaged-*")});
    found->clear();
    QSqlQuery q(test::testConnection());
    q.exec(QStringLiteral("SELECT substr(admission_no, 1, instr(admission_no, '-') - 1), COUNT(*) "
                          "FROM students GROUP BY 1"));
    while (q.next())
        found->insert(q.value(0).toString(), q.value(1).toInt());
    q.finish();
    db.close();
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (copyFirst)
            QFile::remove(copy + suffix);
    }
    for (const QString &kept : keptLogs)
        QFile::remove(QFileInfo(copy).absolutePath() + QLatin1Char('/') + kept);
    if (!notice.isEmpty()) {
        *failure = QStringLiteral("false alarm: ") + notice;
        return false;
    }
    if (!keptLogs.isEmpty()) {
        *failure = QStringLiteral("a copy of the log was kept");
        return false;
    }
    for (auto it = acknowledged.cbegin(); it != acknowledged.cend(); ++it) {
        if (found->value(it.key()) != it.value()) {
            *failure = QStringLiteral("change %1 of %2 learners was committed, %3 are there")
                           .arg(it.key())
                           .arg(it.value())
                           .arg(found->value(it.key()));
            return false;
        }
    }
    // Besides them only the change in progress may be there (its commit was
    // written just before the stop, and not yet said).
    for (auto it = found->cbegin(); it != found->cend(); ++it) {
        if (!acknowledged.contains(it.key()) && it.key() != inProgress) {
            *failure = QStringLiteral("change %1 was never made").arg(it.key());
            return false;
        }
    }
    return true;
}

void TestKilledWrites::killedWritesLoseNoCommitAndRaiseNoAlarm()
{
    const int trials = trialsFromEnvironment("ORVANTA_KILL_TRIALS", 12);
    const QString school = m_env->path(QStringLiteral("killed/school.sqlite3"));
    QVERIFY(QDir().mkpath(QFileInfo(school).absolutePath()));
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.initialize(school));
    db.close();
    QRandomGenerator random(20261215);
    QHash<QString, int> acknowledged;
    int falseAlarms = 0;
    int losses = 0;
    int leftLogs = 0;
    for (int trial = 1; trial <= trials; ++trial) {
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kWriterSchool), school);
        env.insert(QString::fromLatin1(kWriterSeed), QString::number(trial));
        writer.setProcessEnvironment(env);
        writer.setProcessChannelMode(QProcess::SeparateChannels);
        writer.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("tst_killedwrites"), QStringLiteral("writerUntilKilled")});
        QVERIFY(writer.waitForStarted());
        // Killed after its first commit, at a moment of its writes.
        QByteArray said;
        while (!said.contains("committed") && writer.waitForReadyRead(20000))
            said += writer.readAllStandardOutput();
        QVERIFY2(said.contains("committed"), writer.readAllStandardError().constData());
        QThread::msleep(random.bounded(5, 250));
        writer.kill();
        writer.waitForFinished();
        said += writer.readAllStandardOutput();
        QString lastBatch;
        for (const QByteArray &line : said.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 3 && words.at(0) == "committed") {
                acknowledged.insert(QString::fromLatin1(words.at(1)), words.at(2).toInt());
                lastBatch = QString::fromLatin1(words.at(1));
            }
        }
        // The batch after the last one said may have committed unsaid.
        const QString inProgress = lastBatch.isEmpty() ? QString()
                                                       : lastBatch.section(QLatin1Char('x'), 0, 0)
                + QLatin1Char('x') + QString::number(lastBatch.section(QLatin1Char('x'), 1).toInt() + 1);
        if (QFileInfo(school + QStringLiteral("-wal")).size() > 0)
            ++leftLogs;
        QString failure;
        QHash<QString, int> found;
        if (!startFindsEveryCommit(school, true, acknowledged, inProgress, &found, &failure)) {
            failure.startsWith(QLatin1String("false alarm")) || failure.startsWith(QLatin1String("a copy"))
                ? ++falseAlarms
                : ++losses;
            qWarning("kill %d: %s", trial, qPrintable(failure));
        }
        // A change committed but not yet said belongs to the school from now on.
        if (found.contains(inProgress))
            acknowledged.insert(inProgress, found.value(inProgress));
    }
    qInfo("%d kills (%d left a log): %d false alarms, %d committed changes lost", trials, leftLogs,
        falseAlarms, losses);
    QCOMPARE(falseAlarms, 0);
    QCOMPARE(losses, 0);
}

void TestKilledWrites::fullDiskWritesLoseNoCommitAndRaiseNoAlarm()
{
    const int trials = trialsFromEnvironment("ORVANTA_FULL_DISK_TRIALS", 12);
    test::SmallDisk disk(m_env->path(QStringLiteral("small")), 6144);
    if (!disk.isMounted())
        QSKIP("A small disk cannot be mounted here (needs root).");
    QRandomGenerator random(20261216);
    DatabaseManager &db = DatabaseManager::instance();
    int falseAlarms = 0;
    int losses = 0;
    int refusals = 0;
    int leftLogs = 0;
    for (int trial = 1; trial <= trials; ++trial) {
        const QString school = disk.path() + QStringLiteral("/school%1.sqlite3").arg(trial);
        QVERIFY2(db.initialize(school), qPrintable(db.openError()));
        // The room left for the writes: from none to some hundred pages.
        QFile filler(disk.path() + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) { }
        QVERIFY(filler.resize(qMax<qint64>(0, filler.size() - 4096 * random.bounded(0, 400))));
        filler.close();
        QHash<QString, int> acknowledged;
        int batches = 0;
        writeChanges(
            random, QStringLiteral("F%1x").arg(trial),
            [&](const QString &batch, int count) { acknowledged.insert(batch, count); },
            [&] { return ++batches < 400; });
        // A normal quit on the full disk: its closing checkpoint may fail.
        db.close();
        if (QFileInfo(school + QStringLiteral("-wal")).size() > 0)
            ++leftLogs;
        const QString inProgress = QStringLiteral("F%1x%2").arg(trial).arg(acknowledged.size());
        QString failure;
        // The next start on the disk still full may be refused for want of
        // room, never as damage; with room again it opens whole.
        if (db.initialize(school)) {
            if (!db.damagedLogNotice().isEmpty()) {
                ++falseAlarms;
                qWarning("full disk %d, disk still full: false alarm: %s", trial,
                    qPrintable(db.damagedLogNotice()));
            }
            db.close();
        } else {
            ++refusals;
            if (db.openProblem() == DatabaseManager::OpenProblem::Damaged
                || !db.openError().contains(QStringLiteral("The disk is full ("))) {
                ++falseAlarms;
                qWarning("full disk %d, disk still full: %s", trial, qPrintable(db.openError()));
            }
        }
        QVERIFY(QFile::remove(disk.path() + QStringLiteral("/filler")));
        QHash<QString, int> found;
        if (!startFindsEveryCommit(school, false, acknowledged, inProgress, &found, &failure)) {
            failure.startsWith(QLatin1String("false alarm")) || failure.startsWith(QLatin1String("a copy"))
                ? ++falseAlarms
                : ++losses;
            qWarning("full disk %d: %s", trial, qPrintable(failure));
        }
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(school + suffix);
    }
    qInfo("%d full disks (%d left a log, %d next starts refused for want of room): %d false alarms, %d "
          "committed changes lost",
        trials, leftLogs, refusals, falseAlarms, losses);
    QCOMPARE(falseAlarms, 0);
    QCOMPARE(losses, 0);
}

// The program that is killed in the middle of a replacement of its school:
// run by the replacement kill table in a process of its own, it makes the
// replacement and kills itself (SIGKILL, nothing cleaned up) at the step
// the table names, saying so first.
void TestKilledWrites::replacementUntilKilled()
{
    const QString school = qEnvironmentVariable(kReplacedSchool);
    if (school.isEmpty())
        QSKIP("Run by the replacement kill table only.");
    const QString replacement = qEnvironmentVariable(kReplacement);
    const QString step = qEnvironmentVariable(kReplacementStep);
    const QString backup = qEnvironmentVariable(kReplacementBackup);
    const QString password = QString::fromLatin1(kBackupPassword);
    DatabaseManager &db = DatabaseManager::instance();
    // "<step>#<n>": killed the n-th time the step comes (a step taken once
    // for each of a school's log and index).
    const QString stepName = step.section(QLatin1Char('#'), 0, 0);
    const int nth = step.contains(QLatin1Char('#')) ? step.section(QLatin1Char('#'), 1).toInt() : 1;
    const auto killAt = [stepName, nth, seen = std::make_shared<int>(0)](const QString &at) {
        if (at == stepName && ++*seen == nth) {
            std::fprintf(stdout, "killed at %s\n", qPrintable(at));
            std::fflush(stdout);
            ::raise(SIGKILL);
        }
        return false;
    };
    if (replacement == QLatin1String("start")) {
        // A start that settles what an earlier replacement left, and tidies
        // beside the school once it stands whole, as the program does.
        DatabaseManager::setRestoreStepHookForTests(killAt);
        if (db.initialize(school) && db.waitUntilWritable())
            db.sweepStaleStagingFiles();
        std::fprintf(stdout, "ended without reaching %s\n", qPrintable(step));
        return;
    }
    QVERIFY2(db.initialize(school), qPrintable(db.openError()));
    QVERIFY(db.waitUntilWritable());
    test::signInAs(QStringLiteral("Principal"));
    DatabaseManager::setRestoreStepHookForTests(killAt);
    QString error;
    if (replacement == QLatin1String("restore")) {
        QVERIFY2(db.restoreEncryptedBackup(backup, password, &error), qPrintable(error));
    } else if (replacement == QLatin1String("damaged restore")) {
        // The school as a damaged log leaves it at the start's offer of a
        // backup: closed, with its log beside it.
        QVERIFY(test::execSql(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
        QVERIFY(test::insertLearner(QStringLiteral("LOG-1")) > 0);
        const QString log = school + QStringLiteral("-wal");
        const QString savedLog = school + QStringLiteral(".test-log");
        QVERIFY(QFile::copy(log, savedLog));
        db.closeToRestore(QStringLiteral("Its log is damaged."));
        QFile::remove(log);
        QVERIFY(QFile::rename(savedLog, log));
        QString keptAs;
        QVERIFY2(db.restoreDamagedSchool(backup, password, &keptAs, &error), qPrintable(error));
    } else if (replacement == QLatin1String("sandbox open")) {
        QVERIFY2(db.openConsultantSandbox(backup, password, nullptr, &error), qPrintable(error));
    } else if (replacement == QLatin1String("sandbox leave")) {
        QVERIFY2(db.openConsultantSandbox(backup, password, nullptr, &error), qPrintable(error));
        QVERIFY(db.waitUntilWritable());
        QVERIFY2(db.exitConsultantSandbox(&error), qPrintable(error));
    }
    std::fprintf(stdout, "ended without reaching %s\n", qPrintable(step));
}

// Every replacement of the open school (a restore, a damaged school's
// restore, a sandbox opened and left), killed before each of its steps in a
// process of its own: the next start opens the school as it was or as the
// replacement made it, whole, or refuses and names the file that holds it.
// A damaged school's restore killed between its renames once left no
// school at its name, and the next start silently made a new, empty one.
void TestKilledWrites::replacementKilledAtEachStepLeavesAWholeSchool_data()
{
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("stands"); // "old" or "new": the school the next start opens
    // Then, when given: the replaced school no longer opens, and the start
    // that puts the school as it was back is killed before this step.
    QTest::addColumn<QString>("thenKilledAt");
    // The school's file name, when not "school.sqlite3".
    QTest::addColumn<QString>("schoolName");
    // The restored pages go into the school's own file in one transaction:
    // killed before its commit the school is the old one, after it the
    // restored one (its log not yet copied into the file).
    // Killed at each stage of a restore before that commit, the school is
    // the old one; after it, the restored one. The copy beside the school
    // is never synced to the disk: what the kill leaves of it is swept.
    // The backup is decrypted and checked ("check") while the safety backup
    // is sealed on another thread ("sealing", "sealed" once it is whole);
    // the copy and old safety backups are removed on a thread of their own
    // after the school is open again ("tidying").
    for (const char *before : {"decrypt", "check", "sealing", "sealed", "fence", "open-copy", "mark-copy"})
        QTest::addRow("restore, at its step %s", before)
            << "restore" << before << "old" << QString() << QString();
    for (const char *after : {"reopen", "tidy", "tidying"})
        QTest::addRow("restore, at its step %s", after)
            << "restore" << after << "new" << QString() << QString();
    QTest::newRow("restore, before the restored pages are written") << "restore"
                                                                    << "write-pages"
                                                                    << "old" << QString() << QString();
    QTest::newRow("restore, after the commit, before the log is copied") << "restore"
                                                                         << "copy-pages-log"
                                                                         << "new" << QString() << QString();
    QTest::newRow("damaged restore, once the damaged school is copied for repair")
        << "damaged restore"
        << "keep-damaged"
        << "old" << QString() << QString();
    QTest::newRow("damaged restore, before the restored pages are written")
        << "damaged restore"
        << "write-pages"
        << "old" << QString() << QString();
    QTest::newRow("damaged restore, after the commit, before the log is copied")
        << "damaged restore"
        << "copy-pages-log"
        << "new" << QString() << QString();
    // What an earlier version's restore left (the school as it was kept
    // beside a restored file that no longer opens) put back at a start,
    // killed after the commit that wrote the kept pages into the school and
    // before the kept copy went: the school is the one from before.
    QTest::newRow("put-back, after the commit, before the kept copy is removed")
        << "put-back"
        << "copy-pages-log"
        << "old" << QString() << QString();
    // Killed before its write, the school is unchanged and the next start
    // puts it back again: once or twice stopped so, one copy is kept for
    // repair (the first start's copy is made again in its place).
    QTest::newRow("put-back, before the kept pages are written") << "put-back"
                                                                 << "write-pages"
                                                                 << "old" << QString() << QString();
    QTest::newRow("put-back, twice before the kept pages are written") << "put-back"
                                                                       << "write-pages"
                                                                       << "old"
                                                                       << "write-pages" << QString();
    QTest::newRow("sandbox open, before the school is closed for it") << "sandbox open"
                                                                      << "sandbox-switch"
                                                                      << "old" << QString() << QString();
    QTest::newRow("sandbox open, once the sandbox is open") << "sandbox open"
                                                            << "sandbox-opened"
                                                            << "old" << QString() << QString();
    QTest::newRow("sandbox leave, once the sandbox is closed") << "sandbox leave"
                                                               << "sandbox-leave"
                                                               << "old" << QString() << QString();
    // A school whose name holds wildcard and pattern characters, spaces
    // or letters outside Latin: its own files are still told from others.
    for (const QString &schoolName : {QStringLiteral("my[school]*.sqlite3"),
             QStringLiteral("St. Mary's (1+1) ^$.sqlite3"), QStringLiteral("shule ya Αθηνά 学校.sqlite3")}) {
        QTest::addRow("named %s: restore, after the commit", qPrintable(schoolName))
            << "restore"
            << "copy-pages-log"
            << "new" << QString() << schoolName;
        QTest::addRow("named %s: damaged restore, after the commit", qPrintable(schoolName))
            << "damaged restore"
            << "copy-pages-log"
            << "new" << QString() << schoolName;
    }
}

void TestKilledWrites::replacementKilledAtEachStepLeavesAWholeSchool()
{
    QFETCH(QString, replacement);
    QFETCH(QString, step);
    QFETCH(QString, stands);
    QFETCH(QString, thenKilledAt);
    QFETCH(QString, schoolName);
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = schoolName.isEmpty() ? m_env->freshDatabase() : m_env->freshDatabase(schoolName);
    QVERIFY(db.waitUntilWritable());
    test::signInAs(QStringLiteral("Principal"));
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    QVERIFY(test::insertLearner(QStringLiteral("ADM-1")) > 0);
    QVERIFY(test::insertLearner(QStringLiteral("ADM-2")) > 0);
    const QString backup = m_env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(
        db.createEncryptedBackup(backup, QString::fromLatin1(kBackupPassword), &error), qPrintable(error));
    QVERIFY(test::insertLearner(QStringLiteral("ADM-3")) > 0);
    const QStringList restored{QStringLiteral("ADM-1"), QStringLiteral("ADM-2")};
    QStringList old = restored + QStringList{QStringLiteral("ADM-3")};
    if (replacement == QLatin1String("damaged restore"))
        old.append(QStringLiteral("LOG-1"));
    db.close();

    // What the program said when it did not end as asked (killed before
    // `at`, or "none": it ends by itself), or nothing.
    const auto killedBefore = [&](const QString &what, const QString &at) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kReplacedSchool), school);
        env.insert(QString::fromLatin1(kReplacement), what);
        env.insert(QString::fromLatin1(kReplacementStep), at);
        env.insert(QString::fromLatin1(kReplacementBackup), backup);
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("tst_killedwrites"), QStringLiteral("replacementUntilKilled")});
        if (!program.waitForStarted() || !program.waitForFinished(120000))
            return QByteArray("did not end");
        const QByteArray said = program.readAllStandardOutput();
        if (at == QLatin1String("none"))
            return program.exitStatus() == QProcess::NormalExit && said.contains("ended without reaching")
                ? QByteArray()
                : said;
        const QByteArray killed = QByteArray("killed at ") + at.section(QLatin1Char('#'), 0, 0).toLatin1();
        return said.contains(killed) && program.exitStatus() == QProcess::CrashExit ? QByteArray() : said;
    };
    const bool putBack = replacement == QLatin1String("put-back");
    if (putBack) {
        QVERIFY(QFile::copy(school, school + QStringLiteral(".replaced-0a1b2c3d4e5f")));
        QFile header(school);
        QVERIFY(header.open(QIODevice::ReadWrite));
        QCOMPARE(header.write(QByteArray(100, 'X')), qint64(100));
    }
    const QByteArray firstKill = killedBefore(putBack ? QStringLiteral("start") : replacement, step);
    QVERIFY2(firstKill.isEmpty(), firstKill.constData());
    if (!thenKilledAt.isEmpty()) {
        QFile header(school);
        QVERIFY(header.open(QIODevice::ReadWrite));
        QCOMPARE(header.write(QByteArray(100, 'X')), qint64(100));
        header.close();
        const QByteArray secondKill = killedBefore(QStringLiteral("start"), thenKilledAt);
        QVERIFY2(secondKill.isEmpty(), secondKill.constData());
    }
    const auto learnersOpen = [] {
        QStringList found;
        QSqlQuery q(test::testConnection());
        q.exec(QStringLiteral("SELECT admission_no FROM students ORDER BY admission_no"));
        while (q.next())
            found.append(q.value(0).toString());
        return found;
    };

    // The next start.
    QVERIFY2(db.initialize(school), qPrintable(db.openError()));
    QVERIFY(db.waitUntilWritable());
    QCOMPARE(learnersOpen(), stands == QLatin1String("old") ? old : restored);
    QVERIFY(!db.isSandboxActive());
    if (putBack) {
        const QString said = db.interruptedRestoreNotice();
        QVERIFY2(said.contains(QLatin1String("as it was before the restore was put back"))
                && !said.contains(QLatin1String("holds the restored backup")),
            qPrintable(said));
    }
    db.sweepStaleStagingFiles();
    // A school put in place whole leaves nothing beside it that the start
    // did not settle: no staged copy, and a kept damaged school only under
    // the name it is kept for repair by.
    const QDir folder(QFileInfo(school).absolutePath());
    const QString name = QFileInfo(school).fileName();
    // By the name's beginning, not a wildcard: the name may hold one.
    const auto startingWith = [&](const QString &start) {
        QStringList found;
        for (const QString &entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (entry.startsWith(start))
                found.append(entry);
        }
        return found;
    };
    const QStringList beside = startingWith(name + QLatin1Char('.'));
    for (const QString &entry : beside)
        QVERIFY2(!entry.contains(QLatin1String(".restoring")), qPrintable(entry));
    if (replacement == QLatin1String("damaged restore") && stands == QLatin1String("new")) {
        const QStringList kept = startingWith(name + QStringLiteral(".damaged-"));
        QStringList mains;
        for (const QString &entry : kept) {
            if (!entry.endsWith(QLatin1String("-wal")) && !entry.endsWith(QLatin1String("-shm")))
                mains.append(entry);
        }
        QCOMPARE(mains.size(), 1);
        // Its log went with it, whichever of the two the kill came between.
        QVERIFY2(
            kept.contains(mains.first() + QStringLiteral("-wal")), qPrintable(kept.join(QLatin1Char(' '))));
        QVERIFY2(
            db.interruptedRestoreNotice().contains(mains.first()), qPrintable(db.interruptedRestoreNotice()));
        db.close();
        QCOMPARE(learnersIn(folder.absoluteFilePath(mains.first())), old);
    }
    db.close();

    // And the start after it, a run of its own: nothing of the replacement
    // is left but what the program keeps on purpose, the safety backup and
    // the one file kept for repair (a damaged school, or a restored one that
    // did not open).
    const QByteArray secondStart = killedBefore(QStringLiteral("start"), QStringLiteral("none"));
    QVERIFY2(secondStart.isEmpty(), secondStart.constData());
    const QRegularExpression ownOrKept(
        QStringLiteral("^%1(?:-wal|-shm|\\.closed|\\.damaged-[0-9a-f-]+(?:-wal|-shm)?"
                       "|\\.auto_prerestore_safety-\\d{8}-\\d{6}(?:-\\d+)?\\.orvbackup)?$")
            .arg(QRegularExpression::escape(name)));
    int keptForRepair = 0;
    for (const QString &entry : startingWith(name)) {
        QVERIFY2(ownOrKept.match(entry).hasMatch(), qPrintable(entry));
        if (entry.contains(QLatin1String(".damaged-")) && !entry.endsWith(QLatin1String("-wal"))
            && !entry.endsWith(QLatin1String("-shm")))
            ++keptForRepair;
    }
    // A damaged school's restore copies the damaged file for repair before
    // it writes anything into the school, so a kill after that keeps it.
    const bool repairs
        = !thenKilledAt.isEmpty() || putBack || replacement == QLatin1String("damaged restore");
    QCOMPARE(keptForRepair, repairs ? 1 : 0);
    QVERIFY(folder.entryList({QStringLiteral("*.pending-*")}, QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY2(db.initialize(school), qPrintable(db.openError()));
    QVERIFY(db.waitUntilWritable());
    QCOMPARE(learnersOpen(), stands == QLatin1String("old") ? old : restored);
}

// A restore syncs what makes it hold: the school's log at the commit of the
// restored pages and the school's file once the log is copied into it. The
// copy beside the school is read into it once and removed, by whichever of
// the program's connections wrote it (its check, its schema pass, its mark):
// a sync of it wrote a file the size of the school to the disk for nothing,
// and a kill leaves what it left before (the kill rows above).
void TestKilledWrites::aRestoreSyncsTheSchoolAndNeverItsCopy()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = m_env->freshDatabase();
    QVERIFY(db.waitUntilWritable());
    QString why;
    const auto restored = test::syncsOfARestore(
        m_env->path(QStringLiteral("lakeview.orvbackup")), QString::fromLatin1(kBackupPassword), &why);
    QVERIFY2(restored, qPrintable(why));
    const QHash<QString, int> &syncs = *restored;
    const QString file = QFileInfo(school).canonicalFilePath();
    QStringList ofTheCopy;
    for (auto it = syncs.cbegin(); it != syncs.cend(); ++it) {
        if (it.key().startsWith(file + QStringLiteral(".restoring")))
            ofTheCopy.append(QStringLiteral("%1 (%2)").arg(it.key()).arg(it.value()));
    }
    QVERIFY2(ofTheCopy.isEmpty(), qPrintable(ofTheCopy.join(QStringLiteral(", "))));
    QVERIFY2(syncs.value(file + QStringLiteral("-wal")) > 0,
        qPrintable(QStringList(syncs.keys()).join(QLatin1Char(' '))));
    QVERIFY2(syncs.value(file) > 0, qPrintable(QStringList(syncs.keys()).join(QLatin1Char(' '))));
}

// The copy is never synced: a power cut after the commit that wrote its
// pages into the school (a kill there, then the copy's blocks lost) leaves a
// copy that does not read. The school's own mark of the restore tells that
// it had finished; read from both, the start said the school was as it was.
void TestKilledWrites::aCopyLostAfterTheCommitStillSaysTheRestoreFinished()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = m_env->freshDatabase();
    QVERIFY(db.waitUntilWritable());
    test::signInAs(QStringLiteral("Principal"));
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    QVERIFY(test::insertLearner(QStringLiteral("ADM-1")) > 0);
    const QString backup = m_env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(
        db.createEncryptedBackup(backup, QString::fromLatin1(kBackupPassword), &error), qPrintable(error));
    QVERIFY(test::insertLearner(QStringLiteral("ADM-2")) > 0);
    db.close();
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kReplacedSchool), school);
    env.insert(QString::fromLatin1(kReplacement), QStringLiteral("restore"));
    env.insert(QString::fromLatin1(kReplacementStep), QStringLiteral("copy-pages-log"));
    env.insert(QString::fromLatin1(kReplacementBackup), backup);
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("tst_killedwrites"), QStringLiteral("replacementUntilKilled")});
    QVERIFY(program.waitForStarted() && program.waitForFinished(120000));
    QVERIFY2(program.readAllStandardOutput().contains("killed at copy-pages-log"), "not killed at its step");
    const QDir folder(QFileInfo(school).absolutePath());
    const QStringList copies = folder.entryList(
        {QFileInfo(school).fileName() + QStringLiteral(".restoring-*")}, QDir::Files | QDir::Hidden);
    QVERIFY2(!copies.isEmpty(), "no copy was left beside the school");
    for (const QString &copy : copies) {
        QFile lost(folder.absoluteFilePath(copy));
        QVERIFY(lost.open(QIODevice::ReadWrite) && lost.resize(0));
    }
    QVERIFY2(db.initialize(school), qPrintable(db.openError()));
    QVERIFY(db.waitUntilWritable());
    QVERIFY2(db.interruptedRestoreNotice().contains(QLatin1String("It had finished")),
        qPrintable(db.interruptedRestoreNotice()));
    QCOMPARE(test::scalarOf(QStringLiteral("SELECT group_concat(admission_no) FROM students")).toString(),
        QStringLiteral("ADM-1"));
}

// A restore or a damaged school's restore of a school of some megabytes,
// killed from outside at a moment chosen at random over its whole run (the
// decryption, the safety backup, the check, the write of the pages inside
// SQLite's backup step, the checkpoint, the reopen): the next start opens the
// school as it was or as restored, whole, and says which it is, never the
// other. ORVANTA_RANDOM_KILL_TRIALS sets the number of kills (8 by default).
void TestKilledWrites::restoreKilledAtAnyMomentLeavesAWholeSchoolAndSaysWhich_data()
{
    QTest::addColumn<QString>("replacement");
    QTest::newRow("restore") << "restore";
    QTest::newRow("damaged restore") << "damaged restore";
}

void TestKilledWrites::restoreKilledAtAnyMomentLeavesAWholeSchoolAndSaysWhich()
{
    QFETCH(QString, replacement);
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = m_env->freshDatabase(QStringLiteral("St Mary's school \u5b66\u6821.sqlite3"));
    QVERIFY(db.waitUntilWritable());
    test::signInAs(QStringLiteral("Principal"));
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    {
        TransactionGuard tx(test::testConnection());
        for (int i = 0; i < 12000; ++i)
            QVERIFY(test::insertLearner(QStringLiteral("ADM-%1").arg(i, 5, 10, QLatin1Char('0')),
                        QStringLiteral("Learner %1 %2").arg(i).arg(QString(300, QLatin1Char('n'))))
                > 0);
        QVERIFY(tx.commit());
    }
    const QString backup = m_env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(backup, QString::fromLatin1(kBackupPassword), &error), qPrintable(error));
    QVERIFY(test::insertLearner(QStringLiteral("ZZ-OLD")) > 0);
    db.close();
    const QString pristine = m_env->path(QStringLiteral("pristine.sqlite3"));
    QVERIFY(QFile::copy(school, pristine));
    qInfo("school of %lld bytes", QFileInfo(school).size());
    const QDir folder(QFileInfo(school).absolutePath());
    const QString name = QFileInfo(school).fileName();
    const auto putBack = [&] {
        for (const QString &entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (entry.startsWith(name) || entry.startsWith(QLatin1Char('.') + name))
                QFile::remove(folder.absoluteFilePath(entry));
        }
        return QFile::copy(pristine, school);
    };
    const auto run = [&](int killAfterMs) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kReplacedSchool), school);
        env.insert(QString::fromLatin1(kReplacement), replacement);
        env.insert(QString::fromLatin1(kReplacementStep), QStringLiteral("never"));
        env.insert(QString::fromLatin1(kReplacementBackup), backup);
        program.setProcessEnvironment(env);
        QElapsedTimer took;
        took.start();
        program.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("tst_killedwrites"), QStringLiteral("replacementUntilKilled")});
        program.waitForStarted();
        if (killAfterMs >= 0) {
            QThread::msleep(ulong(killAfterMs));
            ::kill(pid_t(program.processId()), SIGKILL);
        }
        program.waitForFinished(120000);
        return took.elapsed();
    };
    QVERIFY(putBack());
    const qint64 whole = run(-1);
    qInfo("an unkilled %s takes %lld ms", qPrintable(replacement), whole);

    const int trials = trialsFromEnvironment("ORVANTA_RANDOM_KILL_TRIALS", 8);
    QRandomGenerator random(QRandomGenerator::global()->generate());
    int sawOld = 0;
    int sawNew = 0;
    QStringList wrong;
    for (int trial = 0; trial < trials; ++trial) {
        QVERIFY(putBack());
        const int at = int(whole / 10 + random.bounded(int(whole)));
        run(at);
        const bool opened = db.initialize(school) && db.waitUntilWritable();
        if (!opened) {
            wrong << QStringLiteral("killed at %1 ms: the next start refused: %2").arg(at).arg(db.openError());
            continue;
        }
        const QString said = db.interruptedRestoreNotice();
        const int learners = test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students")).toInt();
        const bool old = test::scalarOf(QStringLiteral("SELECT COUNT(*) FROM students WHERE admission_no = 'ZZ-OLD'"))
                             .toInt()
            == 1;
        const bool intact = test::scalarOf(QStringLiteral("PRAGMA integrity_check")).toString() == QLatin1String("ok");
        db.sweepStaleStagingFiles();
        // A staged copy, or a file cut off while it was written under a
        // passing hidden name (".<name>.<random>.part").
        bool leftover = false;
        for (const QString &entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (entry.contains(name) && (entry.contains(QLatin1String(".restoring")) || entry.endsWith(QLatin1String(".part")))) {
                leftover = true;
                qInfo("  left beside the school: %s (%lld bytes)", qPrintable(entry),
                    QFileInfo(folder.absoluteFilePath(entry)).size());
            }
        }
        db.close();
        qInfo("killed at %d ms: %s school, %d learners, whole %d, said: %s", at, old ? "old" : "restored", learners,
            int(intact), qPrintable(said.left(160)));
        (old ? sawOld : sawNew)++;
        // The damaged school's restore first adds its log's learner (LOG-1)
        // to the school as it was: killed before that, it has not.
        const bool oldCounts = learners == 12001
            || (replacement == QLatin1String("damaged restore") && learners == 12002);
        if (!intact || (old ? !oldCounts : learners != 12000) || leftover
            || (old && said.contains(QLatin1String("had finished")))
            || (!old && said.contains(QLatin1String("undone"))))
            wrong << QStringLiteral("killed at %1 ms: %2 school, %3 learners, whole %4, leftover %5, said: %6")
                         .arg(at)
                         .arg(old ? QStringLiteral("old") : QStringLiteral("restored"))
                         .arg(learners)
                         .arg(int(intact))
                         .arg(int(leftover))
                         .arg(said);
    }
    qInfo("%d kills: %d left the old school, %d the restored one", trials, sawOld, sawNew);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestKilledWrites)
#include "tst_killedwrites.moc"
