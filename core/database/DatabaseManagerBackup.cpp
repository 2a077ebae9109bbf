// Encrypted full backups of the open database and their restore.
#include "core/database/DatabaseManager.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/SqlUtil.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/lan/SchoolLanServer.h"
#include "core/platform/AppIdentity.h"
#include "core/platform/Clock.h"
#include "core/platform/GeneratedFiles.h"
#include "core/records/RoleAccess.h"
#include "core/security/SecurityUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <thread>

namespace orvanta {

namespace {

const char *const kDatabaseFileSuffixes[] = {"", "-wal", "-shm", "-journal"};

QString restoreRefusedText()
{
    return QStringLiteral(
        "Only a Principal or administrator can restore a backup: it replaces every record and account.");
}

QString vaultInvalidText()
{
    return QStringLiteral("Decrypted payload is not a valid Orvanta data vault.");
}

// A restore replaces every account, so it is for the school's head roles.
bool mayRestoreSchool(const UserAccount &user)
{
    return user.active && RoleAccess::canRestoreBackup(user.role);
}

// A database file with the companions SQLite keeps beside it.
void removeDatabaseFiles(const QString &path)
{
    for (const char *suffix : kDatabaseFileSuffixes)
        QFile::remove(path + QLatin1String(suffix));
}

// Removes a temporary database and its companions when the scope ends,
// whichever way the operation left it.
class TemporaryDatabaseFiles
{
public:
    explicit TemporaryDatabaseFiles(QString path)
        : m_path(std::move(path))
    { }
    ~TemporaryDatabaseFiles() { removeDatabaseFiles(m_path); }
    TemporaryDatabaseFiles(const TemporaryDatabaseFiles &) = delete;
    TemporaryDatabaseFiles &operator=(const TemporaryDatabaseFiles &) = delete;

private:
    QString m_path;
};

// Renames a database file with the companions it has; when one of them
// cannot move, the ones already moved go back and the result is false.
bool moveDatabaseFiles(const QString &from, const QString &to)
{
    QStringList moved;
    for (const char *suffix : kDatabaseFileSuffixes) {
        const QString source = from + QLatin1String(suffix);
        if (!QFileInfo::exists(source))
            continue;
        if (!QFile::rename(source, to + QLatin1String(suffix))) {
            for (const QString &done : std::as_const(moved))
                QFile::rename(to + done, from + done);
            return false;
        }
        moved.append(QLatin1String(suffix));
    }
    return true;
}

// A plain SQLite handle of this file's own, closed with its scope.
struct BackupSqliteHandle
{
    sqlite3 *db = nullptr;
    ~BackupSqliteHandle() { sqlite3_close_v2(db); }
};

QString sqliteText(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// Copies the live database into `snapshotPath` on a read-only connection of
// its own. The copy runs in one read transaction, so it is consistent and
// holds the pages still waiting in the write-ahead log; the program's own
// connection is neither closed nor blocked.
bool snapshotLiveDatabase(const QString &livePath, const QString &snapshotPath, QString *error)
{
    BackupSqliteHandle source;
    if (sqlite3_open_v2(QFile::encodeName(livePath).constData(), &source.db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        setError(error,
            QStringLiteral("Could not open the database for its snapshot: %1").arg(sqliteText(source.db)));
        return false;
    }
    sqlite3_busy_timeout(source.db, 5000);

    BackupSqliteHandle target;
    const QString folder = QFileInfo(snapshotPath).absolutePath();
    const auto noRoom = [&](sqlite3 *db) {
        setError(error,
            QStringLiteral(
                "The backup snapshot could not be written in the temporary folder %1; it may be full "
                "(%2).")
                .arg(folder, sqliteText(db)));
        return false;
    };
    if (sqlite3_open_v2(QFile::encodeName(snapshotPath).constData(), &target.db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        return noRoom(target.db);
    // The snapshot lives only until it is sealed: no journal and no syncs.
    sqlite3_exec(
        target.db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr);

    sqlite3_backup *copy = sqlite3_backup_init(target.db, "main", source.db, "main");
    if (!copy) {
        setError(error,
            QStringLiteral("Could not take a snapshot of the database: %1").arg(sqliteText(target.db)));
        return false;
    }
    const int stepped = sqlite3_backup_step(copy, -1);
    const int finished = sqlite3_backup_finish(copy);
    if (stepped == SQLITE_DONE && finished == SQLITE_OK)
        return true;
    const int code = (stepped == SQLITE_DONE ? finished : stepped) & 0xff;
    if (code == SQLITE_FULL || code == SQLITE_IOERR)
        return noRoom(target.db);
    setError(
        error, QStringLiteral("Could not take a snapshot of the database: %1").arg(sqliteText(target.db)));
    return false;
}

bool startsAsSqliteFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(15) == QByteArrayLiteral("SQLite format 3");
}

// Whether a decrypted backup may take the live database's place. It is read
// as a file from outside: read-only and immutable (no lock or log files
// beside it), in defensive mode with its schema untrusted, and must pass
// SQLite's quick check and hold the tables every school has.
bool isRestorableSchool(const QString &path, QString *error)
{
    if (!startsAsSqliteFile(path)) {
        setError(error, vaultInvalidText());
        return false;
    }
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded()
        + QByteArrayLiteral("?immutable=1");
    BackupSqliteHandle candidate;
    if (sqlite3_open_v2(uri.constData(), &candidate.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
        != SQLITE_OK) {
        setError(error, vaultInvalidText());
        return false;
    }
    sqlite3_db_config(candidate.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(candidate.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);

    sqlite3_stmt *check = nullptr;
    QString verdict;
    if (sqlite3_prepare_v2(candidate.db, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK
        && sqlite3_step(check) == SQLITE_ROW)
        verdict = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)));
    else
        verdict = sqliteText(candidate.db);
    sqlite3_finalize(check);
    if (verdict != QLatin1String("ok")) {
        setError(error, QStringLiteral("The database in this backup is damaged: %1").arg(verdict));
        return false;
    }

    sqlite3_stmt *tables = nullptr;
    int found = 0;
    if (sqlite3_prepare_v2(candidate.db,
            "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' "
            "AND name IN ('users', 'students', 'school_settings')",
            -1, &tables, nullptr)
            == SQLITE_OK
        && sqlite3_step(tables) == SQLITE_ROW)
        found = sqlite3_column_int(tables, 0);
    sqlite3_finalize(tables);
    if (found != 3) {
        setError(error, vaultInvalidText());
        return false;
    }
    return true;
}

// Seals a snapshot of the open school into a full backup at `writePath`; the
// backup is known as `path` (a restore seals its safety backup under a
// passing name first). Writes nothing into the school.
bool sealSchoolBackup(DatabaseManager &db, const QString &writePath, const QString &path,
    const QString &password, BackupHeader *header, QString *error)
{
    if (!db.isOpen()) {
        setError(error, QStringLiteral("Database not open."));
        return false;
    }
    // Sealing over the database file itself would replace the school with
    // its own backup.
    for (const QString &target :
        {QFileInfo(writePath).absoluteFilePath(), QFileInfo(path).absoluteFilePath()}) {
        for (const char *suffix : kDatabaseFileSuffixes) {
            if (target == QFileInfo(db.dbPath() + QLatin1String(suffix)).absoluteFilePath()) {
                setError(
                    error, QStringLiteral("A backup cannot be written over the school's database file."));
                return false;
            }
        }
    }

    // The plain snapshot holds every record of the school: it goes only to
    // the program's private temporary folder and is removed however the
    // backup ends.
    QString folderError;
    const QString folder = GeneratedFiles::privateFolder(&folderError);
    const QString name = SecurityUtils::randomHex(8);
    if (folder.isEmpty() || name.isEmpty()) {
        setError(error, orDefault(folderError, QStringLiteral("Cannot name the backup snapshot.")));
        return false;
    }
    const QString snapshot = folder + QStringLiteral("/backup-snapshot-") + name + QStringLiteral(".sqlite3");
    const TemporaryDatabaseFiles removeSnapshot(snapshot);
    if (!snapshotLiveDatabase(db.dbPath(), snapshot, error))
        return false;

    header->valid = true;
    header->format = QStringLiteral("ORVVLT2");
    header->packageKind = QStringLiteral("FULL_BACKUP");
    header->schoolName = db.setting(QStringLiteral("school_name"), QStringLiteral("Your School"));
    header->campusName = db.campusName();
    header->academicYear = db.currentAcademicYear();
    header->currentTerm = db.currentTerm();
    header->studentCount = db.activeStudentCount();
    header->createdAt = Clock::now().toString(Qt::ISODate);
    header->appVersion = QString(AppIdentity::version);
    header->passwordProtected = !password.trimmed().isEmpty();
    return SecurityUtils::encryptSnapshotFile(snapshot, *header, writePath, password, error);
}

// What a backup leaves in the school once its file stands. The snapshot was
// taken before these writes, so the backup holds neither; they are best
// effort.
void recordSchoolBackup(DatabaseManager &db, const QString &path, const BackupHeader &header)
{
    db.setSettings(
        {{QStringLiteral("last_backup_at"), header.createdAt}, {QStringLiteral("last_backup_path"), path}});
    db.logAudit(QStringLiteral("DB_BACKUP"),
        QStringLiteral("Created encrypted school backup: %1").arg(QFileInfo(path).fileName()));
}

// Services that read the school that was open keep what they read: after
// the database file changed they read again.
void reloadSchoolServices()
{
    CurriculumCatalog::instance().loadFromSettings();
    LocalizationManager::instance()->loadFromSettings();
    CommunicationGatewayManager::instance().reloadConfig();
    // The Staff Access Code belongs to the school's file, not the process.
    SchoolLanServer::instance()->reloadPairingToken();
}

// The school name a sandbox is known by, read from the checked file before
// it opens.
QString sandboxSchoolName(const QString &path)
{
    QString name = QStringLiteral("Client School");
    const QByteArray uri
        = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() + QByteArrayLiteral("?mode=ro");
    BackupSqliteHandle handle;
    if (sqlite3_open_v2(uri.constData(), &handle.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
        != SQLITE_OK)
        return name;
    sqlite3_stmt *read = nullptr;
    if (sqlite3_prepare_v2(
            handle.db, "SELECT value FROM school_settings WHERE key = 'school_name'", -1, &read, nullptr)
            == SQLITE_OK
        && sqlite3_step(read) == SQLITE_ROW)
        name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(read, 0)));
    sqlite3_finalize(read);
    return name;
}

// A new sandbox file name in the folder: the time stamp, and a counter when
// a file of that moment is already there (the open sandbox, say).
QString freshSandboxPath(const QString &folder)
{
    const QString stamp = Clock::nowUtc().toString(QStringLiteral("yyyyMMdd_HHmmsszzz"));
    QString path = folder + QStringLiteral("/sandbox_%1.sqlite3").arg(stamp);
    for (int n = 2; QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral("-wal")); ++n)
        path = folder + QStringLiteral("/sandbox_%1_%2.sqlite3").arg(stamp).arg(n);
    return path;
}

} // namespace

bool DatabaseManager::createEncryptedBackup(const QString &path, QString *error)
{
    return createEncryptedBackup(path, QString(), error);
}

bool DatabaseManager::createEncryptedBackup(const QString &path, const QString &password, QString *error)
{
    BackupHeader header;
    if (!sealSchoolBackup(*this, path, path, password, &header, error))
        return false;
    recordSchoolBackup(*this, path, header);
    return true;
}

bool DatabaseManager::restoreEncryptedBackup(const QString &path, QString *error)
{
    return restoreEncryptedBackup(path, QString(), error);
}

bool DatabaseManager::restoreEncryptedBackup(const QString &path, const QString &password, QString *error)
{
    if (!mayRestoreSchool(actingUser())) {
        setError(error, restoreRefusedText());
        return false;
    }
    const QFileInfo file(path);
    if (!file.isFile() || file.size() < 64) {
        setError(error, QStringLiteral("Selected backup file does not exist or is invalid."));
        return false;
    }
    if (!SecurityUtils::isEncryptedBackupFile(path)) {
        setError(error,
            QStringLiteral(
                "Only encrypted Zelkora Code Orvanta (.orvbackup) files can be imported into Orvanta."));
        return false;
    }
    const BackupHeader plainHeader = SecurityUtils::readBackupHeader(path);
    if (plainHeader.valid && plainHeader.packageKind == QLatin1String("PERIOD_CLOSE_DELTA")) {
        setError(error,
            QStringLiteral("This file is an offline Period-Closing Package (.orvclose). Use 'Import & Apply "
                           "Period-Closing Package' so live student payments and admissions are preserved."));
        return false;
    }
    if (!ensureOpen(db(), error))
        return false;
    const QString livePath = m_dbPath;
    const QString token = SecurityUtils::randomHex(6);
    if (token.isEmpty()) {
        setError(error, QStringLiteral("Cannot name the restored database."));
        return false;
    }

    // The backup's school is decrypted beside the live file (the same file
    // system, so it can take the live file's place by a rename) and checked
    // before anything of the live school is touched.
    const QString staged = livePath + QStringLiteral(".restoring-") + token;
    const TemporaryDatabaseFiles removeStaged(staged);
    if (!SecurityUtils::decryptSnapshotFile(path, staged, password, error))
        return false;
    if (!startsAsSqliteFile(staged)) {
        setError(error, vaultInvalidText());
        return false;
    }

    // Without a safety backup there is no way back from a restore the
    // school did not mean. It is sealed under a passing name while another
    // thread checks the restored school on a connection of its own (each
    // reads a whole school, so side by side they take half the time); it
    // takes its name, and the school records it, only once the check has
    // passed, so a refused restore leaves the school and an earlier safety
    // backup as they were.
    const QString safetyPath
        = QFileInfo(livePath).absolutePath() + QStringLiteral("/auto_prerestore_safety.orvbackup");
    const QString pendingSafety = safetyPath + QStringLiteral(".pending-") + token;
    QString checkError;
    bool restorable = false;
    std::thread checker(
        [&staged, &checkError, &restorable] { restorable = isRestorableSchool(staged, &checkError); });
    QString safetyError;
    BackupHeader safetyHeader;
    const bool sealed
        = sealSchoolBackup(*this, pendingSafety, safetyPath, QString(), &safetyHeader, &safetyError);
    checker.join();
    if (!restorable) {
        QFile::remove(pendingSafety);
        setError(error, checkError);
        return false;
    }
    bool safetyStands = false;
    if (sealed) {
        QFile::remove(safetyPath);
        safetyStands = QFile::rename(pendingSafety, safetyPath);
        if (!safetyStands)
            safetyError = QStringLiteral("Cannot write encrypted backup file.");
    }
    if (!safetyStands) {
        QFile::remove(pendingSafety);
        setError(
            error, QStringLiteral("Could not save the safety backup before restoring: %1").arg(safetyError));
        return false;
    }
    recordSchoolBackup(*this, safetyPath, safetyHeader);

    // The live files are set aside, not deleted, until the restored school
    // has opened: any failure on the way puts them back.
    close();
    const QString aside = livePath + QStringLiteral(".replaced-") + token;
    const auto putBack = [this, &livePath, &aside] {
        close();
        removeDatabaseFiles(livePath);
        moveDatabaseFiles(aside, livePath);
        initialize(livePath);
    };
    if (!moveDatabaseFiles(livePath, aside)) {
        initialize(livePath);
        setError(error, QStringLiteral("Failed to write restored database into active location."));
        return false;
    }
    if (!QFile::rename(staged, livePath)) {
        putBack();
        setError(error, QStringLiteral("Failed to write restored database into active location."));
        return false;
    }
    if (!initialize(livePath)) {
        putBack();
        setError(error,
            QStringLiteral("The restored database could not be opened; the previous database was put back."));
        return false;
    }
    removeDatabaseFiles(aside);

    reloadSchoolServices();
    logAudit(QStringLiteral("DB_RESTORE"),
        QStringLiteral("Restored database snapshot from: %1").arg(QFileInfo(path).fileName()));
    return true;
}

bool DatabaseManager::openConsultantSandbox(
    const QString &path, const QString &password, QString *label, QString *error)
{
    if (!SecurityUtils::isEncryptedBackupFile(path)) {
        setError(error,
            QStringLiteral("Only encrypted Orvanta (.orvbackup) files can be opened in Consultant Sandbox."));
        return false;
    }
    const BackupHeader plainHeader = SecurityUtils::readBackupHeader(path);
    if (plainHeader.valid && plainHeader.packageKind == QLatin1String("PERIOD_CLOSE_DELTA")) {
        setError(error,
            QStringLiteral("A Period-Closing Package (.orvclose) contains setup updates rather than a full "
                           "database. Open a full .orvbackup file in Consultant Sandbox."));
        return false;
    }
    if (m_dbPath.isEmpty()) {
        setError(error, QStringLiteral("Database not open."));
        return false;
    }
    const QString primary = m_primaryDbPath.isEmpty() ? m_dbPath : m_primaryDbPath;

    // The sandbox holds a whole school in plain form: its folder and file are
    // the owner's alone.
    const QString folder = QFileInfo(primary).absolutePath() + QStringLiteral("/consultant_workspaces");
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, ownerOnly | QFileDevice::ExeOwner)) {
        setError(error, QStringLiteral("Could not create isolated sandbox database file."));
        return false;
    }
    const QString sandboxPath = freshSandboxPath(folder);
    if (!SecurityUtils::decryptSnapshotFile(path, sandboxPath, password, error)) {
        removeDatabaseFiles(sandboxPath);
        return false;
    }
    if (!QFile::setPermissions(sandboxPath, ownerOnly)) {
        removeDatabaseFiles(sandboxPath);
        setError(error, QStringLiteral("Could not create isolated sandbox database file."));
        return false;
    }
    // The file comes from outside: it is checked as a restored school is
    // before the program opens it for writing.
    if (!isRestorableSchool(sandboxPath, error)) {
        removeDatabaseFiles(sandboxPath);
        return false;
    }
    const QString schoolName = sandboxSchoolName(sandboxPath);

    m_primaryDbPath = primary;
    const QString previous = m_dbPath;
    close();
    if (!initialize(sandboxPath)) {
        close();
        removeDatabaseFiles(sandboxPath);
        // The database in use before (the school's own or an earlier
        // sandbox) opens again.
        initialize(previous);
        reloadSchoolServices();
        setError(error, QStringLiteral("Failed to open isolated sandbox database."));
        return false;
    }
    reloadSchoolServices();
    m_sandboxLabel = QStringLiteral("%1 (%2)").arg(schoolName, QFileInfo(path).fileName());
    if (label)
        *label = m_sandboxLabel;
    return true;
}

bool DatabaseManager::exitConsultantSandbox(QString *error)
{
    if (!isSandboxActive()) {
        m_sandboxLabel.clear();
        return true;
    }
    const QString sandboxPath = m_dbPath;
    close();
    removeDatabaseFiles(sandboxPath);
    if (!initialize(m_primaryDbPath)) {
        setError(error, QStringLiteral("Failed to re-open primary school database."));
        return false;
    }
    reloadSchoolServices();
    m_sandboxLabel.clear();
    return true;
}

BackupContentCounts DatabaseManager::backupContentCounts() const
{
    // Plain row counts: the page shows them at every visit, and listing
    // every mark and ledger row of a large school only to count them would
    // stall it.
    const QSqlDatabase database = db();
    BackupContentCounts counts;
    counts.students = countTableRows(database, "students");
    counts.staff = countTableRows(database, "staff");
    counts.assessments = countTableRows(database, "assessments");
    counts.feeTransactions = countTableRows(database, "fee_transactions");
    return counts;
}

} // namespace orvanta
