// Full encrypted backups of the open school and their restore: what the file
// holds, what a failure leaves behind, who may restore and what a restore
// replaces.
#include "core/curriculum/LocalizationManager.h"
#include "core/database/ContentCheckRecord.h"
#include "core/database/DatabaseManager.h"
#include "core/database/RestoreTidy.h"
#include "core/database/SqliteFileReader.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/platform/Clock.h"
#include "core/platform/GeneratedFiles.h"
#include "core/platform/SchoolHolders.h"
#include "core/security/SecurityUtils.h"
#include "support/FileSizeLimit.h"
#include "support/LineProcess.h"
#include "support/QuickBackupKeys.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QScopeGuard>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvanta;

namespace {

const QString kNotAllowed = QStringLiteral(
    "Only a Principal or administrator can restore a backup: it replaces every record and account.");
const QString kMissingOrShort = QStringLiteral("Selected backup file does not exist or is invalid.");
const QString kNotEnvelope
    = QStringLiteral("Only encrypted Zelkora Code Orvanta (.orvbackup) files can be imported into Orvanta.");
const QString kClosingPackage
    = QStringLiteral("This file is an offline Period-Closing Package (.orvclose). Use 'Import & Apply "
                     "Period-Closing Package' so live student payments and admissions are preserved.");
const QString kNotVault = QStringLiteral("Decrypted payload is not a valid Orvanta data vault.");
const QString kUnlockFailed = QStringLiteral(
    "Unable to unlock backup file (wrong password, modified file, or not a valid Orvanta vault).");

QSqlDatabase backupDb()
{
    return QSqlDatabase::database(DatabaseManager::instance().connectionName());
}

bool backupExec(const QString &sql)
{
    QSqlQuery q(backupDb());
    if (!q.exec(sql)) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

int scalar(const QString &sql)
{
    QSqlQuery q(backupDb());
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

bool addLearner(const QString &admissionNo, const QString &name)
{
    StudentRecord learner;
    learner.admissionNo = admissionNo;
    learner.fullName = name;
    learner.gradeLevel = QStringLiteral("Grade 4");
    learner.status = QStringLiteral("Active");
    QString error;
    const bool ok = DatabaseManager::instance().saveStudent(learner, &error);
    if (!ok)
        qWarning("%s", qPrintable(error));
    return ok;
}

QStringList learnerNumbers()
{
    QStringList numbers;
    for (const StudentRecord &learner : DatabaseManager::instance().students())
        numbers.append(learner.admissionNo);
    numbers.sort();
    return numbers;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Files in a folder whose names begin with the prefix.
QStringList filesStartingWith(const QString &folder, const QString &prefix)
{
    return QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
}

// A plain SQLite database file made outside the program.
bool makeSqliteFile(const QString &path, const QStringList &statements)
{
    bool ok = true;
    {
        QSqlDatabase other
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_backup_other"));
        other.setDatabaseName(path);
        ok = other.open();
        QSqlQuery q(other);
        for (const QString &statement : statements)
            ok = ok && q.exec(statement);
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst_backup_other"));
    return ok;
}

int countRowsIn(const QString &path, const QString &sql)
{
    int count = -1;
    {
        QSqlDatabase other
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_backup_read"));
        other.setDatabaseName(path);
        other.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (other.open()) {
            QSqlQuery q(other);
            if (q.exec(sql) && q.next())
                count = q.value(0).toInt();
        }
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst_backup_read"));
    return count;
}


// Another process with the school open in WAL mode, as a database viewer or
// a script has it: it writes one row, then sits idle holding the school
// (SQLite's locks on the file and its index), and writes a row for each line
// it is sent, saying "wrote <n>" or "failed <reason>". A reader (a snapshot
// tool reading its copy) reads once instead of writing.
const char kIdleHolderScript[] = R"py(
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], timeout=0, isolation_level=None)
def write(n):
    try:
        c.execute("INSERT OR REPLACE INTO school_settings (key, value) VALUES ('outside_write', ?)", (n,))
        print('wrote', n, flush=True)
    except Exception as e:
        print('failed', e, flush=True)
if len(sys.argv) > 2:
    if sys.argv[2] == 'transaction':
        c.execute('BEGIN')
    c.execute('SELECT count(*) FROM sqlite_master').fetchall()
    print('ready', flush=True)
else:
    write('1')
for line in sys.stdin:
    write(line.strip())
)py";

class IdleHolder : public test::LineProcess
{
public:
    // `reader`: reads once; `inTransaction`: and stays in that read.
    bool start(const QString &path, const QString &scriptFolder, bool reader = false, bool inTransaction = false)
    {
        const QString script = scriptFolder + QStringLiteral("/idle_holder.py");
        if (!writeBytes(script, kIdleHolderScript))
            return false;
        QStringList arguments{script, path};
        if (reader)
            arguments << (inTransaction ? QStringLiteral("transaction") : QStringLiteral("read"));
        m_process.start(QStringLiteral("python3"), arguments);
        return m_process.waitForStarted() && answer().startsWith(reader ? "ready" : "wrote 1");
    }
};

// Whether a newcomer could begin to read the school now: a one-shot reader
// of another process that does not wait.
QByteArray newcomerReads(const QString &path)
{
    QProcess reader;
    reader.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sqlite3,sys\ntry:\n  sqlite3.connect(sys.argv[1], timeout=0).execute("
                           "'SELECT count(*) FROM students').fetchall(); print('read')\nexcept Exception as e:"
                           "\n  print('failed', e)"),
            path});
    reader.waitForFinished(30000);
    return reader.readAllStandardOutput().trimmed();
}

// Another process that opens the school and runs nothing (as the sqlite3
// shell at its prompt, or a script's connect() before its first statement):
// it holds no lock, so no fence can see it. It writes one row for each
// line it is sent, saying "wrote" or "failed <reason>".
const char kSilentOpenerScript[] = R"py(
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], timeout=10, isolation_level=None)
print('ready', flush=True)
for line in sys.stdin:
    try:
        c.execute("INSERT OR REPLACE INTO school_settings (key, value) VALUES ('outside_write', ?)", (line.strip(),))
        print('wrote', flush=True)
    except Exception as e:
        print('failed', e, flush=True)
)py";

// The same, for a process that opens the school while a restore runs: it
// says it has it open with a file "ready", waits for a file "go" and writes
// its content, then says so with a file "wrote".
const char kNewcomerScript[] = R"py(
import os, sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], timeout=10, isolation_level=None)
folder = sys.argv[2]
open(os.path.join(folder, 'ready'), 'w').close()
go = os.path.join(folder, 'go')
# The desk writes its word into the file after creating it: an empty file
# is a word not yet written.
value = ''
for _ in range(3000):
    if os.path.exists(go):
        value = open(go).read()
        if value:
            break
    time.sleep(0.02)
c.execute("INSERT OR REPLACE INTO school_settings (key, value) VALUES ('outside_write', ?)", (value,))
open(os.path.join(folder, 'wrote'), 'w').close()
)py";

class SilentOpener : public test::LineProcess
{
public:
    // `shell`: the sqlite3 shell at its prompt instead of a script.
    bool start(const QString &path, const QString &scriptFolder, bool shell)
    {
        m_shell = shell;
        if (shell) {
            m_process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path});
            // The shell opens the file before it reads its first line: once
            // it answers, it has the school open, and has run nothing on it.
            if (!m_process.waitForStarted())
                return false;
            m_process.write(".print ready\n");
            return answer() == "ready";
        }
        const QString script = scriptFolder + QStringLiteral("/silent_opener.py");
        if (!writeBytes(script, kSilentOpenerScript))
            return false;
        m_process.start(QStringLiteral("python3"), {script, path});
        return m_process.waitForStarted() && answer() == "ready";
    }
    bool started() const { return m_process.state() != QProcess::NotRunning; }
    // Ends without writing.
    void end()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(30000);
    }
    // Writes one row and ends; true when it said it wrote.
    bool writeAndEnd(const QByteArray &value)
    {
        if (m_shell) {
            m_process.write("INSERT OR REPLACE INTO school_settings (key, value) VALUES ('outside_write', '" + value
                + "');\nSELECT 'wrote';\n.quit\n");
            m_process.closeWriteChannel();
            return m_process.waitForFinished(30000) && m_process.readAllStandardOutput().contains("wrote");
        }
        m_process.write(value + '\n');
        const bool wrote = answer() == "wrote";
        m_process.closeWriteChannel();
        m_process.waitForFinished(30000);
        return wrote;
    }
private:
    bool m_shell = false;
};

qulonglong nodeOf(const QString &path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? qulonglong(status.st_ino) : 0;
}
} // namespace

class TestBackup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void backupFileHoldsTheSchool();
    void snapshotIncludesPagesStillInTheLog();
    void failedBackupLeavesEverythingAsItWas_data();
    void failedBackupLeavesEverythingAsItWas();
    void refusedRestoreChangesNothing_data();
    void refusedRestoreChangesNothing();
    void restoreReplacesTheSchoolAndReloadsItsServices();
    void safetyBackupHoldsTheWholeSchoolWithoutASnapshot_data();
    void safetyBackupHoldsTheWholeSchoolWithoutASnapshot();
    void restoreThatCannotOpenPutsTheOldDatabaseBack();
    void restoreStoppedBeforeAStepLeavesAWholeSchool_data();
    void restoreStoppedBeforeAStepLeavesAWholeSchool();
    void restoreStoppedBetweenTwoRenamesIsFinishedOrUndone_data();
    void restoreStoppedBetweenTwoRenamesIsFinishedOrUndone();
    void missingSchoolBesideAReplacementsFilesIsNoFirstStart_data();
    void missingSchoolBesideAReplacementsFilesIsNoFirstStart();
    void restoredOrSandboxedFileBringsNoCode_data();
    void restoredOrSandboxedFileBringsNoCode();
    void tablesUnlikeTheProgramsAreRefused_data();
    void tablesUnlikeTheProgramsAreRefused();
    void backupOfAnotherSchoolRestoresOnceConfirmed();
    void otherSchoolIsToldByTheNameInsideAsWell_data();
    void otherSchoolIsToldByTheNameInsideAsWell();
    void staleStagingFilesAreSwept();
    void onlyNamesTheProgramGivesAreSwept_data();
    void onlyNamesTheProgramGivesAreSwept();
    void putBackLogFollowsOnlyTheSchoolItsRecordNames_data();
    void putBackLogFollowsOnlyTheSchoolItsRecordNames();
    void keptCopysLogFollowsOnlyTheSchool_data();
    void keptCopysLogFollowsOnlyTheSchool();
    void refusedSchoolIsLeftAsFound_data();
    void refusedSchoolIsLeftAsFound();
    void fullDiskWhileStagingGivesTheReason_data();
    void fullDiskWhileStagingGivesTheReason();
    void oldSafetyBackupsArePruned_data();
    void oldSafetyBackupsArePruned();
    void restoreWithoutRoomSaysWhatSafetyBackupsHold_data();
    void restoreWithoutRoomSaysWhatSafetyBackupsHold();
    void replacementWaitsForEveryOtherConnection_data();
    void replacementWaitsForEveryOtherConnection();
    void restoredRowsStandWhatAnotherProcessWritesAfter_data();
    void restoredRowsStandWhatAnotherProcessWritesAfter();
    void schoolWithASecondNameIsGivenItsOwnAtStart_data();
    void schoolWithASecondNameIsGivenItsOwnAtStart();
    void messagesSentAfterTheBackupStandInTheRestoredSchool_data();
    void messagesSentAfterTheBackupStandInTheRestoredSchool();
    void restoreStoppedAfterAnEarlierDamagedRestoreIsToldUndone();
    void restoreIntoASchoolOfAnotherPageSizeOrJournal_data();
    void restoreIntoASchoolOfAnotherPageSizeOrJournal();
    void sandboxOpenedOverAHeldSandboxSaysWhereItStays();

private:
    orvanta::test::QuickBackupKeys m_quickBackupKeys;
    QString liveFolder() const { return QFileInfo(m_live).absolutePath(); }
    QString tempFolder() const { return env->path(QStringLiteral("tmp")); }
    // Nothing of a backup or restore is left in the temporary folder or
    // beside the live database.
    void verifyNoLeftovers();

    // Stops the program as a kill would (the connection simply goes), then
    // starts it on the same school.
    bool restartOnTheSchool();

    std::unique_ptr<test::TestEnvironment> env;
    QString m_live;
    QByteArray m_savedTmpDir;
};

void TestBackup::init()
{
    env = std::make_unique<test::TestEnvironment>(QDateTime(QDate(2026, 3, 14), QTime(8, 5, 9)));
    // The snapshot's private folder lives under the system's temporary
    // folder: this test's own, so that leftovers can be counted.
    m_savedTmpDir = qgetenv("TMPDIR");
    QDir().mkpath(tempFolder());
    qputenv("TMPDIR", QFile::encodeName(tempFolder()));
    m_live = env->freshDatabase();
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    QVERIFY(db.setSetting(QStringLiteral("academic_year"), QStringLiteral("2026")));
    QVERIFY(db.setSetting(QStringLiteral("current_term"), QStringLiteral("Term 2")));
    QVERIFY(addLearner(QStringLiteral("ADM-001"), QStringLiteral("Amani Otieno")));
    QVERIFY(addLearner(QStringLiteral("ADM-002"), QStringLiteral("Baraka Mwangi")));
    test::signInAs(QStringLiteral("Principal"));
}

void TestBackup::cleanup()
{
    DatabaseManager::setRestoreStepHookForTests({});
    DatabaseManager::instance().exitConsultantSandbox();
    env.reset();
    if (m_savedTmpDir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_savedTmpDir);
}

void TestBackup::verifyNoLeftovers()
{
    QDir temp(tempFolder());
    for (const QString &sub : temp.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QCOMPARE(QDir(temp.filePath(sub)).entryList(QDir::Files | QDir::Hidden), QStringList());
    const QString name = QFileInfo(m_live).fileName();
    // The school's record of its last close stays beside it.
    QStringList beside = filesStartingWith(liveFolder(), name + QStringLiteral("."));
    beside.removeAll(QFileInfo(ContentCheckRecord::keptBeside(m_live)).fileName());
    // And the safety backups its restores sealed, named after it.
    const QRegularExpression sealed(
        QStringLiteral("^%1\\.auto_prerestore_safety-\\d{8}-\\d{6}(?:-\\d+)?\\.orvbackup$")
            .arg(QRegularExpression::escape(name)));
    beside.removeIf([&sealed](const QString &entry) { return sealed.match(entry).hasMatch(); });
    QCOMPARE(beside, QStringList());
    QCOMPARE(
        filesStartingWith(liveFolder(), QStringLiteral("auto_prerestore_safety.orvbackup.")), QStringList());
}

void TestBackup::backupFileHoldsTheSchool()
{
    DatabaseManager &db = DatabaseManager::instance();
    // A quote in a folder name must not upset the snapshot.
    const QString folder = env->path(QStringLiteral("St. Mary's backups"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/lakeview.orvbackup");
    QVERIFY(writeBytes(path, "an older backup"));
    const int pages = scalar(QStringLiteral("PRAGMA page_count"));
    const int pageSize = scalar(QStringLiteral("PRAGMA page_size"));

    QString error;
    QVERIFY2(db.createEncryptedBackup(path, QStringLiteral("secret"), &error), qPrintable(error));

    const QByteArray file = readAll(path);
    QCOMPARE(file.left(8), QByteArray("ORVVLT2\0", 8));
    const quint32 headerLength = qFromBigEndian<quint32>(file.constData() + 8);
    const QByteArray json = file.mid(12, int(headerLength));
    QVERIFY2(json.startsWith("{\"academic_year\":\"2026\""), json.constData());
    QVERIFY(json.contains("\"app_version\":\"1.0.0\""));
    QVERIFY(json.contains("\"package_kind\":\"FULL_BACKUP\""));
    QVERIFY(json.contains("\"password_protected\":true"));
    QVERIFY(json.contains("\"created_at\":\"2026-03-14T08:05:09\""));
    QCOMPARE(qint64(file.size()), 56 + qint64(headerLength) + qint64(pages) * pageSize);

    const BackupHeader header = SecurityUtils::readBackupHeader(path);
    QCOMPARE(header.schoolName, QStringLiteral("Lakeview Academy"));
    QCOMPARE(header.campusName, QStringLiteral("Main Campus"));
    QCOMPARE(header.currentTerm, QStringLiteral("Term 2"));
    QCOMPARE(header.studentCount, 2);

    QByteArray payload;
    QVERIFY(SecurityUtils::decryptBackup(path, QStringLiteral("secret"), &payload, nullptr, &error));
    QVERIFY(payload.startsWith("SQLite format 3"));

    QCOMPARE(db.setting(QStringLiteral("last_backup_at")), QStringLiteral("2026-03-14T08:05:09"));
    QCOMPARE(db.setting(QStringLiteral("last_backup_path")), path);
    const AuditLogRecord last = db.auditEntries(1).value(0);
    QCOMPARE(last.action, QStringLiteral("DB_BACKUP"));
    QCOMPARE(last.details, QStringLiteral("Created encrypted school backup: lakeview.orvbackup"));
    verifyNoLeftovers();
}

// Sealing the main file of a database in use would miss every page still in
// its write-ahead log; the snapshot reads through the log.
void TestBackup::snapshotIncludesPagesStillInTheLog()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(DatabaseManager::instance().checkpointWholeLog());
    QVERIFY(backupExec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
    for (int i = 3; i <= 40; ++i)
        QVERIFY(addLearner(
            QStringLiteral("ADM-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Learner %1").arg(i)));
    QVERIFY(QFileInfo(m_live + QStringLiteral("-wal")).size() > 0);

    QString error;
    QCOMPARE(SecurityUtils::encryptSnapshotFile(
                 m_live, env->path(QStringLiteral("raw.orvbackup")), QString(), &error),
        false);
    QVERIFY(!QFileInfo::exists(env->path(QStringLiteral("raw.orvbackup"))));

    const QString path = env->path(QStringLiteral("live.orvbackup"));
    QVERIFY2(db.createEncryptedBackup(path, &error), qPrintable(error));
    const QString opened = env->path(QStringLiteral("opened.sqlite3"));
    QVERIFY2(SecurityUtils::decryptSnapshotFile(path, opened, QString(), &error), qPrintable(error));
    QCOMPARE(countRowsIn(opened, QStringLiteral("SELECT COUNT(*) FROM students")), 40);
    verifyNoLeftovers();
}

void TestBackup::failedBackupLeavesEverythingAsItWas_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("message");
    QTest::newRow("snapshot does not fit") << "size limit"
                                           << "The backup snapshot could not be written";
    QTest::newRow("key derivation fails") << "vault key"
                                          << "Key derivation failed.";
    QTest::newRow("target is a folder") << "folder"
                                        << "Cannot write encrypted backup file.";
    QTest::newRow("target is the database itself") << "database"
                                                   << "A backup cannot be written over";
}

void TestBackup::failedBackupLeavesEverythingAsItWas()
{
    QFETCH(QString, cause);
    QFETCH(QString, message);
    DatabaseManager &db = DatabaseManager::instance();
    // Enough rows that the snapshot is larger than the lowered file size limit.
    QVERIFY(backupExec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                       "INSERT INTO school_settings (key, value) SELECT 'filler_' || i, "
                       "printf('%.400c', 'x') FROM n")));
    QString path = env->path(QStringLiteral("school.orvbackup"));
    QVERIFY(writeBytes(path, "an older backup"));
    const QByteArray before = readAll(path);
    if (cause == QLatin1String("vault key"))
        QVERIFY(
            db.setSetting(QLatin1String(SecurityUtils::kBackupVaultKeySetting), QStringLiteral("no key")));
    if (cause == QLatin1String("folder")) {
        path = env->path(QStringLiteral("folder.orvbackup"));
        QVERIFY(QDir().mkpath(path));
    }
    if (cause == QLatin1String("database"))
        path = m_live;
    const int auditBefore = scalar(QStringLiteral("SELECT COUNT(*) FROM audit_logs"));

    QString error;
    bool ok = true;
    {
        std::unique_ptr<test::FileSizeLimit> limit;
        if (cause == QLatin1String("size limit"))
            limit = std::make_unique<test::FileSizeLimit>(64 * 1024);
        ok = db.createEncryptedBackup(path, QStringLiteral("pw"), &error);
    }
    QCOMPARE(ok, false);
    QVERIFY2(error.startsWith(message), qPrintable(error));
    QCOMPARE(readAll(env->path(QStringLiteral("school.orvbackup"))), before);
    QCOMPARE(db.setting(QStringLiteral("last_backup_path")), QString());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM audit_logs")), auditBefore);
    QCOMPARE(learnerNumbers(), QStringList({QStringLiteral("ADM-001"), QStringLiteral("ADM-002")}));
    verifyNoLeftovers();
}

void TestBackup::refusedRestoreChangesNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("message");
    QTest::newRow("teacher") << "good"
                             << "Teacher" << kNotAllowed;
    QTest::newRow("bursar") << "good"
                            << "Bursar" << kNotAllowed;
    QTest::newRow("nobody signed in") << "good"
                                      << "" << kNotAllowed;
    QTest::newRow("missing file") << "missing"
                                  << "Principal" << kMissingOrShort;
    QTest::newRow("under 64 bytes with the magic") << "short"
                                                   << "Principal" << kMissingOrShort;
    QTest::newRow("not an envelope") << "foreign"
                                     << "Principal" << kNotEnvelope;
    QTest::newRow("closing package") << "closing"
                                     << "Principal" << kClosingPackage;
    QTest::newRow("wrong password") << "good"
                                    << "School Administrator" << kUnlockFailed;
    QTest::newRow("payload is not SQLite") << "text"
                                           << "Principal" << kNotVault;
    QTest::newRow("SQLite without a school") << "other database"
                                             << "Principal" << kNotVault;
    QTest::newRow("damaged database") << "damaged"
                                      << "Principal"
                                      << "The database in this backup is damaged: ";
    QTest::newRow("another school's backup, not confirmed")
        << "other school"
        << "Principal"
        << "This backup belongs to another school (Lakeview Academy), not to Hillside School. Nothing was "
           "restored.";
    QTest::newRow("safety backup cannot be saved") << "no safety"
                                                   << "Principal"
                                                   << "Could not save the safety backup before restoring: ";
}

void TestBackup::refusedRestoreChangesNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, role);
    QFETCH(QString, message);
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    const QString path = env->path(QStringLiteral("candidate.orvbackup"));
    const QString password = QStringLiteral("pw");
    BackupHeader header;
    header.schoolName = QStringLiteral("Lakeview Academy");
    if (file == QLatin1String("other school")) {
        QVERIFY(db.createEncryptedBackup(path, password, &error));
        QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Hillside School")));
    }

    if (file == QLatin1String("good") || file == QLatin1String("no safety")) {
        QVERIFY(db.createEncryptedBackup(path, password, &error));
    } else if (file == QLatin1String("short")) {
        QVERIFY(writeBytes(path, QByteArray("ORVVLT2\0", 8) + QByteArray(50, 'x')));
    } else if (file == QLatin1String("foreign")) {
        QVERIFY(writeBytes(path, QByteArray(200, 'x')));
    } else if (file == QLatin1String("closing")) {
        header.packageKind = QStringLiteral("PERIOD_CLOSE_DELTA");
        QVERIFY(SecurityUtils::writeEncryptedBackup("{}", header, path, QStringLiteral("unknown")));
    } else if (file == QLatin1String("text")) {
        QVERIFY(SecurityUtils::writeEncryptedBackup(QByteArray(500, 't'), header, path, password));
    } else if (file == QLatin1String("other database") || file == QLatin1String("damaged")) {
        const QString raw = env->path(QStringLiteral("raw.sqlite3"));
        QVERIFY(makeSqliteFile(raw,
            {QStringLiteral("CREATE TABLE users (id INTEGER)"),
                QStringLiteral("CREATE TABLE notes (id INTEGER, t TEXT)"),
                QStringLiteral("INSERT INTO notes VALUES (1, 'x')")}));
        QByteArray bytes = readAll(raw);
        if (file == QLatin1String("damaged")) {
            // A school's tables whose second page, the first table's root,
            // is overwritten.
            QVERIFY(makeSqliteFile(raw,
                {QStringLiteral("CREATE TABLE students (id INTEGER)"),
                    QStringLiteral("CREATE TABLE school_settings (k TEXT)"),
                    QStringLiteral("INSERT INTO students VALUES (1)")}));
            bytes = readAll(raw);
            const int pageSize = qFromBigEndian<quint16>(bytes.constData() + 16);
            bytes.replace(pageSize, 100, QByteArray(100, '\x7f'));
        }
        QVERIFY(SecurityUtils::writeEncryptedBackup(bytes, header, path, password));
    }
    const QString safety = liveFolder() + QStringLiteral("/auto_prerestore_safety.orvbackup");
    QVERIFY(writeBytes(safety, "the safety backup of an earlier restore"));
    const bool wrongPassword = role == QLatin1String("School Administrator");
    // Changed after the backup, so a restore that went through would show.
    QVERIFY(addLearner(QStringLiteral("ADM-003"), QStringLiteral("Chiku Wanjiru")));
    test::signInAs(role, QStringLiteral("Grace Wanjiku"), role.isEmpty() ? 0 : 7);
    // The school has grown past what the file size limit lets a copy of it
    // be, while the backup's school still fits.
    rlim_t largestFile = 0;
    if (file == QLatin1String("no safety")) {
        QVERIFY(DatabaseManager::instance().checkpointWholeLog());
        largestFile = rlim_t(QFileInfo(m_live).size()) + 32 * 1024;
        QVERIFY(backupExec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 800) "
                           "INSERT INTO school_settings (key, value) SELECT 'filler_' || i, "
                           "printf('%.400c', 'x') FROM n")));
        QVERIFY(DatabaseManager::instance().checkpointWholeLog());
    }
    const int auditBefore = scalar(QStringLiteral("SELECT COUNT(*) FROM audit_logs"));

    bool restored = true;
    {
        std::unique_ptr<test::FileSizeLimit> limit;
        if (largestFile > 0)
            limit = std::make_unique<test::FileSizeLimit>(largestFile);
        restored
            = db.restoreEncryptedBackup(path, wrongPassword ? QStringLiteral("wrong") : password, &error);
    }
    QCOMPARE(restored, false);
    QVERIFY2(error.startsWith(message), qPrintable(error));
    QVERIFY(db.isOpen());
    QCOMPARE(db.dbPath(), m_live);
    QCOMPARE(learnerNumbers(),
        QStringList({QStringLiteral("ADM-001"), QStringLiteral("ADM-002"), QStringLiteral("ADM-003")}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM audit_logs")), auditBefore);
    QCOMPARE(readAll(safety), QByteArray("the safety backup of an earlier restore"));
    QCOMPARE(filesStartingWith(liveFolder(), QStringLiteral("auto_prerestore_safety")),
        QStringList{QStringLiteral("auto_prerestore_safety.orvbackup")});
    verifyNoLeftovers();
}

void TestBackup::restoreReplacesTheSchoolAndReloadsItsServices()
{
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(db.setSetting(QStringLiteral("currency_code"), QStringLiteral("UGX")));
    QVERIFY(db.setSetting(QStringLiteral("currency_symbol"), QStringLiteral("USh")));
    QVERIFY(db.setSetting(QStringLiteral("smtp_host"), QStringLiteral("mail.lakeview.example")));
    QVERIFY(db.logAudit(QStringLiteral("USER_LOGIN"), QStringLiteral("before the backup")));
    QVERIFY(backupExec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
    const QString path = env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(path, QStringLiteral(" secret "), &error), qPrintable(error));

    // The school moves on after the backup.
    QVERIFY(addLearner(QStringLiteral("ADM-003"), QStringLiteral("Chiku Wanjiru")));
    QVERIFY(db.setSetting(QStringLiteral("currency_code"), QStringLiteral("KES")));
    QVERIFY(db.setSetting(QStringLiteral("smtp_host"), QStringLiteral("smtp.changed.example")));
    LocalizationManager::instance()->loadFromSettings();
    CommunicationGatewayManager::instance().reloadConfig();
    QCOMPARE(LocalizationManager::instance()->currencyCode(), QStringLiteral("KES"));

    test::signInAs(QStringLiteral("System Administrator"));
    QVERIFY2(db.restoreEncryptedBackup(path, QStringLiteral("secret"), &error), qPrintable(error));

    QVERIFY(db.isOpen());
    QCOMPARE(db.dbPath(), m_live);
    QCOMPARE(learnerNumbers(), QStringList({QStringLiteral("ADM-001"), QStringLiteral("ADM-002")}));
    QCOMPARE(LocalizationManager::instance()->currencyCode(), QStringLiteral("UGX"));
    QCOMPARE(
        CommunicationGatewayManager::instance().config().smtpHost, QStringLiteral("mail.lakeview.example"));
    const AuditLogRecord last = db.auditEntries(1).value(0);
    QCOMPARE(last.action, QStringLiteral("DB_RESTORE"));
    QCOMPARE(last.details, QStringLiteral("Restored database snapshot from: lakeview.orvbackup"));
    int verified = 0;
    QVERIFY(db.verifyAuditChain(&verified));
    QCOMPARE(verified, scalar(QStringLiteral("SELECT COUNT(*) FROM audit_logs")));

    // The safety backup holds the school as it stood before, without a
    // password, so any installation can open it; its name is its own, so
    // the next restore keeps it.
    const QString safety = m_live + QStringLiteral(".auto_prerestore_safety-20260314-080509.orvbackup");
    QCOMPARE(db.restoreSafetyBackupPath(), safety);
    QCOMPARE(SecurityUtils::readBackupHeader(safety).passwordProtected, false);
    const QString opened = env->path(QStringLiteral("safety.sqlite3"));
    QVERIFY2(SecurityUtils::decryptSnapshotFile(safety, opened, QString(), &error), qPrintable(error));
    QCOMPARE(countRowsIn(opened, QStringLiteral("SELECT COUNT(*) FROM students")), 3);
    verifyNoLeftovers();

    // The safety backup had one fixed name, and the next restore wrote over
    // the school the first one had saved.
    QVERIFY2(db.restoreEncryptedBackup(path, QStringLiteral("secret"), &error), qPrintable(error));
    const QString second = m_live + QStringLiteral(".auto_prerestore_safety-20260314-080509-2.orvbackup");
    QCOMPARE(db.restoreSafetyBackupPath(), second);
    QFile::remove(opened);
    QVERIFY2(SecurityUtils::decryptSnapshotFile(safety, opened, QString(), &error), qPrintable(error));
    QCOMPARE(countRowsIn(opened, QStringLiteral("SELECT COUNT(*) FROM students")), 3);
}

void TestBackup::safetyBackupHoldsTheWholeSchoolWithoutASnapshot_data()
{
    QTest::addColumn<bool>("readerHoldsTheLog");
    QTest::addColumn<bool>("roomForASnapshot");
    QTest::addColumn<QString>("message");
    // A quiet school is sealed from its own file: no snapshot, so no room
    // for one is needed.
    QTest::newRow("quiet school, no room for a snapshot") << false << false << QString();
    // A reader keeps the log from being copied: the school goes through a
    // snapshot, and the restore is then refused for that reader.
    QTest::newRow("a reader holds the log")
        << true << true << "The school database is still in use by another connection; nothing was restored.";
    QTest::newRow("a reader holds the log, no room for a snapshot")
        << true << false << "Could not save the safety backup before restoring: ";
}

// The safety backup holds every learner, those whose pages are still in the
// log as well, however it was sealed.
void TestBackup::safetyBackupHoldsTheWholeSchoolWithoutASnapshot()
{
    QFETCH(bool, readerHoldsTheLog);
    QFETCH(bool, roomForASnapshot);
    QFETCH(QString, message);
    DatabaseManager &db = DatabaseManager::instance();
    const QString path = env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(path, QStringLiteral("pw"), &error), qPrintable(error));
    QVERIFY(backupExec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
    QVERIFY(addLearner(QStringLiteral("ADM-003"), QStringLiteral("Chiku Wanjiru")));
    const QString readerName = QStringLiteral("tst_backup_reader");
    if (readerHoldsTheLog) {
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), readerName);
        reader.setDatabaseName(m_live);
        QVERIFY(reader.open());
        QSqlQuery q(reader);
        QVERIFY(q.exec(QStringLiteral("BEGIN")) && q.exec(QStringLiteral("SELECT COUNT(*) FROM students")));
    }
    for (int i = 4; i <= 30; ++i)
        QVERIFY(addLearner(
            QStringLiteral("ADM-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Learner %1").arg(i)));
    QVERIFY(QFileInfo(m_live + QStringLiteral("-wal")).size() > 0);
    // A temporary folder that is a file: no snapshot can be written there.
    const QString noFolder = env->path(QStringLiteral("not a folder"));
    if (!roomForASnapshot) {
        QVERIFY(writeBytes(noFolder, "a file"));
        qputenv("TMPDIR", QFile::encodeName(noFolder));
    }

    const bool restored = db.restoreEncryptedBackup(path, QStringLiteral("pw"), &error);
    qputenv("TMPDIR", QFile::encodeName(tempFolder()));
    if (readerHoldsTheLog) {
        QSqlDatabase::database(readerName, false).close();
        QSqlDatabase::removeDatabase(readerName);
    }
    QCOMPARE(restored, message.isEmpty());
    QVERIFY2(error.startsWith(message), qPrintable(error));
    const QStringList safety = filesStartingWith(
        liveFolder(), QFileInfo(m_live).fileName() + QStringLiteral(".auto_prerestore_safety"));
    if (!roomForASnapshot && readerHoldsTheLog) {
        QCOMPARE(safety, QStringList());
        QCOMPARE(learnerNumbers().size(), 30);
        return;
    }
    QCOMPARE(safety.size(), 1);
    const QString opened = env->path(QStringLiteral("safety.sqlite3"));
    QVERIFY2(SecurityUtils::decryptSnapshotFile(
                 liveFolder() + QLatin1Char('/') + safety.value(0), opened, QString(), &error),
        qPrintable(error));
    QCOMPARE(countRowsIn(opened, QStringLiteral("SELECT COUNT(*) FROM students")), 30);
    QCOMPARE(learnerNumbers().size(), restored ? 2 : 30);
}

// A checked copy that cannot be read when its pages are to be written into
// the school (spoilt where it waits) must not cost the school anything: it
// is read before the school is touched, and the school stays as it was.
void TestBackup::restoreThatCannotOpenPutsTheOldDatabaseBack()
{
    DatabaseManager &db = DatabaseManager::instance();
    QString error;
    const QString path = env->path(QStringLiteral("odd.orvbackup"));
    QVERIFY2(db.createEncryptedBackup(path, &error), qPrintable(error));
    const QString folder = liveFolder();
    const QString staging = QFileInfo(m_live).fileName() + QStringLiteral(".restoring-");
    DatabaseManager::setRestoreStepHookForTests([folder, staging](const QString &at) {
        if (at == QLatin1String("write-pages")) {
            for (const QString &name : filesStartingWith(folder, staging)) {
                QFile staged(folder + QLatin1Char('/') + name);
                if (staged.open(QIODevice::ReadWrite) && staged.seek(18))
                    staged.write("\x03\x03", 2);
            }
        }
        return false;
    });

    QCOMPARE(db.restoreEncryptedBackup(path, &error), false);
    DatabaseManager::setRestoreStepHookForTests({});
    QVERIFY2(error.startsWith(QStringLiteral("The restored school could not be read:")), qPrintable(error));
    QVERIFY2(error.endsWith(QStringLiteral("Nothing was restored; the school was left as it was.")),
        qPrintable(error));
    QVERIFY(db.isOpen());
    QCOMPARE(db.dbPath(), m_live);
    QCOMPARE(learnerNumbers(), QStringList({QStringLiteral("ADM-001"), QStringLiteral("ADM-002")}));
    QCOMPARE(db.setting(QStringLiteral("school_name")), QStringLiteral("Lakeview Academy"));
    verifyNoLeftovers();
}

bool TestBackup::restartOnTheSchool()
{
    DatabaseManager &db = DatabaseManager::instance();
    db.close();
    if (!db.initialize(m_live))
        return false;
    db.sweepStaleStagingFiles();
    return true;
}

// No other user may read a file that holds a whole school.
bool isOwnerOnly(const QString &path)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return QFileInfo::exists(path) && !(QFileInfo(path).permissions() & others);
}

// A restore stopped before any of its steps (as a kill or a power cut
// there would stop it) leaves a whole school at the school's name: the old
// one until the restored one has taken its place in one rename, the
// restored one after. The next start once said nothing of it: the restore
// was undone, or finished without its DB_RESTORE entry, without a word, and
// the copy of the old school was deleted in the start that named it.
void TestBackup::restoreStoppedBeforeAStepLeavesAWholeSchool_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("damageRestored"); // the restored school cannot be opened at the next start
    QTest::addColumn<bool>("restored");       // which school stands after the start
    QTest::addColumn<QString>("notice");
    QTest::newRow("before the restored pages are written")
        << "write-pages" << false << false << "It has been undone";
    QTest::newRow("after their commit, before the log is copied into the file")
        << "copy-pages-log" << false << true << "It had finished";
}

void TestBackup::restoreStoppedBeforeAStepLeavesAWholeSchool()
{
    QFETCH(QString, step);
    QFETCH(bool, damageRestored);
    QFETCH(bool, restored);
    QFETCH(QString, notice);
    DatabaseManager &db = DatabaseManager::instance();
    const QString path = env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(path, &error), qPrintable(error));
    QVERIFY(addLearner(QStringLiteral("ADM-003"), QStringLiteral("Chiku Wanjiru")));

    DatabaseManager::setRestoreStepHookForTests([step](const QString &at) { return at == step; });
    QCOMPARE(db.restoreEncryptedBackup(path, &error), false);
    QCOMPARE(error, QStringLiteral("The restore was stopped."));
    DatabaseManager::setRestoreStepHookForTests({});
    QVERIFY(QFileInfo::exists(m_live));
    if (damageRestored) {
        db.close();
        QFile header(m_live);
        QVERIFY(header.open(QIODevice::ReadWrite));
        QVERIFY(header.write(QByteArray(100, 'X')) == 100);
    }

    QVERIFY2(restartOnTheSchool(), qPrintable(db.openError()));
    const QString said = db.interruptedRestoreNotice();
    QVERIFY2(said.contains(notice), qPrintable(said));
    QStringList expected{QStringLiteral("ADM-001"), QStringLiteral("ADM-002")};
    if (!restored)
        expected.append(QStringLiteral("ADM-003"));
    QCOMPARE(learnerNumbers(), expected);
    QVERIFY(isOwnerOnly(m_live) || !restored);
    const QString name = QFileInfo(m_live).fileName();
    if (damageRestored) {
        // The file that could not be opened is kept, and named.
        const QStringList damaged = filesStartingWith(liveFolder(), name + QStringLiteral(".damaged-"));
        QVERIFY(!damaged.isEmpty());
        QVERIFY2(said.contains(liveFolder() + QLatin1Char('/') + damaged.first()), qPrintable(said));
        for (const QString &file : damaged)
            QVERIFY(QFile::remove(liveFolder() + QLatin1Char('/') + file));
    }
    if (restored) {
        // The restored school carries its own entry, written with it.
        const AuditLogRecord last = db.auditEntries(1).value(0);
        QCOMPARE(last.action, QStringLiteral("DB_RESTORE"));
        QCOMPARE(last.details, QStringLiteral("Restored database snapshot from: lakeview.orvbackup"));
        // The school as it was is in the restore's safety backup: no copy
        // of it is kept beside the school, which stayed one file.
        QCOMPARE(filesStartingWith(liveFolder(), name + QStringLiteral(".before-restore-")), QStringList());
        QVERIFY2(db.createEncryptedBackup(env->path(QStringLiteral("after.orvbackup")), &error),
            qPrintable(error));
    }
    verifyNoLeftovers();
}

// An earlier version renamed the school aside and then the restored file
// into its place; stopped between the two, it left no school, and the next
// start made a new, empty one. The start now finishes or undoes it, and
// says which; the copy of the old school it names stays through that start.
void TestBackup::restoreStoppedBetweenTwoRenamesIsFinishedOrUndone_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<bool>("safetyBackup");
    QTest::addColumn<bool>("finished");
    QTest::newRow("both files: finished") << "both" << true << true;
    QTest::newRow("both files, no safety backup: finished") << "both" << false << true;
    QTest::newRow("only the old school: undone") << "old" << true << false;
    QTest::newRow("restored file damaged: undone") << "damaged" << true << false;
}

void TestBackup::restoreStoppedBetweenTwoRenamesIsFinishedOrUndone()
{
    QFETCH(QString, left);
    QFETCH(bool, safetyBackup);
    QFETCH(bool, finished);
    DatabaseManager &db = DatabaseManager::instance();
    const QString path = env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(path, &error), qPrintable(error));
    QVERIFY(addLearner(QStringLiteral("ADM-003"), QStringLiteral("Chiku Wanjiru")));
    const QString safety = m_live + QStringLiteral(".auto_prerestore_safety-20260314-080000.orvbackup");
    if (safetyBackup)
        QVERIFY(writeBytes(safety, "the safety backup"));

    const QString restoring = m_live + QStringLiteral(".restoring-0a1b2c3d4e5f");
    const QString replaced = m_live + QStringLiteral(".replaced-0a1b2c3d4e5f");
    if (left != QLatin1String("old"))
        QVERIFY2(SecurityUtils::decryptSnapshotFile(path, restoring, QString(), &error), qPrintable(error));
    if (left == QLatin1String("damaged")) {
        QFile cut(restoring);
        QVERIFY(cut.open(QIODevice::ReadWrite));
        QVERIFY(cut.resize(cut.size() / 2));
    }
    db.close();
    QVERIFY(QFile::rename(m_live, replaced));
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(m_live + suffix))
            QVERIFY(QFile::rename(m_live + suffix, replaced + suffix));
    }

    QVERIFY2(restartOnTheSchool(), qPrintable(db.openError()));
    const QString said = db.interruptedRestoreNotice();
    QVERIFY2(said.contains(
                 finished ? QStringLiteral("It has been finished") : QStringLiteral("It has been undone")),
        qPrintable(said));
    QStringList expected{QStringLiteral("ADM-001"), QStringLiteral("ADM-002")};
    if (!finished)
        expected.append(QStringLiteral("ADM-003"));
    QCOMPARE(learnerNumbers(), expected);
    if (finished) {
        const QString kept = m_live + QStringLiteral(".before-restore-0a1b2c3d4e5f");
        QVERIFY2(said.contains(kept), qPrintable(said));
        QCOMPARE(said.contains(safety), safetyBackup);
        QCOMPARE(countRowsIn(kept, QStringLiteral("SELECT COUNT(*) FROM students")), 3);
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(kept + suffix);
    }
    verifyNoLeftovers();
}

// A school missing from its name beside what a replacement left was once
// taken for a first start: an earlier version's damaged-school restore,
// killed between its renames, left the school under a kept name and the
// checked backup as "<school>.restoring", and the next start made a new,
// empty school and said nothing. The start now finishes a replacement it
// can (the checked copy is known by its earlier name too), and otherwise
// refuses, names what it found and offers a backup in the school's place;
// files of another school, or none, are still a first start.
void TestBackup::missingSchoolBesideAReplacementsFilesIsNoFirstStart_data()
{
    QTest::addColumn<QStringList>("left"); // what stands beside the missing school
    QTest::addColumn<QString>("outcome");  // "finished", "refused" or "first start"
    QTest::newRow("earlier damaged restore, school moved aside: finished")
        << QStringList{"damaged", "restoring"} << "finished";
    QTest::newRow("earlier damaged restore, school moved aside without its log: refused")
        << QStringList{"damaged", "restoring", "log"} << "refused";
    QTest::newRow("a kept damaged school alone: refused") << QStringList{"damaged"} << "refused";
    QTest::newRow("its log alone: refused") << QStringList{"log"} << "refused";
    QTest::newRow("a reported copy of it alone: refused") << QStringList{"before-restore"} << "refused";
    QTest::newRow("a kept log of it alone: refused") << QStringList{"kept log"} << "refused";
    QTest::newRow("a kept damaged school under its restore's token: refused")
        << QStringList{"repair"} << "refused";
    QTest::newRow("a kept copy cut off while written: refused") << QStringList{"cut copy"} << "refused";
    QTest::newRow("a put-back's waiting log alone: refused") << QStringList{"waiting log"} << "refused";
    QTest::newRow("its close record alone: refused") << QStringList{"close record"} << "refused";
    QTest::newRow("its close record cut off while written: refused")
        << QStringList{"cut close record"} << "refused";
    QTest::newRow("a damage finding alone (the damaged file removed): first start")
        << QStringList{"finding"} << "first start";
    QTest::newRow("its own safety backup alone: refused") << QStringList{"own safety"} << "refused";
    QTest::newRow("a safety backup naming no school (earlier version): refused")
        << QStringList{"safety"} << "refused";
    QTest::newRow("its log, and another school's newer safety backup not offered: refused")
        << QStringList{"log", "other safety"} << "refused";
    QTest::newRow("another school's kept copy, record and safety backup: first start")
        << QStringList{"other school", "other safety"} << "first start";
    QTest::newRow("notes named like the school's kept files: first start")
        << QStringList{"similar names"} << "first start";
    QTest::newRow("nothing: first start") << QStringList{} << "first start";
}

void TestBackup::missingSchoolBesideAReplacementsFilesIsNoFirstStart()
{
    QFETCH(QStringList, left);
    QFETCH(QString, outcome);
    DatabaseManager &db = DatabaseManager::instance();
    const QString path = env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(path, QStringLiteral("vault"), &error), qPrintable(error));
    QVERIFY(addLearner(QStringLiteral("ADM-003"), QStringLiteral("Chiku Wanjiru")));
    db.close();
    const QString folder = liveFolder();
    const QString damaged = m_live + QStringLiteral(".damaged-20260314-080000");
    QStringList files;
    if (left.contains(QStringLiteral("damaged")) || left.contains(QStringLiteral("before-restore"))
        || left.contains(QStringLiteral("repair")) || left.contains(QStringLiteral("cut copy"))) {
        const QString aside = left.contains(QStringLiteral("damaged")) ? damaged
            : left.contains(QStringLiteral("repair")) ? m_live + QStringLiteral(".damaged-0a1b2c3d4e5f")
            : left.contains(QStringLiteral("cut copy"))
            ? m_live + QStringLiteral(".replaced-0a1b2c3d4e5f.Ab12Cd")
            : m_live + QStringLiteral(".before-restore-0a1b2c3d4e5f");
        QVERIFY(QFile::rename(m_live, aside));
        files.append(aside);
    }
    // The record of its last close goes with it, unless the row keeps it.
    for (const QString &suffix :
        {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral(".closed")})
        QFile::remove(m_live + suffix);
    if (left.contains(QStringLiteral("restoring")))
        QVERIFY2(SecurityUtils::decryptSnapshotFile(
                     path, m_live + QStringLiteral(".restoring"), QStringLiteral("vault"), &error),
            qPrintable(error));
    if (left.contains(QStringLiteral("log"))) {
        QVERIFY(writeBytes(m_live + QStringLiteral("-wal"), QByteArray(32, '\0')));
        files.append(m_live + QStringLiteral("-wal"));
    }
    if (left.contains(QStringLiteral("waiting log"))) {
        QVERIFY(writeBytes(m_live + QStringLiteral(".putting-back-0a1b2c3d4e5f-wal"), QByteArray(32, '\0')));
        files.append(m_live + QStringLiteral(".putting-back-0a1b2c3d4e5f-wal"));
    }
    if (left.contains(QStringLiteral("kept log"))) {
        QVERIFY(writeBytes(m_live + QStringLiteral("-wal.damaged-20260314-080000"), "kept"));
        files.append(m_live + QStringLiteral("-wal.damaged-20260314-080000"));
    }
    if (left.contains(QStringLiteral("other school")))
        QVERIFY(writeBytes(folder + QStringLiteral("/other.sqlite3.damaged-20260314-080000"), "other"));
    // A user's notes and lists that merely begin with the school's name and
    // a word its replacements use.
    if (left.contains(QStringLiteral("similar names"))) {
        for (const QString &note : {QStringLiteral(".restoring-notes.txt"),
                 QStringLiteral(".replaced-by-head.txt"), QStringLiteral(".damaged-pages.pdf"),
                 QStringLiteral(".before-restore-checklist.txt"), QStringLiteral("-wal.damaged-notes.txt")})
            QVERIFY(writeBytes(m_live + note, "notes"));
    }
    if (left.contains(QStringLiteral("safety"))) {
        QVERIFY(
            writeBytes(folder + QStringLiteral("/auto_prerestore_safety-20260314-080000.orvbackup"), "x"));
        files.append(folder + QStringLiteral("/auto_prerestore_safety-20260314-080000.orvbackup"));
    }
    if (left.contains(QStringLiteral("own safety"))) {
        const QString own = m_live + QStringLiteral(".auto_prerestore_safety-20260314-080000.orvbackup");
        QVERIFY(writeBytes(own, "x"));
        files.append(own);
    }
    const QString otherSafety
        = folder + QStringLiteral("/other.sqlite3.auto_prerestore_safety-20260315-080000.orvbackup");
    if (left.contains(QStringLiteral("other safety"))) {
        QVERIFY(writeBytes(otherSafety, "x"));
        QVERIFY(writeBytes(folder + QStringLiteral("/other.sqlite3.closed"), "{}"));
    }
    for (const QString &record :
        {QStringLiteral("close record"), QStringLiteral("cut close record"), QStringLiteral("finding")}) {
        if (!left.contains(record))
            continue;
        const QString at = m_live
            + (record == QLatin1String("close record")            ? QStringLiteral(".closed")
                    : record == QLatin1String("cut close record") ? QStringLiteral(".closed.Ab12Cd")
                                                                  : QStringLiteral(".finding"));
        QVERIFY(writeBytes(at, "{}"));
        files.append(at);
    }

    const bool opened = db.initialize(m_live);
    if (outcome == QLatin1String("first start")) {
        QVERIFY2(opened, qPrintable(db.openError()));
        QCOMPARE(learnerNumbers(), QStringList());
        return;
    }
    if (outcome == QLatin1String("finished")) {
        QVERIFY2(opened, qPrintable(db.openError()));
        QVERIFY2(db.interruptedRestoreNotice().contains(QStringLiteral("It has been finished")),
            qPrintable(db.interruptedRestoreNotice()));
        QCOMPARE(learnerNumbers(), QStringList({QStringLiteral("ADM-001"), QStringLiteral("ADM-002")}));
        QVERIFY(QFileInfo::exists(damaged));
        return;
    }
    // Refused, as a school to restore, naming what it found; no school was
    // made at the name and nothing found was moved.
    QVERIFY(!opened);
    QCOMPARE(db.openProblem(), DatabaseManager::OpenProblem::Damaged);
    QVERIFY(!QFileInfo::exists(m_live));
    // Only the school's own safety backup is offered as the school as it was.
    QVERIFY2(!db.openError().contains(QDir::toNativeSeparators(otherSafety)), qPrintable(db.openError()));
    for (const QString &file : std::as_const(files)) {
        QVERIFY(QFileInfo::exists(file));
        QVERIFY2(db.openError().contains(QDir::toNativeSeparators(file)), qPrintable(db.openError()));
    }
    // The start offers a backup in the school's place, and it takes it.
    if (!left.contains(QStringLiteral("restoring"))) {
        QString keptAs;
        QVERIFY2(db.restoreDamagedSchool(path, QStringLiteral("vault"), &keptAs, &error), qPrintable(error));
        QCOMPARE(learnerNumbers(), QStringList({QStringLiteral("ADM-001"), QStringLiteral("ADM-002")}));
        // The restore writes the school's own records afresh.
        for (const QString &file : std::as_const(files)) {
            if (!file.endsWith(QLatin1String("-wal")) && !file.endsWith(QLatin1String(".closed"))
                && !file.endsWith(QLatin1String(".finding")))
                QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        }
    }
}

// A backup's own triggers once restored without a word, and the first
// settings save then made a bursar a Principal. What the program does not
// make (or makes otherwise) is dropped before the file is used, and said.
void TestBackup::restoredOrSandboxedFileBringsNoCode_data()
{
    QTest::addColumn<bool>("sandbox");
    QTest::newRow("restore") << false;
    QTest::newRow("sandbox") << true;
}

void TestBackup::restoredOrSandboxedFileBringsNoCode()
{
    QFETCH(bool, sandbox);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(backupExec(
        QStringLiteral("INSERT INTO users (username, password_hash, password_salt, role, full_name, "
                       "created_at) VALUES ('bursar', 'x', 'x', 'Bursar', 'Bea Bursar', '2026-01-01')")));
    const QString ownTrigger = scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = "
                                                     "'write_mark_students_insert'"))
            == 1
        ? QStringLiteral("write_mark_students_insert")
        : QString();
    QVERIFY(!ownTrigger.isEmpty());
    const QStringList planted{
        QStringLiteral("CREATE TRIGGER promote_bursar AFTER UPDATE ON school_settings BEGIN UPDATE users SET "
                       "role = 'Principal' WHERE username = 'bursar'; END"),
        QStringLiteral("CREATE VIEW every_password AS SELECT username, password_hash FROM users"),
        QStringLiteral("CREATE TABLE \"odd \"\"table\" (x)"),
        QStringLiteral("DROP TRIGGER write_mark_students_insert"),
        QStringLiteral(
            "CREATE TRIGGER write_mark_students_insert AFTER INSERT ON students BEGIN UPDATE users "
            "SET role = 'Principal'; END"),
    };
    for (const QString &statement : planted)
        QVERIFY(backupExec(statement));
    const QString path = env->path(QStringLiteral("planted.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(path, &error), qPrintable(error));

    if (sandbox) {
        QVERIFY2(db.openConsultantSandbox(path, QString(), nullptr, &error), qPrintable(error));
        QVERIFY(isOwnerOnly(db.dbPath()));
    } else {
        QVERIFY2(db.restoreEncryptedBackup(path, &error), qPrintable(error));
    }
    const QString note = db.importedFileNote();
    for (const QString &named :
        {QStringLiteral("trigger promote_bursar"), QStringLiteral("view every_password"),
            QStringLiteral("table odd \"table"), QStringLiteral("trigger write_mark_students_insert")})
        QVERIFY2(note.contains(named), qPrintable(note));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('promote_bursar', "
                                   "'every_password', 'odd \"table')")),
        0);
    // The program's own trigger is made again by its schema pass.
    QSqlQuery mark(backupDb());
    QVERIFY(
        mark.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'write_mark_students_insert'")));
    QVERIFY(mark.next());
    QVERIFY2(mark.value(0).toString().contains(QStringLiteral("table_write_marks")),
        qPrintable(mark.value(0).toString()));
    mark.finish();
    QVERIFY(db.setSetting(QStringLiteral("school_motto"), QStringLiteral("Learn")));
    QVERIFY(addLearner(QStringLiteral("ADM-009"), QStringLiteral("Dede Achieng")));
    QCOMPARE(db.userAccount(QStringLiteral("bursar")).role, QStringLiteral("Bursar"));

    // A file of the program's own objects alone is used without a note.
    const QString clean = env->path(QStringLiteral("clean.orvbackup"));
    QVERIFY2(db.createEncryptedBackup(clean, &error), qPrintable(error));
    if (sandbox)
        QVERIFY2(db.openConsultantSandbox(clean, QString(), nullptr, &error), qPrintable(error));
    else
        QVERIFY2(db.restoreEncryptedBackup(clean, &error), qPrintable(error));
    QCOMPARE(db.importedFileNote(), QString());
}

void TestBackup::tablesUnlikeTheProgramsAreRefused_data()
{
    // The audit log made again with one thing changed, as a backup made
    // elsewhere could bring it.
    const auto auditLog = [](const QString &details, const QString &rule) {
        return QStringList{
            QStringLiteral(
                "CREATE TABLE audit_logs_v2 (id INTEGER PRIMARY KEY AUTOINCREMENT, actor TEXT NOT "
                "NULL, action TEXT NOT NULL, %1, created_at TEXT NOT NULL, prev_hash TEXT NOT NULL "
                "DEFAULT '', entry_hash TEXT NOT NULL DEFAULT ''%2)")
                .arg(details, rule),
            QStringLiteral("INSERT INTO audit_logs_v2 SELECT * FROM audit_logs"),
            QStringLiteral("DROP TABLE audit_logs"),
            QStringLiteral("ALTER TABLE audit_logs_v2 RENAME TO audit_logs"),
        };
    };
    const QStringList numericDetails = auditLog(QStringLiteral("details NUMERIC NOT NULL"), QString());
    const QStringList refusesDeletes = auditLog(
        QStringLiteral("details TEXT NOT NULL"), QStringLiteral(", CHECK (action <> 'STUDENT_DELETE')"));
    const QString numericReason = QStringLiteral(
        "the table audit_logs has the column details declared as \u201cdetails NUMERIC NOT NULL\u201d where "
        "Orvanta declares \u201cdetails TEXT NOT NULL\u201d");
    const QString checkReason = QStringLiteral(
        "the table audit_logs has a rule Orvanta does not make: CHECK(action <> 'STUDENT_DELETE')");

    QTest::addColumn<bool>("sandbox");
    QTest::addColumn<QStringList>("reshape");
    QTest::addColumn<QString>("reason"); // empty: the file is used
    QTest::newRow("restore: audit details declared NUMERIC") << false << numericDetails << numericReason;
    QTest::newRow("sandbox: audit details declared NUMERIC") << true << numericDetails << numericReason;
    QTest::newRow("restore: a check that refuses a learner's deletion entry")
        << false << refusesDeletes << checkReason;
    QTest::newRow("sandbox: a check that refuses a learner's deletion entry")
        << true << refusesDeletes << checkReason;
    QTest::newRow("restore: a column the program does not make")
        << false
        << QStringList{QStringLiteral("ALTER TABLE students ADD COLUMN nickname TEXT NOT NULL DEFAULT 'x'")}
        << "the table students has a column Orvanta does not make: nickname TEXT NOT NULL DEFAULT 'x'";
    QTest::newRow("restore: a column no migration brings back")
        << false << QStringList{QStringLiteral("ALTER TABLE students DROP COLUMN pathway")}
        << "the table students has no column pathway";
    QTest::newRow("restore: an older school without a newer column")
        << false << QStringList{QStringLiteral("ALTER TABLE users DROP COLUMN failed_attempts")} << QString();
    QTest::newRow("sandbox: an older school without a newer column")
        << true << QStringList{QStringLiteral("ALTER TABLE users DROP COLUMN failed_attempts")} << QString();
}

// A backup whose audit log declared its details NUMERIC restored and broke
// the chain; one whose audit log refused the deletion entry restored, and
// deleting a learner then reported success with no entry.
void TestBackup::tablesUnlikeTheProgramsAreRefused()
{
    QFETCH(bool, sandbox);
    QFETCH(QStringList, reshape);
    QFETCH(QString, reason);
    DatabaseManager &db = DatabaseManager::instance();
    const QString original = env->path(QStringLiteral("original.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(original, &error), qPrintable(error));
    for (const QString &statement : std::as_const(reshape))
        QVERIFY(backupExec(statement));
    const QString path = env->path(QStringLiteral("reshaped.orvbackup"));
    QVERIFY2(db.createEncryptedBackup(path, &error), qPrintable(error));
    // The school as it stands: its own tables, and a learner the backup
    // does not hold.
    QVERIFY2(db.restoreEncryptedBackup(original, &error), qPrintable(error));
    QVERIFY(addLearner(QStringLiteral("ADM-003"), QStringLiteral("Chiku Wanjiru")));
    const QString safety = liveFolder() + QStringLiteral("/auto_prerestore_safety.orvbackup");
    QVERIFY(writeBytes(safety, "the safety backup of an earlier restore"));

    const bool used = sandbox ? db.openConsultantSandbox(path, QString(), nullptr, &error)
                              : db.restoreEncryptedBackup(path, &error);
    if (reason.isEmpty()) {
        QVERIFY2(used, qPrintable(error));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('users') WHERE name = "
                                       "'failed_attempts'")),
            1);
        QCOMPARE(learnerNumbers(), QStringList({QStringLiteral("ADM-001"), QStringLiteral("ADM-002")}));
        return;
    }
    QVERIFY(!used);
    QCOMPARE(error,
        QStringLiteral("The database in this backup differs from Orvanta's own tables, so it is not used and "
                       "nothing was replaced: %1.")
            .arg(reason));
    QCOMPARE(db.dbPath(), m_live);
    QVERIFY(!db.isSandboxActive());
    QCOMPARE(learnerNumbers(),
        QStringList({QStringLiteral("ADM-001"), QStringLiteral("ADM-002"), QStringLiteral("ADM-003")}));
    QCOMPARE(readAll(safety), QByteArray("the safety backup of an earlier restore"));
    verifyNoLeftovers();
    QCOMPARE(
        filesStartingWith(liveFolder() + QStringLiteral("/consultant_workspaces"), QString()), QStringList());
}

void TestBackup::backupOfAnotherSchoolRestoresOnceConfirmed()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString path = env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(path, &error), qPrintable(error));
    QCOMPARE(db.backupOfOtherSchool(path), QString());
    // The same school in other letters is no other school.
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral(" LAKEVIEW academy ")));
    QCOMPARE(db.backupOfOtherSchool(path), QString());
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Hillside School")));
    QCOMPARE(db.backupOfOtherSchool(path), QStringLiteral("Lakeview Academy"));
    QVERIFY(addLearner(QStringLiteral("ADM-003"), QStringLiteral("Chiku Wanjiru")));

    QVERIFY2(db.restoreEncryptedBackup(path, QString(), true, &error), qPrintable(error));
    QCOMPARE(db.setting(QStringLiteral("school_name")), QStringLiteral("Lakeview Academy"));
    QCOMPARE(learnerNumbers(), QStringList({QStringLiteral("ADM-001"), QStringLiteral("ADM-002")}));
    QVERIFY(isOwnerOnly(m_live));
}

// The question once read only the header: an empty name there restored
// without a word (and the school lost its name), and a header naming this
// school over another school's database restored silently.
void TestBackup::otherSchoolIsToldByTheNameInsideAsWell_data()
{
    QTest::addColumn<QString>("headerName");
    QTest::addColumn<QString>("insideName"); // "-" for no stored name
    QTest::addColumn<QString>("askedByHeader");
    QTest::addColumn<QString>("refusedAs"); // the school named by the refusal, empty when restored
    QTest::newRow("this school, same inside") << "Lakeview Academy"
                                              << "Lakeview Academy"
                                              << ""
                                              << "";
    QTest::newRow("this school in other letters") << " LAKEVIEW ACADEMY "
                                                  << "lakeview academy"
                                                  << ""
                                                  << "";
    QTest::newRow("header names this school over another school's database") << "Lakeview Academy"
                                                                             << "Hillside School"
                                                                             << ""
                                                                             << "Hillside School";
    QTest::newRow("header names this school, no name inside") << "Lakeview Academy"
                                                              << "-"
                                                              << ""
                                                              << "a school without a name";
    QTest::newRow("empty header name") << ""
                                       << "Lakeview Academy"
                                       << "a school without a name"
                                       << "a school without a name";
    QTest::newRow("zero-width space in the name")
        << QStringLiteral("Lakeview\u200BAcademy") << QStringLiteral("Lakeview\u200BAcademy")
        << "Lakeview[U+200B]Academy"
        << "Lakeview[U+200B]Academy";
    QTest::newRow("direction override in the name")
        << QStringLiteral("Lakeview Academy\u202E") << QStringLiteral("Lakeview Academy\u202E")
        << "Lakeview Academy[U+202E]"
        << "Lakeview Academy[U+202E]";
}

void TestBackup::otherSchoolIsToldByTheNameInsideAsWell()
{
    QFETCH(QString, headerName);
    QFETCH(QString, insideName);
    QFETCH(QString, askedByHeader);
    QFETCH(QString, refusedAs);
    DatabaseManager &db = DatabaseManager::instance();
    const QString made = env->path(QStringLiteral("made.orvbackup"));
    QString error;
    if (insideName == QLatin1String("-"))
        QVERIFY(backupExec(QStringLiteral("DELETE FROM school_settings WHERE key = 'school_name'")));
    else
        QVERIFY(db.setSetting(QStringLiteral("school_name"), insideName));
    QVERIFY2(db.createEncryptedBackup(made, &error), qPrintable(error));
    QByteArray payload;
    BackupHeader header;
    QVERIFY2(SecurityUtils::decryptBackup(made, QString(), &payload, &header, &error), qPrintable(error));
    header.schoolName = headerName;
    const QString path = env->path(QStringLiteral("named.orvbackup"));
    QVERIFY(SecurityUtils::writeEncryptedBackup(payload, header, path, QString(), &error));
    QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    QVERIFY(addLearner(QStringLiteral("ADM-003"), QStringLiteral("Chiku Wanjiru")));

    QCOMPARE(db.backupOfOtherSchool(path), askedByHeader);
    const bool restored = db.restoreEncryptedBackup(path, QString(), false, &error);
    QCOMPARE(restored, refusedAs.isEmpty());
    QCOMPARE(db.otherSchoolInBackup(), refusedAs);
    if (restored) {
        QCOMPARE(learnerNumbers(), QStringList({QStringLiteral("ADM-001"), QStringLiteral("ADM-002")}));
        return;
    }
    QCOMPARE(error,
        QStringLiteral("This backup belongs to another school (%1), not to Lakeview Academy. Nothing was "
                       "restored.")
            .arg(refusedAs));
    QCOMPARE(learnerNumbers().size(), 3);
    verifyNoLeftovers();
    // Once the user has said yes it restores.
    QVERIFY2(db.restoreEncryptedBackup(path, QString(), true, &error), qPrintable(error));
    QCOMPARE(db.otherSchoolInBackup(), QString());
    QCOMPARE(learnerNumbers(), QStringList({QStringLiteral("ADM-001"), QStringLiteral("ADM-002")}));
}

// What a kill leaves of a backup, a restore or a sandbox: plain copies of
// the school that are swept at start and before the next such operation;
// a snapshot of a backup still running in another process stays.
void TestBackup::staleStagingFilesAreSwept()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString temporary = GeneratedFiles::privateFolder();
    QVERIFY(!temporary.isEmpty());
    const QString running
        = temporary + QStringLiteral("/backup-snapshot-%1-00aa.sqlite3").arg(qint64(::getppid()));
    const QStringList stale{temporary + QStringLiteral("/backup-snapshot-999999999-00bb.sqlite3"),
        temporary + QStringLiteral("/backup-snapshot-00cc.sqlite3"),
        m_live + QStringLiteral(".restoring-00dd00dd00dd"),
        m_live + QStringLiteral(".restoring-00dd00dd00dd-wal"),
        m_live + QStringLiteral(".replaced-00ee00ee00ee"),
        liveFolder() + QStringLiteral("/auto_prerestore_safety-20260314-080000.orvbackup.pending-00ff"),
        liveFolder() + QStringLiteral("/consultant_workspaces/sandbox_20260314_080509000.sqlite3")};
    QVERIFY(QDir().mkpath(liveFolder() + QStringLiteral("/consultant_workspaces")));
    for (const QString &file : stale + QStringList{running})
        QVERIFY(writeBytes(file, "a plain school"));

    QVERIFY2(restartOnTheSchool(), qPrintable(db.openError()));
    for (const QString &file : stale)
        QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
    QVERIFY(QFileInfo::exists(running));
    QFile::remove(running);

    // Before each operation as well: a backup sweeps what was left since.
    QVERIFY(writeBytes(stale.first(), "a plain school"));
    QString error;
    QVERIFY2(
        db.createEncryptedBackup(env->path(QStringLiteral("next.orvbackup")), &error), qPrintable(error));
    QVERIFY(!QFileInfo::exists(stale.first()));
}

// What the start tidies beside the school, by name: the program's own
// leftovers go when due (a kept log past the newest three and a month old, a
// copy cut off while written, the log of a staged or kept file gone since, a
// safety backup never sealed, another sandbox), and nothing else does. A
// user's note named like them, a link (whose target lies elsewhere) and a
// folder are not the program's: "<school>-wal.damaged-notes.txt" and any
// "sandbox_*" file in the consultants' folder were once removed.
void TestBackup::onlyNamesTheProgramGivesAreSwept_data()
{
    QTest::addColumn<QString>("name");  // beside the school; %1 is the school's file name
    QTest::addColumn<QString>("shape"); // "file", "link" (to a file elsewhere), "dangling link" or "folder"
    QTest::addColumn<bool>("removed");
    const QString workspace = QStringLiteral("consultant_workspaces/");
    const QString sandbox = workspace + QStringLiteral("sandbox_20260314_080509000.sqlite3");
    const QStringList programs{QStringLiteral("%1-wal.damaged-20251001-100000"),
        QStringLiteral("%1-wal.damaged-20251001-100000-2"),
        QStringLiteral("%1-wal.damaged-20251001-100000.Ab12Cd"),
        QStringLiteral("auto_prerestore_safety-20260314-080000.orvbackup.pending-00ff"), sandbox,
        workspace + QStringLiteral("sandbox_20260314_080509000_2.sqlite3-wal"),
        sandbox + QStringLiteral(".auto_prerestore_safety-20260314-080000.orvbackup"),
        sandbox + QStringLiteral(".replaced-0a1b2c3d4e5f"), QStringLiteral("%1.replaced-0a1b2c3d4e5f.Ab12Cd"),
        QStringLiteral("%1.restoring-0a1b2c3d4e5f.Xy34Zw"),
        QStringLiteral("%1.damaged-20260314-080000.Ab12Cd"), QStringLiteral("%1.replaced-0a1b2c3d4e5f-wal"),
        QStringLiteral("%1.replaced-damaged-0a1b2c3d4e5f-wal"),
        QStringLiteral("%1.restoring-0a1b2c3d4e5f-shm"), QStringLiteral("%1.before-restore-0a1b2c3d4e5f-wal"),
        // The records of the school and of a staged or kept copy, cut off
        // while written, and the record of a copy that is gone.
        QStringLiteral("%1.closed.Ab12Cd"), QStringLiteral("%1.finding.Xy34Zw"),
        QStringLiteral("%1.restoring-0a1b2c3d4e5f.closed.Xy34Zw"),
        QStringLiteral("%1.replaced-0a1b2c3d4e5f.closed.Ab12Cd"),
        QStringLiteral("%1.restoring-0a1b2c3d4e5f.closed"),
        // Cut off while written whole under a passing name: a damaged
        // school's restore writes its whole plain copy so.
        QStringLiteral(".%1.restoring-0a1b2c3d4e5f.3k9x2m1q7v.part"),
        QStringLiteral(".%1.restoring-0a1b2c3d4e5f.closed.6t65m3v1hcfu.part"),
        QStringLiteral(".%1.closed.6t65m3v1hcfu.part"), QStringLiteral(".%1.0.part"),
        QStringLiteral("%1.auto_prerestore_safety-20260314-080000.orvbackup.pending-00ff")};
    for (const QString &name : programs) {
        QTest::addRow("program's own: %s", qPrintable(name)) << name << "file" << true;
        QTest::addRow("link: %s", qPrintable(name)) << name << "link" << false;
        QTest::addRow("folder: %s", qPrintable(name)) << name << "folder" << false;
    }
    for (const QString &name :
        {QStringLiteral("%1.replaced-0a1b2c3d4e5f-wal"), QStringLiteral("%1-wal.damaged-20251001-100000"),
            QStringLiteral("%1.putting-back-0a1b2c3d4e5f")})
        QTest::addRow("dangling link: %s", qPrintable(name)) << name << "dangling link" << false;
    const QStringList users{QStringLiteral("%1-wal.damaged-notes.txt"),
        QStringLiteral("%1-wal.damaged-20251001-100000.txt"), QStringLiteral("%1-wal.damaged-2025"),
        QStringLiteral("auto_prerestore_safety.orvbackup.pending-00ff"),
        QStringLiteral("auto_prerestore_safety-20260314-080000.orvbackup.pending-notes"),
        workspace + QStringLiteral("sandbox_notes.txt"), sandbox + QStringLiteral(".notes.txt"),
        workspace + QStringLiteral("sandbox_20260314.sqlite3"), QStringLiteral("%1.replaced-by-head.txt"),
        QStringLiteral("%1.restoring-0a1b2c3d4e5f-wal.txt"),
        QStringLiteral("%1.replaced-0a1b2c3d4e5f.backup.txt"),
        // A damaged school kept for repair keeps what is beside it.
        QStringLiteral("%1.damaged-0a1b2c3d4e5f-wal"),
        // Names a person gives: a year or a word in hex letters where the
        // program puts a token of twelve, or a word after a kept name where a
        // copy cut off while written has six random letters and digits.
        QStringLiteral("%1.replaced-2024"), QStringLiteral("%1.replaced-damaged-cafe"),
        QStringLiteral("%1.restoring-1"), QStringLiteral("%1.before-restore-2024"),
        QStringLiteral("%1.putting-back-2024"), QStringLiteral("%1.putting-back-notes"),
        QStringLiteral("%1.replaced-2024-wal"), QStringLiteral("%1.damaged-20260314-080000.backup"),
        QStringLiteral("%1-wal.damaged-20251001-100000.backup"),
        QStringLiteral("%1-wal.damaged-20251001-100000.SQLITE"),
        // Named like the records, by a person.
        QStringLiteral("%1.closed.backup"), QStringLiteral("%1.closed-notes.txt"),
        QStringLiteral("%1.closed.Ab12Cd.txt"), QStringLiteral("%1.finding.2024AB.pdf"),
        QStringLiteral("%1.restoring-0a1b2c3d4e5f.closed.txt"),
        QStringLiteral("%1.restoring-2024.closed.Ab12Cd"), QStringLiteral("other.sqlite3.closed.Ab12Cd"),
        // A passing name of another file's, or one a person gave.
        QStringLiteral(".other.sqlite3.3k9x2m1q7v.part"), QStringLiteral(".%1.notes.3k9x2m1q7v.part"),
        QStringLiteral(".%1.restoring-2024.3k9x2m1q7v.part"), QStringLiteral(".%1.3K9X.part"),
        QStringLiteral(".%1.restoring-0a1b2c3d4e5f.3k9x2m1q7v.part.txt")};
    for (const QString &name : users)
        QTest::addRow("look-alike: %s", qPrintable(name)) << name << "file" << false;
}

void TestBackup::onlyNamesTheProgramGivesAreSwept()
{
    QFETCH(QString, name);
    QFETCH(QString, shape);
    QFETCH(bool, removed);
    DatabaseManager &db = DatabaseManager::instance();
    const QString folder = liveFolder();
    const QString school = QFileInfo(m_live).fileName();
    const auto writtenAt = [](const QString &path, const QDateTime &when) {
        QFile file(path);
        return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
    };
    const QDateTime longAgo(QDate(2025, 10, 1), QTime(10, 0));
    // Three newer kept logs, so that an old one is past the newest few.
    for (const QString &stamp : {QStringLiteral("20260310-100000"), QStringLiteral("20260311-100000"),
             QStringLiteral("20260312-100000")}) {
        const QString kept = QStringLiteral("%1/%2-wal.damaged-%3").arg(folder, school, stamp);
        QVERIFY(writeBytes(kept, "a newer kept log"));
        QVERIFY(writtenAt(kept, QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd-HHmmss"))));
    }
    const QString path = folder + QLatin1Char('/') + name.arg(school);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QString target = env->path(QStringLiteral("elsewhere/the user's file"));
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    QVERIFY(writeBytes(target, "the user's"));
    QVERIFY(writtenAt(target, longAgo));
    if (shape == QLatin1String("file")) {
        QVERIFY(writeBytes(path, "left"));
        QVERIFY(writtenAt(path, longAgo));
    } else if (shape == QLatin1String("link")) {
        QVERIFY(QFile::link(target, path));
    } else if (shape == QLatin1String("dangling link")) {
        QVERIFY(QFile::link(target + QStringLiteral(".gone"), path));
    } else {
        QVERIFY(QDir().mkpath(path));
    }

    QVERIFY2(restartOnTheSchool(), qPrintable(db.openError()));
    const QFileInfo after(path);
    QCOMPARE(after.exists() || after.isSymLink(), !removed);
    if (shape == QLatin1String("folder"))
        QVERIFY(after.isDir());
    QCOMPARE(readAll(target), QByteArray("the user's"));
    QCOMPARE(db.openProblem(), DatabaseManager::OpenProblem::None);
}

// The log of a kept school being put back waits under the put-back's name
// ("<school>.putting-back-<token>-wal") beside a record of which file the
// kept school is; a start after a kill gives it to the school only when the
// school at the name is that file. Another school's log under that name, a
// record of another file or a link where the record stands is never read
// as the school's: it is left where it is, and the school opens as it was.
void TestBackup::putBackLogFollowsOnlyTheSchoolItsRecordNames_data()
{
    QTest::addColumn<QString>("record");  // "the school", "another file", "a link to the school's", "none"
    // At the school's name: "none", "a file", "another program's"; or none,
    // with the waiting log held open by another process.
    QTest::addColumn<QString>("ownLog");
    QTest::addColumn<QString>("outcome"); // "follows", "left" (the school opens as it was) or "refused"
    QTest::newRow("record names the school: the log follows it") << "the school"
                                                                 << "none"
                                                                 << "follows";
    QTest::newRow("no record") << "none"
                               << "none"
                               << "left";
    QTest::newRow("record of another file") << "another file"
                                            << "none"
                                            << "left";
    // A record that cannot be read beside a waiting log: the school is
    // not opened without it on a guess (it once opened silently).
    QTest::newRow("a link where the record stands") << "a link to the school's"
                                                    << "none"
                                                    << "refused";
    // A snapshot tool's copy of the folder by hard links gives the record a
    // second name: it is still read (once the start opened the school
    // without the waiting commits, every time).
    QTest::newRow("a hard-linked snapshot of the folder") << "the school, snapshot by links"
                                                          << "none"
                                                          << "follows";
    QTest::newRow("the record is a second name of the school") << "a hard link of the school"
                                                               << "none"
                                                               << "refused";
    // Neither log is moved over the other, and the school is not opened
    // without the commits that wait for it.
    QTest::newRow("the school has a log of its own") << "the school"
                                                     << "a file"
                                                     << "refused";
    // A read-only look at the school by any SQLite reader leaves an empty
    // log nobody holds: it carries nothing, and the waiting log takes its
    // place (every start once refused, for ever).
    QTest::newRow("an empty log a reader left") << "the school"
                                                << "an empty log"
                                                << "follows";
    // The world's shape of that look: SQLite's own program reading the
    // school read-only leaves an empty log and an index beside it; and a
    // log of a header alone holds no commit either.
    QTest::newRow("a read-only look by the sqlite3 program") << "the school"
                                                             << "a read-only look"
                                                             << "follows";
    QTest::newRow("a log of its header alone") << "the school"
                                               << "a header alone"
                                               << "follows";
    QTest::newRow("another program holds the school open meanwhile") << "the school"
                                                                     << "another program's"
                                                                     << "refused";
    // A process that has the waiting log itself open would go on writing
    // into a log that is no longer where it looks: it is not moved, and the
    // start names the process; once it has gone, the log follows.
    QTest::newRow("another program holds the waiting log open") << "the school"
                                                                << "none, the waiting log held"
                                                                << "refused";
    QTest::newRow("another program holds another file's school open") << "another file"
                                                                      << "another program's"
                                                                      << "left";
}

void TestBackup::putBackLogFollowsOnlyTheSchoolItsRecordNames()
{
    QFETCH(QString, record);
    QFETCH(QString, ownLog);
    QFETCH(QString, outcome);
    const bool follows = outcome != QLatin1String("left") && ownLog != QLatin1String("a file");
    DatabaseManager &db = DatabaseManager::instance();
    const QString waiting = m_live + QStringLiteral(".putting-back-0a1b2c3d4e5f");
    QStringList expected{QStringLiteral("ADM-001"), QStringLiteral("ADM-002")};
    QByteArray waitingLog;
    if (follows) {
        // The school's own last commit, in its log, which the put-back moved
        // aside before the school took its name.
        QVERIFY(backupExec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
        QVERIFY(addLearner(QStringLiteral("ADM-003"), QStringLiteral("Chiku Wanjiru")));
        expected.append(QStringLiteral("ADM-003"));
        db.closeToRestore(QStringLiteral("Stopped as a kill would stop it."));
        QVERIFY(QFile::rename(m_live + QStringLiteral("-wal"), waiting + QStringLiteral("-wal")));
        QFile::remove(m_live + QStringLiteral("-shm"));
    } else {
        db.close();
        // Another school's log, holding a commit of its own.
        const QString other = env->path(QStringLiteral("other.sqlite3"));
        {
            QSqlDatabase side
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_backup_log"));
            side.setDatabaseName(other);
            QVERIFY(side.open());
            QSqlQuery q(side);
            QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
            QVERIFY(q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE students (admission_no TEXT)")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO students VALUES ('OTHER-1')")));
            waitingLog = readAll(other + QStringLiteral("-wal"));
            q = QSqlQuery();
            side.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("tst_backup_log"));
        QVERIFY(!waitingLog.isEmpty());
        QVERIFY(writeBytes(waiting + QStringLiteral("-wal"), waitingLog));
    }
    if (ownLog == QLatin1String("a file"))
        QVERIFY(writeBytes(m_live + QStringLiteral("-wal"), QByteArray(4096, 'x')));
    if (ownLog == QLatin1String("an empty log"))
        QVERIFY(writeBytes(m_live + QStringLiteral("-wal"), QByteArray()));
    if (ownLog == QLatin1String("a header alone"))
        QVERIFY(writeBytes(m_live + QStringLiteral("-wal"), readAll(waiting + QStringLiteral("-wal")).left(32)));
    if (ownLog == QLatin1String("a read-only look")) {
        QProcess look;
        look.start(QStringLiteral("sqlite3"),
            {QStringLiteral("-readonly"), m_live, QStringLiteral("SELECT count(*) FROM sqlite_master;")});
        QVERIFY(look.waitForFinished(30000));
        QCOMPARE(look.exitCode(), 0);
        QCOMPARE(QFileInfo(m_live + QStringLiteral("-wal")).size(), 0);
        QVERIFY(QFileInfo::exists(m_live + QStringLiteral("-shm")));
    }
    // The record a put-back writes: the kept school's device, node, size
    // and time, which its rename to the school's name keeps.
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(m_live).constData(), &status), 0);
    const QByteArray identity = QByteArray::number(qulonglong(status.st_dev)) + ' '
        + QByteArray::number(qulonglong(status.st_ino)) + ' ' + QByteArray::number(qlonglong(status.st_size))
        + ' ' + QByteArray::number(qlonglong(status.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qlonglong(status.st_mtim.tv_nsec));
    if (record.startsWith(QLatin1String("the school"))) {
        QVERIFY(writeBytes(waiting, identity));
    } else if (record == QLatin1String("a hard link of the school")) {
        QVERIFY(::link(QFile::encodeName(m_live).constData(), QFile::encodeName(waiting).constData()) == 0);
    } else if (record == QLatin1String("a link to the school's")) {
        const QString elsewhere = env->path(QStringLiteral("identity"));
        QVERIFY(writeBytes(elsewhere, identity));
        QVERIFY(QFile::link(elsewhere, waiting));
    } else if (record == QLatin1String("another file")) {
        QVERIFY(writeBytes(waiting, "1 2 3 4.5"));
    }

    if (record == QLatin1String("the school, snapshot by links")) {
        const QString snapshot = env->path(QStringLiteral("snapshot"));
        QVERIFY(QDir().mkpath(snapshot));
        for (const QString &file : QDir(liveFolder()).entryList(QDir::Files | QDir::Hidden))
            QVERIFY(::link(QFile::encodeName(liveFolder() + QLatin1Char('/') + file).constData(),
                        QFile::encodeName(snapshot + QLatin1Char('/') + file).constData())
                == 0);
    }
    // Another program (a database viewer) reading the school meanwhile
    // gives it a log of its own at its name while it has it open.
    QProcess holder;
    if (ownLog == QLatin1String("another program's")) {
        holder.start(QStringLiteral("sqlite3"), {m_live});
        QVERIFY(holder.waitForStarted());
        holder.write("SELECT 'reading', count(*) FROM sqlite_master;\n");
        while (!holder.readAllStandardOutput().contains("reading"))
            QVERIFY(holder.waitForReadyRead(30000));
        QVERIFY(QFileInfo::exists(m_live + QStringLiteral("-wal")));
    }
    if (ownLog == QLatin1String("none, the waiting log held")) {
        holder.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
                QStringLiteral("import sys\nf = open(sys.argv[1], 'rb')\nprint('holding', flush=True)\n"
                               "sys.stdin.read()"),
                waiting + QStringLiteral("-wal")});
        QVERIFY(holder.waitForStarted());
        while (!holder.readAllStandardOutput().contains("holding"))
            QVERIFY(holder.waitForReadyRead(30000));
    }

    const bool opened = db.initialize(m_live);
    if (outcome == QLatin1String("refused")) {
        QVERIFY(!opened);
        QVERIFY2(db.openError().contains(QDir::toNativeSeparators(waiting + QStringLiteral("-wal"))),
            qPrintable(db.openError()));
        if (ownLog == QLatin1String("none, the waiting log held")) {
            QVERIFY2(db.openError().contains(QStringLiteral("process %1").arg(holder.processId())),
                qPrintable(db.openError()));
            QVERIFY(!QFileInfo::exists(m_live + QStringLiteral("-wal")));
        }
        QVERIFY(QFileInfo::exists(waiting));
        if (follows)
            QVERIFY(QFileInfo::exists(waiting + QStringLiteral("-wal")));
        else
            QCOMPARE(readAll(waiting + QStringLiteral("-wal")), waitingLog);
        if (holder.state() == QProcess::NotRunning)
            return;
        // Once the other program has closed it, the next start finds the
        // school with its log.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        QVERIFY2(db.initialize(m_live), qPrintable(db.openError()));
    } else {
        QVERIFY2(opened, qPrintable(db.openError()));
    }
    QVERIFY(db.waitUntilWritable());
    QCOMPARE(learnerNumbers(), expected);
    QCOMPARE(QFileInfo::exists(waiting + QStringLiteral("-wal")), !follows);
    if (!follows)
        QCOMPARE(readAll(waiting + QStringLiteral("-wal")), waitingLog);
    else
        QVERIFY(!QFileInfo::exists(waiting));
    QCOMPARE(db.interruptedRestoreNotice().contains(QStringLiteral("was put back")), follows);
    db.close();
    if (holder.state() != QProcess::NotRunning) {
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
    }
}

// A school refused once SQLite has opened it is closed as it was found:
// SQLite's last connection would otherwise copy the log into the file as it
// closes, and the file kept for repair, or put aside for a backup, would no
// longer be the one found.
void TestBackup::refusedSchoolIsLeftAsFound_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::newRow("damage found by the check of the whole content") << "whole check";
    QTest::newRow("closed for a backup to take its place") << "to restore";
}

void TestBackup::refusedSchoolIsLeftAsFound()
{
    QFETCH(QString, refusal);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(backupExec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
    QVERIFY(addLearner(QStringLiteral("ADM-003"), QStringLiteral("Chiku Wanjiru")));
    const QString log = m_live + QStringLiteral("-wal");
    QVERIFY(QFileInfo(log).size() > 0);
    // Read through SQLite's own handle while the school is open.
    const QString found = env->path(QStringLiteral("found.sqlite3"));
    QVERIFY(copyFileThroughSqlite(m_live, found));
    QVERIFY(copyFileThroughSqlite(log, found + QStringLiteral("-wal")));

    if (refusal == QLatin1String("whole check"))
        db.closeAsDamaged(QStringLiteral("Row 3 of the learners is missing from an index."), true);
    else
        db.closeToRestore(QStringLiteral("Its log is damaged."));
    QVERIFY(!db.isOpen());
    QCOMPARE(db.openProblem(), DatabaseManager::OpenProblem::Damaged);
    QVERIFY(readAll(m_live) == readAll(found));
    QVERIFY(readAll(log) == readAll(found + QStringLiteral("-wal")));
}

void TestBackup::fullDiskWhileStagingGivesTheReason_data()
{
    QTest::addColumn<bool>("sandbox");
    QTest::newRow("restore") << false;
    QTest::newRow("sandbox") << true;
}

void TestBackup::fullDiskWhileStagingGivesTheReason()
{
    QFETCH(bool, sandbox);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(backupExec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                       "INSERT INTO school_settings (key, value) SELECT 'filler_' || i, "
                       "printf('%.400c', 'x') FROM n")));
    QVERIFY(DatabaseManager::instance().checkpointWholeLog());
    const QString path = env->path(QStringLiteral("large.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(path, &error), qPrintable(error));
    bool ok = true;
    {
        // Smaller than the decrypted school, larger than what the live
        // school writes meanwhile.
        const test::FileSizeLimit limit(QFileInfo(m_live).size() / 2);
        ok = sandbox ? db.openConsultantSandbox(path, QString(), nullptr, &error)
                     : db.restoreEncryptedBackup(path, &error);
    }
    QCOMPARE(ok, false);
    QVERIFY2(error.startsWith(QStringLiteral("Cannot write decrypted snapshot: ")), qPrintable(error));
    // The system's own words for the error, in whatever language it speaks.
    QVERIFY2(error.contains(qt_error_string(EFBIG)), qPrintable(error));
    QCOMPARE(db.dbPath(), m_live);
    verifyNoLeftovers();
}

void TestBackup::oldSafetyBackupsArePruned_data()
{
    // The clock stands at 2026-03-14 08:05:09; a restore's own safety
    // backup is "<school>.auto_prerestore_safety-20260314-080509.orvbackup".
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QStringList>("after");
    const QString now = QStringLiteral("20260314-080509");
    QTest::newRow("older than a month: the newest five stay")
        << QStringList{"20251001-100000", "20251101-100000", "20251201-100000", "20260101-100000",
               "20260201-100000", "20260205-100000", "20260210-100000"}
        << true
        << QStringList{"20260101-100000", "20260201-100000", "20260205-100000", "20260210-100000", now};
    QTest::newRow("the last month's all stay")
        << QStringList{"20260214-090000", "20260220-100000", "20260225-100000", "20260301-100000",
               "20260305-100000", "20260310-100000", "20260313-100000", "20260314-080000"}
        << true
        << QStringList{"20260214-090000", "20260220-100000", "20260225-100000", "20260301-100000",
               "20260305-100000", "20260310-100000", "20260313-100000", "20260314-080000", now};
    QTest::newRow("young and old") << QStringList{"20250101-100000", "20250601-100000", "20251201-100000",
        "20260101-100000", "20260110-100000", "20260301-100000", "20260302-100000", "20260303-100000"}
                                   << true
                                   << QStringList{"20260110-100000", "20260301-100000", "20260302-100000",
                                          "20260303-100000", now};
    QTest::newRow("same second, counted") << QStringList{"20251001-100000", "20251001-100000-2",
        "20251001-100000-3", "20251001-100000-4", "20251001-100000-5", "20251001-100000-6"}
                                          << true
                                          << QStringList{"20251001-100000-3", "20251001-100000-4",
                                                 "20251001-100000-5", "20251001-100000-6", now};
    // Copies named by a clock that was ahead: the restore's own is named
    // after them, in the order of writing, and none goes.
    QTest::newRow("clock put back") << QStringList{"20270101-100000", "20270102-100000", "20270103-100000",
        "20270104-100000", "20270105-100000", "20270106-100000"}
                                    << true
                                    << QStringList{"20270101-100000", "20270102-100000", "20270103-100000",
                                           "20270104-100000", "20270105-100000", "20270106-100000",
                                           "20270106-100000-2"};
    // A restore with the clock a year back named its copy a year old three
    // minutes ago: the file's time keeps it.
    QTest::newRow("named while the clock was a year back")
        << QStringList{"20250314-080209@20260314-080209", "20260201-100000", "20260202-100000",
               "20260203-100000", "20260204-100000", "20260205-100000"}
        << true
        << QStringList{"20250314-080209", "20260202-100000", "20260203-100000", "20260204-100000",
               "20260205-100000", now};
    QTest::newRow("at the start, without a restore")
        << QStringList{"20251001-100000", "20251101-100000", "20251201-100000", "20260101-100000",
               "20260201-100000", "20260205-100000", "20260210-100000"}
        << false
        << QStringList{
               "20251201-100000", "20260101-100000", "20260201-100000", "20260205-100000", "20260210-100000"};
}

// 50 restores of a 39 MB school left 2 GB of safety backups beside it.
void TestBackup::oldSafetyBackupsArePruned()
{
    QFETCH(QStringList, before);
    QFETCH(bool, restore);
    QFETCH(QStringList, after);
    DatabaseManager &db = DatabaseManager::instance();
    const QString school = QFileInfo(m_live).fileName();
    const auto named = [&school](const QString &stamp) {
        return QStringLiteral("%1.auto_prerestore_safety-%2.orvbackup").arg(school, stamp);
    };
    // Each written when its name says, unless the row gives its file time
    // after an "@" (the clock was wrong when it was named).
    for (const QString &entry : before) {
        const QString stamp = entry.section(QLatin1Char('@'), 0, 0);
        const QString written = entry.contains(QLatin1Char('@')) ? entry.section(QLatin1Char('@'), 1) : stamp;
        const QString file = liveFolder() + QLatin1Char('/') + named(stamp);
        QVERIFY(writeBytes(file, "an earlier school"));
        QFile times(file);
        QVERIFY(times.open(QIODevice::ReadWrite));
        QVERIFY(times.setFileTime(QDateTime::fromString(written.left(15), QStringLiteral("yyyyMMdd-HHmmss")),
            QFileDevice::FileModificationTime));
    }
    // Files the restores did not name this way are not theirs to remove:
    // a user's, another school's of the folder (however old and many), and
    // those of an earlier version, which name no school.
    QStringList others{QStringLiteral("auto_prerestore_safety.orvbackup"),
        QStringLiteral("auto_prerestore_safety-before the trip.orvbackup"),
        QStringLiteral("auto_prerestore_safety-20250101-100000.orvbackup.txt"),
        QStringLiteral("auto_prerestore_safety-20250101-100000.orvbackup"),
        QStringLiteral("%1.auto_prerestore_safety-20250101-100000.orvbackup.txt").arg(school)};
    for (int day = 1; day <= 7; ++day)
        others.append(QStringLiteral("other.sqlite3.auto_prerestore_safety-202501%1-100000.orvbackup")
                          .arg(day, 2, 10, QLatin1Char('0')));
    for (const QString &other : others)
        QVERIFY(writeBytes(liveFolder() + QLatin1Char('/') + other, "the user's"));

    QString error;
    if (restore) {
        const QString path = env->path(QStringLiteral("lakeview.orvbackup"));
        QVERIFY2(db.createEncryptedBackup(path, &error), qPrintable(error));
        QVERIFY2(db.restoreEncryptedBackup(path, &error), qPrintable(error));
        QCOMPARE(db.restoreSafetyBackupPath(), liveFolder() + QLatin1Char('/') + named(after.last()));
        // The old ones go on the tidy's thread, after the restore returned.
        RestoreTidy::finish();
    } else {
        QVERIFY2(restartOnTheSchool(), qPrintable(db.openError()));
        db.sweepStaleStagingFiles();
    }
    QStringList expected = others;
    for (const QString &stamp : after)
        expected.append(named(stamp));
    expected.sort();
    QStringList found = filesStartingWith(liveFolder(), QStringLiteral("auto_prerestore_safety"))
        + filesStartingWith(liveFolder(), school + QStringLiteral(".auto_prerestore_safety"))
        + filesStartingWith(liveFolder(), QStringLiteral("other.sqlite3.auto_prerestore_safety"));
    found.sort();
    QCOMPARE(found, expected);
}

void TestBackup::restoreWithoutRoomSaysWhatSafetyBackupsHold_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("no room for the restored school") << "room";
    QTest::newRow("wrong password, room enough") << "password";
    QTest::newRow("another school, room enough") << "other";
}

// A restore refused for want of room said nothing of the safety backups
// that filled the disk; the note is for want of room alone. A disk that
// cannot hold the restore is now refused before anything is written.
void TestBackup::restoreWithoutRoomSaysWhatSafetyBackupsHold()
{
    QFETCH(QString, failure);
    DatabaseManager &db = DatabaseManager::instance();
    const QString backup = env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("pass"), &error), qPrintable(error));
    std::unique_ptr<test::SmallDisk> disk;
    QString school = m_live;
    if (failure == QLatin1String("room")) {
        disk = std::make_unique<test::SmallDisk>(env->path(QStringLiteral("small")), 3072);
        if (!disk->isMounted())
            QSKIP("A small disk cannot be mounted here (needs root).");
        school = disk->path() + QStringLiteral("/school.sqlite3");
        db.close();
        QVERIFY2(db.initialize(school), qPrintable(db.openError()));
        // The school on the small disk holds the account signed in, as the
        // school it stands for does.
        test::signInAccount(db.currentUser());
        QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    } else if (failure == QLatin1String("other")) {
        QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Hillside School")));
    }
    const QString folder = QFileInfo(school).absolutePath();
    for (const QString &stamp : {QStringLiteral("20260301-100000"), QStringLiteral("20260302-100000")})
        QVERIFY(writeBytes(school + QStringLiteral(".auto_prerestore_safety-%1.orvbackup").arg(stamp),
            QByteArray(300 * 1024, 's')));
    if (disk) {
        QFile filler(folder + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) { }
    }

    QVERIFY(!db.restoreEncryptedBackup(backup,
        failure == QLatin1String("password") ? QStringLiteral("wrong") : QStringLiteral("pass"), &error));
    const QString note
        = QStringLiteral("The 2 safety backups that earlier restores kept of the school in %1 hold %2.")
              .arg(QDir::toNativeSeparators(folder),
                  QLocale::c().formattedDataSize(600 * 1024, 1, QLocale::DataSizeTraditionalFormat));
    QCOMPARE(error.contains(note), failure == QLatin1String("room"));
    if (failure == QLatin1String("room")) {
        // Refused before anything was written, with the room it needs.
        QVERIFY2(error.startsWith(QStringLiteral("The restore needs about ")), qPrintable(error));
        QDir beside(folder);
        QCOMPARE(
            beside.entryList({QStringLiteral("*.restoring-*"), QStringLiteral("*.pending-*")}, QDir::Files),
            QStringList());
        QCOMPARE(beside.entryList({QStringLiteral("*safety*")}, QDir::Files).size(), 2);
    } else {
        QVERIFY2(!error.contains(QStringLiteral("safety backup")), qPrintable(error));
    }
    QCOMPARE(db.dbPath(), school);
    QVERIFY(db.isOpen());
    if (disk)
        db.close();
}

// A restore stopped before its restored school took the name leaves the
// school beside a kept copy of it (a second name of the same file) that
// holds the school's log. Planted or mixed-up files there (another school's
// file and log as the kept copy, another log beside the school's kept
// index) once made the school that other school at the next start. A log
// follows only the school it belongs to; any other is kept aside, and named.
void TestBackup::keptCopysLogFollowsOnlyTheSchool_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("follows");
    QTest::newRow("the school's own kept copy and log: follows") << "" << true;
    QTest::newRow("another school's file and log as the kept copy: kept aside") << "other copy" << false;
    QTest::newRow("another school's log beside the school's kept index: kept aside") << "other log" << false;
    QTest::newRow("a FIFO under the kept log's name: kept aside, never read") << "fifo" << false;
}

void TestBackup::keptCopysLogFollowsOnlyTheSchool()
{
    QFETCH(QString, planted);
    QFETCH(bool, follows);
    DatabaseManager &db = DatabaseManager::instance();
    const QString path = env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(path, &error), qPrintable(error));
    QVERIFY(addLearner(QStringLiteral("ADM-003"), QStringLiteral("Chiku Wanjiru")));
    // What an earlier version's restore left when stopped before the
    // restored school took the name: the school kept under a second name
    // (a hard link) with its log and index moved to it, and the checked copy.
    const QString keptCopy = m_live + QStringLiteral(".replaced-0a1b2c3d4e5f");
    QVERIFY2(SecurityUtils::decryptSnapshotFile(path, m_live + QStringLiteral(".restoring-0a1b2c3d4e5f"),
                 QString(), &error),
        qPrintable(error));
    db.close();
    QVERIFY(::link(QFile::encodeName(m_live).constData(), QFile::encodeName(keptCopy).constData()) == 0);
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(m_live + suffix))
            QVERIFY(QFile::rename(m_live + suffix, keptCopy + suffix));
    }

    // Another school with a change in its log, its log and index taken
    // while it is open.
    const QString other = env->path(QStringLiteral("other/other.sqlite3"));
    QVERIFY(QDir().mkpath(QFileInfo(other).absolutePath()));
    {
        QSqlDatabase connection
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        connection.setDatabaseName(other);
        QVERIFY(connection.open());
        QSqlQuery q(connection);
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
        QVERIFY(q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE planted (x)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO planted VALUES ('another school')")));
        if (planted == QLatin1String("fifo")) {
            QFile::remove(keptCopy + QStringLiteral("-wal"));
            QCOMPARE(::mkfifo(QFile::encodeName(keptCopy + QStringLiteral("-wal")).constData(), 0600), 0);
        }
        if (planted == QLatin1String("other copy")) {
            QVERIFY(QFile::remove(keptCopy));
            QVERIFY(QFile::copy(other, keptCopy));
        }
        if (planted == QLatin1String("other copy") || planted == QLatin1String("other log")) {
            QFile::remove(keptCopy + QStringLiteral("-wal"));
            QFile::remove(keptCopy + QStringLiteral("-shm"));
            QVERIFY(QFile::copy(other + QStringLiteral("-wal"), keptCopy + QStringLiteral("-wal")));
        }
        if (planted == QLatin1String("other log")) {
            // The school's kept index: of a log with salts of its own.
            QByteArray index = readAll(other + QStringLiteral("-shm")).left(32768);
            QVERIFY(index.size() >= 48);
            index[32] = char(index.at(32) ^ 0x5a);
            QVERIFY(writeBytes(keptCopy + QStringLiteral("-shm"), index));
        }
        q.finish();
        connection.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    const QString name = QFileInfo(m_live).fileName();
    // Kept logs, a FIFO kept aside among them.
    const auto keptLogsBeside = [this, &name] {
        return QDir(liveFolder())
            .entryList({name + QStringLiteral("-wal.damaged-*")}, QDir::Files | QDir::Hidden | QDir::System);
    };
    const QStringList keptLogsBefore = keptLogsBeside();

    QVERIFY2(restartOnTheSchool(), qPrintable(db.openError()));
    const QString said = db.interruptedRestoreNotice();
    QVERIFY2(said.contains(QStringLiteral("It has been undone")), qPrintable(said));
    // The school is the school, with the change made before the restore.
    QCOMPARE(learnerNumbers(),
        QStringList({QStringLiteral("ADM-001"), QStringLiteral("ADM-002"), QStringLiteral("ADM-003")}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'planted'")), 0);
    const QStringList keptLogs = keptLogsBeside();
    if (follows) {
        QCOMPARE(keptLogs, keptLogsBefore);
        return;
    }
    QCOMPARE(keptLogs.size(), keptLogsBefore.size() + 1);
    QString aside;
    for (const QString &log : keptLogs) {
        if (!keptLogsBefore.contains(log))
            aside = liveFolder() + QLatin1Char('/') + log;
    }
    QVERIFY2(said.contains(QStringLiteral("was not the school's"))
            && said.contains(QDir::toNativeSeparators(aside)),
        qPrintable(said));
    // Kept whole, for whoever looks into it (a FIFO as it stood).
    QVERIFY(QFileInfo(aside).size() > 32 || planted == QLatin1String("fifo"));
}

// A restore once deleted the log and index under another process's idle
// connection, whose next commits went into no school; a damaged school's
// restore moved them to the copy kept for repair; two stores on one school
// lost the other's payments. Every replacement waits for every other
// connection (SQLite's own locks tell, not a log left over), names it, and
// leaves its files where they are; a newcomer during the replacement is
// kept out; a second name alone, or a look nobody holds, stops nothing.
void TestBackup::replacementWaitsForEveryOtherConnection_data()
{
    QTest::addColumn<QString>("replacement"); // "restore", "damaged restore", "sandbox leave"
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("refused");
    for (const char *replacement : {"restore", "damaged restore", "sandbox leave"}) {
        const QByteArray bytes(replacement);
        const QString name = QString::fromLatin1(bytes);
        QTest::newRow(QByteArray(bytes + ": another process idle in WAL").constData()) << name << "idle process" << true;
        QTest::newRow(QByteArray(bytes + ": another process in a read transaction").constData())
            << name << "reading process" << true;
        QTest::newRow(QByteArray(bytes + ": a second store of this process").constData())
            << name << "second store" << true;
        QTest::newRow(QByteArray(bytes + ": another process on a hard-linked snapshot").constData())
            << name << "snapshot holder" << true;
        // The school's file with a second name: the restored pages would go
        // into the snapshot as well.
        QTest::newRow(QByteArray(bytes + ": a hard-linked snapshot nobody holds").constData())
            << name << "snapshot" << (replacement != QLatin1String("sandbox leave"));
        QTest::newRow(QByteArray(bytes + ": the disk tells no locks").constData()) << name << "no locks" << true;
    }
    QTest::newRow("restore: a newcomer right after the probe") << "restore" << "newcomer" << false;
}

void TestBackup::replacementWaitsForEveryOtherConnection()
{
    QFETCH(QString, replacement);
    QFETCH(QString, other);
    QFETCH(bool, refused);
    DatabaseManager &db = DatabaseManager::instance();
    const QString backup = env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    if (replacement == QLatin1String("sandbox leave"))
        QVERIFY2(db.openConsultantSandbox(backup, QStringLiteral("vault"), nullptr, &error), qPrintable(error));
    // Learners the backup does not hold: a replacement that went ahead
    // would lose them.
    QVERIFY(addLearner(QStringLiteral("ADM-003"), QStringLiteral("Chiku Wanjiru")));
    const QString target = db.dbPath();

    IdleHolder holder;
    const QString secondStore = QStringLiteral("tst_backup_second_store");
    const auto endSecondStore = qScopeGuard([&] { QSqlDatabase::removeDatabase(secondStore); });
    const QString snapshot = env->path(QStringLiteral("snapshot"));
    QVERIFY(QDir().mkpath(snapshot));
    const QString linked = snapshot + QLatin1Char('/') + QFileInfo(target).fileName();
    if (other.startsWith(QLatin1String("snapshot")))
        QVERIFY(::link(QFile::encodeName(target).constData(), QFile::encodeName(linked).constData()) == 0);
    if (other == QLatin1String("idle process"))
        QVERIFY(holder.start(target, snapshot));
    if (other == QLatin1String("reading process"))
        QVERIFY(holder.start(target, snapshot, true, true));
    if (other == QLatin1String("snapshot holder"))
        QVERIFY(holder.start(linked, snapshot, true));
    if (other == QLatin1String("second store")) {
        QSqlDatabase store = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), secondStore);
        store.setDatabaseName(target);
        QVERIFY(store.open());
        QSqlQuery q(store);
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM students")) && q.next());
    }
    const qulonglong logNode = nodeOf(target + QStringLiteral("-wal"));
    const qulonglong indexNode = nodeOf(target + QStringLiteral("-shm"));
    SchoolHolders::setLockFailureForTests(other == QLatin1String("no locks") ? ENOLCK : 0);
    const auto lockFailureBack = qScopeGuard([] { SchoolHolders::setLockFailureForTests(0); });
    QByteArray newcomer;
    if (other == QLatin1String("newcomer")) {
        DatabaseManager::setRestoreStepHookForTests([&](const QString &step) {
            if (step == QLatin1String("write-pages") && newcomer.isEmpty())
                newcomer = newcomerReads(target);
            return false;
        });
    }

    bool done = false;
    if (replacement == QLatin1String("restore")) {
        done = db.restoreEncryptedBackup(backup, QStringLiteral("vault"), &error);
    } else if (replacement == QLatin1String("damaged restore")) {
        db.closeToRestore(QStringLiteral("Closed as damage would close it."));
        QString keptAs;
        done = db.restoreDamagedSchool(backup, QStringLiteral("vault"), &keptAs, &error);
    } else {
        done = db.exitConsultantSandbox(&error);
    }
    SchoolHolders::setLockFailureForTests(0);
    // Leaving a sandbox is never refused: a sandbox another connection
    // holds is left with its files standing for a later sweep.
    const bool leaving = replacement == QLatin1String("sandbox leave");
    QCOMPARE(done, !refused || leaving);
    // A newcomer is no longer shut out while the restore runs: it reads the
    // school as it was, and the restored pages come under SQLite's locks.
    if (other == QLatin1String("newcomer"))
        QCOMPARE(newcomer, QByteArray("read"));
    if (!refused) {
        if (leaving) {
            QVERIFY(!QFileInfo::exists(target));
        } else {
            QCOMPARE(learnerNumbers(), QStringList({QStringLiteral("ADM-001"), QStringLiteral("ADM-002")}));
        }
        // The snapshot's second name still holds the school as it was.
        if (other == QLatin1String("snapshot") && replacement != QLatin1String("damaged restore"))
            QCOMPARE(countRowsIn(linked, QStringLiteral("SELECT COUNT(*) FROM students")), 3);
        return;
    }
    if (!leaving)
        QVERIFY2(error.contains(other == QLatin1String("no locks") ? QStringLiteral("cannot be told")
                    : other == QLatin1String("snapshot")           ? QStringLiteral("has another name as well")
                                                                   : QStringLiteral("in use by another connection")),
            qPrintable(error));
    // The other connection's files stand where it has them, and what it
    // writes next is in the school at the name.
    // (A snapshot nobody holds has no connection: its log was SQLite's to
    // remove when this store closed for the restore.)
    if (other != QLatin1String("no locks") && other != QLatin1String("snapshot")) {
        QCOMPARE(nodeOf(target + QStringLiteral("-wal")), logNode);
        QCOMPARE(nodeOf(target + QStringLiteral("-shm")), indexNode);
    }
    QVERIFY(QFileInfo::exists(target));
    const bool writesAfter = other == QLatin1String("idle process") || other == QLatin1String("second store");
    if (other == QLatin1String("idle process")) {
        QCOMPARE(holder.write("2"), QByteArray("wrote 2"));
    } else if (other == QLatin1String("second store")) {
        QSqlQuery q(QSqlDatabase::database(secondStore));
        QVERIFY(q.exec(QStringLiteral(
            "INSERT OR REPLACE INTO school_settings (key, value) VALUES ('outside_write', '2')")));
    }
    if (replacement == QLatin1String("damaged restore")) {
        QCOMPARE(countRowsIn(target, QStringLiteral("SELECT COUNT(*) FROM students")), 3);
        if (writesAfter)
            QCOMPARE(countRowsIn(target,
                         QStringLiteral("SELECT COUNT(*) FROM school_settings WHERE key = 'outside_write' "
                                        "AND value = '2'")),
                1);
        return;
    }
    if (leaving) {
        QVERIFY(!db.isSandboxActive());
        if (writesAfter)
            QCOMPARE(countRowsIn(target,
                         QStringLiteral("SELECT COUNT(*) FROM school_settings WHERE key = 'outside_write' "
                                        "AND value = '2'")),
                1);
        return;
    }
    QVERIFY(db.isOpen());
    QCOMPARE(db.dbPath(), target);
    QCOMPARE(learnerNumbers().size(), 3);
    if (writesAfter)
        QCOMPARE(db.setting(QStringLiteral("outside_write")), QStringLiteral("2"));
}

// A process that opened the school and held no lock (the sqlite3 shell at
// its prompt, a script's connect(), one that opened it while the restore
// ran) kept the replaced file once a restore renamed another over the name,
// while SQLite opened the new log and index by name: its next write mixed
// the replaced school's pages into the restored one, and the desk's rows
// written since were lost, the integrity check passing. The restored pages
// now go into the school's own file (a restore, a damaged school's restore,
// the put-back of an earlier version's kept school): whatever the other
// process writes afterwards lands beside the restored rows and the desk's.
// A sandbox is never moved: its file stays while anyone has it open, and the
// leave names who. A school file with a second name (a snapshot made with
// links, opened read-write) is never written over: the replacement is
// refused and says so.
void TestBackup::restoredRowsStandWhatAnotherProcessWritesAfter_data()
{
    QTest::addColumn<QString>("replacement"); // "restore", "damaged restore", "put-back", "sandbox leave"
    QTest::addColumn<QString>("other");       // "script", "shell", "newcomer" or "snapshot"
    QTest::addColumn<bool>("deskWrites");     // the desk records a row and checkpoints, before the other writes
    for (const char *replacement : {"restore", "damaged restore", "put-back", "sandbox leave"}) {
        for (const char *other : {"script", "shell", "newcomer", "snapshot"}) {
            for (const bool deskWrites : {true, false}) {
                QTest::addRow("%s, %s, %s", replacement, other, deskWrites ? "desk writes" : "no desk write")
                    << QString::fromLatin1(replacement) << QString::fromLatin1(other) << deskWrites;
            }
        }
    }
}

void TestBackup::restoredRowsStandWhatAnotherProcessWritesAfter()
{
    QFETCH(QString, replacement);
    QFETCH(QString, other);
    QFETCH(bool, deskWrites);
    DatabaseManager &db = DatabaseManager::instance();
    const QString backup = env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    // A learner the backup does not hold: the replaced school's.
    QVERIFY(addLearner(QStringLiteral("ADM-003"), QStringLiteral("Chiku Wanjiru")));
    QVERIFY(db.setSetting(QStringLiteral("motto"), QStringLiteral("replaced")));
    const bool putBack = replacement == QLatin1String("put-back");
    const bool leaving = replacement == QLatin1String("sandbox leave");
    const QString kept = m_live + QStringLiteral(".replaced-0a1b2c3d4e5f");
    if (putBack) {
        // What an earlier version's restore left once its restored file had
        // taken the name and could not be opened: the school as it was kept
        // beside it, to be put back at the next start.
        db.close();
        QVERIFY(QFile::copy(m_live, kept));
        QFile school(m_live);
        QVERIFY(school.open(QIODevice::ReadWrite));
        QVERIFY(school.write(QByteArray(8192, 'x')) == 8192);
    }
    if (leaving)
        QVERIFY2(db.openConsultantSandbox(backup, QStringLiteral("vault"), nullptr, &error), qPrintable(error));
    const QString target = putBack ? m_live : db.dbPath();
    const qulonglong node = nodeOf(target);

    SilentOpener opener;
    const QString scripts = env->path(QStringLiteral("scripts"));
    QVERIFY(QDir().mkpath(scripts));
    const QString linked = scripts + QLatin1Char('/') + QFileInfo(target).fileName();
    if (other == QLatin1String("snapshot")) {
        // `cp -al` of the folder: the school's file under a second name,
        // opened read-write through it (Python's default connection).
        QVERIFY(::link(QFile::encodeName(target).constData(), QFile::encodeName(linked).constData()) == 0);
        QVERIFY(opener.start(linked, scripts, false));
    } else if (other != QLatin1String("newcomer")) {
        QVERIFY(opener.start(target, scripts, other == QLatin1String("shell")));
    } else {
        // The hook runs on the replacement's own thread: the newcomer is
        // started there as a process of its own, and answers through files.
        QVERIFY(writeBytes(scripts + QStringLiteral("/newcomer.py"), kNewcomerScript));
        const QString step = leaving ? QStringLiteral("sandbox-leave") : QStringLiteral("write-pages");
        DatabaseManager::setRestoreStepHookForTests([&, step](const QString &at) {
            if (at == step && !QFileInfo::exists(scripts + QStringLiteral("/ready")))
                QProcess::startDetached(QStringLiteral("python3"),
                    {scripts + QStringLiteral("/newcomer.py"), target, scripts});
            // It has the school open before the restored pages go in.
            QDeadlineTimer opened(30000);
            while (at == step && !QFileInfo::exists(scripts + QStringLiteral("/ready")) && !opened.hasExpired())
                QThread::msleep(20);
            return false;
        });
    }

    bool done = false;
    if (replacement == QLatin1String("restore")) {
        done = db.restoreEncryptedBackup(backup, QStringLiteral("vault"), &error);
    } else if (replacement == QLatin1String("damaged restore")) {
        db.closeToRestore(QStringLiteral("Closed as damage would close it."));
        QString keptAs;
        done = db.restoreDamagedSchool(backup, QStringLiteral("vault"), &keptAs, &error);
    } else if (putBack) {
        done = restartOnTheSchool();
        error = db.openError();
    } else {
        done = db.exitConsultantSandbox(&error);
    }
    DatabaseManager::setRestoreStepHookForTests({});
    QVERIFY(opener.started() || QFileInfo::exists(scripts + QStringLiteral("/ready")));
    // The school is one file for its whole life.
    QCOMPARE(nodeOf(target), node);

    // A second name of the school's file: nothing is written into it, and
    // the user is told why.
    const bool refused = other == QLatin1String("snapshot") && !leaving;
    QCOMPARE(done, !refused);
    QStringList expected{QStringLiteral("ADM-001"), QStringLiteral("ADM-002")};
    if (refused) {
        QVERIFY2(error.contains(QStringLiteral("has another name as well")), qPrintable(error));
        opener.end();
        if (putBack) {
            // The kept school waits, whole, for a start without the link.
            QCOMPARE(countRowsIn(kept, QStringLiteral("SELECT COUNT(*) FROM students")), 3);
            QVERIFY(QFile::remove(linked));
            QVERIFY2(restartOnTheSchool(), qPrintable(db.openError()));
            QVERIFY(!QFileInfo::exists(kept));
            QCOMPARE(nodeOf(target), node);
        } else {
            QCOMPARE(countRowsIn(target, QStringLiteral("SELECT COUNT(*) FROM students")), 3);
            if (!db.isOpen())
                return;
        }
        expected.append(QStringLiteral("ADM-003"));
    } else if (putBack || leaving) {
        expected.append(QStringLiteral("ADM-003"));
    }
    QVERIFY(db.isOpen());
    QCOMPARE(db.dbPath(), leaving ? m_live : target);
    QCOMPARE(learnerNumbers(), expected);
    if (leaving) {
        // The sandbox's file stays while another process has it open, and
        // the leave says where, naming who holds it.
        QVERIFY(QFileInfo::exists(target));
        const QString note = db.sandboxLeftBehindNote();
        QVERIFY2(note.count(QDir::toNativeSeparators(target)) == 1 && note.contains(QStringLiteral("process ")),
            qPrintable(note));
    }
    if (deskWrites) {
        QVERIFY(addLearner(QStringLiteral("ADM-010"), QStringLiteral("Dede Achieng")));
        expected.append(QStringLiteral("ADM-010"));
        QVERIFY2(db.checkpointWholeLog(&error), qPrintable(error));
    }
    if (other == QLatin1String("newcomer")) {
        QVERIFY(writeBytes(scripts + QStringLiteral("/go"), "after"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(scripts + QStringLiteral("/wrote")), 30000);
    } else if (other == QLatin1String("snapshot")) {
        // The snapshot's holder ends; another process writes through the
        // school's own name.
        opener.end();
        SilentOpener writer;
        QVERIFY(writer.start(leaving ? linked : target, scripts, false));
        QVERIFY(writer.writeAndEnd("after"));
    } else {
        QVERIFY(opener.writeAndEnd("after"));
    }

    // The desk reads the school as it now stands, and so does a newcomer.
    QCOMPARE(learnerNumbers(), expected);
    const bool replaced = !refused && !putBack && !leaving;
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM school_settings WHERE key = 'motto'")), replaced ? 0 : 1);
    // What the other process wrote is in the file it had open: the school,
    // or the sandbox that stayed for it.
    const QString outside = QStringLiteral(
        "SELECT COUNT(*) FROM school_settings WHERE key = 'outside_write' AND value = 'after'");
    if (!leaving)
        QCOMPARE(scalar(outside), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'")),
        1);
    db.close();
    QCOMPARE(countRowsIn(m_live, QStringLiteral("SELECT COUNT(*) FROM students")), int(expected.size()));
    QCOMPARE(countRowsIn(target, outside), 1);
    if (leaving)
        QCOMPARE(countRowsIn(m_live, outside), 0);
}

// A snapshot of the school's folder made with links (`cp -al`) is the same
// file under a second name, with the same log: a later look at the snapshot
// with a read-write connection replayed its stale log into the live school,
// and SQLite's own warning of it ("multiple links to file") was dropped. It
// is logged now, and the start gives the school a file of its own before
// anything writes, telling the user; a program holding either name refuses
// the start, named, and nothing is written.
void TestBackup::schoolWithASecondNameIsGivenItsOwnAtStart_data()
{
    QTest::addColumn<bool>("held"); // a script has the snapshot's school open at its prompt
    QTest::newRow("nobody holds the snapshot: given a file of its own") << false;
    QTest::newRow("a script holds the snapshot: the start refused, naming it") << true;
}

void TestBackup::schoolWithASecondNameIsGivenItsOwnAtStart()
{
    QFETCH(bool, held);
    DatabaseManager &db = DatabaseManager::instance();
    QVERIFY(addLearner(QStringLiteral("ADM-003"), QStringLiteral("Chiku Wanjiru")));
    // Taken while the desk runs: the log is linked with the school.
    const QString snapshot = env->path(QStringLiteral("snapshot"));
    QProcess cp;
    cp.start(QStringLiteral("cp"), {QStringLiteral("-al"), liveFolder(), snapshot});
    QVERIFY(cp.waitForFinished(30000) && cp.exitCode() == 0);
    const QString linked = snapshot + QLatin1Char('/') + QFileInfo(m_live).fileName();
    // SQLite's word of it, logged once for the file (here at the desk's close).
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("multiple links to file")));
    db.close();
    const qulonglong node = nodeOf(m_live);
    QCOMPARE(nodeOf(linked), node);
    const QByteArray snapshotBytes = readAll(linked);
    SilentOpener holder;
    const QString scripts = env->path(QStringLiteral("scripts"));
    QVERIFY(QDir().mkpath(scripts));
    if (held)
        QVERIFY(holder.start(linked, scripts, false));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("has another name as well")));
    const bool started = restartOnTheSchool();
    if (held) {
        QVERIFY(!started);
        const QString said = db.openError();
        QVERIFY2(said.contains(QStringLiteral("has another name as well"))
                && said.contains(QStringLiteral("process %1").arg(holder.pid())),
            qPrintable(said));
        QCOMPARE(nodeOf(m_live), node);
        QCOMPARE(readAll(linked), snapshotBytes);
        return;
    }
    QVERIFY2(started, qPrintable(db.openError()));
    const QString told = db.ownNameNotice();
    QVERIFY2(told.contains(m_live) && told.contains(QStringLiteral("has another name as well")), qPrintable(told));
    QVERIFY(nodeOf(m_live) != node);
    struct stat status = {};
    for (const QString &part : {QString(), QStringLiteral("-wal")}) {
        QVERIFY(::stat(QFile::encodeName(m_live + part).constData(), &status) == 0);
        QCOMPARE(qulonglong(status.st_nlink), 1ULL);
    }
    QCOMPARE(learnerNumbers(),
        QStringList({QStringLiteral("ADM-001"), QStringLiteral("ADM-002"), QStringLiteral("ADM-003")}));
    // The desk's later writes go into the school alone; the snapshot, looked
    // at read-write afterwards, changes nothing of it.
    QVERIFY(addLearner(QStringLiteral("ADM-010"), QStringLiteral("Dede Achieng")));
    QString error;
    QVERIFY2(db.checkpointWholeLog(&error), qPrintable(error));
    QCOMPARE(nodeOf(linked), node);
    QCOMPARE(readAll(linked), snapshotBytes);
    {
        IdleHolder look;
        QVERIFY(look.start(linked, scripts, true));
    }
    QCOMPARE(learnerNumbers().size(), 4);
    db.close();
    QCOMPARE(countRowsIn(m_live, QStringLiteral("SELECT COUNT(*) FROM students")), 4);
    QCOMPARE(countRowsIn(linked, QStringLiteral("SELECT COUNT(*) FROM students")), 3);
}

// Runs a few statements on the school from another process (python's
// sqlite3); true when they all ran.
bool pythonRuns(const QString &path, const QString &statements)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import sqlite3,sys\nc=sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                           "c.executescript(sys.argv[2])\nc.close()\nprint('ran')"),
            path, statements});
    python.waitForFinished(60000);
    return python.readAllStandardOutput().trimmed() == "ran";
}

// A school restored once from a damaged state keeps the damaged restore's
// token ("restored_copy") in its settings, and so does every backup made of
// it afterwards. A later restore of such a backup, stopped before its pages
// are written (a kill, a power cut), leaves the old school: its next start
// must say the restore was undone, never that it finished.
void TestBackup::restoreStoppedAfterAnEarlierDamagedRestoreIsToldUndone()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString first = env->path(QStringLiteral("first.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(first, QStringLiteral("vault"), &error), qPrintable(error));
    db.closeToRestore(QStringLiteral("Closed as damage would close it."));
    QString keptAs;
    QVERIFY2(db.restoreDamagedSchool(first, QStringLiteral("vault"), &keptAs, &error), qPrintable(error));
    test::signInAs(QStringLiteral("Principal"));
    QVERIFY(!db.setting(QStringLiteral("restored_copy")).isEmpty());
    // A week later: a backup, then a learner it does not hold.
    const QString later = env->path(QStringLiteral("later.orvbackup"));
    QVERIFY2(db.createEncryptedBackup(later, QStringLiteral("vault"), &error), qPrintable(error));
    QVERIFY(addLearner(QStringLiteral("ADM-003"), QStringLiteral("Chiku Wanjiru")));

    DatabaseManager::setRestoreStepHookForTests([](const QString &at) { return at == QLatin1String("write-pages"); });
    QCOMPARE(db.restoreEncryptedBackup(later, QStringLiteral("vault"), &error), false);
    DatabaseManager::setRestoreStepHookForTests({});
    QVERIFY2(restartOnTheSchool(), qPrintable(db.openError()));
    const QString said = db.interruptedRestoreNotice();
    qInfo("the start said: %s", qPrintable(said));
    // The school is the old one: the restore never wrote a page.
    QCOMPARE(learnerNumbers(),
        QStringList({QStringLiteral("ADM-001"), QStringLiteral("ADM-002"), QStringLiteral("ADM-003")}));
    QVERIFY2(said.contains(QStringLiteral("It has been undone")), qPrintable(said));
}

// The restored pages go into a school whose page size or journal differ
// from the checked copy's: a school made by an older version with 8 KiB or
// 1 KiB pages, or one another program left in rollback-journal mode. The
// restored rows stand, the file is whole, and a process that opened the
// school before the restore writes into the restored school afterwards.
void TestBackup::restoreIntoASchoolOfAnotherPageSizeOrJournal_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<QString>("journal"); // the school's journal as the pages go in
    QTest::newRow("8 KiB pages, WAL") << 8192 << "wal";
    QTest::newRow("1 KiB pages, WAL") << 1024 << "wal";
    QTest::newRow("64 KiB pages, WAL") << 65536 << "wal";
    QTest::newRow("4 KiB pages, rollback journal") << 4096 << "delete";
    QTest::newRow("8 KiB pages, rollback journal") << 8192 << "delete";
}

void TestBackup::restoreIntoASchoolOfAnotherPageSizeOrJournal()
{
    QFETCH(int, pageSize);
    QFETCH(QString, journal);
    DatabaseManager &db = DatabaseManager::instance();
    const QString backup = env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    QVERIFY(addLearner(QStringLiteral("ADM-003"), QStringLiteral("Chiku Wanjiru")));
    const QString target = db.dbPath();
    db.close();
    QVERIFY(pythonRuns(target,
        QStringLiteral("PRAGMA journal_mode=DELETE; PRAGMA page_size=%1; VACUUM; PRAGMA journal_mode=WAL;")
            .arg(pageSize)));
    QVERIFY2(db.initialize(target), qPrintable(db.openError()));
    QVERIFY(db.waitUntilWritable());
    test::signInAs(QStringLiteral("Principal"));
    QCOMPARE(scalar(QStringLiteral("PRAGMA page_size")), pageSize);
    SilentOpener opener;
    const QString scripts = env->path(QStringLiteral("scripts"));
    QVERIFY(QDir().mkpath(scripts));
    QVERIFY(opener.start(target, scripts, false));
    if (journal == QLatin1String("delete")) {
        // Switched by another program in the moment the school stands
        // closed, before the pages go in.
        DatabaseManager::setRestoreStepHookForTests([&](const QString &at) {
            if (at == QLatin1String("write-pages"))
                pythonRuns(target, QStringLiteral("PRAGMA journal_mode=DELETE;"));
            return false;
        });
    }
    QVERIFY2(db.restoreEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    DatabaseManager::setRestoreStepHookForTests({});
    QCOMPARE(learnerNumbers(), QStringList({QStringLiteral("ADM-001"), QStringLiteral("ADM-002")}));
    QVERIFY(addLearner(QStringLiteral("ADM-010"), QStringLiteral("Dede Achieng")));
    QVERIFY2(db.checkpointWholeLog(&error), qPrintable(error));
    QVERIFY(opener.writeAndEnd("after"));
    QCOMPARE(learnerNumbers(),
        QStringList({QStringLiteral("ADM-001"), QStringLiteral("ADM-002"), QStringLiteral("ADM-010")}));
    QCOMPARE(db.setting(QStringLiteral("outside_write")), QStringLiteral("after"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'")),
        1);
    qInfo("page size after the restore: %d", scalar(QStringLiteral("PRAGMA page_size")));
}

// Leaving a sandbox another program holds says where its file stays. A
// sandbox opened over one (a second backup looked at without leaving the
// first) ends the first the same way: while a viewer holds the first, its
// file (the client's whole school) stays, and the user must be told so.
void TestBackup::sandboxOpenedOverAHeldSandboxSaysWhereItStays()
{
    DatabaseManager &db = DatabaseManager::instance();
    const QString backup = env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    QVERIFY2(db.openConsultantSandbox(backup, QStringLiteral("vault"), nullptr, &error), qPrintable(error));
    const QString first = db.dbPath();
    SilentOpener viewer;
    const QString scripts = env->path(QStringLiteral("scripts"));
    QVERIFY(QDir().mkpath(scripts));
    QVERIFY(viewer.start(first, scripts, false));
    QVERIFY2(db.openConsultantSandbox(backup, QStringLiteral("vault"), nullptr, &error), qPrintable(error));
    QVERIFY(db.dbPath() != first);
    // The first sandbox's file stays while the viewer holds it: said, or
    // gone.
    const bool stays = QFileInfo::exists(first);
    qInfo("first sandbox file %s; note: %s", stays ? "stays" : "removed", qPrintable(db.sandboxLeftBehindNote()));
    QVERIFY(!stays || db.sandboxLeftBehindNote().contains(QDir::toNativeSeparators(first)));
    QVERIFY(viewer.writeAndEnd("after"));
}

// Restoring the school's own backup while a batch went out forgot the
// messages sent after the backup was made: the gateway had them, the
// restored school recorded none, and sending the batch again repeated them.
// They are carried into the restored school and the restore says so; a
// message the backup already holds is not doubled; another school's
// backup takes none of this school's.
void TestBackup::messagesSentAfterTheBackupStandInTheRestoredSchool_data()
{
    QTest::addColumn<int>("before"); // sent before the backup was made
    QTest::addColumn<int>("after");  // sent after
    QTest::addColumn<bool>("otherSchool");
    QTest::addColumn<int>("unconfirmed"); // after the backup, their outcome never known
    QTest::newRow("three sent after the backup") << 0 << 3 << false << 0;
    QTest::newRow("one in the backup, two after") << 1 << 2 << false << 0;
    QTest::newRow("none sent after: nothing said") << 2 << 0 << false << 0;
    QTest::newRow("another school's backup: none carried") << 0 << 3 << true << 0;
    QTest::newRow("two sent, one unconfirmed after: only the sent carried") << 0 << 2 << false << 1;
}

void TestBackup::messagesSentAfterTheBackupStandInTheRestoredSchool()
{
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(bool, otherSchool);
    QFETCH(int, unconfirmed);
    DatabaseManager &db = DatabaseManager::instance();
    const auto send = [&db](int n, const QString &status = QStringLiteral("SENT")) {
        ParentNoticeRecord notice;
        notice.noticeType = QStringLiteral("FEE_REMINDER");
        notice.channel = QStringLiteral("SMS");
        notice.recipientName = QStringLiteral("Guardian %1").arg(n);
        notice.recipientContact = QStringLiteral("+2547000000%1").arg(n, 2, 10, QLatin1Char('0'));
        notice.title = QStringLiteral("Fee reminder");
        notice.messageText = QStringLiteral("Balance due for learner %1").arg(n);
        notice.status = status;
        QString error;
        const bool logged = db.logParentNotice(notice, &error);
        if (!logged)
            qWarning("%s", qPrintable(error));
        return logged;
    };
    if (otherSchool)
        QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Hillside School")));
    for (int n = 1; n <= before; ++n)
        QVERIFY(send(n));
    const QString backup = env->path(QStringLiteral("lakeview.orvbackup"));
    QString error;
    QVERIFY2(db.createEncryptedBackup(backup, QStringLiteral("vault"), &error), qPrintable(error));
    if (otherSchool)
        QVERIFY(db.setSetting(QStringLiteral("school_name"), QStringLiteral("Lakeview Academy")));
    for (int n = before + 1; n <= before + after; ++n)
        QVERIFY(send(n));
    const QList<int> sentIds = [&db] {
        QList<int> ids;
        for (const ParentNoticeRecord &notice : db.parentNotices())
            ids.prepend(notice.id);
        return ids;
    }();
    for (int n = 1; n <= unconfirmed; ++n)
        QVERIFY(send(90 + n, QStringLiteral("UNCONFIRMED")));

    QVERIFY2(db.restoreEncryptedBackup(backup, QStringLiteral("vault"), otherSchool, &error), qPrintable(error));
    const QList<ParentNoticeRecord> standing = db.parentNotices();
    const QString note = db.importedFileNote();
    if (otherSchool) {
        QCOMPARE(standing.size(), 0);
        QVERIFY2(!note.contains(QStringLiteral("sent since the backup")), qPrintable(note));
        return;
    }
    // Every message the school sent stands once, under the number it had.
    QCOMPARE(standing.size(), before + after);
    QList<int> ids;
    for (const ParentNoticeRecord &notice : standing) {
        ids.prepend(notice.id);
        QCOMPARE(notice.status, QStringLiteral("SENT"));
    }
    QCOMPARE(ids, sentIds);
    QCOMPARE(note.contains(QStringLiteral("%1 messages sent since the backup was made are kept").arg(after)),
        after > 1);
    if (after == 0)
        QVERIFY2(!note.contains(QStringLiteral("sent since the backup")), qPrintable(note));
    // The restore's own entry stands beside them, written in the same write.
    QCOMPARE(db.auditEntries(1).value(0).action, QStringLiteral("DB_RESTORE"));
}

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
