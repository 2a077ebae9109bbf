// Encrypted full backups of the open database and their restore.
#include "core/database/ContentCheckRecord.h"
#include "core/database/DatabaseManager.h"
#include "core/database/SandboxChanges.h"

#include "core/curriculum/CurriculumCatalog.h"
#include "core/curriculum/LocalizationManager.h"
#include "core/database/AuditChain.h"
#include "core/database/OpenSchoolAnnouncer.h"
#include "core/database/OwnSchema.h"
#include "core/database/RestoreDiskUse.h"
#include "core/database/RestoreTidy.h"
#include "core/database/SchoolFence.h"
#include "core/database/SchoolFiles.h"
#include "core/database/NumberSeries.h"
#include "core/database/SchoolPages.h"
#include "core/database/SchoolReplacement.h"
#include "core/database/SqlUtil.h"
#include "core/database/SqliteFileReader.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/AppIdentity.h"
#include "core/platform/Clock.h"
#include "core/platform/ClockTrust.h"
#include "core/platform/GeneratedFiles.h"
#include "core/platform/OffThreadWork.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/SchoolHolders.h"
#include "core/platform/SqliteFileNames.h"
#include "core/records/RoleAccess.h"
#include "core/security/SecurityUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>

#include <QtEndian>
#include <algorithm>
#include <atomic>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace orvanta {

namespace {

using SqliteFileNames::kCompanions;

// Steps are passed on the window's thread and on the restore's workers (the
// decryption, the seal, the tidy), at once: a test's hook is safe to call
// from any of them. Each step calls the hook in force as it comes, copied
// under the lock, so that a hook set meanwhile (from any thread, the hook
// itself too) never changes under a call.
struct RestoreStepHook
{
    std::mutex mutex;
    std::function<bool(const QString &)> hook;
};

RestoreStepHook &restoreStepHook()
{
    // Never destroyed: a tidy still running as the program ends (it is
    // joined only by a static of its own) may pass a step after statics
    // made later than that one are gone.
    static RestoreStepHook *const held = new RestoreStepHook;
    return *held;
}

std::function<bool(const QString &)> restoreStepHookNow()
{
    RestoreStepHook &held = restoreStepHook();
    const std::lock_guard<std::mutex> lock(held.mutex);
    return held.hook;
}

// Whether a test asks the restore to stop before this step, as a kill there
// would stop it.
bool stopsBefore(const QString &step)
{
    const std::function<bool(const QString &)> hook = restoreStepHookNow();
    return hook && hook(step);
}

// A moment of a restore that a test may time, or kill the program at; no
// stop is offered there, since nothing would be left to settle but what a
// kill leaves.
void passRestoreStep(const QString &step)
{
    if (const std::function<bool(const QString &)> hook = restoreStepHookNow())
        (void)hook(step);
}

const char kSafetyBackupPrefix[] = "auto_prerestore_safety";

// Restores keep the newest few safety backups, and any a user may still
// want back from the last weeks; older ones would fill the disk (50 restores
// of a 39 MB school left 2 GB).
constexpr int kSafetyBackupsKept = 5;

// Where the restores of one school keep their safety backups, and the name
// each begins with: "<prefix>-<time>[-<n>].orvbackup".
struct SafetyBackups
{
    QString folder;
    QString prefix;
};

// The school's own, beside its file, named after it: two schools in one
// folder each keep, prune and offer only their own. A safety backup of an
// earlier version ("auto_prerestore_safety-<time>.orvbackup") names no
// school: no school's pruning removes it, and no school's message offers it
// as its own; beside a missing school it still says the school stood there
// (replacementFilesBeside).
SafetyBackups schoolSafetyBackups(const QString &school)
{
    const QFileInfo file(school);
    return {file.absolutePath(), file.fileName() + QLatin1Char('.') + QLatin1String(kSafetyBackupPrefix)};
}

// The safety backups an earlier version wrote beside a school, which name
// no school: only those cut off while they were sealed are swept.
SafetyBackups legacySafetyBackups(const QString &school)
{
    return {QFileInfo(school).absolutePath(), QLatin1String(kSafetyBackupPrefix)};
}

// A sandbox's stay in its workspace, named after its file, so that they go
// with it: the client's school never lies beside the school's own, where the
// school's messages would offer it as the school as it was.
SafetyBackups sandboxSafetyBackups(const QString &sandbox)
{
    const QFileInfo file(sandbox);
    return {file.absolutePath(), file.fileName() + QLatin1Char('.') + QLatin1String(kSafetyBackupPrefix)};
}

SafetyBackups safetyBackupsOfOpenSchool(const DatabaseManager &db)
{
    return db.isSandboxActive()
        ? sandboxSafetyBackups(db.dbPath())
        : schoolSafetyBackups(db.primaryDbPath().isEmpty() ? db.dbPath() : db.primaryDbPath());
}

struct SafetyBackup
{
    QString path;
    QDateTime madeAt; // the time the restore named it by
    int counter = 1;
    qint64 bytes = 0;
};

// The safety backups that restores wrote, newest first by the time in their
// names, which follow the order of writing (ClockTrust::stampForCopy). A
// file of another name is not the restores' to judge.
QList<SafetyBackup> safetyBackupsIn(const SafetyBackups &kept)
{
    const QRegularExpression name(QStringLiteral("^%1-(\\d{8}-\\d{6})(?:-(\\d+))?\\.orvbackup$")
                                      .arg(QRegularExpression::escape(kept.prefix)));
    QList<SafetyBackup> found;
    const QDir folder(kept.folder);
    for (const QFileInfo &entry :
        folder.entryInfoList({kept.prefix + QStringLiteral("-*")}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = name.match(entry.fileName());
        if (!match.hasMatch())
            continue;
        SafetyBackup backup;
        backup.path = entry.absoluteFilePath();
        backup.madeAt = Clock::readSchoolTime(match.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
        backup.counter = match.captured(2).isEmpty() ? 1 : match.captured(2).toInt();
        backup.bytes = entry.size();
        if (backup.madeAt.isValid())
            found.append(backup);
    }
    std::sort(found.begin(), found.end(), [](const SafetyBackup &a, const SafetyBackup &b) {
        return a.madeAt != b.madeAt ? a.madeAt > b.madeAt : a.counter > b.counter;
    });
    return found;
}

// A name for a restore's safety backup that no earlier one has, after every
// earlier one whatever the clock says: each stays until pruneSafetyBackups
// finds it old.
QString freshSafetyBackupPath(const SafetyBackups &kept, const QString &school)
{
    const QList<SafetyBackup> found = safetyBackupsIn(kept);
    const QString stem = kept.folder + QLatin1Char('/') + kept.prefix + QLatin1Char('-')
        + ClockTrust::instance()
              .stampForCopy(school, found.isEmpty() ? QDateTime() : found.first().madeAt)
              .toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = stem + QStringLiteral(".orvbackup");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + QStringLiteral("-%1.orvbackup").arg(n);
    return path;
}

// Removes the safety backups that were being sealed when their restore was
// stopped ("<prefix>-<time>[-<n>].orvbackup.pending-<token>"): only files of
// that name, never a link or a folder.
void removePendingSafetyBackups(const SafetyBackups &kept)
{
    const QRegularExpression name(
        QStringLiteral("^%1-\\d{8}-\\d{6}(?:-\\d+)?\\.orvbackup\\.pending-[0-9a-f]+$")
            .arg(QRegularExpression::escape(kept.prefix)));
    const QDir folder(kept.folder);
    for (const QString &entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        if (name.match(entry).hasMatch())
            QFile::remove(folder.filePath(entry));
    }
}

// The names a sandbox's files take in the consultants' folder: its file
// ("sandbox_<time>[_<n>].sqlite3", captured), its log and index, the record
// of its close, what its restores stage, keep and seal beside it, and a copy
// of any of them cut off while it was written.
const QRegularExpression &sandboxFilePattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(sandbox_\\d{8}_\\d{9}(?:_\\d+)?\\.sqlite3)"
        "(?:-wal|-shm|-journal|\\.closed|\\.finding"
        "|\\.(?:restoring|replaced|replaced-damaged|before-restore|damaged|putting-back|putting-back-damaged)"
        "(?:-[0-9a-f-]+)?(?:-wal|-shm|-journal)?"
        "|\\.%1-\\d{8}-\\d{6}(?:-\\d+)?\\.orvbackup(?:\\.pending-[0-9a-f]+)?)?"
        "(?:\\.[A-Za-z0-9]{6})?$")
                                                .arg(QLatin1String(kSafetyBackupPrefix)));
    return pattern;
}

// Removes the safety backups past the newest kSafetyBackupsKept that
// keptCopyMayGo finds old. The one a restore just wrote always stays,
// whatever the clock says; one dated ahead of the clock (the clock was put
// back) counts as young, and so does one whose file was written lately
// under a name the clock dated long ago.
// Chosen on the thread that asks (the clock's trust is the window's), removed
// wherever the caller removes them.
QStringList safetyBackupsPast(const SafetyBackups &kept, const QString &justWritten = QString())
{
    QStringList old;
    const QList<SafetyBackup> found = safetyBackupsIn(kept);
    for (int i = kSafetyBackupsKept; i < found.size(); ++i) {
        const SafetyBackup &backup = found.at(i);
        if (backup.path == QFileInfo(justWritten).absoluteFilePath()
            || !keptCopyMayGo(backup.path, backup.madeAt))
            continue;
        old.append(backup.path);
    }
    return old;
}

void pruneSafetyBackups(const SafetyBackups &kept, const QString &justWritten = QString())
{
    for (const QString &old : safetyBackupsPast(kept, justWritten))
        QFile::remove(old);
}

// What the safety backups hold, for a restore the disk had no room for:
// "<count> safety backup(s) ... in <folder> hold(s) <size>", in `sentence`'s
// words (%1 the count, %2 the folder, %3 the size), or an empty text when
// there is none.
QString safetyBackupsHold(const SafetyBackups &kept, const QString &sentence)
{
    const QList<SafetyBackup> found = safetyBackupsIn(kept);
    if (found.isEmpty())
        return QString();
    qint64 bytes = 0;
    for (const SafetyBackup &backup : found)
        bytes += backup.bytes;
    return sentence.arg(found.size() == 1 ? QStringLiteral("The safety backup")
                                          : QStringLiteral("The %1 safety backups").arg(found.size()),
        QDir::toNativeSeparators(kept.folder),
        QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat));
}

// Whether a failure's words say the disk had no room.
bool saysNoRoom(const QString &reason, const QString &onDiskOf)
{
#ifdef Q_OS_UNIX
    if (reason.contains(qt_error_string(ENOSPC)) || reason.contains(qt_error_string(EDQUOT)))
        return true;
#endif
    return reason.contains(QLatin1String("No space left on device")) || !fullDiskHint(onDiskOf).isEmpty();
}

// The files of a sandbox: its database with its companions, and what its
// restores kept beside it (each named after it). None goes while another
// connection has the sandbox open (its log and index would be deleted under
// it, and a process that opened it without a lock would go on writing into
// a deleted file): false, with the reason naming the holder, and they stay
// for a later sweep. The fence is held across the look and the removal, so
// no process can open the file between them.
[[nodiscard]] bool removeSandboxFiles(const QString &sandbox, QString *why = nullptr,
    const std::function<bool(const QString &)> &which = {})
{
    // The reason speaks of the file as "it": the note that gives it names
    // the file once, before it. The fence's own connection sees the files
    // go: its word of that is the program's own doing, never a stranger's
    // (standing before the fence, this outlasts its close).
    const OwnFileChange ownSandbox(sandbox);
    const SchoolFence fence(sandbox);
    if (!fence.clear()) {
        setError(why, fence.reason().replace(QDir::toNativeSeparators(sandbox), QStringLiteral("it")));
        return false;
    }
    const QList<qint64> holders = SchoolHolders::processesWithFileOpen(sandbox);
    if (!holders.isEmpty()) {
        QStringList named;
        for (const qint64 pid : holders)
            named.append(QString::number(pid));
        setError(why, QStringLiteral("another program (process %1) has it open").arg(named.join(QStringLiteral(", "))));
        return false;
    }
    const QFileInfo file(sandbox);
    const QDir folder(file.absolutePath());
    for (const QString &name :
        folder.entryList({file.fileName() + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        if (!which || which(name))
            QFile::remove(folder.absoluteFilePath(name));
    }
    return true;
}

const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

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

// A database file with the companions SQLite keeps beside it, and the
// record of its last close. The companions go first: stopped between two,
// the file itself still stands under the name it was known by and is
// removed again, and no log is ever left without its file (a start cannot
// tell whose such a log is).
void removeDatabaseFiles(const QString &path)
{
    for (const SqliteFileNames::Companion companion : kCompanions)
        QFile::remove(SqliteFileNames::companionOf(path, companion));
    QFile::remove(path);
    QFile::remove(ContentCheckRecord::keptBeside(path));
}

// Removes a temporary database and its companions when the scope ends,
// whichever way the operation left it.
class TemporaryDatabaseFiles
{
public:
    explicit TemporaryDatabaseFiles(QString path)
        : m_path(std::move(path))
    { }
    ~TemporaryDatabaseFiles()
    {
        if (m_path.isEmpty())
            return;
        // A whole school's file: its removal is sized by the school.
        OffThreadWork::run(
            QStringLiteral("Removing temporary files\u2026"), [path = m_path] { removeDatabaseFiles(path); });
    }
    TemporaryDatabaseFiles(const TemporaryDatabaseFiles &) = delete;
    TemporaryDatabaseFiles &operator=(const TemporaryDatabaseFiles &) = delete;
    // The files stay (a test's stop, standing for a kill).
    void keep() { m_path.clear(); }

private:
    QString m_path;
};

std::filesystem::path fileSystemPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Renames `from` to `to` in one step, replacing a file already at `to`: at
// every moment one of the two files stands at `to`.
bool replaceFile(const QString &from, const QString &to)
{
    std::error_code failed;
    std::filesystem::rename(fileSystemPath(from), fileSystemPath(to), failed);
    return !failed;
}

} // namespace

bool restoreStepStops(const QString &step)
{
    return stopsBefore(step);
}

namespace {

// The passing copies, by the identity of their files (a name may be given
// in more than one form, and SQLite names the file its own way).
std::mutex g_passingCopiesMutex;
QSet<QString> g_passingCopies;

} // namespace

namespace {

// A passing copy's entry: its device and node, and the name it stands at.
// The node alone is not enough: removed while its entry lives, the copy
// frees it, and the system gives it to the next file made (ext4 at once),
// which would never be synced. No other file stands at the copy's name with
// its node.
QString passingEntryOf(const QString &path)
{
    const QString identity = SqliteFileNames::identityOf(path);
    const QString name = QFileInfo(path).canonicalFilePath();
    if (identity.isEmpty() || name.isEmpty())
        return QString();
    return identity + QLatin1Char('\n') + name;
}

} // namespace

PassingCopy::PassingCopy(const QString &path)
    : m_identity(passingEntryOf(path))
{
    if (m_identity.isEmpty())
        return;
    const std::lock_guard<std::mutex> lock(g_passingCopiesMutex);
    g_passingCopies.insert(m_identity);
}

PassingCopy::~PassingCopy()
{
    if (m_identity.isEmpty())
        return;
    const std::lock_guard<std::mutex> lock(g_passingCopiesMutex);
    g_passingCopies.remove(m_identity);
}

void skipSyncsOfPassingCopy(sqlite3 *db)
{
    const char *file = db ? sqlite3_db_filename(db, "main") : nullptr;
    if (!file || !*file)
        return;
    const QString identity = passingEntryOf(QFile::decodeName(file));
    {
        const std::lock_guard<std::mutex> lock(g_passingCopiesMutex);
        if (identity.isEmpty() || !g_passingCopies.contains(identity))
            return;
    }
    sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
}

namespace {

// The names a replacement gives its files beside the school, as pattern
// fragments. Its token is twelve hex digits (SecurityUtils::randomHex(6)),
// and an earlier version named a staged or kept school without one; a
// damaged file kept for repair is named by the token or by the time and a
// count. A shorter run of hex ("2024", "cafe") is a name a person gave.
const QString kTokenSuffix = QStringLiteral("-[0-9a-f]{12}");
const QString kTimeSuffix = QStringLiteral("-\\d{8}-\\d{6}(?:-\\d+)?");

QString replacementNamePattern()
{
    return QStringLiteral(
        "\\.(?:(?:restoring|replaced-damaged|replaced|putting-back-damaged|putting-back)(?:%1)?"
        "|before-restore%1|damaged(?:%1|%2))")
        .arg(kTokenSuffix, kTimeSuffix);
}

// A copy cut off while it was written under a name (a save file's six
// random letters and digits after it). Six letters of one case, or six
// digits, are a word or a number a person put there (".backup"); the rare
// cut copy named so stays.
const QString kCutCopySuffix = QStringLiteral("\\.(?![a-z]{6}$|[A-Z]{6}$|[0-9]{6}$)[A-Za-z0-9]{6}");

} // namespace

QString stagedSchoolPath(const QString &school, const QString &token)
{
    return school + QStringLiteral(".restoring-") + token;
}

QString keptSchoolPath(const QString &school, const QString &token, bool damaged)
{
    return school + (damaged ? QStringLiteral(".replaced-damaged-") : QStringLiteral(".replaced-")) + token;
}

QString damagedRepairPath(const QString &school, const QString &token)
{
    return school + QStringLiteral(".damaged-") + token;
}

bool keepCopyForRepair(const QString &school, const QString &as, const QString &title)
{
    bool copied = false;
    OffThreadWork::run(title, [&] {
        copied = copyFileThroughSqlite(school, as) && PrivateFiles::narrowToOwner(as);
        const QString log = SqliteFileNames::logOf(school);
        if (copied && QFileInfo(log).size() > 0)
            copied = copyFileThroughSqlite(log, SqliteFileNames::logOf(as))
                && PrivateFiles::narrowToOwner(SqliteFileNames::logOf(as));
    });
    if (!copied) {
        QFile::remove(SqliteFileNames::logOf(as));
        QFile::remove(as);
    }
    return copied;
}

QStringList replacementFilesBeside(const QString &school)
{
    const QFileInfo info(school);
    const QString name = QRegularExpression::escape(info.fileName());
    // Its log and index (a school moved away without them), the staged and
    // kept files of replacements (with the names an earlier version gave
    // them), a kept damaged school, a reported kept copy, kept logs: only
    // the names the program gives them (a token in hex, or a date and a
    // count), each with its log and index, or cut off while a copy was
    // written under its name (a save file's ".XXXXXX" beside it). A note of
    // the user's that merely begins like one ("<school>.restoring-notes.txt")
    // tells nothing of the school, and leaves a first start a first start.
    // The program's record of the school's last close and a restore's
    // safety backup of it say the same: the school stood here. (A damage
    // finding alone does not: it records a file found damaged, which its
    // user may have removed to start afresh.) A safety backup of an earlier version names no
    // school, and may be this one's: a missing school beside it is no first
    // start either.
    const QRegularExpression pattern(
        QStringLiteral("^(?:%1(?:-wal|-shm|-journal|-wal\\.damaged%2(?:\\.[A-Za-z0-9]{6})?"
                       "|\\.closed(?:\\.[A-Za-z0-9]{6})?"
                       "|%3(?:-wal|-shm|-journal|\\.closed|\\.[A-Za-z0-9]{6}|\\.closed\\.[A-Za-z0-9]{6})?"
                       "|\\.%4%2\\.orvbackup)"
                       "|%4%2\\.orvbackup)$")
            .arg(name, kTimeSuffix, replacementNamePattern(), QLatin1String(kSafetyBackupPrefix)));
    QStringList found;
    const QDir folder(info.absolutePath());
    for (const QString &entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (pattern.match(entry).hasMatch())
            found.append(folder.absoluteFilePath(entry));
    }
    return found;
}

namespace {

// Removes the files SQLite keeps beside a database, and the record of its
// last close, never the database.
void removeCompanionFiles(const QString &path)
{
    for (const SqliteFileNames::Companion companion : kCompanions)
        QFile::remove(SqliteFileNames::companionOf(path, companion));
    QFile::remove(ContentCheckRecord::keptBeside(path));
}

// Whether the process of this id still runs (a snapshot of a running backup
// must not be swept away under it).
bool processRuns(qint64 pid)
{
    if (pid <= 0)
        return false;
    if (pid == QCoreApplication::applicationPid())
        return false;
#ifdef Q_OS_UNIX
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#else
    return true;
#endif
}

// Renames a database file with the companions it has, into names where none
// stands; when one of them cannot move (another process has it open, or one
// stands at its new name), the ones already moved go back and the result is
// false. Each move is checked for holders (moveSchoolFile): a process that
// had the file open would go on writing into it under a name that is no
// longer the one it opened.
bool moveDatabaseFiles(const QString &from, const QString &to)
{
    // The log and index first, the database last: stopped between two, the
    // database still stands at `from` (a name the start knows) and is moved
    // again there, to the log that went ahead of it.
    // Into the file SQLite opens at `to`: a school reached through a link
    // keeps its link, and its log goes where SQLite looks for it.
    const QString into = SqliteFileNames::fileSqliteOpens(to);
    const QStringList order{SqliteFileNames::suffixOf(SqliteFileNames::Companion::Log),
        SqliteFileNames::suffixOf(SqliteFileNames::Companion::Index),
        SqliteFileNames::suffixOf(SqliteFileNames::Companion::Journal), QString()};
    QStringList moved;
    for (const QString &suffix : order) {
        const QString source = from + suffix;
        const QString target = into + suffix;
        if (!QFileInfo::exists(source))
            continue;
        const FileMoveOutcome outcome = moveSchoolFile(source, target, from,
            [&target] { return !QFileInfo::exists(target) && !QFileInfo(target).isSymLink(); });
        if (!outcome.done()) {
            // A move back refused leaves the file under `to`, a name the
            // start knows as well.
            for (const QString &done : std::as_const(moved))
                (void)moveSchoolFile(into + done, from + done, into);
            return false;
        }
        moved.append(suffix);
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

    // A table the program makes must be the program's table: a column of
    // another type or a rule the program does not make (a check that refuses
    // an audit entry) would change what the program's own writes do.
    sqlite3_stmt *definitions = nullptr;
    QStringList differences;
    if (sqlite3_prepare_v2(candidate.db, "SELECT name, sql FROM sqlite_schema WHERE type = 'table'", -1,
            &definitions, nullptr)
        != SQLITE_OK) {
        setError(error, vaultInvalidText());
        return false;
    }
    while (sqlite3_step(definitions) == SQLITE_ROW) {
        const QString difference = ownTableDifference(
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(definitions, 0))),
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(definitions, 1))));
        if (!difference.isEmpty())
            differences << difference;
    }
    sqlite3_finalize(definitions);
    if (!differences.isEmpty()) {
        setError(error,
            QStringLiteral("The database in this backup differs from Orvanta's own tables, so it is not used "
                           "and nothing was replaced: %1.")
                .arg(differences.join(QStringLiteral("; "))));
        return false;
    }
    return true;
}

QString quotedSqlName(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\""))
        + QLatin1Char('"');
}

// A file from outside brings data, never code: every trigger, view and index
// that is not exactly one the program makes, and every table the program
// does not make, is dropped from the checked copy before the program opens
// it (the program's own triggers and indexes are made again by its schema
// pass). `note` says what went, for the user; false when an object cannot
// be dropped, and the file is not to be used.
bool removeForeignSchemaObjects(const QString &path, QString *note, QString *error)
{
    QSet<QString> ownTables;
    QSet<QString> ownCode;
    for (const SchemaObject &own : ownSchemaObjects()) {
        if (own.type == QLatin1String("table"))
            ownTables.insert(own.name);
        else
            ownCode.insert(
                own.type + QLatin1Char('\n') + own.name + QLatin1Char('\n') + own.sql.simplified());
    }
    // Made on first use rather than by the schema pass.
    ownTables.insert(QStringLiteral("feature_requests"));

    // The copy passed isRestorableSchool's read of it: what fails now, as it
    // is opened to be written (its log made beside it, a full disk), is the
    // disk's or the system's, never the backup's, and is told as such.
    BackupSqliteHandle file;
    const auto notWritable = [&] {
        setError(error,
            QStringLiteral("The backup's school could not be opened for writing beside the school: %1\nThe "
                           "backup itself was not found at fault; nothing was restored.")
                    .arg(sqliteText(file.db))
                + fullDiskHint(path));
        return false;
    };
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &file.db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK)
        return notWritable();
    sqlite3_db_config(file.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(file.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    skipSyncsOfPassingCopy(file.db);

    struct Foreign
    {
        QString type;
        QString name;
    };
    QList<Foreign> foreign;
    sqlite3_stmt *list = nullptr;
    if (sqlite3_prepare_v2(file.db, "SELECT type, name, sql FROM sqlite_schema", -1, &list, nullptr)
        != SQLITE_OK)
        return notWritable();
    const auto text = [list](int column) {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(list, column)));
    };
    while (sqlite3_step(list) == SQLITE_ROW) {
        const QString type = text(0);
        const QString name = text(1);
        // SQLite's own objects (sqlite_sequence, automatic indexes).
        if (name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            continue;
        const bool own = type == QLatin1String("table")
            ? ownTables.contains(name)
            : ownCode.contains(type + QLatin1Char('\n') + name + QLatin1Char('\n') + text(2).simplified());
        if (!own)
            foreign.append({type, name});
    }
    sqlite3_finalize(list);
    if (foreign.isEmpty())
        return true;

    // Code first: a trigger or view may name a table that goes too.
    std::stable_sort(foreign.begin(), foreign.end(), [](const Foreign &a, const Foreign &b) {
        return (a.type == QLatin1String("table")) < (b.type == QLatin1String("table"));
    });
    QByteArray script("BEGIN;");
    QStringList named;
    for (const Foreign &object : std::as_const(foreign)) {
        script += QStringLiteral("DROP %1 IF EXISTS %2;")
                      .arg(object.type.toUpper(), quotedSqlName(object.name))
                      .toUtf8();
        named.append(QStringLiteral("%1 %2").arg(object.type, object.name));
    }
    script += "COMMIT;";
    char *failure = nullptr;
    if (sqlite3_exec(file.db, script.constData(), nullptr, nullptr, &failure) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(failure ? failure : "unknown error");
        sqlite3_free(failure);
        sqlite3_exec(file.db, "ROLLBACK;", nullptr, nullptr, nullptr);
        setError(error,
            QStringLiteral("The database in this backup holds objects Orvanta does not make (%1), and they "
                           "could not be removed (%2); it is not used.")
                .arg(named.join(QStringLiteral(", ")), reason));
        return false;
    }
    if (note)
        *note = QStringLiteral("The backup's database held objects Orvanta does not make; they were removed "
                               "before it was used: %1.")
                    .arg(named.join(QStringLiteral(", ")));
    return true;
}

// Whether two school names are one school's: blanks around them, letter case
// and the way a letter is composed do not count; an empty name is nobody's.
bool isSameSchoolName(const QString &own, const QString &other)
{
    const QString a = own.trimmed().normalized(QString::NormalizationForm_C);
    const QString b = other.trimmed().normalized(QString::NormalizationForm_C);
    return !a.isEmpty() && !b.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// A school's name as a question that decides whose records stay shows it:
// characters that show nothing (zero-width and direction marks, controls,
// spaces other than the plain one) are written as their code, so a name
// made to look like this school's can be told from it; no name at all is
// said in words.
QString visibleSchoolName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("a school without a name");
    QString shown;
    for (const char32_t c : trimmed.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        const bool invisible = category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Other_NotAssigned || category == QChar::Other_PrivateUse
            || category == QChar::Other_Surrogate || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph || (category == QChar::Separator_Space && c != U' ');
        if (invisible)
            shown += QStringLiteral("[U+%1]").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown;
}

// The school name stored inside a decrypted backup (read-only, the file
// taken as from outside); empty when the file holds none. False when the
// settings cannot be read at all: the check of the whole file says why.
bool readStoredSchoolName(const QString &path, QString *name)
{
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded()
        + QByteArrayLiteral("?immutable=1");
    BackupSqliteHandle file;
    if (sqlite3_open_v2(uri.constData(), &file.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
        != SQLITE_OK)
        return false;
    sqlite3_db_config(file.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(file.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Read only from a table: a view of that name would run the file's own
    // query, unchecked, before the check of the whole file.
    sqlite3_stmt *kind = nullptr;
    bool isTable = false;
    if (sqlite3_prepare_v2(
            file.db, "SELECT type FROM sqlite_schema WHERE name = 'school_settings'", -1, &kind, nullptr)
            == SQLITE_OK
        && sqlite3_step(kind) == SQLITE_ROW)
        isTable = qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(kind, 0)), "table") == 0;
    sqlite3_finalize(kind);
    sqlite3_stmt *read = nullptr;
    if (!isTable
        || sqlite3_prepare_v2(
               file.db, "SELECT value FROM school_settings WHERE key = 'school_name'", -1, &read, nullptr)
            != SQLITE_OK)
        return false;
    const int stepped = sqlite3_step(read);
    name->clear();
    if (stepped == SQLITE_ROW && sqlite3_column_type(read, 0) == SQLITE_TEXT)
        *name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(read, 0)));
    sqlite3_finalize(read);
    return stepped == SQLITE_ROW || stepped == SQLITE_DONE;
}

// SQLite's count of the commits other connections made to the school, as
// the connection `database` sees it (PRAGMA data_version: its own commits
// leave it alone), or -1 when it cannot be read.
qint64 commitsOfOthersSeenBy(const QSqlDatabase &database)
{
    sqlite3 *handle = sqliteHandleOf(database);
    sqlite3_stmt *statement = nullptr;
    qint64 version = -1;
    if (handle && sqlite3_prepare_v2(handle, "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return version;
}

// The school's own file held still so that it can be sealed where it lies:
// its connection holds the write lock, so no connection of any process can
// commit, and the log is empty, so the file alone is the whole school and
// no checkpoint has anything to copy into it. The file is read through the
// connection's own handle: a descriptor of its own, once closed, would drop
// the locks SQLite holds on the file for this process. Held only when the
// caller copied the whole log just before; otherwise (a reader kept the log,
// another connection writes) isHeld() is false and the school goes through
// a snapshot as a backup does. The lock goes with the guard.
class HeldSchoolFile
{
public:
    HeldSchoolFile(const QSqlDatabase &database, const QString &path)
        : m_db(sqliteHandleOf(database))
    {
        if (!m_db || !sqlite3_get_autocommit(m_db)
            || sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return;
        m_began = true;
        // A commit between the caller's checkpoint and the lock left pages
        // in the log that the file lacks.
        if (fileSizeOf(SqliteFileNames::logOf(path)) != 0)
            return;
        sqlite3_file *file = nullptr;
        sqlite3_int64 fileBytes = 0;
        sqlite3_stmt *pages = nullptr;
        qint64 pageCount = 0;
        qint64 pageSize = 0;
        if (sqlite3_prepare_v2(m_db, "SELECT page_count, page_size FROM pragma_page_count, pragma_page_size",
                -1, &pages, nullptr)
                == SQLITE_OK
            && sqlite3_step(pages) == SQLITE_ROW) {
            pageCount = sqlite3_column_int64(pages, 0);
            pageSize = sqlite3_column_int64(pages, 1);
        }
        sqlite3_finalize(pages);
        if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
            || !file->pMethods || file->pMethods->xFileSize(file, &fileBytes) != SQLITE_OK)
            return;
        // The school is its pages; a file shorter than they say is not whole.
        if (pageCount <= 0 || pageSize <= 0 || pageCount * pageSize > fileBytes)
            return;
        m_file = file;
        m_length = pageCount * pageSize;
    }
    ~HeldSchoolFile()
    {
        if (m_began)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    HeldSchoolFile(const HeldSchoolFile &) = delete;
    HeldSchoolFile &operator=(const HeldSchoolFile &) = delete;

    bool isHeld() const { return m_file != nullptr; }
    qint64 length() const { return m_length; }
    // Called from the sealing's reading thread while the connection's own
    // thread waits for the sealing to end.
    bool read(char *into, qsizetype length, qint64 offset) const
    {
        // SQLite's reads take an int; the sealing's pieces are 1 MiB.
        for (qsizetype done = 0; done < length;) {
            const int step = int(std::min<qsizetype>(length - done, qsizetype(1) << 30));
            if (m_file->pMethods->xRead(m_file, into + done, step, offset + done) != SQLITE_OK)
                return false;
            done += step;
        }
        return true;
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_file *m_file = nullptr;
    qint64 m_length = 0;
    bool m_began = false;
};

// Fills the header of a full backup of the open school at `writePath`
// (known as `path`: a restore seals its safety backup under a passing name
// first) from the school's settings, on the thread of the school's
// connection. False when no such backup may be written.
bool prepareSchoolBackup(DatabaseManager &db, const QString &writePath, const QString &path,
    const QString &password, BackupHeader *header, QString *error)
{
    if (!db.isOpen()) {
        setError(error, QStringLiteral("Database not open."));
        return false;
    }
    // A link at the school's name pointed at another file since the school
    // opened: a backup would be of one file while the name says another.
    if (const QString elsewhere = db.nameLeadsElsewhere(); !elsewhere.isEmpty()) {
        setError(error, elsewhere);
        return false;
    }
    // Sealing over the database file itself would replace the school with
    // its own backup; a link to it, or to its log, names the same file, and
    // the school's own name (a link) is refused as well.
    // The file open is the school even where the name leads elsewhere now.
    QStringList schoolFiles{QFileInfo(db.dbPath()).absoluteFilePath()};
    for (const QString &school : {db.dbPath(), db.openedFile()}) {
        if (school.isEmpty())
            continue;
        schoolFiles.append(SqliteFileNames::fileSqliteOpens(school));
        for (const SqliteFileNames::Companion companion : kCompanions)
            schoolFiles.append(SqliteFileNames::companionOf(school, companion));
    }
    for (const QString &target : {writePath, path}) {
        if (schoolFiles.contains(QFileInfo(target).absoluteFilePath())
            || schoolFiles.contains(SqliteFileNames::fileSqliteOpens(target))) {
            setError(error, QStringLiteral("A backup cannot be written over the school's database file."));
            return false;
        }
    }

    header->valid = true;
    header->format = QStringLiteral("ORVVLT2");
    header->packageKind = QStringLiteral("FULL_BACKUP");
    header->schoolName = db.setting(QStringLiteral("school_name"), QStringLiteral("Your School"));
    header->campusName = db.campusName();
    header->academicYear = db.currentAcademicYear();
    header->currentTerm = db.currentTerm();
    header->studentCount = db.activeStudentCount();
    header->createdAt = Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    header->appVersion = QString(AppIdentity::version);
    header->passwordProtected = !password.trimmed().isEmpty();
    return true;
}

// Seals the school at `livePath` into the backup prepared above: a snapshot
// of it, or its own file where the caller holds it still (`held`). Touches
// no connection of the program's, so it may run on any thread. Writes
// nothing into the school.
bool sealPreparedBackup(const QString &livePath, const QString &writePath, const QString &password,
    const BackupHeader &header, QString *error, const HeldSchoolFile *held = nullptr,
    const std::atomic<bool> *given = nullptr)
{
    if (held && held->isHeld()) {
        // A restore seals beside its decryption: a backup that cannot be
        // restored stops the seal at its next piece, as a failed read does.
        return SecurityUtils::encryptSnapshotStream(
            held->length(),
            [held, given, midway = false](char *into, qsizetype length, qint64 offset) mutable {
                // The seal under way: a moment a test may kill the program
                // at, or fail the seal at.
                if (!midway) {
                    midway = true;
                    if (restoreStepStops(QStringLiteral("sealing")))
                        return false;
                }
                return !(given && given->load()) && held->read(into, length, offset);
            },
            header, writePath, password, error);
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
    // The process id in the name tells a later sweep whether the backup
    // that made the snapshot may still be running.
    const QString snapshot = folder
        + QStringLiteral("/backup-snapshot-%1-%2.sqlite3").arg(QCoreApplication::applicationPid()).arg(name);
    const TemporaryDatabaseFiles removeSnapshot(snapshot);
    {
        // Made owner-only before SQLite writes a byte into it: SQLite would
        // make it readable by others.
        QFile owned(snapshot);
        if (!owned.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) {
            setError(error,
                QStringLiteral("The backup snapshot could not be written in the temporary folder %1: %2")
                    .arg(folder, owned.errorString()));
            return false;
        }
    }
    if (!snapshotLiveDatabase(livePath, snapshot, error))
        return false;
    return SecurityUtils::encryptSnapshotFile(snapshot, header, writePath, password, error);
}

// What a backup leaves in the school once its file stands: when and where it
// was taken and its activity entry, together or not at all. The snapshot was
// taken before these writes, so the backup holds neither. Empty when
// recorded, else the sentence that says the file stands unrecorded.
[[nodiscard]] QString recordSchoolBackup(DatabaseManager &db, const QString &path, const BackupHeader &header)
{
    const QString name = QFileInfo(path).fileName();
    const QSqlDatabase database = QSqlDatabase::database(db.connectionName(), false);
    QString reason;
    TransactionGuard tx(database);
    if (tx.started(&reason)
        && db.setSettings({{QStringLiteral("last_backup_at"), header.createdAt},
                              {QStringLiteral("last_backup_path"), path}},
            &reason)
        && AuditAppender(database, db.actingUser().username)
               .append(QStringLiteral("DB_BACKUP"),
                   QStringLiteral("Created encrypted school backup: %1").arg(name), &reason)
        && tx.commit(&reason))
        return QString();
    return QStringLiteral("The backup %1 was saved, but the activity log could not record it (%2).")
        .arg(name, orDefault(reason, QStringLiteral("unknown error")));
}

// The curricula and the locale the store itself reads from the school's
// settings are read again after the database file changed; everything else
// that keeps what it read hears the store's announcement.
void reloadSchoolServices()
{
    CurriculumCatalog::instance().loadFromSettings();
    LocalizationManager::instance()->loadFromSettings();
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
    for (int n = 2; QFileInfo::exists(path) || QFileInfo::exists(SqliteFileNames::logOf(path)); ++n)
        path = folder + QStringLiteral("/sandbox_%1_%2.sqlite3").arg(stamp).arg(n);
    return path;
}

} // namespace

namespace {

// The school's record of the messages it sent (SMS, e-mail, WhatsApp,
// with their outcome) that a restored copy of its own backup does not hold:
// they went out after the backup was made, and without them the restored
// school would hold no word of them and a batch sent again would repeat
// them. Carried into the copy open on `restored`, from the school at
// `school` (attached to read only), before the copy's pages go into the
// school, so they arrive in its one write, each under its own number.
// `carried` is how many; on failure nothing is carried (the copy's
// transaction is undone, whichever row failed), `forgotten` names to whom
// the messages went and `reason` says what SQLite refused.
struct CarriedNotices
{
    int carried = 0;
    QStringList forgotten;
    bool failed = false;
    QString reason;
};

CarriedNotices carrySentNoticesForward(const QSqlDatabase &restored, const QString &school)
{
    CarriedNotices result;
    QSqlQuery attach(restored);
    attach.prepare(QStringLiteral("ATTACH DATABASE ? AS replaced_school"));
    attach.addBindValue(school);
    if (!attach.exec()) {
        result.failed = true;
        result.reason = attach.lastError().databaseText();
        return result;
    }
    const auto detach = qScopeGuard([&restored] {
        QSqlQuery(restored).exec(QStringLiteral("DETACH DATABASE replaced_school"));
    });
    // One message is one row under one number with the same words to the
    // same contact at the same moment. A number alone does not tell: a
    // restore of an older backup hands the school's numbers out again, so
    // the copy may hold another message under a number the school used for
    // one it sent since (a safety backup restored to undo that restore).
    const QString sameMessage = QStringLiteral(
        "m.id = l.id AND m.channel = l.channel AND m.recipient_contact = l.recipient_contact AND "
        "m.title = l.title AND m.message_text = l.message_text AND m.sent_at = l.sent_at");
    // Only a message that went out (SENT) and that the copy does not hold. A
    // message whose outcome was never known (UNCONFIRMED) is settled by its
    // send, never taken over by the restore.
    const QString missing = QStringLiteral(
        "FROM replaced_school.parent_notices l WHERE l.status = 'SENT' AND NOT EXISTS (SELECT 1 FROM "
        "main.parent_notices m WHERE %1)")
                                .arg(sameMessage);
    QSqlQuery who(restored);
    if (!who.exec(QStringLiteral("SELECT recipient_name, recipient_contact, channel ") + missing
            + QStringLiteral(" ORDER BY l.id"))
        || !readRows(who, [&] {
               result.forgotten.append(QStringLiteral("%1 (%2, %3)").arg(
                   who.value(0).toString(), who.value(1).toString(), who.value(2).toString()));
           })) {
        result.failed = true;
        result.reason = who.lastError().databaseText();
        return result;
    }
    who = QSqlQuery();
    // A batch's road, period and open record go with its rows, so the restored school's "send
    // again" still skips whom they reached; a copy from before those columns takes the rows alone.
    QSqlQuery batchProbe(restored);
    const bool batches = batchProbe.exec(QStringLiteral("SELECT l.batch_road, l.batch_period, l.batch_open, "
                                                     "m.batch_road FROM replaced_school.parent_notices l, "
                                                     "main.parent_notices m LIMIT 0"));
    batchProbe = QSqlQuery();
    const QString batchColumns
        = batches ? QStringLiteral(", batch_road, batch_period, batch_open") : QString();
    TransactionGuard tx(restored);
    if (!tx.isActive()) {
        result.failed = true;
        result.reason = tx.failure();
        return result;
    }
    const QString columns = QStringLiteral(
        "notice_type, channel, recipient_name, recipient_contact, student_admission, title, message_text, "
        "status, sent_at")
        + batchColumns;
    const QString fromSchool = QStringLiteral(
        "l.notice_type, l.channel, l.recipient_name, l.recipient_contact, l.student_admission, l.title, "
        "l.message_text, l.status, l.sent_at")
        + (batchColumns.isEmpty() ? QString() : QStringLiteral(", l.batch_road, l.batch_period, l.batch_open"))
        + QStringLiteral(" ");
    // Under its own number where the copy has none there; under a new one
    // where the copy holds another message under it (after the first
    // insert, every message left that the copy lacks is such a one).
    QSqlQuery keepNumber(restored);
    QSqlQuery newNumber(restored);
    // A message the copy holds as not yet known to have gone out, that the
    // school recorded as sent since: the copy takes its outcome.
    QSqlQuery settled(restored);
    if (!keepNumber.exec(QStringLiteral("INSERT INTO main.parent_notices (id, %1) SELECT l.id, %2")
                             .arg(columns, fromSchool)
            + missing
            + QStringLiteral(
                " AND NOT EXISTS (SELECT 1 FROM main.parent_notices m WHERE m.id = l.id) ORDER BY l.id"))
        || !newNumber.exec(
            QStringLiteral("INSERT INTO main.parent_notices (%1) SELECT %2").arg(columns, fromSchool)
            + missing + QStringLiteral(" ORDER BY l.id"))
        || !settled.exec(QStringLiteral(
            "UPDATE main.parent_notices AS m SET status = 'SENT'%2 WHERE m.status = 'UNCONFIRMED' "
            "AND EXISTS (SELECT 1 FROM replaced_school.parent_notices l WHERE l.status = 'SENT' "
            "AND %1)")
                             .arg(sameMessage,
                                 // Its batch's record with it, so "send again" skips whom it reached.
                                 batchColumns.isEmpty()
                                     ? QString()
                                     : QStringLiteral(", (batch_road, batch_period, batch_open) = (SELECT "
                                                      "l.batch_road, l.batch_period, l.batch_open FROM "
                                                      "replaced_school.parent_notices l WHERE l.status = "
                                                      "'SENT' AND %1 LIMIT 1)")
                                           .arg(sameMessage)))
        || !tx.commit(&result.reason)) {
        result.failed = true;
        for (const QSqlQuery *step : {&keepNumber, &newNumber, &settled})
            if (result.reason.isEmpty() && step->lastError().isValid())
                result.reason = step->lastError().databaseText();
        return result;
    }
    result.carried = int(result.forgotten.size()) + std::max(settled.numRowsAffected(), 0);
    result.forgotten.clear();
    return result;
}

} // namespace

bool forgetDeviceTokens(const QString &path, QString *error)
{
    BackupSqliteHandle file;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &file.db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        setError(error,
            QStringLiteral("The portal's device tokens in it could not be removed: %1")
                .arg(sqliteText(file.db)));
        return false;
    }
    sqlite3_db_config(file.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(file.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    skipSyncsOfPassingCopy(file.db);
    // A file from before a table has none to forget; the schema pass makes
    // it empty. The statement names the table only when the file has it, so
    // an older school is no failure. The one-time codes go with the tokens:
    // a code spent after the copy was made would let in again.
    const auto failed = [&] {
        setError(error,
            QStringLiteral("The portal's device tokens in it could not be removed: %1")
                .arg(sqliteText(file.db)));
        return false;
    };
    for (const char *table : {"lan_device_tokens", "lan_enrolment_codes"}) {
        sqlite3_stmt *has = nullptr;
        if (sqlite3_prepare_v2(file.db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?", -1,
                &has, nullptr)
            != SQLITE_OK)
            return failed();
        sqlite3_bind_text(has, 1, table, -1, SQLITE_STATIC);
        const int step = sqlite3_step(has);
        sqlite3_finalize(has);
        if (step != SQLITE_ROW && step != SQLITE_DONE)
            return failed();
        if (step == SQLITE_DONE)
            continue;
        // The name is one of the two above, never outside input.
        const QByteArray statement = QByteArray("DELETE FROM ") + table;
        if (sqlite3_exec(file.db, statement.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return failed();
    }
    // The removal stands in the file itself, not only in a log beside it
    // that a later step removes as the checking connection's leftover.
    sqlite3_stmt *checkpoint = nullptr;
    bool whole = false;
    if (sqlite3_prepare_v2(file.db, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &checkpoint, nullptr)
        == SQLITE_OK) {
        if (sqlite3_step(checkpoint) == SQLITE_ROW) {
            const int log = sqlite3_column_int(checkpoint, 1);
            whole = sqlite3_column_int(checkpoint, 0) == 0 && log == sqlite3_column_int(checkpoint, 2);
        }
        sqlite3_finalize(checkpoint);
    }
    if (!whole) {
        setError(error,
            QStringLiteral("The portal's device tokens in it could not be removed: %1")
                .arg(sqliteText(file.db)));
        return false;
    }
    return true;
}

bool DatabaseManager::createEncryptedBackup(const QString &path, QString *error)
{
    return createEncryptedBackup(path, QString(), error);
}

bool DatabaseManager::createEncryptedBackup(
    const QString &path, const QString &password, QString *error, QString *note)
{
    sweepStaleStagingFiles();
    BackupHeader header;
    if (!prepareSchoolBackup(*this, path, path, password, &header, error))
        return false;
    // The sealing is sized by the school (seconds on a large one) and
    // touches no connection of the program's: it runs on a thread of its
    // own, and a box over the action (a closing's, a backup's own) goes on
    // painting and ticking meanwhile rather than the window standing still.
    bool sealed = false;
    QString sealError;
    const SecurityUtils::BackupKeys keys = SecurityUtils::BackupKeys::ofOpenSchool();
    const QString livePath = dbPath();
    OffThreadWork::run(QStringLiteral("Saving an encrypted backup of the school\u2026"), [&] {
        const SecurityUtils::BackupKeysScope handed(keys);
        sealed = sealPreparedBackup(livePath, path, password, header, &sealError);
    });
    if (!sealed) {
        setError(error, sealError);
        return false;
    }
    setError(note, recordSchoolBackup(*this, path, header));
    return true;
}

bool DatabaseManager::restoreEncryptedBackup(const QString &path, QString *error)
{
    return restoreEncryptedBackup(path, QString(), error);
}

bool DatabaseManager::restoreEncryptedBackup(const QString &path, const QString &password, QString *error)
{
    return restoreEncryptedBackup(path, password, false, error);
}

QString DatabaseManager::backupOfOtherSchool(const QString &path) const
{
    const BackupHeader header = SecurityUtils::readBackupHeader(path);
    // A closing package is never restored, whoever it names. A file
    // without a backup's header, or of the first format, whose header holds
    // no name, is refused by the restore or judged by the name inside.
    if (!header.valid || header.format != QLatin1String("ORVVLT2")
        || header.packageKind == QLatin1String("PERIOD_CLOSE_DELTA"))
        return QString();
    const QString own = setting(QStringLiteral("school_name")).trimmed();
    if (own.isEmpty() || isSameSchoolName(own, header.schoolName))
        return QString();
    return visibleSchoolName(header.schoolName);
}

QString DatabaseManager::restoreSafetyBackupPath() const
{
    if (!m_lastSafetyBackupPath.isEmpty())
        return m_lastSafetyBackupPath;
    // In a sandbox the safety backups are the client school's, in its
    // workspace; the school's own are never named there.
    if (isSandboxActive())
        return safetyBackupsIn(sandboxSafetyBackups(m_dbPath)).value(0).path;
    return latestRestoreSafetyBackup(m_primaryDbPath.isEmpty() ? m_dbPath : m_primaryDbPath);
}

void DatabaseManager::setRestoreStepHookForTests(std::function<bool(const QString &step)> hook)
{
    // A tidy under way hears the hook it began with (set from the tidy's own
    // thread, by its hook, the hook changes for the steps that follow).
    RestoreTidy::finish();
    RestoreStepHook &held = restoreStepHook();
    const std::lock_guard<std::mutex> lock(held.mutex);
    held.hook = std::move(hook);
}

bool DatabaseManager::restoreEncryptedBackup(
    const QString &path, const QString &password, bool otherSchoolAccepted, QString *error)
{
    const QString underWay = SchoolReplacement::beginFailure();
    if (!underWay.isEmpty()) {
        setError(error, underWay);
        return false;
    }
    // Who restores is fixed as the restore begins: the window's session may
    // change while the long steps run off its thread.
    const ActingUserScope actor(actingUser(), ActingUserScope::Judged{});
    // Outlives the announcement below: what was held off meanwhile runs
    // once the window has heard which school stands.
    const SchoolReplacement replacing(SchoolReplacement::Kind::Restore);
    m_importedFileNote.clear();
    m_firstSignInNote.clear();
    m_otherSchoolInBackup.clear();
    // A restore the disk had no room for says what the safety backups of
    // earlier restores hold, and where, whichever step ran out of room.
    bool writing = false;
    bool restored = false;
    // Whatever stands once the restore ends is announced: the restored
    // school, or the school as it was, reopened (and so checked again).
    const quint64 generationBefore = m_openGeneration;
    const auto announceWhatStands = qScopeGuard([&] {
        if (m_openGeneration == generationBefore)
            return;
        announceOpenSchool(restored ? OpenSchoolChange::Restored
                : isOpen()          ? OpenSchoolChange::Opened
                                    : OpenSchoolChange::Closed);
    });
    const auto sayWhatSafetyBackupsHold = qScopeGuard([&] {
        if (!writing || restored || !error || !saysNoRoom(*error, m_dbPath))
            return;
        const QString primary = m_primaryDbPath.isEmpty() ? m_dbPath : m_primaryDbPath;
        *error += safetyBackupsHold(schoolSafetyBackups(primary),
            QStringLiteral("\n\n%1 that earlier restores kept of the school in %2 hold %3."));
        if (isSandboxActive())
            *error += safetyBackupsHold(sandboxSafetyBackups(m_dbPath),
                QStringLiteral("\n\n%1 of this sandbox in %2 hold %3; they go when the sandbox is left."));
    });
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
    // Another school's backup would replace this school's records with a
    // stranger's: only once the user has said so.
    const QString ownName = setting(QStringLiteral("school_name")).trimmed();
    const auto refuseOtherSchool = [&](const QString &otherSchool) {
        m_otherSchoolInBackup = otherSchool;
        setError(error,
            QStringLiteral("This backup belongs to another school (%1), not to %2. Nothing was restored.")
                .arg(otherSchool, ownName));
        return false;
    };
    const QString otherSchool = backupOfOtherSchool(path);
    if (!otherSchool.isEmpty() && !otherSchoolAccepted)
        return refuseOtherSchool(otherSchool);
    // What earlier restores left (a copy, a safety backup half sealed when
    // a kill stopped them) goes first: the disk question counts its room as
    // free, as it is once swept.
    sweepStaleStagingFiles();
    // A disk that cannot hold the restore at its most is told before
    // anything is written, with what the safety backups of earlier restores
    // hold there: stopped part way it would have written gigabytes for
    // nothing, and left the disk full meanwhile.
    if (const RestoreDiskUse disk = restoreDiskUse(m_dbPath, path); !disk.fits()) {
        const QString primary = m_primaryDbPath.isEmpty() ? m_dbPath : m_primaryDbPath;
        setError(error,
            disk.refusal()
                + safetyBackupsHold(schoolSafetyBackups(primary),
                    QStringLiteral("\n\n%1 that earlier restores kept of the school in %2 hold %3.")));
        return false;
    }
    const QString livePath = m_dbPath;
    const QString token = SecurityUtils::randomHex(6);
    if (token.isEmpty()) {
        setError(error, QStringLiteral("Cannot name the restored database."));
        return false;
    }

    // The backup's school is decrypted beside the live file (the same file
    // system, so it can take the live file's place by a rename) and checked
    // before anything of the live school is touched.
    const QString staged = stagedSchoolPath(livePath, token);
    TemporaryDatabaseFiles removeStaged(staged);
    writing = true;
    // Without a safety backup there is no way back from a restore the
    // school did not mean. It is sealed from the school's own file while
    // another thread decrypts the backup into its copy and checks it there
    // (each writes a file of its own; side by side the restore waits for
    // the longer of the two, not both). It is sealed under a passing name
    // and takes its name, and the school records it, only once the copy
    // has passed every check, so a refused restore leaves the school and
    // an earlier safety backup as they were; either failing refuses the
    // restore before anything of the school is written.
    const SafetyBackups keptSafety = safetyBackupsOfOpenSchool(*this);
    const QString safetyPath
        = freshSafetyBackupPath(keptSafety, m_primaryDbPath.isEmpty() ? m_dbPath : m_primaryDbPath);
    const QString pendingSafety = safetyPath + QStringLiteral(".pending-") + token;
    const auto removePendingSafety = qScopeGuard([&pendingSafety] { QFile::remove(pendingSafety); });
    // The steps sized by the file run off the window's thread; the school
    // stays open meanwhile, and nothing acts on it (SchoolReplacement).
    bool decrypted = false;
    bool sqliteFile = false;
    bool nameRead = false;
    bool restorable = false;
    QString storedName;
    QString stepError;
    QString checkError;
    QString foreignNote;
    QString safetyError;
    BackupHeader safetyHeader;
    bool sealed = false;
    // Set once the copy cannot be restored: the seal stops at its next piece.
    std::atomic<bool> copyRefused{false};
    qint64 commitsAtSeal = -1;
    // Registered before any connection of the checks opens the copy, so
    // that none of them syncs it; ends before the copy is removed.
    std::optional<PassingCopy> passing;
    passRestoreStep(QStringLiteral("decrypt"));
    const SecurityUtils::BackupKeys keys = SecurityUtils::BackupKeys::ofOpenSchool();
    std::thread decrypter([&] {
        {
            const SecurityUtils::BackupKeysScope handed(keys);
            decrypted = SecurityUtils::decryptSnapshotFile(
                path, staged, password, &stepError, SecurityUtils::PlainCopy::Passing);
        }
        sqliteFile = decrypted && startsAsSqliteFile(staged);
        nameRead = sqliteFile && readStoredSchoolName(staged, &storedName);
        // The header is written by whoever made the file; the school is the
        // one the database inside names.
        if (!sqliteFile
            || (!otherSchoolAccepted && !ownName.isEmpty() && nameRead
                && !isSameSchoolName(ownName, storedName))) {
            copyRefused = true;
            return;
        }
        passing.emplace(staged);
        passRestoreStep(QStringLiteral("check"));
        restorable = isRestorableSchool(staged, &checkError);
        if (restorable)
            restorable = removeForeignSchemaObjects(staged, &foreignNote, &checkError);
        // The backup's device tokens are those of the school as it was:
        // emptied here, before the copy can take the school's place, so
        // that no step of the replacement can put them back in force.
        if (restorable)
            restorable = forgetDeviceTokens(staged, &checkError);
        if (!restorable)
            copyRefused = true;
    });
    // Whatever way this ends, the decryption's thread ends before the files
    // it writes are removed.
    auto joinDecrypter = qScopeGuard([&decrypter] {
        if (decrypter.joinable())
            decrypter.join();
    });
    {
        // With the log copied into the file (as the swap below needs anyway)
        // and the school held still, the safety backup is sealed from the
        // school's own file: a snapshot would write the whole school once
        // more only to read it back. The hold ends with the seal.
        const bool logCopied = checkpointWholeLog();
        const std::optional<HeldSchoolFile> held
            = logCopied ? std::make_optional<HeldSchoolFile>(db(), livePath) : std::nullopt;
        // What other connections had committed as the seal began (under the
        // lock, where it is held): the safety backup holds no commit after.
        commitsAtSeal = commitsOfOthersSeenBy(db());
        const bool prepared
            = prepareSchoolBackup(*this, pendingSafety, safetyPath, QString(), &safetyHeader, &safetyError);
        OffThreadWork::run(
            QStringLiteral("Decrypting the backup and saving a safety backup of the school\u2026"), [&] {
                const SecurityUtils::BackupKeysScope handed(keys);
                sealed = prepared
                    && sealPreparedBackup(livePath, pendingSafety, QString(), safetyHeader, &safetyError,
                        held ? &*held : nullptr, &copyRefused);
            });
    }
    passRestoreStep(QStringLiteral("sealed"));
    OffThreadWork::run(QStringLiteral("Checking the backup\u2026"), [&decrypter] { decrypter.join(); });
    joinDecrypter.dismiss();
    if (!decrypted) {
        setError(error, stepError);
        return false;
    }
    if (!sqliteFile) {
        setError(error, vaultInvalidText());
        return false;
    }
    if (!otherSchoolAccepted && !ownName.isEmpty() && nameRead && !isSameSchoolName(ownName, storedName))
        return refuseOtherSchool(visibleSchoolName(storedName));
    if (!restorable) {
        setError(error, checkError);
        return false;
    }
    if (!sealed || !replaceFile(pendingSafety, safetyPath)) {
        setError(error,
            QStringLiteral("Could not save the safety backup before restoring: %1")
                .arg(orDefault(safetyError, QStringLiteral("Cannot write encrypted backup file."))));
        return false;
    }
    // The school that would record it is replaced next: a refused record
    // changes nothing the restore keeps.
    (void)recordSchoolBackup(*this, safetyPath, safetyHeader);

    // Every committed page goes into the database file itself, so the file
    // alone is the whole school: a log left beside it would belong to the
    // old file once the restored one stands at its name.
    passRestoreStep(QStringLiteral("fence"));
    QString checkpointError;
    const bool checkpointed = checkpointWholeLog(&checkpointError);
    const bool readerHeld = checkpointError == logKeptByAnotherReader();
    // Another desk's commit once the seal had begun (the lock ends with the
    // seal, and the copy's checks may run on long after) is in the school's
    // file but not in the safety backup, and the restored pages would go
    // over it: it would be in neither. One after this look leaves the log
    // written again, and the fence below refuses for it.
    if (const qint64 commitsNow = commitsOfOthersSeenBy(db());
        commitsAtSeal < 0 || commitsNow < 0 || commitsNow != commitsAtSeal) {
        setError(error,
            QStringLiteral("Another connection (another desk or program) wrote to the school while its "
                           "safety backup was being saved; the safety backup does not hold that change, and "
                           "the restore would have replaced it. Nothing was restored; the school was left as "
                           "it was, with that change. Try again."));
        return false;
    }
    close();
    // A connection that holds a lock on the school (a reader in the middle
    // of a question, a writer) is told to the user before anything is
    // written: the restore would wait for it, or leave it reading the
    // school as it was with the log the size of the school until it ends.
    // SQLite's own locks tell, not a log left over. One that holds none (a
    // program at its prompt, a newcomer) is safe: the restore never swaps
    // the file under it.
    SchoolFence fence(livePath);
    if (!fence.clear() || QFileInfo(SqliteFileNames::logOf(livePath)).size() > 0) {
        const bool otherConnection = !fence.clear() || checkpointed || readerHeld;
        fence.release();
        openSchool(livePath, false);
        // A log the checkpoint could not copy (a full disk, a failing one)
        // is told as what it is; a reader that kept it, or a log written
        // again since, is another connection's.
        setError(error,
            otherConnection
                ? QStringLiteral(
                      "The school database is still in use by another connection; nothing was restored.")
                    + (fence.clear() ? QString() : QStringLiteral("\n\nThe reason: %1. Close it and try again.")
                                                       .arg(fence.reason()))
                : QStringLiteral("The school's log could not be copied into its file: %1\nNothing "
                                 "was restored; the school was left as it was.")
                        .arg(checkpointError)
                    + fullDiskHint(livePath));
        return false;
    }
    // The name pointed at another file while the school was closed for the
    // fence: the safety backup is of the file opened, never of that one.
    if (const QString elsewhere = nameLeadsElsewhere(); !elsewhere.isEmpty()) {
        fence.release();
        openSchool(livePath, false);
        setError(error, elsewhere);
        return false;
    }
    // From here on the file itself, not the name: a link pointed elsewhere
    // meanwhile cannot turn the carry or the pages to another school.
    const QString schoolFile = m_openedFile;
    const QString schoolIdentity = m_openedIdentity;
    // Only SQLite's own locks stood in the way of other connections: the
    // restored pages go into the school's file under them (a connection
    // that opens it meanwhile waits for the write, or reads the school as
    // it was), and the school's log and index stay where they are.
    fence.release();
    // From here the school's numbers and messages are read into the copy:
    // another desk's write after this moment would be lost with them. The
    // watch is closed before the school is opened again (a connection of
    // its own on the file would keep the school from its own name).
    std::optional<SchoolWatch> watch;
    watch.emplace(schoolFile);

    // The restored school is brought up to the program's schema and given
    // its DB_RESTORE entry before its pages go into the school, so the one
    // transaction that writes them brings the entry too; one that cannot be
    // opened never replaces anything.
    const auto reopenLive = [&](const QString &reason) {
        watch.reset();
        close();
        removeCompanionFiles(staged);
        openSchool(livePath, false);
        setError(error, reason);
        return false;
    };
    // Checked whole above, as the restored school is below.
    passRestoreStep(QStringLiteral("open-copy"));
    // Opened, its log is made beside it: a disk filled meanwhile is told.
    if (!openSchool(staged, false, true))
        return reopenLive(
            QStringLiteral("The restored database could not be opened; the school was left as it was.")
            + fullDiskHint(livePath));
    if (!logAudit(QStringLiteral("DB_RESTORE"),
            QStringLiteral("Restored database snapshot from: %1").arg(QFileInfo(path).fileName())))
        return reopenLive(
            QStringLiteral("The restore's audit entry could not be written; the school was left as it was."));
    // The numbers the school handed out since the backup was made (receipts
    // and vouchers printed, learners enrolled) are never handed out again by
    // the restored school, whichever backup it was.
    {
        QString numbersError;
        QSqlQuery attach(db());
        attach.prepare(QStringLiteral("ATTACH DATABASE ? AS replaced_school"));
        attach.addBindValue(schoolFile);
        bool kept = attach.exec();
        if (!kept)
            numbersError = attach.lastError().databaseText();
        attach = QSqlQuery();
        if (kept) {
            kept = keepReplacedSchoolsNumbers(db(), QStringLiteral("replaced_school"), &numbersError);
            QSqlQuery(db()).exec(QStringLiteral("DETACH DATABASE replaced_school"));
        }
        if (!kept)
            return reopenLive(QStringLiteral("The numbers the school has handed out (receipts, vouchers, "
                                             "admission numbers) could not be kept for the restored school "
                                             "(%1); without them it would hand them out again. Nothing was "
                                             "restored; the school was left as it was.")
                                  .arg(numbersError)
                + fullDiskHint(livePath));
    }
    // The school's own backup: the messages it sent since are carried into
    // the restored school (another school's record is not this one's).
    QString messagesNote;
    if (otherSchool.isEmpty() && (!nameRead || ownName.isEmpty() || isSameSchoolName(ownName, storedName))) {
        if (restoreStepStops(QStringLiteral("carry-messages"))) {
            close();
            removeStaged.keep();
            setError(error, QStringLiteral("The restore was stopped."));
            return false;
        }
        const CarriedNotices notices = carrySentNoticesForward(db(), schoolFile);
        // A restored school without the record of messages that went out
        // would send them again: the restore does not go on without it,
        // and says to whom they went.
        if (notices.failed)
            return reopenLive(
                (notices.forgotten.isEmpty()
                        ? QStringLiteral(
                            "The record of the messages the school sent since the backup was made "
                            "could not be read (%1).")
                              .arg(notices.reason)
                        : QStringLiteral(
                            "The record of %1 the school sent since the backup was made could not "
                            "be carried into the restored school (%2); without it the restored "
                            "school would send them again. They went to:\n%3")
                              .arg(notices.forgotten.size() == 1
                                      ? QStringLiteral("1 message")
                                      : QStringLiteral("%1 messages").arg(notices.forgotten.size()),
                                  notices.reason, notices.forgotten.join(QLatin1Char('\n'))))
                + QStringLiteral("\nNothing was restored; the school was left as it was.")
                + fullDiskHint(livePath));
        if (notices.carried > 0)
            messagesNote = QStringLiteral("%1 sent since the backup was made %2 kept in the restored school.")
                               .arg(notices.carried == 1 ? QStringLiteral("1 message")
                                                         : QStringLiteral("%1 messages").arg(notices.carried),
                                   notices.carried == 1 ? QStringLiteral("is") : QStringLiteral("are"));
    }
    passRestoreStep(QStringLiteral("mark-copy"));
    close();
    removeCompanionFiles(staged);
    // Marked with the restore's token, as a damaged school's restore marks
    // its copy: a start after a kill tells by it whether the school already
    // holds the copy's pages.
    if (!markRestoredCopy(staged, token))
        return reopenLive(
            QStringLiteral("The restored database could not be marked; the school was left as it was."));
    removeCompanionFiles(staged);

    // The school stays one file for its whole life: the restored pages are
    // written into it in one transaction, so no process that opened it
    // earlier can write the replaced school back, and a kill at any moment
    // leaves the old school or the restored one.
    PagesWriteOutcome written;
    OffThreadWork::run(QStringLiteral("Writing the restored school into its file\u2026"),
        [&] { written = writePagesIntoSchool(staged, schoolFile, SchoolState::Sound, &*watch); });
    watch.reset();
    if (written.stopped) {
        removeStaged.keep();
        setError(error, QStringLiteral("The restore was stopped."));
        return false;
    }
    if (written.result != PagesWrite::Written) {
        openSchool(livePath, false);
        setError(error,
            written.result == PagesWrite::Busy
                ? QStringLiteral("The school database is still in use by another connection; nothing was "
                                 "restored.\n\nThe reason: %1. Try again.")
                      .arg(written.reason)
                : written.reason + QStringLiteral("\nNothing was restored; the school was left as it was."));
        return false;
    }
    if (SqliteFileNames::identityOf(livePath) != schoolIdentity) {
        openSchool(livePath, false);
        setError(error,
            QStringLiteral("The backup was restored into %1, the file the school's name %2 led to as the restore "
                           "began; the name now leads to another file (%3), which was not changed. The school "
                           "as it was is in the safety backup %4. Start the program again to work on the "
                           "school the name leads to now.")
                .arg(QDir::toNativeSeparators(schoolFile), QDir::toNativeSeparators(livePath),
                    QDir::toNativeSeparators(SqliteFileNames::fileSqliteOpens(livePath)),
                    QDir::toNativeSeparators(safetyPath)));
        return false;
    }
    passRestoreStep(QStringLiteral("reopen"));
    if (!openSchool(livePath, false, true)) {
        setError(error,
            QStringLiteral("The school now holds the restored backup, but it could not be opened: %1\n\nThe "
                           "school as it was is in the safety backup %2.")
                .arg(m_openError, QDir::toNativeSeparators(safetyPath)));
        return false;
    }
    reloadSchoolServices();
    m_lastSafetyBackupPath = safetyPath;
    // A backup from another computer brings secrets locked to that
    // computer's key: the restore says which must be entered again rather
    // than let them pass for empty or built-in values, and an older file
    // says which of its accounts must choose a password.
    QStringList notes{foreignNote, unreadableSecretsNote(), m_firstSignInNote, m_placeTwinsNote, messagesNote};
    notes.removeAll(QString());
    m_importedFileNote = notes.join(QStringLiteral("\n\n"));
    restored = true;
    passRestoreStep(QStringLiteral("tidy"));
    // Nothing the restored school reads: its copy (no longer passing, so
    // that its node is never taken for another file's) and the safety
    // backups past the kept few go on the tidy's thread.
    passing.reset();
    removeStaged.keep();
    RestoreTidy::start([staged, old = safetyBackupsPast(keptSafety, safetyPath)] {
        passRestoreStep(QStringLiteral("tidying"));
        removeDatabaseFiles(staged);
        for (const QString &backup : old)
            QFile::remove(backup);
    });
    return true;
}

namespace {

// The staging and set-aside files of replacements of a school file, by the
// token of their replacement: "<school>.restoring-<hex>" and
// "<school>.replaced-<hex>", or "<school>.replaced-damaged-<hex>" for a
// damaged school kept for repair (their -wal and -shm are not listed). An
// earlier version staged a damaged school's restore as "<school>.restoring",
// without a token: it is known as well.
struct RestoreLeftovers
{
    QString token;
    QString restoring;
    QString replaced;
    bool replacedDamaged = false;
    QDateTime newest;
};

QList<RestoreLeftovers> restoreLeftoversBeside(const QString &school)
{
    const QFileInfo info(school);
    const QRegularExpression pattern(
        QStringLiteral("^%1\\.(restoring|replaced-damaged|replaced)(?:-([0-9a-f]{12}))?$")
            .arg(QRegularExpression::escape(info.fileName())));
    QList<RestoreLeftovers> found;
    const QDir folder(info.absolutePath());
    // A link under such a name is not the program's: it makes none.
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        const QRegularExpressionMatch match = pattern.match(entry.fileName());
        if (!match.hasMatch())
            continue;
        const QString token = match.captured(2);
        auto it = std::find_if(
            found.begin(), found.end(), [&](const RestoreLeftovers &one) { return one.token == token; });
        if (it == found.end()) {
            found.append(RestoreLeftovers{token, QString(), QString(), false, QDateTime()});
            it = found.end() - 1;
        }
        (match.captured(1) == QLatin1String("restoring") ? it->restoring : it->replaced)
            = entry.absoluteFilePath();
        if (match.captured(1) == QLatin1String("replaced-damaged"))
            it->replacedDamaged = true;
        if (!it->newest.isValid() || entry.lastModified() > it->newest)
            it->newest = entry.lastModified();
    }
    std::sort(found.begin(), found.end(),
        [](const RestoreLeftovers &a, const RestoreLeftovers &b) { return a.newest > b.newest; });
    return found;
}

// One value a database holds (the first column of `sql`'s first row), read
// without writing anything to it (not even a checkpoint at the close);
// empty when it has none or cannot be read.
QByteArray readOneValue(const QString &path, const char *sql)
{
    BackupSqliteHandle file;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &file.db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK)
        return QByteArray();
    sqlite3_db_config(file.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_exec(file.db, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
    sqlite3_stmt *newest = nullptr;
    QByteArray hash;
    if (sqlite3_prepare_v2(file.db, sql, -1, &newest, nullptr) == SQLITE_OK
        && sqlite3_step(newest) == SQLITE_ROW)
        hash = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(newest, 0)));
    sqlite3_finalize(newest);
    return hash;
}

// Whether the school holds a restore's checked copy, killed after the
// commit that wrote the copy's pages into it and before the copy went: the
// copy and the school both carry the restore's own token (markRestoredCopy).
// A school keeps the mark of an earlier restore, and a backup made of it
// carries that mark into a later restore's copy: a mark other than this
// restore's token says nothing, and the school is as it was.
bool schoolHoldsRestoredCopy(const QString &copy, const QString &school, const QString &token)
{
    static const char mark[] = "SELECT value FROM school_settings WHERE key = 'restored_copy'";
    const QByteArray own = token.toLatin1();
    return !own.isEmpty() && readOneValue(copy, mark) == own && readOneValue(school, mark) == own;
}

// The same for a restore's passing copy, which is never synced to the disk
// (PassingCopy): after a power cut it may not read at all. The school's own
// mark tells alone, since only the commit of the copy's pages brings this
// restore's token into the school.
bool schoolHoldsPassingCopy(const QString &school, const QString &token)
{
    static const char mark[] = "SELECT value FROM school_settings WHERE key = 'restored_copy'";
    const QByteArray own = token.toLatin1();
    return !own.isEmpty() && readOneValue(school, mark) == own;
}

// A file beside the school under a name a replacement gives: the file it
// belongs to (`owner`: itself, or the file whose log, index or cut-off copy
// it is), the kind of that file by its name, and which part of it it is.
struct ReplacementPiece
{
    QString path;
    QString owner;
    QString kind; // "restoring", "replaced", ..., "putting-back", "kept-log", or "record"
    QString part; // "", "-wal", "-shm", "-journal", ".closed", or "cut"
};

// Every file beside the school named as a replacement names its files (a
// token in hex, or a date and a count), each with its log and index, or cut
// off while a copy was written under its name (a save file's ".XXXXXX"
// beside it); regular files only, as the program makes no link or folder.
QList<ReplacementPiece> replacementPiecesBeside(const QString &school)
{
    const QFileInfo info(school);
    // The record of a staged or kept file's close (".closed") belongs to it
    // like its log, and a copy of the record cut off while it was written
    // (".closed.XXXXXX") is cut like any other.
    const QRegularExpression pattern(
        QStringLiteral("^(%1(?:%2|-wal\\.damaged%3))(-wal|-shm|-journal|\\.closed%4|\\.closed|%4)?$")
            .arg(QRegularExpression::escape(info.fileName()), replacementNamePattern(), kTimeSuffix,
                kCutCopySuffix));
    // The kind is the name's word after the school's (".replaced-damaged-"
    // gives "replaced-damaged").
    const QRegularExpression kindOf(
        QStringLiteral("^\\.([a-z-]+?)(?:-[0-9a-f]{12}|-\\d{8}-\\d{6}(?:-\\d+)?)?$"));
    // The school's own records (of its close, of damage found) cut off
    // while they were written.
    const QRegularExpression recordCut(QStringLiteral("^%1\\.(?:closed|finding)%2$")
                                           .arg(QRegularExpression::escape(info.fileName()), kCutCopySuffix));
    // A restore's plain copy cut off while it was decrypted under its
    // temporary name (SecurityUtils::PlainCopy::Passing): the restore's
    // token says it is the program's whatever six letters or digits the
    // system drew after it, all of one case or all digits as well.
    const QRegularExpression copyCut(QStringLiteral("^(%1\\.restoring%2)\\.[A-Za-z0-9]{6}$")
                                         .arg(QRegularExpression::escape(info.fileName()), kTokenSuffix));
    // A file the program writes whole (PrivateFiles::writeOwnFile: a damaged
    // school's restore writes its whole plain copy so) cut off while it
    // waited under its passing name: the school's own, a record of it, or a
    // staged or kept file with its record.
    const QRegularExpression passing(PrivateFiles::temporaryNamePattern());
    const QRegularExpression ownName(QStringLiteral("^%1(?:(?:%2)(?:\\.closed)?|\\.closed|\\.finding)?$")
                                         .arg(QRegularExpression::escape(info.fileName()), replacementNamePattern()));
    QList<ReplacementPiece> found;
    const QDir folder(info.absolutePath());
    for (const QFileInfo &entry :
        folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name)) {
        if (entry.isSymLink())
            continue;
        const QRegularExpressionMatch cutWhole = passing.match(entry.fileName());
        if (cutWhole.hasMatch() && ownName.match(cutWhole.captured(1)).hasMatch()) {
            found.append(ReplacementPiece{entry.absoluteFilePath(), folder.absoluteFilePath(cutWhole.captured(1)),
                QStringLiteral("record"), QStringLiteral("cut")});
            continue;
        }
        if (const QRegularExpressionMatch cutCopy = copyCut.match(entry.fileName()); cutCopy.hasMatch()) {
            found.append(
                ReplacementPiece{entry.absoluteFilePath(), folder.absoluteFilePath(cutCopy.captured(1)),
                    QStringLiteral("restoring"), QStringLiteral("cut")});
            continue;
        }
        if (recordCut.match(entry.fileName()).hasMatch()) {
            found.append(ReplacementPiece{entry.absoluteFilePath(), info.absoluteFilePath(),
                QStringLiteral("record"), QStringLiteral("cut")});
            continue;
        }
        // A link whose target is gone is listed among the system's files.
        const QRegularExpressionMatch match = pattern.match(entry.fileName());
        if (!match.hasMatch() || entry.isSymLink())
            continue;
        const QString part = match.captured(2);
        const QString own = match.captured(1).mid(info.fileName().size());
        found.append(ReplacementPiece{entry.absoluteFilePath(), folder.absoluteFilePath(match.captured(1)),
            own.startsWith(SqliteFileNames::suffixOf(SqliteFileNames::Companion::Log))
                ? QStringLiteral("kept-log")
                : kindOf.match(own).captured(1),
            part.startsWith(QLatin1Char('.')) && part != QLatin1String(".closed") ? QStringLiteral("cut")
                                                                                  : part});
    }
    return found;
}

// An earlier version put a kept school back by a rename, its log and index
// waiting meanwhile under a name of the put-back's own
// ("<school>.putting-back-<token>", one for one with
// "<school>.replaced-<token>"): before the kept school took the name they
// went back to it, after it they followed it, and the start tells which by
// whether the kept school still stands under its kept name. No log is ever
// moved to the school's name on a guess.
QString keptOfPutBackLogs(const QString &school, const QString &putBack)
{
    const QString own = QFileInfo(putBack).fileName().mid(QFileInfo(school).fileName().size());
    return school + QStringLiteral(".replaced") + own.mid(int(qstrlen(".putting-back")));
}

// What tells one file from another: on POSIX its device and node with its
// size and time, which a rename keeps and no other file shares; elsewhere
// its size and times. Empty when it cannot be read.
QByteArray keptFileIdentity(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QByteArray();
    return QByteArray::number(qulonglong(status.st_dev)) + ' ' + QByteArray::number(qulonglong(status.st_ino))
        + ' ' + QByteArray::number(qlonglong(status.st_size)) + ' '
        + QByteArray::number(qlonglong(status.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qlonglong(status.st_mtim.tv_nsec));
#else
    const QFileInfo file(path);
    if (!file.exists())
        return QByteArray();
    return QByteArray::number(file.size()) + ' ' + QByteArray::number(file.lastModified().toMSecsSinceEpoch())
        + ' ' + QByteArray::number(file.birthTime().toMSecsSinceEpoch());
#endif
}

// What a put-back's record says of the file at `school`.
enum class RecordSays {
    KeptSchool, // it is the kept school the record names
    OtherFile,  // it is another file
    Unreadable, // the record cannot be read (`why`): nothing may be decided on it
};

RecordSays whatRecordSays(const QString &school, const QString &record, QString *why)
{
    QByteArray recorded;
    // A record with a second name (a snapshot of the folder by hard links)
    // is read, unless it is a name of the school or its log or index.
    const PrivateFiles::SmallFileRead read = PrivateFiles::readOwnSmallFile(record, 256, &recorded, why,
        {school, SqliteFileNames::logOf(school), SqliteFileNames::indexOf(school)});
    // No record at all is no put-back's (it writes its record before it
    // moves a log, and removes it only once none waits): the log is not the
    // school's to take, as before.
    if (read == PrivateFiles::SmallFileRead::Missing)
        return RecordSays::OtherFile;
    if (read != PrivateFiles::SmallFileRead::Read)
        return RecordSays::Unreadable;
    const QByteArray identity = keptFileIdentity(school);
    return !identity.isEmpty() && recorded == identity ? RecordSays::KeptSchool : RecordSays::OtherFile;
}

// A log at the school's name that holds no commit (no frame past its
// 32-byte header: what a read-only look by any SQLite reader leaves) and
// that nobody has open carries nothing; it is removed while the school is
// held, and true. False, with nothing changed, for any other.
bool dropLogThatCarriesNothing(const QString &school, const QString &log)
{
    constexpr qint64 kWalHeaderBytes = 32;
    const QFileInfo seen(log);
    if (seen.isSymLink() || !seen.isFile() || seen.size() > kWalHeaderBytes)
        return false;
    return removeSchoolFile(log, school, [&] {
        const QFileInfo now(log);
        return now.isFile() && !now.isSymLink() && now.size() <= kWalHeaderBytes;
    }).done();
}

// Whether two names are the same file (a hard link of it).
bool sameFile(const QString &a, const QString &b)
{
    std::error_code failed;
    const bool same = std::filesystem::equivalent(fileSystemPath(a), fileSystemPath(b), failed);
    return same && !failed;
}

// Whether `log` is the log of `database`, a second name of `school` (a
// copy kept by a hard link): only then may it stand beside the school. A
// log of another file read through the school's name would make the school
// that file. The kept copy must be the school itself; the log must be a
// write-ahead log of the school's page size; and when an index was kept
// with it, the index must be of that log (SQLite's index keeps the salt of
// the log it indexes, which every reset of the log draws afresh). No
// connection is open while a start settles a restore, so the headers are
// read straight from the files.
bool logBelongsToSchool(const QString &log, const QString &database, const QString &school)
{
    if (!sameFile(database, school))
        return false;
    // Only regular files are read: a FIFO planted under a log's name would
    // hold the start for ever, a link would read another file.
    const auto regular = [](const QString &path) {
        const QFileInfo info(path);
        return info.isFile() && !info.isSymLink();
    };
    const auto head = [&regular](const QString &path, qint64 bytes) {
        QFile file(path);
        return regular(path) && file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
    };
    if (!regular(log) || !regular(school))
        return false;
    const QByteArray walHeader = head(log, 32);
    if (walHeader.size() == 0)
        return true; // an empty log carries nothing of any file
    const quint32 magic = qFromBigEndian<quint32>(walHeader.constData());
    if (walHeader.size() < 32 || (magic != 0x377f0682 && magic != 0x377f0683))
        return false;
    const QByteArray schoolHeader = head(school, 100);
    if (schoolHeader.size() < 100)
        return false;
    quint32 pageSize = qFromBigEndian<quint16>(schoolHeader.constData() + 16);
    if (pageSize == 1)
        pageSize = 65536;
    if (qFromBigEndian<quint32>(walHeader.constData() + 8) != pageSize)
        return false;
    const QString indexPath = SqliteFileNames::indexOf(database);
    if (QFileInfo::exists(indexPath) && !regular(indexPath))
        return false;
    const QByteArray index = head(indexPath, 48);
    // The index's header: its "initialised" byte at 12, the log's salt at
    // 32..39 as the log's header has it at 16..23.
    if (index.size() >= 48 && index.at(12) != 0 && index.mid(32, 8) != walHeader.mid(16, 8))
        return false;
    return true;
}

} // namespace

namespace {

QString interruptedRestoreIntro()
{
    return QStringLiteral(
        "A restore of a backup was interrupted before it ended (the program was stopped while the school's "
        "file was being replaced).");
}

// A file beside a school named "<school><infix><what follows>", one free
// for a file about to be moved there.
QString freshNameBeside(const QString &school, const QString &infix)
{
    const QString stem = school + infix + Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = stem;
    for (int n = 2; QFileInfo::exists(path) || QFileInfo::exists(SqliteFileNames::logOf(path)); ++n)
        path = stem + QStringLiteral("-%1").arg(n);
    return path;
}

// The newest file a start kept for repair under freshNameBeside's
// ".damaged-<time>" name, or an empty text.
QString newestDamagedCopy(const QString &school)
{
    const QFileInfo info(school);
    const QRegularExpression named(QStringLiteral("^%1\\.damaged%2$")
                                       .arg(QRegularExpression::escape(info.fileName()), kTimeSuffix));
    QFileInfo newest;
    for (const QFileInfo &entry : QDir(info.absolutePath()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (named.match(entry.fileName()).hasMatch()
            && (!newest.exists() || entry.lastModified() >= newest.lastModified()))
            newest = entry;
    }
    return newest.exists() ? newest.absoluteFilePath() : QString();
}

// A copy of the school as it was that a start reported keeping: known by a
// name of its own, so the next start can tell it from a restore's leftover.
QRegularExpression reportedCopyPattern(const QString &school)
{
    return QRegularExpression(
        QStringLiteral("^%1\\.before-restore%2$")
            .arg(QRegularExpression::escape(QFileInfo(school).fileName()), kTokenSuffix));
}

// Finishes or undoes what a put-back of the school as it was left when it
// was stopped (settleKeptSchool): the kept school's log and index waiting
// under the put-back's name go back to it while it still stands under its
// kept name, and follow it once it has taken the school's name; a second
// name the put-back gave the school standing at the name, before the kept
// one took it, is dropped once that school's log and index are back beside
// it. True when the kept school had taken the school's name. A waiting log
// whose school stands at the name beside a log of its own (another program
// has the school open, or wrote it meanwhile) is named in `heldBack` and
// left: neither log may be moved over the other, and the school may not be
// opened without the commits that wait for it. A log or name that another
// process has open is not moved (moveSchoolFile): it is named with the
// process in `heldOpen`, and nothing more is moved.
bool settleStoppedPutBack(
    const QString &school, QStringList *heldBack, QStringList *unreadable, QStringList *heldOpen)
{
    const QList<ReplacementPiece> pieces = replacementPiecesBeside(school);
    const auto isCompanion = [](const QString &part) {
        return std::any_of(
            std::begin(kCompanions), std::end(kCompanions), [&part](SqliteFileNames::Companion companion) {
                return part == SqliteFileNames::suffixOf(companion);
            });
    };
    bool tookTheName = false;
    bool keptStands = false;
    QStringList records;
    // Each move of a log or a name of the school, checked for holders; once
    // one is refused nothing more moves, so the start changes nothing more.
    const auto move = [&](const QString &from, const QString &to, const QString &database) {
        if (!heldOpen->isEmpty())
            return false;
        // Never over a file at the name: neither is moved over the other.
        const FileMoveOutcome moved = to.isEmpty()
            ? removeSchoolFile(from, database)
            : moveSchoolFile(from, to, database,
                  [&to] { return !QFileInfo::exists(to) && !QFileInfo(to).isSymLink(); });
        if (moved.result == FileMove::Held)
            heldOpen->append(moved.reason);
        return moved.done();
    };
    for (const ReplacementPiece &piece : pieces) {
        if (piece.kind.startsWith(QLatin1String("putting-back")) && isCompanion(piece.part)) {
            const QString kept = keptOfPutBackLogs(school, piece.owner);
            // A file already under the name it would take is left, and so
            // is this one: neither is moved over the other. They follow the
            // school only when it is the kept school, as the put-back's
            // record of it says; any other file at the name is not read
            // through them.
            QString why;
            if (QFileInfo::exists(kept)) {
                if (!QFileInfo::exists(kept + piece.part))
                    move(piece.path, kept + piece.part, kept);
            } else if (const RecordSays says = whatRecordSays(school, piece.owner, &why);
                       says == RecordSays::KeptSchool) {
                const QString at = school + piece.part;
                // An index holds nothing of its own: SQLite builds it again.
                if ((!QFileInfo::exists(at) && !QFileInfo(at).isSymLink())
                    || (piece.part == SqliteFileNames::suffixOf(SqliteFileNames::Companion::Log)
                        && dropLogThatCarriesNothing(school, at)))
                    tookTheName = move(piece.path, at, school) || tookTheName;
                else if (piece.part != SqliteFileNames::suffixOf(SqliteFileNames::Companion::Index))
                    heldBack->append(piece.path);
            } else if (says == RecordSays::Unreadable
                && piece.part != SqliteFileNames::suffixOf(SqliteFileNames::Companion::Index)) {
                // Whose log this is cannot be told: the school is not opened
                // without it on a guess.
                unreadable->append(QDir::toNativeSeparators(piece.path) + QStringLiteral(" (") + why
                    + QLatin1Char(')'));
            }
        }
        if (piece.kind.startsWith(QLatin1String("putting-back")) && piece.part.isEmpty())
            records.append(piece.path);
        if (piece.part.isEmpty()
            && (piece.kind == QLatin1String("replaced") || piece.kind == QLatin1String("replaced-damaged")))
            keptStands = true;
    }
    // A record whose log and index have all gone where they belong; a file
    // under its name that does not read as one is not the program's.
    for (const QString &record : std::as_const(records)) {
        bool waiting = false;
        for (const SqliteFileNames::Companion companion : kCompanions)
            waiting = waiting || QFileInfo::exists(record + SqliteFileNames::suffixOf(companion));
        QByteArray held;
        static const QRegularExpression identity(QStringLiteral("^[0-9]+(?: -?[0-9]+(?:\\.[0-9]+)?){2,4}$"));
        if (!waiting
            && PrivateFiles::readOwnSmallFile(record, 256, &held, nullptr,
                   {school, SqliteFileNames::logOf(school), SqliteFileNames::indexOf(school)})
                == PrivateFiles::SmallFileRead::Read
            && identity.match(QString::fromLatin1(held)).hasMatch())
            QFile::remove(record);
    }
    if (!keptStands)
        return tookTheName;
    for (const ReplacementPiece &piece : pieces) {
        if (piece.kind != QLatin1String("damaged") || !piece.part.isEmpty() || !sameFile(piece.path, school))
            continue;
        bool allBack = true;
        for (const SqliteFileNames::Companion companion : kCompanions) {
            const QString log = piece.path + SqliteFileNames::suffixOf(companion);
            const QString beside = SqliteFileNames::companionOf(school, companion);
            if (QFileInfo::exists(log) && (QFileInfo::exists(beside) || !move(log, beside, school)))
                allBack = false;
        }
        // The same file under the school's name: dropping this name of it
        // loses nothing, once no process has it open (one that opened it
        // by this name would open a log of this name again).
        if (allBack)
            move(piece.path, QString(), school);
    }
    return tookTheName;
}

QStringList filesBeside(const QString &school, const QRegularExpression &pattern)
{
    QStringList found;
    const QDir folder(QFileInfo(school).absolutePath());
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (pattern.match(name).hasMatch())
            found.append(folder.absoluteFilePath(name));
    }
    return found;
}

} // namespace

QString latestRestoreSafetyBackup(const QString &school)
{
    if (school.isEmpty())
        return QString();
    // Only the school's own: another school's in the folder, or one that
    // names no school, is not the school as it was.
    return safetyBackupsIn(schoolSafetyBackups(school)).value(0).path;
}

QStringList keptSchoolCopies(const QString &school)
{
    if (school.isEmpty())
        return {};
    QStringList kept = filesBeside(school, reportedCopyPattern(school));
    for (const RestoreLeftovers &leftover : restoreLeftoversBeside(school)) {
        if (!leftover.replaced.isEmpty())
            kept.append(leftover.replaced);
    }
    return kept;
}

bool DatabaseManager::recoverInterruptedRestore(QString *message, QString *keptBeside)
{
    // A restore of this run whose tidy still removes its copy is no
    // interrupted restore: the copy goes before the school is looked at.
    RestoreTidy::finish();
    const QString school = m_dbPath;
    const QString intro = interruptedRestoreIntro();
    // A put-back stopped after the school as it was took the name leaves no
    // kept school to settle: only its log to bring to it, before anything
    // opens the school without it.
    QStringList heldBack;
    QStringList unreadable;
    QStringList heldOpen;
    if (QFileInfo::exists(school) && settleStoppedPutBack(school, &heldBack, &unreadable, &heldOpen))
        setError(message,
            QStringLiteral("%1 The restored school could not be opened, so the school as it was before "
                           "the restore was put back.")
                .arg(intro));
    if (!heldOpen.isEmpty()) {
        setError(message,
            QStringLiteral("%1 The school as it was before the restore was put back, but its last changes "
                           "cannot be given to it now: %2. A log moved from under that program would no "
                           "longer be the school's, so nothing was moved. Close it and start again.")
                .arg(intro, heldOpen.join(QStringLiteral("; "))));
        return false;
    }
    if (!heldBack.isEmpty()) {
        const QString standing = SqliteFileNames::companionOf(school,
            heldBack.first().endsWith(SqliteFileNames::suffixOf(SqliteFileNames::Companion::Journal))
                ? SqliteFileNames::Companion::Journal
                : SqliteFileNames::Companion::Log);
        for (QString &path : heldBack)
            path = QDir::toNativeSeparators(path);
        setError(message,
            QStringLiteral("%1 The school as it was before the restore was put back, but its last changes, "
                           "kept in\n%2\ncannot be given to it: another log stands beside it at %3. Another "
                           "program may have the school open. Close every program that uses it (another "
                           "copy of this program, a database viewer) and start again.")
                .arg(intro, heldBack.join(QLatin1Char('\n')), QDir::toNativeSeparators(standing)));
        return false;
    }
    if (!unreadable.isEmpty()) {
        setError(message,
            QStringLiteral("%1 The school as it was before the restore was put back, but its last changes "
                           "wait in\n%2\nand the record of which file they belong to cannot be read, so "
                           "the school was not opened without them. Put the record back as the plain file "
                           "the program wrote, or, to open the school without those changes, move these "
                           "files out of the folder, and start again.")
                .arg(intro, unreadable.join(QLatin1Char('\n'))));
        return false;
    }
    const QList<RestoreLeftovers> leftovers = restoreLeftoversBeside(school);
    if (leftovers.isEmpty())
        return true;
    // The latest restore decides; older leftovers go with the next sweep.
    // Which is latest is told by the school's own mark where it names one
    // of them (the last restore whose pages went into the school), not by
    // the times stamped on the copies: a clock set back, or a copy of an
    // earlier restore left while another desk held the school, stamps an
    // older copy later, and the start said a restored school was as it was.
    qsizetype decides = 0;
    if (QFileInfo::exists(school)) {
        for (qsizetype i = 0; i < leftovers.size(); ++i) {
            const RestoreLeftovers &one = leftovers.at(i);
            if (!one.restoring.isEmpty() && one.replaced.isEmpty()
                && schoolHoldsPassingCopy(school, one.token)) {
                decides = i;
                break;
            }
        }
    }
    const RestoreLeftovers &latest = leftovers.at(decides);
    if (QFileInfo::exists(school)) {
        // A restore that writes its pages into the school's own file may be
        // under way on another desk (a process of its own on this school):
        // its copy is no leftover, and its files are left to it. Such a
        // restore holds the school open from its first step to its last
        // (and its copy while it reads it); a kill leaves nobody holding
        // them. Either way the school stands whole, as it was or restored:
        // a copy left by a kill waits for a start that finds it alone.
        if (!latest.restoring.isEmpty() && latest.replaced.isEmpty()) {
            if (!SchoolHolders::processesWithFileOpen(school).isEmpty()
                || !SchoolHolders::processesWithFileOpen(latest.restoring).isEmpty())
                return true;
        }
        // A restore that writes its pages into the school's own file leaves
        // only its checked copy: killed after the write's commit, the school
        // holds the copy's mark of this restore's token, and the restore had
        // finished; before it, the school is as it was.
        if (!latest.restoring.isEmpty() && latest.replaced.isEmpty()
            && schoolHoldsPassingCopy(school, latest.token)) {
            removeDatabaseFiles(latest.restoring);
            const QString repair = damagedRepairPath(school, latest.token);
            setError(message,
                QStringLiteral("%1 It had finished: the school now holds the restored backup.").arg(intro)
                    + (QFileInfo::exists(repair)
                            ? QStringLiteral(" The damaged school it replaced is kept for repair as %1.")
                                  .arg(QDir::toNativeSeparators(repair))
                            : QString()));
            return true;
        }
        // The restored school never took the school's place: the one that
        // stands is the school as it was, and the copy kept of it is a second
        // name of the same file (an earlier version kept it so). Its log and
        // index go back to it first.
        if (!latest.restoring.isEmpty()) {
            QString keptAside;
            if (!latest.replaced.isEmpty()) {
                const QString keptLog = SqliteFileNames::logOf(latest.replaced);
                // A log that is not the school's (the kept copy is another
                // file, or the log is another file's) never stands beside
                // the school: it is kept aside under a kept log's name, and
                // named; its index goes with the kept copy.
                if (QFileInfo::exists(keptLog) && !logBelongsToSchool(keptLog, latest.replaced, school)) {
                    const QString aside = keptLogCopyPath(school);
                    if (const FileMoveOutcome moved = moveSchoolFile(keptLog, aside, latest.replaced);
                        !moved.done()) {
                        setError(message,
                            QStringLiteral("%1 The log %2 beside the kept copy of the school is not the "
                                           "school's, and could not be kept aside%3.")
                                .arg(intro, QDir::toNativeSeparators(keptLog),
                                    moved.result == FileMove::Held ? QStringLiteral(": ") + moved.reason
                                                                   : QString()));
                        return false;
                    }
                    keptAside = aside;
                    QFile::remove(SqliteFileNames::indexOf(latest.replaced));
                }
                for (const SqliteFileNames::Companion companion : kCompanions) {
                    const QString kept = latest.replaced + SqliteFileNames::suffixOf(companion);
                    const QString beside = SqliteFileNames::companionOf(school, companion);
                    if (!QFileInfo::exists(kept) || QFileInfo::exists(beside))
                        continue;
                    if (const FileMoveOutcome moved = moveSchoolFile(kept, beside, school); !moved.done()) {
                        setError(message,
                            QStringLiteral("%1 The school's log %2 could not be put back beside it%3.")
                                .arg(intro, QDir::toNativeSeparators(kept),
                                    moved.result == FileMove::Held ? QStringLiteral(": ") + moved.reason
                                                                   : QString()));
                        return false;
                    }
                }
                // Another name of the school: a process that opened it by
                // this name would open a log of this name again.
                if (const FileMoveOutcome dropped = removeSchoolFile(latest.replaced, school);
                    dropped.result == FileMove::Held) {
                    setError(message,
                        QStringLiteral("%1 The copy of the school kept as %2 cannot be removed now: %3. "
                                       "Close it and start again.")
                            .arg(intro, QDir::toNativeSeparators(latest.replaced), dropped.reason));
                    return false;
                }
                removeDatabaseFiles(latest.replaced);
            }
            removeDatabaseFiles(latest.restoring);
            setError(message,
                QStringLiteral(
                    "%1 It has been undone: the school is as it was before the restore. Restore the "
                    "backup again to replace it.%2")
                    .arg(intro,
                        keptAside.isEmpty()
                            ? QString()
                            : QStringLiteral(" A log found beside the kept copy of the school was not the "
                                             "school's; it was not used and is kept as %1.")
                                  .arg(QDir::toNativeSeparators(keptAside))));
            return true;
        }
        // A put-back of the kept school stopped after the commit that wrote
        // its pages into the school: both carry the put-back's mark, and the
        // school is the one from before the restore.
        if (!latest.replaced.isEmpty() && schoolHoldsRestoredCopy(latest.replaced, school, latest.token)) {
            removeDatabaseFiles(latest.replaced);
            // Named by the put-back's token (an earlier version named it by
            // the time).
            QString repair = damagedRepairPath(school, latest.token);
            if (!QFileInfo::exists(repair))
                repair = newestDamagedCopy(school);
            setError(message,
                QStringLiteral("%1 The restored school could not be opened, so the school as it was before "
                               "the restore was put back.")
                        .arg(intro)
                    + (repair.isEmpty() ? QString()
                                        : QStringLiteral(" The file that could not be opened is kept as %1.")
                                              .arg(QDir::toNativeSeparators(repair))));
            return true;
        }
        // The restored school took its place; whether it stays depends on
        // whether it opens.
        *keptBeside = latest.replaced;
        setError(message,
            QStringLiteral("%1 It had finished: the school now holds the restored backup.").arg(intro));
        return true;
    }
    // A log or index standing at the school's name without its school
    // belongs to a file moved away from under it: no other file may be read
    // through it, so nothing is moved in. The open refuses the missing
    // school and names every file it found beside it.
    for (const SqliteFileNames::Companion companion : kCompanions) {
        if (QFileInfo::exists(SqliteFileNames::companionOf(school, companion)))
            return true;
    }
    // The staged school was decrypted and checked whole before any file
    // moved; it is used only when it still reads as a school.
    const bool restoredServes = !latest.restoring.isEmpty() && startsAsSqliteFile(latest.restoring)
        && checkSchoolFile(latest.restoring, nullptr, FileCheck::Structure).isEmpty();
    if (restoredServes) {
        removeCompanionFiles(latest.restoring);
        if (!moveDatabaseFiles(latest.restoring, school)) {
            setError(message,
                QStringLiteral("%1 The restored school %2 could not take the school's place.")
                    .arg(intro, QDir::toNativeSeparators(latest.restoring)));
            return false;
        }
        *keptBeside = latest.replaced;
        setError(message,
            QStringLiteral("%1 It has been finished: the school now holds the restored backup.").arg(intro));
        return true;
    }
    if (!latest.replaced.isEmpty() && startsAsSqliteFile(latest.replaced)) {
        if (!moveDatabaseFiles(latest.replaced, school)) {
            setError(message,
                QStringLiteral("%1 The school as it was, %2, could not be put back.")
                    .arg(intro, QDir::toNativeSeparators(latest.replaced)));
            return false;
        }
        if (!latest.restoring.isEmpty())
            removeDatabaseFiles(latest.restoring);
        setError(message,
            QStringLiteral("%1 It has been undone: the school is as it was before the restore.").arg(intro));
        return true;
    }
    setError(message,
        QStringLiteral("%1 Neither the restored school nor the school as it was could be used; the files are "
                       "left as they are in %2.")
            .arg(intro, QDir::toNativeSeparators(QFileInfo(school).absolutePath())));
    return false;
}

bool DatabaseManager::settleKeptSchool(bool opened, const QString &kept)
{
    const QString school = m_dbPath;
    const QString token = kept.mid(kept.lastIndexOf(QLatin1Char('-')) + 1);
    if (opened) {
        // The copy stays through this start, whatever the user does next,
        // under a name that tells the next start it was reported.
        // A damaged school replaced by its restore is kept for repair, as the
        // restore would have kept it, and never swept.
        if (QFileInfo(kept).fileName().contains(QLatin1String(".replaced-damaged-"))) {
            // The name the restore would have given it: what of it a kill
            // left moved already is there.
            QString keptAs = damagedRepairPath(school, token);
            if (!moveDatabaseFiles(kept, keptAs))
                keptAs = kept;
            m_interruptedRestoreNotice
                += QStringLiteral(" The damaged school it replaced is kept for repair as %1.")
                       .arg(QDir::toNativeSeparators(keptAs));
            return true;
        }
        QString keptAs = school + QStringLiteral(".before-restore-") + token;
        if (!moveDatabaseFiles(kept, keptAs))
            keptAs = kept;
        m_reportedKeptCopies.append(QFileInfo(keptAs).absoluteFilePath());
        const QString safety = latestRestoreSafetyBackup(school);
        m_interruptedRestoreNotice
            += QStringLiteral(" The school as it was before is kept as %1 until the program is next started")
                   .arg(QDir::toNativeSeparators(keptAs))
            + (safety.isEmpty() ? QStringLiteral(".")
                                : QStringLiteral(", and is in the safety backup %1.")
                                      .arg(QDir::toNativeSeparators(safety)));
        return true;
    }
    // A school that cannot be written, or a full disk, says nothing of the
    // restored file: it stays, and the kept copy with it.
    if (m_openProblem == OpenProblem::NotWritable || !fullDiskHint(school).isEmpty()) {
        // Whether the restored school is whole is not known until it opens:
        // the notice says only what is known, beside why it did not open.
        m_interruptedRestoreNotice = QStringLiteral(
            "%1 Its files are in place, but the school could not be opened to check them (below). The "
            "school as it was before the restore is kept as %2 until it does.")
                                         .arg(interruptedRestoreIntro(), QDir::toNativeSeparators(kept));
        return false;
    }
    // The restored school cannot be opened: the restore is undone with the
    // school it replaced, and the file that failed is kept for repair.
    const QString failure = m_openError;
    close();
    // Named by the put-back's token: a start that repeats a put-back
    // stopped before its write (the school unchanged) makes its copy again
    // in the place of the first, so a put-back keeps one copy for repair
    // however often it is stopped. A kept damaged school's token may name
    // its own copy for repair already (an earlier version's damaged
    // restore): that copy is never written over, and this one takes a name
    // of its time.
    const bool keptDamaged = QFileInfo(kept).fileName().contains(QLatin1String(".replaced-damaged-"));
    const QString damagedAs = keptDamaged ? freshNameBeside(school, QStringLiteral(".damaged-"))
                                          : damagedRepairPath(school, token);
    const auto refuse = [&](const QString &what) {
        m_interruptedRestoreNotice.clear();
        return refuseOpen(
            OpenProblem::Failed, QStringLiteral("%1 %2\n\n%3").arg(interruptedRestoreIntro(), what, failure));
    };
    // The school stays one file for its whole life: the kept school's pages
    // are written into it through SQLite's online backup, in one
    // transaction under SQLite's own locks, as a restore writes its pages.
    // A process that opened the school earlier (at its prompt, holding no
    // lock) reads the school as put back at its next statement, and can
    // never write the restored file back through a name that is no longer
    // the school. The kept school's own log is read with it where it lies.
    // The kept school is read whole by the copy and removed after it: no
    // other process may have it open (it would go on writing into a file
    // that is then gone). The fence is held across the look.
    {
        SchoolFence keptFence(kept);
        if (!keptFence.clear())
            return refuse(QStringLiteral("The restored school cannot be opened, and the school as it was, kept "
                                         "as %1, cannot be put back now: %2. Close it and start again.")
                              .arg(QDir::toNativeSeparators(kept), keptFence.reason()));
        const QList<qint64> holders = SchoolHolders::processesWithFileOpen(kept);
        if (!holders.isEmpty()) {
            QStringList named;
            for (const qint64 pid : holders)
                named.append(QString::number(pid));
            return refuse(QStringLiteral("The restored school cannot be opened, and the school as it was, kept "
                                         "as %1, cannot be put back now: another program (process %2) has it "
                                         "open. Close it and start again.")
                              .arg(QDir::toNativeSeparators(kept), named.join(QStringLiteral(", "))));
        }
    }
    // The file that cannot be opened is copied for repair (its log with
    // it), read through SQLite's own handle under the fence, so the copy is
    // the file as it stood.
    {
        SchoolFence restoredFence(school);
        if (!restoredFence.clear())
            return refuse(QStringLiteral("The restored school cannot be opened, and the school as it was, kept "
                                         "as %1, cannot be put back now: %2. Close it and start again.")
                              .arg(QDir::toNativeSeparators(kept), restoredFence.reason()));
        if (stopsBefore(QStringLiteral("keep-damaged")))
            return refuse(QStringLiteral("Putting back the school as it was was stopped."));
        // An earlier start's copy of the same file, made before it was
        // stopped: nothing has been written into the school since.
        QFile::remove(SqliteFileNames::logOf(damagedAs));
        QFile::remove(damagedAs);
        if (!keepCopyForRepair(
                school, damagedAs, QStringLiteral("Keeping a copy of the restored school for repair\u2026"))) {
            return refuse(QStringLiteral("The restored school cannot be opened, and a copy of it could not be "
                                         "kept for repair in %1, so the school as it was, kept as %2, was not "
                                         "put back.%3")
                              .arg(QDir::toNativeSeparators(QFileInfo(school).absolutePath()),
                                  QDir::toNativeSeparators(kept), fullDiskHint(school)));
        }
    }
    // Marked with the put-back's token, as a restore marks its checked copy:
    // a start after a kill between the write's commit and the kept copy's
    // removal tells by it that the school is the one from before the
    // restore, put back.
    if (!markRestoredCopy(kept, token)) {
        QFile::remove(SqliteFileNames::logOf(damagedAs));
        QFile::remove(damagedAs);
        return refuse(QStringLiteral("The restored school cannot be opened, and the school as it was, kept as "
                                     "%1, could not be marked to be put back.")
                          .arg(QDir::toNativeSeparators(kept)));
    }
    PagesWriteOutcome written;
    OffThreadWork::run(QStringLiteral("Putting back the school as it was\u2026"),
        [&] { written = writePagesIntoSchool(kept, school, SchoolState::Damaged); });
    if (written.stopped)
        return refuse(QStringLiteral("Putting back the school as it was was stopped."));
    if (written.result != PagesWrite::Written) {
        QFile::remove(SqliteFileNames::logOf(damagedAs));
        QFile::remove(damagedAs);
        return refuse(QStringLiteral("The restored school cannot be opened, and the school as it was, kept as "
                                     "%1, could not be put back: %2")
                          .arg(QDir::toNativeSeparators(kept), written.reason));
    }
    // Its pages are the school's now; killed before this removal, the next
    // start finds the put-back's mark in both and tells it finished.
    removeDatabaseFiles(kept);
    // The kept school's pages stand in the school's file and open here.
    if (!openSchoolFile(false)) {
        m_interruptedRestoreNotice.clear();
        return false;
    }
    m_interruptedRestoreNotice
        = QStringLiteral("%1 The restored school could not be opened, so the school as it "
                         "was before the restore was put back. The file that could not "
                         "be opened is kept as %2.")
              .arg(interruptedRestoreIntro(), QDir::toNativeSeparators(damagedAs));
    return true;
}

void DatabaseManager::sweepStaleStagingFiles()
{
    // What an earlier restore's tidy removes is not swept twice at once.
    RestoreTidy::finish();
    const QString school = m_primaryDbPath.isEmpty() ? m_dbPath : m_primaryDbPath;
    if (school.isEmpty())
        return;
    // A restore's files beside a school that stands were settled when the
    // school opened, and the school has passed its check since. A copy of
    // the school as it was that this start reported keeping stays until the
    // next start.
    if (QFileInfo::exists(school)) {
        // Another desk's restore under way holds the school open, and its
        // copy (or the copy's temporary name) is its own (see
        // recoverInterruptedRestore).
        const bool schoolHeldElsewhere = !SchoolHolders::processesWithFileOpen(school).isEmpty();
        const auto restoreUnderWay = [schoolHeldElsewhere](const QString &copy) {
            return schoolHeldElsewhere || !SchoolHolders::processesWithFileOpen(copy).isEmpty();
        };
        const auto removeUnlessReported = [this](const QString &path) {
            if (!m_reportedKeptCopies.contains(QFileInfo(path).absoluteFilePath()))
                removeDatabaseFiles(path);
        };
        for (const RestoreLeftovers &leftover : restoreLeftoversBeside(school)) {
            if (!leftover.restoring.isEmpty() && !restoreUnderWay(leftover.restoring))
                removeDatabaseFiles(leftover.restoring);
            // A damaged school kept for repair is never swept.
            if (!leftover.replaced.isEmpty() && !leftover.replacedDamaged)
                removeUnlessReported(leftover.replaced);
        }
        for (const QString &copy : filesBeside(school, reportedCopyPattern(school)))
            removeUnlessReported(copy);
        // What is left of files gone since: a copy cut off while it was
        // written, and the log or index of a staged or kept file that is
        // no longer there (the school's own log stands at its name, and a
        // put-back's waiting log was settled before the school opened). A
        // damaged file kept for repair keeps whatever is beside it.
        for (const ReplacementPiece &piece : replacementPiecesBeside(school)) {
            const bool ofAGoneFile = !piece.part.isEmpty() && piece.part != QLatin1String("cut")
                && !QFileInfo::exists(piece.owner)
                && (piece.kind == QLatin1String("restoring") || piece.kind == QLatin1String("replaced")
                    || piece.kind == QLatin1String("replaced-damaged")
                    || piece.kind == QLatin1String("before-restore"));
            // A put-back's waiting index whose kept school is gone holds
            // nothing (a log under that name may, and stays).
            const bool waitingIndex = piece.kind.startsWith(QLatin1String("putting-back"))
                && piece.part == SqliteFileNames::suffixOf(SqliteFileNames::Companion::Index)
                && !QFileInfo::exists(keptOfPutBackLogs(school, piece.owner));
            if (piece.kind == QLatin1String("restoring") && restoreUnderWay(piece.path))
                continue;
            if (piece.part == QLatin1String("cut") || ofAGoneFile || waitingIndex)
                QFile::remove(piece.path);
        }
        pruneKeptLogCopies(school);
        // A safety backup sealed while another desk restores is that
        // restore's own until it takes its name: swept only once no other
        // process has the school open.
        if (!schoolHeldElsewhere) {
            removePendingSafetyBackups(schoolSafetyBackups(school));
            removePendingSafetyBackups(legacySafetyBackups(school));
        }
        pruneSafetyBackups(schoolSafetyBackups(school));
    }

    // Sandbox files other than the open one's, with the safety backups its
    // restores kept (every file of a sandbox begins with its file's name),
    // and the open one's safety backups cut off while they were written.
    const QDir sandboxes(QFileInfo(school).absolutePath() + QStringLiteral("/consultant_workspaces"));
    const QFileInfo open(m_dbPath);
    const bool sandboxOpen = open.absolutePath() == sandboxes.absolutePath();
    // A sandbox another connection has open, or another process (one that
    // opened it without a lock, seen by its open descriptors), keeps its
    // files until a later sweep finds it free: the fence is held across
    // that look and the removal (removeSandboxFiles).
    QSet<QString> sandboxNames;
    for (const QFileInfo &entry : sandboxes.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        const QRegularExpressionMatch match = sandboxFilePattern().match(entry.fileName());
        if (match.hasMatch() && (!sandboxOpen || match.captured(1) != open.fileName()))
            sandboxNames.insert(match.captured(1));
    }
    for (const QString &name : std::as_const(sandboxNames)) {
        // Only names the program gives a sandbox's files.
        (void)removeSandboxFiles(sandboxes.filePath(name), nullptr, [&name](const QString &file) {
            const QRegularExpressionMatch match = sandboxFilePattern().match(file);
            return match.hasMatch() && match.captured(1) == name;
        });
    }
    if (sandboxOpen)
        removePendingSafetyBackups(sandboxSafetyBackups(m_dbPath));

    // Backup snapshots whose backup no longer runs.
    const QString temporary = GeneratedFiles::privateFolder();
    if (temporary.isEmpty())
        return;
    const QRegularExpression snapshot(
        QStringLiteral("^backup-snapshot-(?:(\\d+)-)?[0-9a-f]+\\.sqlite3(?:-wal|-shm|-journal)?$"));
    const QDir folder(temporary);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        const QRegularExpressionMatch match = snapshot.match(name);
        if (match.hasMatch() && !processRuns(match.captured(1).toLongLong()))
            QFile::remove(folder.filePath(name));
    }
}

bool DatabaseManager::openConsultantSandbox(
    const QString &path, const QString &password, QString *label, QString *error)
{
    const QString underWay = SchoolReplacement::beginFailure();
    if (!underWay.isEmpty()) {
        setError(error, underWay);
        return false;
    }
    // A sandbox replaces the database every page and the portal work on.
    if (!actingUserMay(RoleAccess::canManageAcademicPeriods, error))
        return false;
    const ActingUserScope actor(actingUser(), ActingUserScope::Judged{});
    const SchoolReplacement replacing(SchoolReplacement::Kind::SandboxOpen);
    m_importedFileNote.clear();
    m_firstSignInNote.clear();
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
    sweepStaleStagingFiles();

    // The sandbox holds a whole school in plain form: its folder and file are
    // the owner's alone (a folder the user made read-only is not made
    // writable for it).
    const QString folder = QFileInfo(primary).absolutePath() + QStringLiteral("/consultant_workspaces");
    const QFileDevice::Permissions ownerOnly = kOwnerOnly;
    if (!PrivateFiles::ensureOwnFolder(folder)) {
        setError(error, QStringLiteral("Could not create isolated sandbox database file."));
        return false;
    }
    const QString sandboxPath = freshSandboxPath(folder);
    // The steps sized by the file run off the window's thread while the
    // school in use stays open, with nothing acting on it meanwhile.
    enum class Step { Decrypted, Private, Checked };
    Step reached = Step::Decrypted;
    bool passed = false;
    QString stepError;
    QString foreignNote;
    QString schoolName;
    const SecurityUtils::BackupKeys keys = SecurityUtils::BackupKeys::ofOpenSchool();
    OffThreadWork::run(QStringLiteral("Decrypting and checking the backup for the sandbox\u2026"), [&] {
        const SecurityUtils::BackupKeysScope handed(keys);
        if (!SecurityUtils::decryptSnapshotFile(path, sandboxPath, password, &stepError))
            return;
        reached = Step::Private;
        if (!QFile::setPermissions(sandboxPath, ownerOnly))
            return;
        reached = Step::Checked;
        // The file comes from outside: it is checked as a restored school is
        // before the program opens it for writing.
        // A sandbox is a backup's school, not the one in use: its device
        // tokens are those of the school as the backup caught it (tokens
        // revoked since among them), so it starts with none, as a restored
        // school does, though the portal takes no sign-in while it is open.
        // Leaving it opens the school's own file again, whose tokens were
        // never out of its hands, and keeps them.
        if (!isRestorableSchool(sandboxPath, &stepError)
            || !removeForeignSchemaObjects(sandboxPath, &foreignNote, &stepError)
            || !forgetDeviceTokens(sandboxPath, &stepError))
            return;
        schoolName = sandboxSchoolName(sandboxPath);
        passed = true;
    });
    if (!passed)
        OffThreadWork::run(QStringLiteral("Removing temporary files\u2026"),
            [&sandboxPath] { removeDatabaseFiles(sandboxPath); });
    if (!passed) {
        setError(error,
            reached == Step::Private ? QStringLiteral("Could not create isolated sandbox database file.")
                                     : stepError);
        return false;
    }

    if (stopsBefore(QStringLiteral("sandbox-switch"))) {
        setError(error, QStringLiteral("The sandbox was stopped."));
        return false;
    }
    m_primaryDbPath = primary;
    const QString previous = m_dbPath;
    const bool previousWasSandbox = isSandboxActive();
    // The log is copied into the file and emptied before the close that the
    // sandbox's open follows: SQLite's last close removes the log by its
    // name only, and a second name of it (a snapshot of the folder made
    // with links) would keep its frames, to be read back over the school
    // through that name once the school has moved on. The school is given
    // a file of its own as it opens again.
    QString notCopied;
    if (!checkpointWholeLog(&notCopied))
        qWarning("The school's log was not emptied before the sandbox opened: %s", qUtf8Printable(notCopied));
    close();
    // Checked whole above.
    if (!openSchool(sandboxPath, true, true)) {
        close();
        OffThreadWork::run(QStringLiteral("Removing temporary files\u2026"),
            [&sandboxPath] { removeDatabaseFiles(sandboxPath); });
        // The database in use before (the school's own or an earlier
        // sandbox) opens again, and is checked again.
        announceOpenSchool(openSchool(previous, true) ? OpenSchoolChange::Opened : OpenSchoolChange::Closed);
        reloadSchoolServices();
        setError(error, QStringLiteral("Failed to open isolated sandbox database."));
        return false;
    }
    if (stopsBefore(QStringLiteral("sandbox-opened"))) {
        setError(error, QStringLiteral("The sandbox was stopped."));
        return false;
    }
    // The sandbox opened over an earlier one ends that one: its plain file
    // goes, and the safety backups of its restores with it.
    if (previousWasSandbox)
        // A file left behind is named in sandboxLeftBehindNote.
        (void)endSandboxFiles(previous, QStringLiteral("Removing the consultant sandbox it replaces\u2026"));
    reloadSchoolServices();
    m_sandboxOpenedChanges = changeCount();
    SandboxChanges::reset();
    // An older file says which of its accounts must choose a password, as
    // a restored one does.
    QStringList notes{foreignNote, m_firstSignInNote, m_placeTwinsNote};
    notes.removeAll(QString());
    m_importedFileNote = notes.join(QStringLiteral("\n\n"));
    m_sandboxLabel = QStringLiteral("%1 (%2)").arg(schoolName, QFileInfo(path).fileName());
    if (label)
        *label = m_sandboxLabel;
    announceOpenSchool(OpenSchoolChange::SandboxEntered);
    return true;
}

bool DatabaseManager::exitConsultantSandbox(QString *error)
{
    if (!isSandboxActive()) {
        m_sandboxLabel.clear();
        return true;
    }
    const QString underWay = SchoolReplacement::beginFailure();
    if (!underWay.isEmpty()) {
        setError(error, underWay);
        return false;
    }
    const SchoolReplacement replacing(SchoolReplacement::Kind::SandboxLeave);
    const QString sandboxPath = m_dbPath;
    close();
    if (stopsBefore(QStringLiteral("sandbox-leave"))) {
        setError(error, QStringLiteral("Leaving the sandbox was stopped."));
        return false;
    }
    // A file left behind is named in sandboxLeftBehindNote; the school
    // opens again all the same.
    (void)endSandboxFiles(sandboxPath, QStringLiteral("Removing the consultant sandbox\u2026"));
    // The school's own file opens again as at a start: checked again before
    // anything is written to it.
    if (!openSchool(m_primaryDbPath, true)) {
        announceOpenSchool(OpenSchoolChange::Closed);
        // Why, in the open's own words (a second name of the school's file
        // that could not be given up names the link and its holder).
        setError(error,
            QStringLiteral("Failed to re-open primary school database.")
                + (m_openError.isEmpty() ? QString() : QStringLiteral("\n\n") + m_openError));
        return false;
    }
    reloadSchoolServices();
    m_sandboxLabel.clear();
    m_sandboxOpenedChanges = -1;
    announceOpenSchool(OpenSchoolChange::SandboxLeft);
    return true;
}

bool DatabaseManager::endSandboxFiles(const QString &sandbox, const QString &progress)
{
    // A whole school's file and its safety backups: their removal is sized
    // by the school. A sandbox another connection still has open (a send
    // that writes its outcome there, another program) is left all the same,
    // but its files stay for a later sweep: its log and index are never
    // deleted from under that connection.
    bool removed = false;
    QString stays;
    OffThreadWork::run(progress, [&] { removed = removeSandboxFiles(sandbox, &stays); });
    const QString path = QFileInfo(sandbox).absoluteFilePath();
    for (qsizetype i = m_sandboxesLeftBehind.size() - 1; i >= 0; --i) {
        if (m_sandboxesLeftBehind.at(i).first == path)
            m_sandboxesLeftBehind.removeAt(i);
    }
    if (removed)
        return true;
    // Its files hold the client's whole school: the user is told where
    // they stay, and until when.
    m_sandboxesLeftBehind.append({path,
        QStringLiteral("The sandbox's file %1 could not be removed yet: %2. It holds the client's whole "
                       "school and stays on this computer until the program next starts, makes a backup or "
                       "opens a sandbox with nothing holding it; close the program that has it open, or "
                       "remove it yourself.")
            .arg(QDir::toNativeSeparators(sandbox), orDefault(stays, QStringLiteral("it is in use")))});
    return false;
}

QString DatabaseManager::sandboxLeftBehindNote() const
{
    // Said for as long as the file stays: a later sweep that removed it
    // leaves nothing to tell.
    QStringList notes;
    for (const auto &[path, note] : m_sandboxesLeftBehind) {
        if (QFileInfo::exists(path))
            notes.append(note);
    }
    return notes.join(QStringLiteral("\n\n"));
}

bool DatabaseManager::sandboxHasChanges() const
{
    // The program's own keeping (the portal's pairing code for the file it
    // opened, the theme) is no change made in the sandbox.
    return isSandboxActive() && changeCount() - SandboxChanges::bookkeeping() > m_sandboxOpenedChanges;
}

BackupContentCounts DatabaseManager::backupContentCounts() const
{
    return backupContentCountsOn(db());
}

BackupContentCounts DatabaseManager::backupContentCountsOn(const QSqlDatabase &database)
{
    // Plain row counts: the page shows them at every visit, and listing
    // every mark and ledger row of a large school only to count them would
    // stall it.
    BackupContentCounts counts;
    counts.students = countTableRows(database, "students");
    counts.staff = countTableRows(database, "staff");
    counts.assessments = countTableRows(database, "assessments");
    counts.feeTransactions = countTableRows(database, "fee_transactions");
    return counts;
}

} // namespace orvanta
