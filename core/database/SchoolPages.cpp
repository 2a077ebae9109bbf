#include "core/database/SchoolPages.h"

#include "core/database/DamageFinding.h"

#include "core/database/SchoolFence.h"
#include "core/database/SchoolFiles.h"
#include "core/database/SqliteFileReader.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/EarlyWriteOut.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/SchoolHolders.h"
#include "core/platform/SqliteFileNames.h"
#include "core/security/SecurityUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>

namespace orvanta {

namespace {

struct Connection
{
    sqlite3 *db = nullptr;
    ~Connection() { sqlite3_close_v2(db); }
};

QString errorText(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

int pageSizeOf(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    int size = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        size = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return size;
}

// One copy of every page of `from` into `to`, in one transaction of `to`;
// SQLite's result code.
// The result code of a copy abandoned because the watched school changed.
constexpr int kSchoolChangedMeanwhile = -1;

// The pages a step of the copy writes before the log they went into is
// handed to the disk (EarlyWriteOut): 16 MiB of 4 KiB pages. The commit at
// the end still syncs the whole log before it counts.
constexpr int kPagesPerStep = 4096;

int copyPages(sqlite3 *to, sqlite3 *from, const SchoolWatch *watch = nullptr)
{
    sqlite3_backup *copy = sqlite3_backup_init(to, "main", from, "main");
    if (!copy)
        return sqlite3_errcode(to);
    if (watch) {
        // A step of no pages takes the school's write lock and keeps it to
        // the end of the copy: what the school holds now is what the copy
        // replaces, and no other connection can change it before.
        const int locked = sqlite3_backup_step(copy, 0);
        if (locked != SQLITE_OK) {
            sqlite3_backup_finish(copy);
            return locked;
        }
        if (watch->changed()) {
            sqlite3_backup_finish(copy);
            return kSchoolChangedMeanwhile;
        }
    }
    // SQLite names the log after the file it opened; a school not in WAL
    // mode has none, and nothing is handed early.
    const char *log = sqlite3_filename_wal(sqlite3_db_filename(to, "main"));
    const QString logPath = log ? QFile::decodeName(log) : QString();
    // Every step after the first keeps the transaction and the locks it
    // took: the pages go into the school in one commit, at the last step.
    int stepped = SQLITE_OK;
    while ((stepped = sqlite3_backup_step(copy, kPagesPerStep)) == SQLITE_OK) {
        if (!logPath.isEmpty())
            EarlyWriteOut::start(logPath);
        // A moment between two slices, with the school's write lock held
        // and part of the pages in its log, that a test may kill the
        // program at or bring another desk to: nothing is stopped here.
        (void)restoreStepStops(QStringLiteral("copy-slice"));
    }
    const int finished = sqlite3_backup_finish(copy);
    return stepped == SQLITE_DONE ? finished : stepped;
}

// A school in WAL mode takes pages only of its own size (another size
// fails, changing nothing): the program's own copy is rebuilt with the
// school's page size.
bool giveCopyThePageSize(sqlite3 *copy, int pageSize)
{
    const QByteArray sql = QByteArrayLiteral("PRAGMA journal_mode = DELETE; PRAGMA page_size = ")
        + QByteArray::number(pageSize) + QByteArrayLiteral("; VACUUM;");
    return sqlite3_exec(copy, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK
        && pageSizeOf(copy) == pageSize;
}

// How many names the file has (a hard link made after the school opened is
// seen here only), or 0 when that cannot be told.
qint64 namesOf(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return qint64(status.st_nlink);
#else
    return QFile::exists(path) ? 1 : 0;
#endif
}

// Gives the file at `path` the name `as` as well (a hard link).
bool secondName(const QString &path, const QString &as)
{
#ifdef Q_OS_UNIX
    return ::link(QFile::encodeName(path).constData(), QFile::encodeName(as).constData()) == 0;
#else
    // Only a system that tells a file's names gives a school its own.
    Q_UNUSED(path);
    Q_UNUSED(as);
    return false;
#endif
}

} // namespace

namespace {

std::atomic<quint64> g_pagesWritten{0};

} // namespace

quint64 schoolPagesWritten()
{
    return g_pagesWritten.load();
}

SchoolWatch::SchoolWatch(const QString &school)
{
    if (sqlite3_open_v2(QFile::encodeName(school).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK)
        return;
    sqlite3_busy_timeout(m_db, 5000);
    m_since = version();
}

SchoolWatch::~SchoolWatch()
{
    sqlite3_close_v2(m_db);
}

qint64 SchoolWatch::version() const
{
    sqlite3_stmt *statement = nullptr;
    qint64 version = -1;
    if (sqlite3_prepare_v2(m_db, "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return version;
}

bool SchoolWatch::changed() const
{
    return !watching() || version() != m_since;
}

PagesWriteOutcome writePagesIntoSchool(
    const QString &from, const QString &school, SchoolState state, const SchoolWatch *watch)
{
    PagesWriteOutcome outcome;
    const QString shown = QDir::toNativeSeparators(school);
    Connection source;
    if (sqlite3_open_v2(QFile::encodeName(from).constData(), &source.db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        outcome.reason
            = QStringLiteral("The restored school could not be read: %1").arg(errorText(source.db));
        return outcome;
    }
    skipSyncsOfPassingCopy(source.db);
    // A second name of the school's file (a snapshot of its folder made
    // with links) is the same file: the restored pages would go into it as
    // well, and the snapshot would no longer hold the school as it was.
    // Read again at each replacement, since a link may be made at any time.
    if (namesOf(school) > 1) {
        outcome.reason
            = QStringLiteral("The school's file %1 has another name as well (a hard link, such as a "
                             "snapshot of its folder made with links): writing the restored school "
                             "into it would change that copy too. Make the copy a file of its own "
                             "(copy it rather than link it), or remove it, and try again.")
                  .arg(shown);
        return outcome;
    }
    // The school must stand at its name: never made here.
    Connection target;
    if (sqlite3_open_v2(QFile::encodeName(school).constData(), &target.db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        outcome.reason = QStringLiteral("The school database %1 could not be opened for writing: %2")
                             .arg(shown, errorText(target.db));
        return outcome;
    }
    // Another connection's commit under way is waited for, as SQLite waits.
    sqlite3_busy_timeout(target.db, 5000);
    // Stopped (as a kill would stop it), the log stays as the write left it.
    sqlite3_db_config(target.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (restoreStepStops(QStringLiteral("write-pages"))) {
        outcome.stopped = true;
        return outcome;
    }

    // The copy is read whole before the school is touched: a failure of its
    // own is never taken for damage of the school's.
    if (sqlite3_exec(source.db, "SELECT COUNT(*) FROM sqlite_schema", nullptr, nullptr, nullptr)
        != SQLITE_OK) {
        outcome.reason
            = QStringLiteral("The restored school could not be read: %1").arg(errorText(source.db));
        return outcome;
    }

    int rc = copyPages(target.db, source.db, watch);
    if (rc != kSchoolChangedMeanwhile && (rc & 0xff) == SQLITE_READONLY) {
        // A page size other than the school's, in WAL mode.
        const int schoolPageSize = pageSizeOf(target.db);
        if (schoolPageSize > 0 && schoolPageSize != pageSizeOf(source.db)
            && giveCopyThePageSize(source.db, schoolPageSize))
            rc = copyPages(target.db, source.db, watch);
    }
    if (rc == kSchoolChangedMeanwhile) {
        // What it wrote is in neither the copy nor the safety backup: the
        // restore would lose it, and hand its numbers out again.
        outcome.result = PagesWrite::Busy;
        QStringList named;
        for (const qint64 pid : SchoolHolders::processesWithFileOpen(school))
            named.append(QString::number(pid));
        outcome.reason
            = QStringLiteral("another %1 wrote to %2 while it was being restored (a receipt printed, "
                             "a learner enrolled); what it wrote is in neither the backup nor the "
                             "safety backup, so the restore did not write over it")
                  .arg(named.isEmpty()
                          ? QStringLiteral("connection")
                          : QStringLiteral("program (process %1)").arg(named.join(QStringLiteral(", "))),
                      shown);
        return outcome;
    }
    if (state == SchoolState::Damaged && (rc & 0xff) == SQLITE_CORRUPT) {
        // A file cut short: the copy replaces every page, whatever the
        // school's header says it had.
        sqlite3_exec(target.db, "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr);
        rc = copyPages(target.db, source.db);
        sqlite3_exec(target.db, "PRAGMA writable_schema = OFF", nullptr, nullptr, nullptr);
    }
    if (state == SchoolState::Damaged && ((rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT)) {
        // A header destroyed: SQLite takes the file for an empty database,
        // and the copy fills it in the same single transaction (a reset on
        // its own, followed by a copy, would be two: killed between them
        // the school would be empty).
        sqlite3_db_config(target.db, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
        rc = copyPages(target.db, source.db);
        sqlite3_db_config(target.db, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
    }
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: {
        outcome.result = PagesWrite::Busy;
        // The writer is named where it can be found, as every refusal of
        // the school's replacement names whoever is in its way.
        QStringList named;
        for (const qint64 pid : SchoolHolders::processesWithFileOpen(school))
            named.append(QString::number(pid));
        outcome.reason = named.isEmpty()
            ? QStringLiteral("another connection was writing to %1 and did not finish").arg(shown)
            : QStringLiteral("another program (process %1) was writing to %2 and did not finish")
                  .arg(named.join(QStringLiteral(", ")), shown);
        return outcome;
    }
    case SQLITE_FULL:
        outcome.reason = QStringLiteral("The restored school could not be written into %1: %2%3")
                             .arg(shown, errorText(target.db), noRoomHint(school));
        return outcome;
    default:
        outcome.reason = QStringLiteral("The restored school could not be written into %1: %2")
                             .arg(shown, QString::fromUtf8(sqlite3_errstr(rc)));
        return outcome;
    }
    outcome.result = PagesWrite::Written;
    // Committed: the file holds other content now, whatever follows.
    ++g_pagesWritten;
    DamageFinding::clear(school);
    if (restoreStepStops(QStringLiteral("copy-pages-log"))) {
        outcome.stopped = true;
        return outcome;
    }
    // The log holds the whole school now: copied into the file and emptied.
    // A reader of another connection may keep part of it until it ends; the
    // program's own checkpoints copy the rest later.
    int logFrames = -1;
    int copiedFrames = -1;
    outcome.logCopied
        = sqlite3_wal_checkpoint_v2(target.db, "main", SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copiedFrames)
            == SQLITE_OK
        && logFrames == copiedFrames;
    return outcome;
}

namespace {

QString heldText(const QList<qint64> &holders, const QString &path)
{
    QStringList named;
    for (const qint64 pid : holders)
        named.append(QString::number(pid));
    return QStringLiteral("another program (process %1) has %2 open")
        .arg(named.join(QStringLiteral(", ")), QDir::toNativeSeparators(path));
}

FileMoveOutcome changeSchoolFile(const QString &path, const QString &to, const QString &database,
    const std::function<bool()> &stillSo)
{
    FileMoveOutcome outcome;
    // The fence's own connection sees the file go: its word of that is ours.
    // Standing before the fence, these outlast its close.
    const OwnFileChange ownSchool(database);
    const OwnFileChange ownPath(path);
    SchoolFence fence(database);
    if (!fence.clear()) {
        outcome.result = FileMove::Held;
        outcome.reason = fence.reason();
        return outcome;
    }
    QStringList looked{path};
    if (!to.isEmpty() && (QFileInfo::exists(to) || QFileInfo(to).isSymLink()))
        looked.append(to);
    for (const QString &file : std::as_const(looked)) {
        if (const QList<qint64> holders = SchoolHolders::processesWithFileOpen(file); !holders.isEmpty()) {
            outcome.result = FileMove::Held;
            outcome.reason = heldText(holders, file);
            return outcome;
        }
    }
    if (stillSo && !stillSo()) {
        outcome.result = FileMove::NotSo;
        return outcome;
    }
    const bool done = to.isEmpty() ? QFile::remove(path)
                                   : std::rename(QFile::encodeName(path).constData(),
                                         QFile::encodeName(to).constData())
            == 0;
    outcome.result = done ? FileMove::Done : FileMove::Failed;
    if (!done)
        outcome.reason = QStringLiteral("%1 could not be %2")
                             .arg(QDir::toNativeSeparators(path),
                                 to.isEmpty() ? QStringLiteral("removed")
                                              : QStringLiteral("moved to %1").arg(QDir::toNativeSeparators(to)));
    return outcome;
}

} // namespace

FileMoveOutcome moveSchoolFile(
    const QString &from, const QString &to, const QString &database, const std::function<bool()> &stillSo)
{
    return changeSchoolFile(from, to, database, stillSo);
}

FileMoveOutcome removeSchoolFile(const QString &path, const QString &database, const std::function<bool()> &stillSo)
{
    return changeSchoolFile(path, QString(), database, stillSo);
}

qint64 namesOfFile(const QString &path)
{
    return namesOf(path);
}

OwnNameOutcome giveSchoolItsOwnName(const QString &named)
{
    OwnNameOutcome outcome;
    // SQLite follows symbolic links to the file itself and keeps the log
    // and index beside it: the school's files are there, and a copy made at
    // the link's name would leave the log (the last commits) behind and put
    // a file in place of the link.
    const QString school = SqliteFileNames::fileSqliteOpens(named);
    const QFileInfo file(school);
    // A copy a start stopped before it took the name: only a copy.
    const QDir folder(file.absolutePath());
    for (const QString &left :
        folder.entryList({file.fileName() + QStringLiteral(".own-name-*")}, QDir::Files | QDir::Hidden))
        QFile::remove(folder.absoluteFilePath(left));
    // A snapshot made with links shares the log and index as well: one
    // shared among them is as much the other name's as the school's.
    const QString parts[] = {QString(), SqliteFileNames::suffixOf(SqliteFileNames::Companion::Log),
        SqliteFileNames::suffixOf(SqliteFileNames::Companion::Index)};
    // The log and index first, the school last (see below).
    const QString logFirst[] = {parts[1], parts[2], parts[0]};
    qint64 names = 0;
    for (const QString &part : parts)
        names = std::max(names, namesOf(school + part));
    if (names <= 1)
        return outcome;
    const QString shown = QDir::toNativeSeparators(named);
    const QString found = QStringLiteral("The school's file %1 has another name as well (%2 names in all: a "
                                         "hard link, such as a snapshot of its folder made with links). A "
                                         "program opening the other name could write the school as it was "
                                         "back into it.")
                              .arg(shown)
                              .arg(names);
    const auto refuse = [&](const QString &why) {
        outcome.result = OwnName::Refused;
        outcome.said = found
            + QStringLiteral(" It could not be given a file of its own before anything writes: %1. Nothing was "
                             "written. Close it and start again, or remove the other name.")
                  .arg(why);
        return outcome;
    };
    SchoolFence fence(school);
    if (!fence.clear())
        return refuse(fence.reason());
    QList<qint64> holders;
    for (const QString &part : parts) {
        for (const qint64 pid : SchoolHolders::processesWithFileOpen(school + part))
            if (!holders.contains(pid))
                holders.append(pid);
    }
    if (!holders.isEmpty()) {
        QStringList named;
        for (const qint64 pid : std::as_const(holders))
            named.append(QString::number(pid));
        return refuse(QStringLiteral("another program (process %1) has it open, perhaps under its other name")
                          .arg(named.join(QStringLiteral(", "))));
    }
    const QString token = SecurityUtils::randomHex(6);
    if (token.isEmpty())
        return refuse(QStringLiteral("no name could be drawn for its copy"));
    const QString copy = school + QStringLiteral(".own-name-") + token;
    const auto removeCopies = [&] {
        for (const QString &part : parts)
            QFile::remove(copy + part);
    };
    if (restoreStepStops(QStringLiteral("own-name-copy")))
        return refuse(QStringLiteral("it was stopped"));
    // Read through SQLite's own handle, so the fence's locks stay; nobody
    // can write the files meanwhile, so each copy is its file as it
    // stands, and the log describes the copied file as it did the school's.
    for (const QString &part : parts) {
        const QString from = school + part;
        const QString to = copy + part;
        if (!QFileInfo::exists(from))
            continue;
        if (!copyFileThroughSqlite(from, to) || !PrivateFiles::narrowToOwner(to)) {
            removeCopies();
            return refuse(QStringLiteral("it could not be copied in %1%2")
                              .arg(QDir::toNativeSeparators(file.absolutePath()), fullDiskHint(school)));
        }
    }
    if (restoreStepStops(QStringLiteral("own-name-take")))
        return refuse(QStringLiteral("it was stopped"));
    // The files as they were keep a name of the program's until the copies
    // stand: a process that opened the school by its name while the copies
    // were made waits at the fence holding the file as it was, and would
    // read it, once the fence goes, with the copies' log and index (opened
    // by name), writing its commits into the school's log and copying them
    // into the file that is no longer the school. Such a one puts the files
    // as they were back under their names before anyone can read.
    const QString was = copy + QStringLiteral("-was");
    const auto removeWas = [&] {
        for (const QString &part : parts)
            QFile::remove(was + part);
    };
    for (const QString &part : parts) {
        const QString at = school + part;
        if (QFileInfo::exists(at) && !secondName(at, was + part)) {
            removeCopies();
            removeWas();
            return refuse(QStringLiteral("its files could not be held under a second name while the copies "
                                         "took their names"));
        }
    }
    // The log and index first, the school last: each copy is byte for byte
    // the file it replaces, so stopped between two, any mix of them at the
    // names is the same school.
    for (const QString &part : logFirst) {
        const QString from = copy + part;
        if (!QFileInfo::exists(from))
            continue;
        if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(school + part).constData())
            != 0) {
            removeCopies();
            removeWas();
            return refuse(QStringLiteral("its copy could not take its name"));
        }
    }
    // Whoever has the file as it was open now opened it while the copies
    // were made (the look before found nobody), through the school's name
    // or the other one: the fence still keeps it from reading, and the
    // files as they were go back under the school's names.
    QStringList newcomers;
    for (const qint64 pid : SchoolHolders::processesWithFileOpen(was))
        newcomers.append(QString::number(pid));
    if (!newcomers.isEmpty()) {
        for (const QString &part : logFirst) {
            const QString back = was + part;
            if (QFileInfo::exists(back))
                std::rename(
                    QFile::encodeName(back).constData(), QFile::encodeName(school + part).constData());
        }
        removeWas();
        return refuse(QStringLiteral(
            "another program (process %1) opened it while it was being copied, and has the file "
            "as it was open")
                          .arg(newcomers.join(QStringLiteral(", "))));
    }
    removeWas();
    outcome.result = OwnName::Given;
    outcome.said = found
        + QStringLiteral(" Before anything was written, the school was given a file of its own at %1; the "
                         "other name keeps the school as it was at this open, and no longer changes with it.")
              .arg(shown);
    return outcome;
}

} // namespace orvanta
