#include "core/database/DatabaseManager.h"
#include "core/database/ContentCheck.h"
#include "core/database/ContentCheckRecord.h"
#include "core/database/DamageFinding.h"
#include "core/database/LogCheckpointer.h"
#include "core/database/OpenSchoolAnnouncer.h"
#include "core/database/PersonPresence.h"
#include "core/database/SandboxChanges.h"
#include "core/database/SchoolReplacement.h"
#include "core/database/SchoolStructureCheck.h"
#include "core/database/SqliteFileReader.h"

#include "core/database/SchoolFence.h"
#include "core/database/SchoolFiles.h"
#include "core/database/SchoolPages.h"
#include "core/database/SqlIdentityKey.h"
#include "core/database/SqlSearch.h"
#include "core/database/SqlUtil.h"
#include "core/database/TableActivity.h"
#include "core/database/TransactionGuard.h"
#include "core/platform/ActionSteps.h"
#include "core/platform/Clock.h"
#include "core/platform/ClockTrust.h"
#include "core/platform/OffThreadWork.h"
#include "core/platform/PrivateFiles.h"
#include "core/platform/SqliteFileNames.h"
#include "core/records/RoleAccess.h"
#include "core/security/SecurityUtils.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <QUuid>
#include <QtEndian>
#include <sqlite3.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace orvanta {

namespace {
const char kUpsertSettingSql[] = "INSERT INTO school_settings (key, value) VALUES (?, ?) "
                                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value";
const char kUpsertPreferenceSql[] = "INSERT INTO ui_preferences (key, value) VALUES (?, ?) "
                                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// The latest time the school's clock was seen at, and the latest time a
// clock believed at its open saw (ClockTrust).
const char kLatestTimeSeenKey[] = "latest_time_seen";
const char kLatestTimeBelievedKey[] = "latest_time_believed";
// The school's own identity (schoolIdentity()).
const char kSchoolIdentityKey[] = "school_identity";

// The window's own preferences, which no page reads as data, live apart from
// the school's settings: every page reads those, so a theme switch or a
// sign-in stored there would count as a write that every page reloads for.
// Reading or writing one is no page's read either: the page shown would
// otherwise count their table as read (a write that replaces a row compiles
// as a read of its table too) and reload after every theme switch.
bool isWindowPreference(const QString &key)
{
    return key == QLatin1String("ui_theme") || key == QLatin1String("last_username")
        || key == QLatin1String("schema_pass") || key == QLatin1String("place_key_form")
        || key == QLatin1String(kLatestTimeSeenKey) || key == QLatin1String(kLatestTimeBelievedKey)
        || key == QLatin1String(DatabaseManager::kWipedRowsToClearKey);
}

} // namespace

namespace SandboxChanges {

namespace {
qint64 g_bookkeepingRows = 0;
} // namespace

bool isBookkeeping(const QString &settingKey)
{
    // The portal's access code and the school's key it is sealed with are
    // made by the portal itself, in whatever school is open.
    return isWindowPreference(settingKey) || settingKey == QLatin1String("lan_pairing_token")
        || settingKey.startsWith(QLatin1String("lan_pairing_seal_key"));
}

void noteBookkeeping(qint64 rows)
{
    g_bookkeepingRows += std::max<qint64>(0, rows);
}

qint64 bookkeeping()
{
    return g_bookkeepingRows;
}

void reset()
{
    g_bookkeepingRows = 0;
}

} // namespace SandboxChanges

namespace {

// The settings every open fills when they are empty, with their values.
QList<std::pair<QString, QString>> startupSettingDefaults()
{
    return {
        {QStringLiteral("academic_year"), QString::number(Clock::today().year())},
        {QStringLiteral("current_term"), QStringLiteral("Term 1")},
        {QStringLiteral("campus_name"), QStringLiteral("Main Campus")},
        {QStringLiteral("school_registered"), QStringLiteral("0")},
    };
}

// What the last schema pass leaves as its mark: the program's schema form
// and SQLite's schema cookie after the pass, which any later change of the
// schema (an older release's pass, a tool) moves on.
QString schemaPassMark(const QSqlDatabase &database)
{
    QSqlQuery q(database);
    if (!q.exec(QStringLiteral("PRAGMA schema_version")) || !q.next())
        return QString();
    return QStringLiteral("%1:%2").arg(DatabaseManager::schemaForm()).arg(q.value(0).toLongLong());
}

const char *upsertSqlFor(const QString &key)
{
    return isWindowPreference(key) ? kUpsertPreferenceSql : kUpsertSettingSql;
}
} // namespace

DatabaseManager &DatabaseManager::instance()
{
    static DatabaseManager manager;
    return manager;
}

namespace {

// How long a close waits for the phones' reads it broke off: they end at
// their next statement, or when a single long step returns.
constexpr int kPhoneReadsEndAtCloseMs = 3000;

// Run as the application object goes, whichever main made it (the
// program's, a tool's, a test's): the store closes while Qt's connection
// registry still stands, joining the threads of its checks and of its log
// checkpointer. A check still running when the registry went would remove
// its connection from a registry no longer there.
void closeStoreWithTheApplication()
{
    DatabaseManager::instance().close();
}

} // namespace

DatabaseManager::DatabaseManager()
    : m_connectionName(QStringLiteral("orvanta_main_conn"))
{
    // Qt's SQL module drops every connection in a post routine of its own,
    // added at its first use; post routines run in the reverse order of
    // their adding, so it is used before the store's is added, and the store
    // (and the portal's reads, added after) end while the connections stand.
    (void)QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"));
    qAddPostRoutine(closeStoreWithTheApplication);
    TransactionGuard::setOpenCheck([this](const QSqlDatabase &database, QString *why) {
        return database.connectionName() != m_connectionName || actingAccountStandsInTransaction(why);
    });
}

// Closed with the application (closeStoreWithTheApplication): by now Qt's
// connection registry may be gone, and nothing here may ask it.
DatabaseManager::~DatabaseManager() = default;

namespace {
thread_local ThreadReadingState *t_reading = nullptr;
} // namespace

ThreadReading::ThreadReading(const QSqlDatabase &database, const UserAccount &user)
    : m_state(std::make_unique<ThreadReadingState>())
    , m_previous(t_reading)
{
    Q_ASSERT(
        !QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread());
    m_state->connection = database.connectionName();
    m_state->user = user;
    t_reading = m_state.get();
}

ThreadReading::~ThreadReading()
{
    // Its statements go before the connection they were compiled on.
    m_state->reusedQueries.clear();
    t_reading = m_previous;
}

bool ThreadReading::active()
{
    return t_reading != nullptr;
}

ThreadReadingState *DatabaseManager::threadReading()
{
    return t_reading;
}

const UserAccount *DatabaseManager::threadReadingUser()
{
    return t_reading ? &t_reading->user : nullptr;
}

QString DatabaseManager::connectionName() const
{
    return t_reading ? t_reading->connection : m_connectionName;
}

QSqlDatabase DatabaseManager::db() const
{
    const QString name = connectionName();
    if (!QSqlDatabase::contains(name))
        return QSqlDatabase();
    return QSqlDatabase::database(name, !t_reading);
}

bool DatabaseManager::isOpen() const
{
    const QString name = connectionName();
    if (!QSqlDatabase::contains(name))
        return false;
    return QSqlDatabase::database(name, false).isOpen();
}

qint64 DatabaseManager::changeCount() const
{
    if (!isOpen())
        return -1;
    QSqlQuery query(db());
    if (!query.exec(QStringLiteral("SELECT total_changes()")) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

QString DatabaseManager::defaultDatabasePath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.local/share/Orvanta");
    return folder + QStringLiteral("/orvanta_standalone.sqlite3");
}

namespace {

// Free space below which a disk counts as full for a school database: less
// than one more WAL file's worth of pages.
constexpr qint64 kFullDiskBytes = 1024 * 1024;

// The files SQLite writes beside the database in WAL mode.
QStringList sqliteSideFiles(const QString &path)
{
    return {SqliteFileNames::logOf(path), SqliteFileNames::indexOf(path)};
}

// A checked copy of the program's own with what SQLite left beside it: no
// other process writes it, so it goes whatever holds it.
void removeSchoolCopy(const QString &path)
{
    for (const QString &side : sqliteSideFiles(path))
        QFile::remove(side);
    QFile::remove(SqliteFileNames::journalOf(path));
    QFile::remove(path);
}

// The first of the database, its folder and its side files that this user
// may not write, or an empty text when all of them may be written. A file
// that does not exist yet needs only the folder.
QString firstUnwritable(const QString &path)
{
    const QFileInfo folder(QFileInfo(path).absolutePath());
    const QString shownFolder = QDir::toNativeSeparators(folder.absoluteFilePath());
    // A folder this user may not even enter (mode 0000) hides whether a
    // school lies in it: it is said so, never taken for an empty one.
    if (folder.isDir() && !folder.isExecutable())
        return QStringLiteral("the folder %1 may not be entered by this user").arg(shownFolder);
    if (!folder.isWritable())
        return QStringLiteral("the folder %1 is read-only").arg(shownFolder);
    QStringList files{path};
    files += sqliteSideFiles(path);
    for (const QString &file : std::as_const(files)) {
        const QFileInfo info(file);
        if (info.exists() && !info.isWritable())
            return QStringLiteral("the file %1 is read-only")
                .arg(QDir::toNativeSeparators(info.absoluteFilePath()));
    }
    return QString();
}

} // namespace

bool markRestoredCopy(const QString &copy, const QString &token)
{
    sqlite3 *file = nullptr;
    bool marked = sqlite3_open_v2(QFile::encodeName(copy).constData(), &file, SQLITE_OPEN_READWRITE, nullptr)
        == SQLITE_OK;
    if (marked)
        skipSyncsOfPassingCopy(file);
    sqlite3_stmt *write = nullptr;
    const QByteArray value = token.toLatin1();
    marked = marked
        && sqlite3_prepare_v2(file,
               "INSERT OR REPLACE INTO school_settings (key, value) VALUES ('restored_copy', ?)", -1, &write,
               nullptr)
            == SQLITE_OK
        && sqlite3_bind_text(write, 1, value.constData(), int(value.size()), SQLITE_TRANSIENT) == SQLITE_OK
        && sqlite3_step(write) == SQLITE_DONE;
    sqlite3_finalize(write);
    sqlite3_close_v2(file);
    return marked;
}

QString fullDiskHint(const QString &path, qint64 needed)
{
    if (path.isEmpty())
        return QString();
    // The file's folder, or the nearest folder of it that exists.
    QFileInfo folder(QFileInfo(path).absolutePath());
    while (!folder.exists() && !folder.isRoot() && folder.absoluteFilePath() != folder.absolutePath())
        folder = QFileInfo(folder.absolutePath());
    const QStorageInfo volume(folder.absoluteFilePath());
    if (!volume.isValid() || volume.bytesAvailable() >= qMax(kFullDiskBytes, needed))
        return QString();
    return QStringLiteral("\n\nThe disk is full (%1 KB free).").arg(volume.bytesAvailable() / 1024);
}

QString sqliteTemporaryFolder()
{
    // SQLite's own order on POSIX: its set folder, SQLITE_TMPDIR, TMPDIR,
    // then the system's, the first that is a folder this user may write.
    QStringList candidates;
    if (sqlite3_temp_directory)
        candidates.append(QString::fromUtf8(sqlite3_temp_directory));
    for (const char *name : {"SQLITE_TMPDIR", "TMPDIR"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            candidates.append(QFile::decodeName(value));
    }
    candidates << QStringLiteral("/var/tmp") << QStringLiteral("/usr/tmp") << QStringLiteral("/tmp")
               << QStringLiteral(".");
    for (const QString &folder : std::as_const(candidates)) {
        const QFileInfo info(folder);
        if (info.isDir() && info.isWritable() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return QString();
}

QString noRoomHint(const QString &school)
{
    const QString disk = fullDiskHint(school);
    if (!disk.isEmpty())
        return disk;
    const QString folder = sqliteTemporaryFolder();
    if (folder.isEmpty())
        return QString();
    const QStorageInfo volume(folder);
    return QStringLiteral("\n\nThe temporary folder %1 is full (%2 KB free): the database keeps a large "
                          "write's temporary data there. Make room in it, or set SQLITE_TMPDIR to a "
                          "folder with room.")
        .arg(QDir::toNativeSeparators(folder))
        .arg(volume.isValid() ? volume.bytesAvailable() / 1024 : 0);
}

namespace {

// When this run began, by the system's clock, which also stamps the files.
const QDateTime kThisRunBegan = Clock::systemNowUtc();

} // namespace

bool keptCopyMayGo(const QString &path, const QDateTime &namedAt)
{
    // A clock that cannot be believed decides no age.
    if (!ClockTrust::instance().mayJudgeAge())
        return false;
    const QFileInfo file(path);
    const QDateTime written = file.lastModified();
    // What this run made or named stays until the program ends; a file time
    // that cannot be read says nothing for its going.
    if (!written.isValid() || written.toUTC() >= kThisRunBegan.addSecs(-2))
        return false;
    // The younger of the two times: a copy whose file time was lost (copied
    // from elsewhere) keeps its time in its name. A time ahead of a clock
    // that is believed was read from one that was wrong, and says nothing;
    // with both ahead, the copy is young.
    const QDateTime now = Clock::now();
    QDateTime youngest;
    for (const QDateTime &time : {namedAt, written}) {
        if (time.isValid() && time <= now.addSecs(ClockTrust::kBehindSeconds)
            && (!youngest.isValid() || time > youngest))
            youngest = time;
    }
    return youngest.isValid() && youngest < now.addMonths(-kKeptCopyMonths);
}

namespace {

// A kept log's name after "-wal.damaged-": its time and its count within
// that second, which sort the copies in the order they were kept.
std::pair<QString, int> keptLogOrder(const QString &name)
{
    const QString stamp = name.section(QStringLiteral(".damaged-"), 1);
    return std::make_pair(stamp.left(15), stamp.mid(16).toInt());
}

// The kept logs beside the school, newest first: only the names the start
// gives them ("-wal.damaged-<yyyyMMdd-HHmmss>[-<count>]") on files of their
// own. A user's note named like one ("-wal.damaged-notes.txt"), a folder or
// a link (whose target lies elsewhere) is not the program's to prune.
QStringList keptLogCopies(const QString &school)
{
    const QDir folder(QFileInfo(school).absolutePath());
    const QRegularExpression name(QStringLiteral("^%1-wal\\.damaged-\\d{8}-\\d{6}(?:-\\d+)?$")
                                      .arg(QRegularExpression::escape(QFileInfo(school).fileName())));
    QStringList copies;
    // Matched by the pattern alone: the school's name may hold a wildcard.
    for (const QString &entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        if (name.match(entry).hasMatch())
            copies.append(entry);
    }
    std::sort(copies.begin(), copies.end(),
        [](const QString &a, const QString &b) { return keptLogOrder(a) > keptLogOrder(b); });
    return copies;
}

// A name for a copy of the school's log kept for lost changes, after every
// copy kept before it whatever the clock says.
QString freshKeptLogPath(const QString &school)
{
    const QStringList copies = keptLogCopies(school);
    const QDateTime newest = copies.isEmpty()
        ? QDateTime()
        : Clock::readSchoolTime(keptLogOrder(copies.first()).first, QStringLiteral("yyyyMMdd-HHmmss"));
    const QString stem = school + QStringLiteral("-wal.damaged-")
        + ClockTrust::instance().stampForCopy(school, newest).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = stem;
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + QStringLiteral("-%1").arg(n);
    return path;
}

} // namespace

QString keptLogCopyPath(const QString &school)
{
    return freshKeptLogPath(school);
}

void pruneKeptLogCopies(const QString &school)
{
    if (school.isEmpty())
        return;
    // The newest few stay for whoever looks into a loss, and every copy of
    // the last month; their names sort them in the order they were kept.
    constexpr int kept = 3;
    const QDir folder(QFileInfo(school).absolutePath());
    const QStringList copies = keptLogCopies(school);
    for (int i = kept; i < copies.size(); ++i) {
        const QString path = folder.filePath(copies.at(i));
        const QDateTime namedAt
            = Clock::readSchoolTime(keptLogOrder(copies.at(i)).first, QStringLiteral("yyyyMMdd-HHmmss"));
        if (keptCopyMayGo(path, namedAt))
            QFile::remove(path);
    }
}

namespace {

// `written`: the damage was found after the school had been worked on.
QString damagedMessage(const QString &path, const QString &reason, bool written = false)
{
    QString message = QStringLiteral("The school database is damaged and cannot be used:\n%1\n\n%2\n\n"
                                     "%3 Restore the latest backup, or keep a copy "
                                     "of the file for repair before starting again.")
                          .arg(QDir::toNativeSeparators(path), reason,
                              written ? QStringLiteral("Nothing more is written to it.")
                                      : QStringLiteral("Nothing has been written to it."));
    // What a restore left of the school as it was may be newer than any
    // backup the user would pick.
    const QString safety = latestRestoreSafetyBackup(path);
    if (!safety.isEmpty())
        message
            += QStringLiteral("\n\nThe school as it was before the last restore is in the safety backup %1.")
                   .arg(QDir::toNativeSeparators(safety));
    QStringList kept = keptSchoolCopies(path);
    for (QString &copy : kept)
        copy = QDir::toNativeSeparators(copy);
    if (!kept.isEmpty())
        message += QStringLiteral("\n\nA copy of the school as it was before a restore is kept as %1.")
                       .arg(kept.join(QStringLiteral(", ")));
    return message;
}

// SQLite's checksum over 32-bit words (in the byte order the log's magic
// names), run on from the sums so far.
void addLogChecksum(const QByteArray &bytes, int length, bool bigEndian, quint32 *s1, quint32 *s2)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    for (int i = 0; i + 8 <= length; i += 8) {
        const quint32 a
            = bigEndian ? qFromBigEndian<quint32>(data + i) : qFromLittleEndian<quint32>(data + i);
        const quint32 b
            = bigEndian ? qFromBigEndian<quint32>(data + i + 4) : qFromLittleEndian<quint32>(data + i + 4);
        *s1 += a + *s2;
        *s2 += b + *s1;
    }
}

// SQLite's checksum of a log frame (its first 8 bytes and its page, in the
// byte order the log's magic names), run on from the checksum `from`; true
// when it gives the checksum the frame carries.
bool frameChecksumHolds(const QByteArray &frame, const quint32 from[2], bool bigEndian)
{
    quint32 s1 = from[0];
    quint32 s2 = from[1];
    addLogChecksum(frame, 8, bigEndian, &s1, &s2);
    addLogChecksum(frame.mid(24), int(frame.size() - 24), bigEndian, &s1, &s2);
    const auto *f = reinterpret_cast<const uchar *>(frame.constData());
    return s1 == qFromBigEndian<quint32>(f + 16) && s2 == qFromBigEndian<quint32>(f + 20);
}

bool isPageSize(quint32 size)
{
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// The page size the database file's header gives, 0 when it cannot be read.
quint32 databasePageSize(const QString &path)
{
    const SqliteFileReader file(path);
    const QByteArray header = file.read(0, 100);
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return 0;
    const quint16 field = qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(header.constData()) + 16);
    return field == 1 ? 65536 : field;
}

// Whether a write-ahead log holds committed changes SQLite would drop
// without a word: it reads the log up to the last commit whose frames all
// carry the header's salts and their checksums, and ignores the rest.
//
// What follows the last such commit is, as a rule, no loss: frames of the
// change in progress when a kill or a full disk stopped the program (no
// commit mark, a last frame cut short, checksums SQLite fills in only at
// commit), or frames of an older round of the log (other salts). SQLite
// never said those changes were committed. Only a commit of the log's
// current round that reads whole after a frame that does not (damage in the
// middle of the log, a damaged header or salt) means committed changes were
// lost. A frame is of the current round when it carries the header's salts,
// or when its checksum runs on from a frame of the round (the checksum does
// not cover the salts, so a damaged salt leaves it whole).
//
// Empty when nothing committed is lost; else what is wrong.
QString lostCommitsInLog(const QString &walPath)
{
    // Read through SQLite's own handle, as every read of the school's files
    // is: a connection of this process may have the school open.
    const SqliteFileReader wal(walPath);
    // A log shorter than its header was never written whole: nothing after
    // it committed.
    const qint64 size = wal.size();
    if (size < 32)
        return QString();
    const QByteArray header = wal.read(0, 32);
    if (header.size() < 32)
        return QString();
    const auto *h = reinterpret_cast<const uchar *>(header.constData());
    const quint32 magic = qFromBigEndian<quint32>(h);
    const bool magicHolds = magic == 0x377f0682 || magic == 0x377f0683;
    quint32 pageSize = qFromBigEndian<quint32>(h + 8);
    bool headerHolds = magicHolds && isPageSize(pageSize);
    // The log's pages are the database's: a damaged size in the log's header
    // does not hide where its frames lie.
    if (!isPageSize(pageSize))
        pageSize = databasePageSize(walPath.chopped(4));
    const qint64 frameSize = 24 + qint64(pageSize);
    if (!isPageSize(pageSize))
        return size > 32 + 24 + 512 ? QStringLiteral("its header is damaged") : QString();
    // With the magic damaged the byte order of the checksums is unknown:
    // either order that holds will do.
    QList<bool> orders{bool(magic & 1)};
    if (!magicHolds)
        orders = {false, true};
    if (headerHolds) {
        quint32 s1 = 0;
        quint32 s2 = 0;
        addLogChecksum(header, 24, orders.first(), &s1, &s2);
        headerHolds = s1 == qFromBigEndian<quint32>(h + 24) && s2 == qFromBigEndian<quint32>(h + 28);
    }
    const auto holdsFrom = [&orders](const QByteArray &frame, const quint32 from[2]) {
        for (const bool bigEndian : orders) {
            if (frameChecksumHolds(frame, from, bigEndian))
                return true;
        }
        return false;
    };

    quint32 salts[2] = {qFromBigEndian<quint32>(h + 16), qFromBigEndian<quint32>(h + 20)};
    // The checksum the previous frame carries (for the first, the header's),
    // and whether that frame is of the current round.
    quint32 previous[2] = {qFromBigEndian<quint32>(h + 24), qFromBigEndian<quint32>(h + 28)};
    bool previousOfRound = true;
    // Whether SQLite reads every frame so far, and where it stopped.
    bool readable = headerHolds;
    qint64 firstUnreadable = 0;
    const qint64 frames = (size - 32) / frameSize;
    for (qint64 index = 1; index <= frames; ++index) {
        const QByteArray frame = wal.read(32 + (index - 1) * frameSize, frameSize);
        // Cut short: the last frame, never written whole, so never committed.
        if (frame.size() < frameSize)
            break;
        const auto *f = reinterpret_cast<const uchar *>(frame.constData());
        // The first frame is always of the current round: with the header
        // damaged its salts are the round's.
        if (index == 1 && !headerHolds) {
            salts[0] = qFromBigEndian<quint32>(f + 8);
            salts[1] = qFromBigEndian<quint32>(f + 12);
        }
        const bool saltsHold
            = qFromBigEndian<quint32>(f + 8) == salts[0] && qFromBigEndian<quint32>(f + 12) == salts[1];
        const bool checksumHolds = holdsFrom(frame, previous);
        const bool ofRound = saltsHold || (previousOfRound && checksumHolds);
        const bool commits = qFromBigEndian<quint32>(f + 4) != 0;
        if (!readable || !saltsHold || !checksumHolds) {
            if (readable) {
                readable = false;
                firstUnreadable = index;
            }
            // A commit of the round that reads whole but where SQLite stopped
            // (its salt damaged) or after it.
            if (ofRound && checksumHolds && commits) {
                return firstUnreadable == 0
                    ? QStringLiteral("its header is damaged")
                    : QStringLiteral("frame %1 of %2 is damaged").arg(firstUnreadable).arg(frames);
            }
        }
        previous[0] = qFromBigEndian<quint32>(f + 16);
        previous[1] = qFromBigEndian<quint32>(f + 20);
        previousOfRound = ofRound;
    }
    return QString();
}

// Whether the database file is shorter than the size its header gives. The
// size counts only when the header says it is current, and a WAL file with
// content may still hold the last pages; both cases are left to SQLite.
bool endsBeforeItsLastPage(const QString &path)
{
    if (QFileInfo(SqliteFileNames::logOf(path)).size() > 0)
        return false;
    const SqliteFileReader file(path);
    const QByteArray header = file.read(0, 100);
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return false;
    const auto *bytes = reinterpret_cast<const uchar *>(header.constData());
    const quint32 changeCounter = qFromBigEndian<quint32>(bytes + 24);
    const quint32 validFor = qFromBigEndian<quint32>(bytes + 92);
    if (changeCounter != validFor)
        return false;
    const quint16 sizeField = qFromBigEndian<quint16>(bytes + 16);
    const qint64 pageSize = sizeField == 1 ? 65536 : sizeField;
    const quint32 pages = qFromBigEndian<quint32>(bytes + 28);
    const qint64 size = file.size();
    return pages > 0 && size >= 0 && size < pageSize * pages;
}

// SQLite's quick check over a connection: false with its findings (at most
// five) or the reason it could not run.
bool passesQuickCheck(const QSqlDatabase &database, QString *error)
{
    QSqlQuery q(database);
    q.setForwardOnly(true);
    if (!execStatement(q, QStringLiteral("PRAGMA quick_check(5)"), error))
        return false;
    QStringList findings;
    if (!forEachRow(
            q, [&] { findings.append(q.value(0).toString()); }, error))
        return false;
    if (findings == QStringList{QStringLiteral("ok")})
        return true;
    setError(error,
        findings.isEmpty() ? QStringLiteral("The integrity check gave no answer.")
                           : findings.join(QLatin1Char('\n')));
    return false;
}

// Lets a check of the whole file be broken off: SQLite asks the handler
// every few thousand steps and stops the statement once it answers non-zero,
// so closing the program need not wait seconds for a check on a cold disk.
bool interruptWhenCancelled(const QSqlDatabase &database, const std::atomic_bool *cancel)
{
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return false;
    auto *connection = *static_cast<sqlite3 *const *>(handle.constData());
    if (!connection)
        return false;
    sqlite3_progress_handler(
        connection, 4096,
        [](void *flag) -> int { return static_cast<const std::atomic_bool *>(flag)->load() ? 1 : 0; },
        const_cast<std::atomic_bool *>(cancel));
    return true;
}

// Breaks a check off from outside within a fraction of a second of its
// cancel: the progress handler above is asked only between steps of
// SQLite's program, and one step (SQLite's own check of a table) reads the
// whole table without asking it, which on a cold, slow disk takes a minute
// and more. sqlite3_interrupt is heard inside that step, page by page. A
// thread of its own watches the flag while the connection is open; it ends
// (and is joined) before the connection closes.
class InterruptOnCancel
{
public:
    InterruptOnCancel(const QSqlDatabase &database, const std::atomic_bool *cancel)
    {
        const QVariant handle = database.driver()->handle();
        sqlite3 *connection = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
            ? *static_cast<sqlite3 *const *>(handle.constData())
            : nullptr;
        if (!connection || !cancel)
            return;
        m_watch = std::thread([this, connection, cancel] {
            std::unique_lock<std::mutex> held(m_mutex);
            while (!m_ended) {
                if (cancel->load()) {
                    sqlite3_interrupt(connection);
                    return;
                }
                m_wake.wait_for(held, std::chrono::milliseconds(50));
            }
        });
    }
    ~InterruptOnCancel()
    {
        {
            const std::lock_guard<std::mutex> held(m_mutex);
            m_ended = true;
        }
        m_wake.notify_all();
        if (m_watch.joinable())
            m_watch.join();
    }
    InterruptOnCancel(const InterruptOnCancel &) = delete;
    InterruptOnCancel &operator=(const InterruptOnCancel &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_ended = false;
    std::thread m_watch;
};

// The check of every index against its table's rows, in read transactions
// of a bounded time each (see ContentCheck): false with its findings (at
// most five) or the reason it could not decide.
bool passesContentCheck(const QSqlDatabase &database, const std::atomic_bool *cancel, QString *error,
    ContentCheckFigures *figures)
{
    const QVariant handle = database.driver()->handle();
    auto *connection = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
        ? *static_cast<sqlite3 *const *>(handle.constData())
        : nullptr;
    if (!connection) {
        setError(error, QStringLiteral("The check could not reach the database."));
        return false;
    }
    ContentCheck check(connection, cancel);
    QStringList findings;
    const bool ran = check.run(&findings, error);
    if (figures)
        *figures = check.figures();
    if (!ran)
        return false;
    if (findings.isEmpty())
        return true;
    setError(error, findings.join(QLatin1Char('\n')));
    return false;
}

// What keeps a database file from serving as a school (read only, through a
// connection of its own): the quick check's findings, or a missing learner
// table. Empty when it can serve.
QString problemsOfSchoolFile(const QString &path, const std::atomic_bool *cancel,
    DatabaseManager::FileCheck depth, ContentCheckFigures *figures = nullptr)
{
    // A name of its own per call: the check may run on another thread while
    // the school is in use.
    static QAtomicInt checks;
    const QString checkName
        = QStringLiteral("orvanta_school_file_check_%1").arg(checks.fetchAndAddRelaxed(1));
    QString problem;
    {
        QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), checkName);
        check.setDatabaseName(path);
        check.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        const bool opened = check.open();
        // Joined before the connection closes, at the end of this scope.
        std::optional<InterruptOnCancel> interrupt;
        if (opened && cancel)
            interrupt.emplace(check, cancel);
        if (!opened) {
            problem = check.lastError().text();
        } else if (cancel && !interruptWhenCancelled(check, cancel)) {
            problem = QStringLiteral("The check could not be made interruptible.");
        } else if ((depth == DatabaseManager::FileCheck::Content
                           ? passesContentCheck(check, cancel, &problem, figures)
                           : passesQuickCheck(check, &problem))
            // Whether it holds a school at all; not asked of a file whose
            // schema pass is still to come, which may lack every table yet.
            && depth != DatabaseManager::FileCheck::Pages) {
            QSqlQuery q(check);
            if (!execStatement(q, QStringLiteral("SELECT COUNT(*) FROM students"), &problem))
                problem = QStringLiteral("It holds no school: %1").arg(problem);
        }
    }
    QSqlDatabase::removeDatabase(checkName);
    // A check broken off by its caller found nothing wrong with the file.
    if (cancel && cancel->load())
        return QString();
    return problem;
}

} // namespace

QString DatabaseManager::checkSchoolFile(
    const QString &path, const std::atomic_bool *cancel, FileCheck depth, ContentCheckFigures *figures)
{
    return problemsOfSchoolFile(path, cancel, depth, figures);
}

void DatabaseManager::closeToRestore(const QString &reason)
{
    refuseOpen(OpenProblem::Damaged, reason);
}

void DatabaseManager::closeAsDamaged(const QString &problem, bool afterWrites)
{
    // A check that could not read the file for want of space found no
    // damage: the school is not to be put aside for a backup.
    if (!fullDiskHint(m_dbPath).isEmpty()) {
        refuseOpen(OpenProblem::Failed,
            QStringLiteral("The school database could not be checked:\n%1\n\n%2")
                .arg(QDir::toNativeSeparators(m_dbPath), problem));
        // Closed all the same: whoever acts on a closed school must hear it.
        announceOpenSchool(OpenSchoolChange::Closed);
        return;
    }
    // A finding made after writes (the check of the whole content, which
    // the quick check at the next start does not repeat) outlives this run:
    // the file is refused at every later open until it is replaced or a
    // full check passes it. The quick check finds its own again at each.
    if (afterWrites)
        (void)DamageFinding::keep(m_dbPath, problem);
    refuseOpen(OpenProblem::Damaged, damagedMessage(m_dbPath, problem, afterWrites));
    announceOpenSchool(OpenSchoolChange::Closed);
}

bool DatabaseManager::refuseOpen(OpenProblem problem, const QString &message)
{
    // A school refused is not closed cleanly, whatever closes it, and it is
    // left as it was found: SQLite would otherwise copy the log into the
    // file as the last connection closes, changing the file kept for repair
    // (or replaced by a backup) and the log that still holds its changes.
    m_closesCleanly = false;
    if (QSqlDatabase::contains(m_connectionName)) {
        if (sqlite3 *handle = sqliteHandleOf(QSqlDatabase::database(m_connectionName, false)))
            sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    close();
    // A first start that failed (a full disk) leaves no empty file behind,
    // which the next start would take for what is left of a damaged school.
    // Another process that has opened it meanwhile keeps it: its file
    // stays, and the next start finds that process holding the school.
    if (m_madeByThisOpen && QFileInfo(m_dbPath).size() == 0
        && QFileInfo(SqliteFileNames::logOf(m_dbPath)).size() == 0) {
        // SQLite made them beside the file a link names, not beside the link.
        for (const QString &made : {SqliteFileNames::logOf(m_dbPath), SqliteFileNames::indexOf(m_dbPath),
                 SqliteFileNames::fileSqliteOpens(m_dbPath)}) {
            if (QFileInfo::exists(made) && removeSchoolFile(made, m_dbPath).result == FileMove::Held)
                break;
        }
    }
    m_openProblem = problem;
    // SQLite often calls a full disk a "disk I/O error" or a file it cannot
    // open; whatever step of the open failed, the free space tells the user
    // which it is.
    m_openError = message + fullDiskHint(m_dbPath);
    return false;
}

bool DatabaseManager::quickCheck(QString *error) const
{
    const QSqlDatabase database = db();
    return ensureOpen(database, error) && passesQuickCheck(database, error);
}

bool DatabaseManager::restoreDamagedSchool(
    const QString &backupPath, const QString &password, QString *keptAs, QString *error)
{
    if (isOpen() || m_dbPath.isEmpty() || m_openProblem != OpenProblem::Damaged) {
        setError(
            error, QStringLiteral("Only a school that could not be opened as damaged is restored here."));
        return false;
    }
    const QString underWay = SchoolReplacement::beginFailure();
    if (!underWay.isEmpty()) {
        setError(error, underWay);
        return false;
    }
    const SchoolReplacement replacing(SchoolReplacement::Kind::Restore);
    const QString target = m_dbPath;

    // The backup's school is written beside the damaged one and checked
    // there before anything is moved; the steps sized by the file run off
    // the window's thread, with the keys taken here.
    const QString token = SecurityUtils::randomHex(6);
    if (token.isEmpty()) {
        setError(error, QStringLiteral("Cannot name the restored database."));
        return false;
    }
    // Named as every replacement names its files, so that a start after a
    // kill at any step finishes or undoes it.
    const QString incoming = stagedSchoolPath(target, token);
    const SecurityUtils::BackupKeys keys = SecurityUtils::BackupKeys::ofOpenSchool();
    bool usable = false;
    QString stepError;
    OffThreadWork::run(QStringLiteral("Decrypting and checking the backup\u2026"), [&] {
        const SecurityUtils::BackupKeysScope handed(keys);
        QByteArray image;
        if (!SecurityUtils::decryptBackup(backupPath, password, &image, nullptr, &stepError))
            return;
        {
            QString reason;
            if (!PrivateFiles::writeOwnFile(incoming, image, &reason)) {
                stepError = QStringLiteral("Could not write %1: %2").arg(incoming, reason);
                return;
            }
        }
        QString problem = problemsOfSchoolFile(incoming, nullptr, FileCheck::Structure);
        if (problem.isEmpty())
            problem = problemsOfSchoolFile(incoming, nullptr, FileCheck::Content);
        // The backup's device tokens are those of the school as it was: the
        // checked copy loses them before it can take the school's name.
        if (problem.isEmpty() && !forgetDeviceTokens(incoming, &problem))
            problem = problem.isEmpty() ? QStringLiteral("its device tokens could not be removed") : problem;
        // The check only read; what its connection left beside the copy
        // holds nothing and must not be taken for the restored school's own.
        for (const QString &side : sqliteSideFiles(incoming))
            QFile::remove(side);
        // Marked with the restore's token: a start after a kill tells by it
        // whether the school already holds the copy's pages.
        if (problem.isEmpty() && !markRestoredCopy(incoming, token))
            problem = QStringLiteral("it could not be written");
        if (!problem.isEmpty()) {
            removeSchoolCopy(incoming);
            stepError = QStringLiteral("The backup's school database cannot be used: %1").arg(problem);
            return;
        }
        usable = true;
    });
    if (!usable) {
        setError(error, stepError);
        return false;
    }

    const auto stopped = [&] {
        setError(error, QStringLiteral("The restore was stopped."));
        return false;
    };
    // A connection that holds a lock on the damaged school (a viewer in the
    // middle of a question, another window) is told to the user first; held
    // still while a copy of the damaged file is kept for repair, so the copy
    // is of one moment.
    SchoolFence fence(target);
    if (!fence.clear()) {
        removeSchoolCopy(incoming);
        setError(error,
            QStringLiteral("The damaged school database is still in use by another connection; nothing was "
                           "restored.\n\nThe reason: %1. Close it and try again.")
                .arg(fence.reason()));
        return false;
    }
    // The damaged file is copied for repair (its log with it): the school's
    // own file stays the school, and takes the backup's pages below. Read
    // through SQLite's own handle, so the fence's locks stay.
    QString aside;
    if (fence.state() == SchoolFence::State::Held) {
        aside = damagedRepairPath(target, token);
        if (!keepCopyForRepair(
                target, aside, QStringLiteral("Keeping a copy of the damaged school for repair\u2026"))) {
            removeSchoolCopy(incoming);
            setError(error,
                QStringLiteral("A copy of the damaged school database could not be kept for repair in %1; "
                               "nothing was restored.%2")
                    .arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath()), fullDiskHint(target)));
            return false;
        }
    }
    fence.release();
    if (restoreStepStops(QStringLiteral("keep-damaged")))
        return stopped();
    // The school is one file for its whole life: the backup's pages go into
    // it in one transaction under SQLite's locks. With no school at the name
    // (a missing school beside a replacement's files) the checked copy
    // takes the name itself: no process can have a missing file open, and
    // none has the copy open (moveSchoolFile looks), which is the program's
    // own; never over a school that stands there by now.
    if (fence.state() == SchoolFence::State::NoFile) {
        const FileMoveOutcome moved = moveSchoolFile(incoming, target, target,
            [&target] { return !QFileInfo::exists(target) && !QFileInfo(target).isSymLink(); });
        if (!moved.done()) {
            removeSchoolCopy(incoming);
            setError(error,
                QStringLiteral("The restored school could not be put in place in %1%2.")
                    .arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath()),
                        moved.reason.isEmpty() ? QString() : QStringLiteral(": ") + moved.reason));
            return false;
        }
    } else {
        PagesWriteOutcome written;
        OffThreadWork::run(QStringLiteral("Writing the restored school into its file\u2026"),
            [&] { written = writePagesIntoSchool(incoming, target, SchoolState::Damaged); });
        if (written.stopped)
            return stopped();
        removeSchoolCopy(incoming);
        if (written.result != PagesWrite::Written) {
            setError(error,
                (written.result == PagesWrite::Busy
                        ? QStringLiteral("The damaged school database is still in use by another connection: "
                                         "%1.")
                              .arg(written.reason)
                        : written.reason)
                    + QStringLiteral("\nNothing was restored."));
            return false;
        }
    }
    if (keptAs)
        *keptAs = aside;
    // What was found was about the file now kept aside (a finding left by a
    // kill here names that file's identity, and is dropped at the next open).
    DamageFinding::clear(target);
    // The backup's school was checked whole above.
    if (!openSchool(target, true, true)) {
        setError(error, m_openError);
        return false;
    }
    announceOpenSchool(OpenSchoolChange::Restored);
    return true;
}

bool DatabaseManager::initialize(const QString &path)
{
    const quint64 before = m_openGeneration;
    // A start: a holder of the school's second name refuses it (see
    // openSchoolFile), whatever school this process had open before.
    m_openedInThisRun = false;
    const bool opened = openSchool(path, true);
    if (opened && m_openGeneration != before)
        announceOpenSchool(OpenSchoolChange::Opened);
    return opened;
}

void DatabaseManager::announceOpenSchool(OpenSchoolChange change)
{
    OpenSchoolAnnouncer::instance().announce(change);
}

bool DatabaseManager::openSchool(const QString &path, bool settleRestores, bool checked)
{
    if (QSqlDatabase::contains(m_connectionName)) {
        bool keep = false;
        {
            const QSqlDatabase existing = QSqlDatabase::database(m_connectionName, false);
            keep = existing.isOpen() && (path.isEmpty() || path == m_dbPath);
        }
        if (keep)
            return true;
        close();
    }
    m_openProblem = OpenProblem::None;
    m_openError.clear();
    // Set again by the open of the file itself.
    m_madeByThisOpen = false;
    m_openedFile.clear();
    m_openedIdentity.clear();
    m_interruptedRestoreNotice.clear();
    m_damagedLogNotice.clear();
    m_ownNameNotice.clear();
    m_lastSafetyBackupPath.clear();

    m_dbPath = path.isEmpty() ? defaultDatabasePath() : path;
    // Opening another school than the own one or one of its sandboxes ends
    // the sandbox state: the school opened is nobody's sandbox.
    if (!m_primaryDbPath.isEmpty()) {
        const QFileInfo opened(m_dbPath);
        const QFileInfo primary(m_primaryDbPath);
        if (opened.absoluteFilePath() != primary.absoluteFilePath()
            && opened.absolutePath() != primary.absolutePath() + QStringLiteral("/consultant_workspaces")) {
            m_primaryDbPath.clear();
            m_sandboxLabel.clear();
        }
    }
    const QString folder = QFileInfo(m_dbPath).absolutePath();
    // The school's folder is the user's alone (made so, or narrowed when it
    // is ours); one of another user that may be written is still used.
    if (!PrivateFiles::ensureOwnFolder(folder) && !QFileInfo(folder).isDir()) {
        return refuseOpen(OpenProblem::Failed,
            QStringLiteral("The folder for the school database could not be made:\n%1\n\n"
                           "Check that its parent folder exists and may be written, and that the disk "
                           "has space.")
                .arg(QDir::toNativeSeparators(folder)));
    }

    // What a restore stopped between its steps left beside the school is
    // settled before anything opens, and the user is told which school now
    // stands. A school missing beside the files of a restore is no first
    // start; a restored school that cannot be opened gives way to the one
    // it replaced.
    QString keptBeside;
    if (settleRestores) {
        QString recovery;
        if (!recoverInterruptedRestore(&recovery, &keptBeside))
            return refuseOpen(OpenProblem::Failed, recovery);
        m_interruptedRestoreNotice = recovery;
    }
    ++m_openGeneration;
    const bool opened = openSchoolFile(checked);
    const bool stands = keptBeside.isEmpty() ? opened : settleKeptSchool(opened, keptBeside);
    if (stands && isOpen()) {
        ActionSteps::schoolOpened();
        m_openedInThisRun = true;
    }
    return stands;
}

namespace {

// The clock's judgement at an open of the school, with what the school held
// before it (ClockTrust).
struct ClockAtOpen
{
    quint64 generation = 0; // the open's; 0: none yet
    QDateTime storedLatest;
    QDateTime storedBelieved;
    ClockTrust::Settled settled;
};

ClockAtOpen g_clockAtOpen;

// Judged once per open: a second judgement would move a clock far ahead on
// a second step.
const ClockAtOpen &settleClockAtOpen(
    const DatabaseManager &db, quint64 generation, const QString &school, bool madeNow)
{
    if (g_clockAtOpen.generation == generation)
        return g_clockAtOpen;
    ClockAtOpen clock;
    clock.generation = generation;
    // The school's today is read on its own clock from the open on, the
    // sign-in's doubt about the clock among it.
    db.adoptSchoolZone();
    clock.storedLatest = Clock::readSchoolTime(db.setting(QLatin1String(kLatestTimeSeenKey)), Qt::ISODate);
    // A school from before the believed time was kept has none: its latest
    // time seen may have been moved on by a desk whose clock stood ahead,
    // and no clock is told it is behind until an open believed one.
    clock.storedBelieved
        = Clock::readSchoolTime(db.setting(QLatin1String(kLatestTimeBelievedKey)), Qt::ISODate);
    clock.settled
        = ClockTrust::instance().settleOpen(school, clock.storedLatest, clock.storedBelieved, madeNow);
    g_clockAtOpen = clock;
    return g_clockAtOpen;
}

} // namespace

bool DatabaseManager::openSchoolFile(bool checked)
{
    const QString shownPath = QDir::toNativeSeparators(m_dbPath);
    const QString folder = QFileInfo(m_dbPath).absolutePath();
    // Only a missing file is a first start. An empty file at the path is
    // what is left of a school (a failed copy, a disk that filled up), and
    // opening it would quietly start a new, empty one in its place.
    const QFileInfo file(m_dbPath);
    // A missing school beside what a replacement or a copy of it left (its
    // log, a staged or kept copy, a kept damaged school) went missing in the
    // middle of something: a new, empty school made there would pass for it.
    // The start says what it found and offers a backup in its place.
    if (!file.exists() && !file.isSymLink()) {
        QStringList left = replacementFilesBeside(m_dbPath);
        if (!left.isEmpty()) {
            for (QString &path : left)
                path = QDir::toNativeSeparators(path);
            const QString safety = latestRestoreSafetyBackup(m_dbPath);
            return refuseOpen(OpenProblem::Damaged,
                QStringLiteral("The school database %1 is missing, but files of it stand beside it:\n%2\n\n"
                               "It was not started as a new, empty school. Restore a backup, or put the "
                               "file that holds the school back at its name; to start a new school there, "
                               "move these files away first.%3")
                    .arg(shownPath, left.join(QLatin1Char('\n')),
                        safety.isEmpty()
                            ? QString()
                            : QStringLiteral("\n\nThe school as it was before the last restore is "
                                             "in the safety backup %1.")
                                  .arg(QDir::toNativeSeparators(safety))));
        }
    }
    const bool firstStart = !file.exists();
    m_madeByThisOpen = firstStart;
    if (!firstStart && file.size() == 0) {
        return refuseOpen(
            OpenProblem::Damaged, damagedMessage(m_dbPath, QStringLiteral("The file is empty (0 bytes).")));
    }

    // SQLite opens a file it may not write read-only without a word, and
    // every change then fails; the window would still say all is saved.
    // Asked before anything is written beside the school (a finding
    // cleared, the record of its open): a school refused is left as found.
    const QString unwritable = firstUnwritable(m_dbPath);
    if (!unwritable.isEmpty()) {
        return refuseOpen(OpenProblem::NotWritable,
            QStringLiteral("The school database cannot be changed: %1.\n%2\n\n"
                           "Give the user who runs the program permission to write the folder %3 and the "
                           "files in it (the database and its -wal and -shm files), or move the school to "
                           "a folder that may be written, then start again.")
                .arg(unwritable, shownPath, QDir::toNativeSeparators(folder)));
    }

    // A school file with a second name is given one of its own before
    // anything writes (a look at the other name could otherwise write the
    // school as it was back into it), and the user and the log are told; a
    // holder of it refuses the open, named. Every open of the school does
    // so, not the start alone: a link made while the program runs (a
    // snapshot of the folder made with links) is found as a sandbox is
    // left, a restore's school opens or a put-back's does. No connection of
    // this program has the school open at an open (the start's, or one
    // inside a replacement, which waits for every connection), and none of
    // another process may (the holders are looked for). A sandbox is the
    // program's own.
    if (!firstStart && !isSandboxActive()) {
        const OwnNameOutcome ownName = giveSchoolItsOwnName(m_dbPath);
        if (!ownName.said.isEmpty())
            qWarning("%s", qUtf8Printable(ownName.said));
        // At the start a holder of the other name refuses the open. Later in
        // the run the school was open a moment ago under the same two names
        // (a replacement refused for that very holder reopens it): closing
        // it now would leave the desk with no school, so it opens, and the
        // user is told of the other name and its holder.
        if (ownName.result == OwnName::Refused && !m_openedInThisRun)
            return refuseOpen(OpenProblem::Failed, ownName.said);
        if (ownName.result != OwnName::Alone)
            m_ownNameNotice = ownName.said;
    }

    // A file found damaged before, in this run or an earlier one, stays
    // refused before anything is written to it, unless a full check on
    // connections of its own, before the school's opens, now passes it (it
    // was mended where it lies). Another file at its name carries no finding.
    if (!firstStart) {
        const QString kept = DamageFinding::keptFor(m_dbPath);
        if (!kept.isEmpty()) {
            QString problem = problemsOfSchoolFile(m_dbPath, nullptr, FileCheck::Pages);
            if (problem.isEmpty())
                problem = problemsOfSchoolFile(m_dbPath, nullptr, FileCheck::Content);
            if (!problem.isEmpty())
                return refuseOpen(OpenProblem::Damaged, damagedMessage(m_dbPath, problem, true));
            DamageFinding::clear(m_dbPath);
            (void)ContentCheckRecord::markChecked(m_dbPath);
        }
    }

    // Whether this start's quick check finds all the whole check could, as
    // the record beside the file says before anything opens it; from here
    // on an end without a clean close is an unclean one. A sandbox is a
    // file from elsewhere, and leaves no record beside it.
    m_closesCleanly = false;
    const bool keepsRecord = !firstStart && !isSandboxActive();
    if (firstStart) {
        m_wholeCheckReason = QStringLiteral("the file was made by this start");
    } else if (isSandboxActive()) {
        m_wholeCheckReason = QStringLiteral("it is a sandbox of a school from elsewhere");
    } else {
        m_wholeCheckReason = ContentCheckRecord::reasonAtOpen(m_dbPath);
    }

    // A log whose committed changes SQLite cannot read to their end is kept
    // as it is before SQLite reads what it can of it and writes over the
    // rest, and the user is told that the last changes are gone. The change
    // in progress when the program stopped is no such loss: nothing is kept
    // or said for it.
    m_damagedLogNotice.clear();
    if (!firstStart) {
        const QString wal = SqliteFileNames::logOf(m_dbPath);
        const QString problem = lostCommitsInLog(wal);
        if (!problem.isEmpty()) {
            const QString keptAs = freshKeptLogPath(m_dbPath);
            const QString shownLog = QDir::toNativeSeparators(wal);
            if (!copyFileThroughSqlite(wal, keptAs) || !PrivateFiles::narrowToOwner(keptAs)) {
                QFile::remove(keptAs);
                // The copy needs room for the whole log, which a disk with
                // room left for a school may still lack.
                const QString noRoom = fullDiskHint(m_dbPath).isEmpty()
                    ? fullDiskHint(keptAs, QFileInfo(wal).size())
                    : QString();
                return refuseOpen(OpenProblem::Failed,
                    QStringLiteral("The last changes to the school could not be read: its write-ahead log %1 "
                                   "is damaged (%2), and it could not be kept aside before the school opens.")
                            .arg(shownLog, problem)
                        + noRoom);
            }
            m_damagedLogNotice = QStringLiteral(
                "The last changes to the school could not be read: its write-ahead log %1 is "
                "damaged (%2). The school opened with every change up to the damage; the log "
                "was kept as %3.")
                                     .arg(shownLog, problem, QDir::toNativeSeparators(keptAs));
        }
    }

    // Marked open only now, as the first connection is about to: a school
    // refused above was never opened, and nothing is written beside it.
    // A record that cannot be written leaves the last one, which a file
    // written since no longer matches (its log, its time).
    if (keepsRecord)
        (void)ContentCheckRecord::markOpen(m_dbPath);

    // Every file of the school is the user's alone: an existing one open to
    // others is narrowed by its name before any connection holds it (no
    // descriptor of ours is opened, whose close would drop SQLite's locks),
    // and a new one is made so by SQLite itself, which gives its log and
    // index the school file's mode.
    for (const QString &file : {SqliteFileNames::fileSqliteOpens(m_dbPath), SqliteFileNames::logOf(m_dbPath),
             SqliteFileNames::indexOf(m_dbPath)})
        PrivateFiles::narrowToOwner(file);
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        database.setDatabaseName(m_dbPath);
#ifdef Q_OS_UNIX
        const mode_t previousMask = firstStart ? ::umask(077) : 0;
        const bool opened = database.open();
        if (firstStart)
            ::umask(previousMask);
#else
        const bool opened = database.open();
#endif
        if (!opened) {
            // The reason is read before the connection goes.
            const QString reason = database.lastError().text().trimmed();
            database = QSqlDatabase();
            return refuseOpen(OpenProblem::Failed,
                QStringLiteral("The school database could not be opened:\n%1\n\n%2").arg(shownPath, reason));
        }
        // The file itself, as SQLite named it when it opened it: a link at
        // the school's name may be pointed elsewhere while it stays open.
        if (sqlite3 *handle = sqliteHandleOf(database)) {
            const char *opened = sqlite3_db_filename(handle, "main");
            m_openedFile = opened ? QFile::decodeName(opened) : SqliteFileNames::fileSqliteOpens(m_dbPath);
            m_openedIdentity = SqliteFileNames::identityOf(m_openedFile);
        }
        // Pages reload when a table they read is written, whoever writes it.
        TableActivity::instance().watch(sqliteHandleOf(database));
        TableActivity::instance().setRowCheck([name = database.connectionName()](const char *table) {
            if (TransactionGuard::writeNestedInOpenTransaction(name))
                ActionSteps::reportNestedWrite(
                    QStringLiteral("A write to %1 came from a delivery nested inside another action's open "
                                   "transaction; it must wait at the gate (ActionSteps::whenIdle) until "
                                   "that transaction ends.")
                        .arg(QString::fromUtf8(table)));
        });
        useSearchRuleForLike(sqliteHandleOf(database));
        useIdentityKeys(sqliteHandleOf(database));
    }

    // Checks that cost next to nothing run before the first write (even the
    // journal mode below writes the header): a file cut short, a header or
    // schema page SQLite cannot read. The quick check over every page takes
    // about a second on a large school and runs while the user signs in, the
    // check of the whole content after sign-in (checkSchoolFile,
    // closeAsDamaged).
    if (!firstStart) {
        if (endsBeforeItsLastPage(m_dbPath)) {
            return refuseOpen(OpenProblem::Damaged,
                damagedMessage(
                    m_dbPath, QStringLiteral("The file ends before its last page (it was cut short).")));
        }
        QSqlQuery schema(db());
        schema.setForwardOnly(true);
        schema.prepare(QStringLiteral("SELECT name FROM sqlite_master"));
        QString problem;
        if (!readRows(
                schema, [] {}, &problem)) {
            const QString code = schema.lastError().nativeErrorCode();
            const bool damaged = code == QLatin1String("11") || code == QLatin1String("26");
            schema = QSqlQuery();
            return refuseOpen(damaged ? OpenProblem::Damaged : OpenProblem::Failed,
                damaged ? damagedMessage(m_dbPath, problem)
                        : QStringLiteral("The school database could not be opened:\n%1\n\n%2")
                              .arg(shownPath, problem));
        }
    }

    // What the file is: a school whose schema this program's pass left as it
    // stands, kept in write-ahead mode, needs nothing written before it may
    // be read.
    bool currentForm = false;
    {
        QSqlQuery pragma(db());
        if (!firstStart && pragma.exec(QStringLiteral("PRAGMA journal_mode")) && pragma.next()
            && pragma.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) {
            QSqlQuery mark(db());
            mark.prepare(QStringLiteral("SELECT value FROM ui_preferences WHERE key = 'schema_pass'"));
            currentForm = mark.exec() && mark.next() && mark.value(0).toString() == schemaPassMark(db());
        }
        // A start-up setting left empty is filled by the pass, before the
        // window reads it.
        for (const auto &[key, value] : startupSettingDefaults()) {
            if (currentForm && setting(key).isEmpty())
                currentForm = false;
        }
    }
    // Settings of this connection alone, once its journal mode stands: none
    // of them writes the file.
    const auto settleConnection = [this] {
        QSqlQuery pragma(db());
        pragma.exec(QStringLiteral("PRAGMA synchronous = NORMAL;"));
        pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
        pragma.exec(QStringLiteral("PRAGMA temp_store = MEMORY;"));
        pragma.exec(QStringLiteral("PRAGMA cache_size = -16384;"));
        // A restore's copy, opened for its schema pass, is read into the
        // school once and removed.
        skipSyncsOfPassingCopy(sqliteHandleOf(db()));
    };

    // The quick check of every page, before anything is written. A school of
    // this program's form is read while it runs (the window paints, the user
    // signs in) and every write waits for it; an older one is waited for here,
    // since its schema pass changes the file at once.
    if (!firstStart && !checked) {
        const quint64 generation = m_openGeneration;
        // Made on this thread, so the check's end is heard here.
        OpenSchoolAnnouncer *announcer = &OpenSchoolAnnouncer::instance();
        m_structureCheck = std::make_unique<SchoolStructureCheck>(m_dbPath, [announcer, generation] {
            QMetaObject::invokeMethod(
                announcer, [generation] { DatabaseManager::instance().structureCheckEnded(generation); },
                Qt::QueuedConnection);
        });
        SchoolStructureCheck *check = m_structureCheck.get();
        TableActivity::instance().setWriteGate([check] { return check->wait().isEmpty(); });
        if (currentForm) {
            settleConnection();
            // The clock is judged now, from what the school holds: a right
            // password signs in before the check ends, and is told then of
            // a clock behind the school.
            (void)settleClockAtOpen(*this, m_openGeneration,
                m_primaryDbPath.isEmpty() ? m_dbPath : m_primaryDbPath, m_madeByThisOpen);
            m_schemaPassPending = true;
            if (sqlite3 *handle = sqliteHandleOf(db()))
                m_logCheckpointer = std::make_unique<LogCheckpointer>(handle, m_dbPath);
            return true;
        }
        const QString problem = m_structureCheck->wait();
        TableActivity::instance().setWriteGate(nullptr);
        if (!problem.isEmpty()) {
            closeAsDamaged(problem);
            return false;
        }
        m_structureCheck.reset();
    }

    {
        QSqlQuery pragma(db());
        const bool logged = pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL;")) && pragma.next()
            && pragma.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        settleConnection();
        // A commit of the window's connection (a phone's posting among them)
        // only appends to the log; a thread of its own copies it into the file.
        if (logged) {
            if (sqlite3 *handle = sqliteHandleOf(db()))
                m_logCheckpointer = std::make_unique<LogCheckpointer>(handle, m_dbPath);
        }
    }
    return prepareForWrites();
}

bool DatabaseManager::prepareForWrites()
{
    m_schemaPassPending = false;
    const QString shownPath = QDir::toNativeSeparators(m_dbPath);
    // A half-made schema must not pass for a usable database: the connection
    // is dropped so the next initialize opens the file and tries again.
    QString schemaError;
    if (!createSchema(&schemaError)) {
        return refuseOpen(OpenProblem::Failed,
            QStringLiteral("The school database could not be prepared:\n%1\n\n%2")
                .arg(shownPath, schemaError));
    }

    for (const auto &[key, value] : startupSettingDefaults()) {
        if (setting(key).isEmpty())
            setSetting(key, value);
    }
    // The school's identity is made once, in the school itself: a sandbox
    // (a copy, opened for a while) never gets one of its own.
    if (!isSandboxActive() && setting(QLatin1String(kSchoolIdentityKey)).isEmpty())
        setSetting(QLatin1String(kSchoolIdentityKey), QUuid::createUuid().toString(QUuid::WithoutBraces));
    // A school from before the zone was kept takes this desk's, once, and
    // the user is told which; a school made now takes its country's at the
    // registration. A sandbox is the school's copy: it keeps what it holds.
    if (!isSandboxActive() && setting(QLatin1String(kSchoolTimeZoneKey)).isEmpty()) {
        const QTimeZone desk = Clock::deskZone();
        if (desk.isValid() && setSetting(QLatin1String(kSchoolTimeZoneKey), QString::fromUtf8(desk.id()))
            && !m_madeByThisOpen) {
            m_schoolZoneNotice = QStringLiteral(
                "This school kept no time zone of its own. It now keeps this computer's, %1: the "
                "school's today, its registers and the lateness of its punches follow it on every "
                "desk. If the school is in another zone, change it in Settings.")
                                     .arg(QString::fromUtf8(desk.id()));
        }
        adoptSchoolZone();
    }
    // Whether this run's clock may remove kept copies by their age, judged
    // once at the open (before the check when it waited for one).
    const ClockAtOpen &clock = settleClockAtOpen(
        *this, m_openGeneration, m_primaryDbPath.isEmpty() ? m_dbPath : m_primaryDbPath, m_madeByThisOpen);
    // Written when it moved by minutes, so that an open is seldom a write.
    if (!clock.storedLatest.isValid() || qAbs(clock.storedLatest.secsTo(clock.settled.latest)) >= 10 * 60)
        setSetting(QLatin1String(kLatestTimeSeenKey), clock.settled.latest.toString(Qt::ISODate));
    if (clock.settled.believed.isValid()
        && (!clock.storedBelieved.isValid()
            || qAbs(clock.storedBelieved.secsTo(clock.settled.believed)) >= 10 * 60))
        setSetting(QLatin1String(kLatestTimeBelievedKey), clock.settled.believed.toString(Qt::ISODate));
    // A wipe whose program ended before its rows were cleared from the file.
    if (!setting(QLatin1String(kWipedRowsToClearKey)).isEmpty())
        clearWipedRows();
    // The next open reads the file as it is, without a pass before it.
    const QString mark = schemaPassMark(db());
    if (!mark.isEmpty() && setting(QStringLiteral("schema_pass")) != mark)
        setSetting(QStringLiteral("schema_pass"), mark);
    m_closesCleanly = !isSandboxActive();
    // From here on every write of the program to the file is a checkpoint
    // it watches: a file found otherwise was written by another process.
    if (m_logCheckpointer)
        m_logCheckpointer->startWatching();
    return true;
}

QString DatabaseManager::wholeContentCheckDue() const
{
    if (!m_wholeCheckReason.isEmpty())
        return m_wholeCheckReason;
    return ContentCheckRecord::reasonByAge(m_dbPath, ClockTrust::instance().mayJudgeAge());
}

void DatabaseManager::wholeContentCheckPassed()
{
    if (!isOpen())
        return;
    // What made the check due at the open is settled: from now on its age
    // decides, for a school left open for days as well.
    m_wholeCheckReason.clear();
    if (isSandboxActive())
        return;
    // A record that cannot be written leaves the check due at the next start.
    (void)ContentCheckRecord::markChecked(m_dbPath);
}

void DatabaseManager::structureCheckEnded(quint64 generation)
{
    // Its end heard while the school is being replaced settles (the schema
    // pass writes) only once a school stands, and then only when it is the
    // same school.
    if (SchoolReplacement::inProgress()) {
        SchoolReplacement::whenSettled(
            &OpenSchoolAnnouncer::instance(), [generation] { instance().structureCheckEnded(generation); });
        return;
    }
    // A check of a file closed since was broken off with its close.
    if (generation != m_openGeneration || !m_structureCheck)
        return;
    QString problem;
    (void)settleStructureCheck(&problem);
}

bool DatabaseManager::settleStructureCheck(QString *problem)
{
    if (!m_structureCheck) {
        if (!isOpen())
            setError(problem, m_openError);
        return isOpen();
    }
    const QString found = m_structureCheck->wait();
    if (!found.isEmpty()) {
        setError(problem, found);
        // The write gate refused every write: nothing has been written.
        closeAsDamaged(found);
        return false;
    }
    TableActivity::instance().setWriteGate(nullptr);
    m_structureCheck.reset();
    if (!m_schemaPassPending || prepareForWrites()) {
        OpenSchoolAnnouncer::instance().announceWritable();
        return true;
    }
    setError(problem, m_openError);
    announceOpenSchool(OpenSchoolChange::Closed);
    return false;
}

bool DatabaseManager::waitUntilWritable(QString *problem)
{
    if (!isOpen()) {
        setError(problem, m_openError);
        return false;
    }
    if (!m_structureCheck)
        return true;
    const quint64 generation = m_openGeneration;
    // The window goes on drawing meanwhile; the user's input waits. The
    // check's end, heard in this loop, settles it.
    if (!m_structureCheck->hasEnded() && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!m_structureCheck || generation != m_openGeneration || m_structureCheck->hasEnded())
                loop.quit();
        });
        poll.start(10);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (generation != m_openGeneration) {
        setError(problem,
            isOpen() ? QStringLiteral("The school changed while it was being checked.") : m_openError);
        return false;
    }
    return settleStructureCheck(problem);
}

QString DatabaseManager::nameLeadsElsewhere() const
{
    if (m_openedIdentity.isEmpty() || SqliteFileNames::identityOf(m_dbPath) == m_openedIdentity)
        return QString();
    const QString now = SqliteFileNames::fileSqliteOpens(m_dbPath);
    return QStringLiteral(
        "The school's name %1 now leads to another file (%2) than the one this program opened "
        "(%3): a link at the name was pointed elsewhere since. Nothing was changed; start "
        "the program again to work on the school the name leads to now.")
        .arg(QDir::toNativeSeparators(m_dbPath),
            QFileInfo::exists(now) ? QDir::toNativeSeparators(now) : QStringLiteral("none"),
            QDir::toNativeSeparators(m_openedFile));
}

void DatabaseManager::close()
{
    ++m_openGeneration;
    // A phone's answer read from this school now goes to nobody. It is
    // broken off and waited for a moment: a read still holding the file as
    // the school's own connection closes keeps the log beside it, and the
    // close is then not marked clean (the next start checks the whole
    // content); at the program's end the store would close under it.
    (void)breakOffPhoneReads(kPhoneReadsEndAtCloseMs);
    // What was read of this school's accounts is no other school's.
    m_storedAccounts.reset();
    const bool cleanly = m_closesCleanly && isOpen();
    m_closesCleanly = false;
    // A school not yet known good is closed as it was found: SQLite would
    // otherwise copy the log into the file as its last connection closes.
    if (m_structureCheck) {
        TableActivity::instance().setWriteGate(nullptr);
        const bool knownGood = m_structureCheck->hasEnded() && m_structureCheck->wait().isEmpty();
        if (!knownGood && QSqlDatabase::contains(m_connectionName)) {
            if (sqlite3 *handle = sqliteHandleOf(QSqlDatabase::database(m_connectionName, false)))
                sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        }
        m_structureCheck.reset();
    }
    m_schemaPassPending = false;
    // Its connection goes first, so that the school's, closing last, copies
    // the log into the file and removes it.
    // Asked before the last close, whose copy of the log is the program's
    // own write: a file changed by another process since the program's last
    // write is not recorded as closed cleanly, and the next start checks it
    // whole. Without a checkpointer no write of the file was watched.
    const bool onlyOwnWrites = m_logCheckpointer && m_logCheckpointer->onlyOwnWrites();
    if (m_logCheckpointer) {
        m_logCheckpointer->handBack();
        m_logCheckpointer.reset();
    }
    // The driver finalises a closing connection's statements under them.
    m_reusedQueries.clear();
    m_reusedQueryReads.clear();
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase existing = QSqlDatabase::database(m_connectionName, false);
        TableActivity::instance().forget(sqliteHandleOf(existing));
        if (existing.isOpen())
            existing.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    // The last connection has copied the log into the file and removed it:
    // the record describes the file as the next start should find it. A log
    // left (another connection holds the school) leaves the close unmarked.
    if (cleanly && onlyOwnWrites)
        (void)ContentCheckRecord::markClosedCleanly(m_dbPath);
}

QString logKeptByAnotherReader()
{
    return QStringLiteral("Another connection is still reading the school's log.");
}

bool DatabaseManager::checkpointWholeLog(QString *error)
{
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // A checkpoint writes the file as surely as a statement does, and the
    // write gate does not see a pragma: a log not yet found good, or found
    // damaged, stays beside the file.
    if (m_structureCheck) {
        const QString problem = m_structureCheck->wait();
        if (!problem.isEmpty()) {
            setError(error, problem);
            return false;
        }
    }
    std::unique_lock<std::timed_mutex> held;
    if (m_logCheckpointer)
        held = m_logCheckpointer->hold();
    QSqlQuery q(database);
    if (m_logCheckpointer)
        m_logCheckpointer->beginOwnWrite();
    const bool copied = execStatement(q, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), error);
    if (m_logCheckpointer)
        m_logCheckpointer->endOwnWrite();
    if (!copied)
        return false;
    // The first column is 1 when a reader of another connection kept the
    // checkpoint from copying the whole log.
    if (q.next() && q.value(0).toInt() != 0) {
        setError(error, logKeptByAnotherReader());
        return false;
    }
    return true;
}

int DatabaseManager::backgroundCheckpoints() const
{
    return m_logCheckpointer ? m_logCheckpointer->checkpointsRun() : 0;
}

QString DatabaseManager::currentAcademicYear() const
{
    return setting(QStringLiteral("academic_year"), QString::number(Clock::today().year()));
}

QString DatabaseManager::currentTerm() const
{
    return setting(QStringLiteral("current_term"), QStringLiteral("Term 1"));
}

QSqlQuery *DatabaseManager::reusedQuery(const QString &sql) const
{
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return nullptr;
    if (t_reading) {
        auto own = t_reading->reusedQueries.find(sql);
        if (own == t_reading->reusedQueries.end()) {
            QSqlQuery q(database);
            q.setForwardOnly(true);
            if (!q.prepare(sql))
                return nullptr;
            own = t_reading->reusedQueries.insert(sql, q);
        }
        return &own.value();
    }
    auto found = m_reusedQueries.find(sql);
    if (found == m_reusedQueries.end()) {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        QSet<QString> reads;
        {
            const TableActivity::Capture capture(TableActivity::instance(), &reads);
            if (!q.prepare(sql))
                return nullptr;
        }
        m_reusedQueryReads.insert(sql, reads);
        found = m_reusedQueries.insert(sql, q);
    } else {
        // Compiled once, the statement tells what it reads only then: each
        // use reads its tables again for whoever follows the reads.
        TableActivity::instance().noteReads(m_reusedQueryReads.value(sql));
    }
    return &found.value();
}

QString DatabaseManager::setting(const QString &key, const QString &defaultValue) const
{
    const TableActivity::Elsewhere noPageReads(TableActivity::instance(), isWindowPreference(key));
    QSqlQuery *q = reusedQuery(isWindowPreference(key)
            ? QStringLiteral("SELECT value FROM ui_preferences WHERE key = ?")
            : QStringLiteral("SELECT value FROM school_settings WHERE key = ?"));
    if (!q)
        return defaultValue;
    q->addBindValue(key);
    QString value = defaultValue;
    if (q->exec() && q->next())
        value = q->value(0).toString();
    // A statement left on its row would hold its read open.
    q->finish();
    return value;
}

namespace {

// The school's name heads the window, the status bar and every document: a
// write never leaves it empty.
bool refusesEmptySchoolName(const QString &key, const QString &value, QString *error)
{
    if (key == QLatin1String(DatabaseManager::kSchoolTimeZoneKey)) {
        // The clock reads every date in it: a zone no desk knows is never kept.
        const QByteArray id = value.trimmed().toUtf8();
        if (!id.isEmpty() && QTimeZone::isTimeZoneIdAvailable(id) && QTimeZone(id).isValid())
            return false;
        if (error)
            *error = QStringLiteral("'%1' is not a time zone this computer knows (a name such as "
                                    "Africa/Nairobi). The school's time zone was not changed.")
                         .arg(value.trimmed());
        return true;
    }
    if (key != QLatin1String("school_name") || !value.trimmed().isEmpty())
        return false;
    if (error)
        *error = QStringLiteral("Enter the school name.");
    return true;
}

} // namespace

bool DatabaseManager::setSetting(const QString &key, const QString &value)
{
    const QSqlDatabase database = db();
    if (!database.isOpen() || refusesEmptySchoolName(key, value, nullptr))
        return false;
    // A setting only some may write is judged under the file's write lock
    // (see setSettings).
    if (settingNeedsRight(key))
        return setSettings({{key, value}});
    const TableActivity::Elsewhere noPageReads(TableActivity::instance(), isWindowPreference(key));
    QSqlQuery q(database);
    q.prepare(QLatin1String(upsertSqlFor(key)));
    q.addBindValue(key);
    // A value never set (a null text) is stored as an empty one: binding it
    // as SQL NULL would make the write fail on the NOT NULL column, and
    // callers that clear a setting with QString() expect it cleared.
    q.addBindValue(nonNullText(value));
    // Counted as the connection counts them, the rows the database's own
    // triggers write (the pairing version, the write marks) included.
    const bool bookkeeping = SandboxChanges::isBookkeeping(key);
    const qint64 before = bookkeeping ? changeCount() : 0;
    if (!execPrepared(q))
        return false;
    if (bookkeeping)
        SandboxChanges::noteBookkeeping(changeCount() - before);
    return true;
}

bool DatabaseManager::setSettingIfStill(
    const QString &key, const QString &read, const QString &value, QString *error)
{
    const QSqlDatabase database = db();
    if (!database.isOpen()) {
        setError(error, QStringLiteral("Database not open."));
        return false;
    }
    TransactionGuard tx(database, TransactionGuard::Immediate{});
    if (!tx.started(error))
        return false;
    if (setting(key, QString()) != read) {
        setError(error, QStringLiteral("The setting %1 was changed meanwhile.").arg(key));
        return false;
    }
    if (!setSetting(key, value)) {
        setError(error, QStringLiteral("The setting %1 could not be stored.").arg(key));
        return false;
    }
    return tx.commit(error);
}

bool DatabaseManager::setSettings(const QList<QPair<QString, QString>> &values, QString *error)
{
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    for (const auto &[key, value] : values) {
        if (refusesEmptySchoolName(key, value, error))
            return false;
    }
    TransactionGuard tx(database);
    if (!tx.started(error))
        return false;
    // Judged once the write lock is held (an outermost transaction takes it
    // at its start): an account re-roled or switched off at another desk
    // while this write waited for the lock is judged as it stands now.
    for (const auto &[key, value] : values) {
        if (!actingUserMaySetSetting(key, error))
            return false;
    }
    QSqlQuery q(database);
    qint64 bookkeeping = 0;
    for (const auto &[key, value] : values) {
        const TableActivity::Elsewhere noPageReads(TableActivity::instance(), isWindowPreference(key));
        q.prepare(QLatin1String(upsertSqlFor(key)));
        q.addBindValue(key);
        q.addBindValue(nonNullText(value));
        const qint64 before = SandboxChanges::isBookkeeping(key) ? changeCount() : -1;
        if (!execPrepared(q, error))
            return false;
        if (before >= 0)
            bookkeeping += changeCount() - before;
    }
    if (!tx.commit(error))
        return false;
    SandboxChanges::noteBookkeeping(bookkeeping);
    return true;
}

bool DatabaseManager::setSettingsWithAudit(const QList<QPair<QString, QString>> &values,
    const QString &action, const QString &details, QString *error)
{
    // The school's own settings, as the settings page writes them.
    if (!actingUserMay(RoleAccess::canConfigureSchool, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    TransactionGuard tx(database);
    if (!tx.started(error))
        return false;
    if (!setSettings(values, error) || !logAudit(action, details, error))
        return false;
    return tx.commit(error);
}

bool DatabaseManager::setSettingsEditWithAudit(const QList<SettingEdit> &edits, const LearnSetting &learn,
    const QString &formName, const QString &action, const QString &details, QString *error)
{
    if (!actingUserMay(RoleAccess::canConfigureSchool, error))
        return false;
    const QSqlDatabase database = db();
    if (!ensureOpen(database, error))
        return false;
    // Compared and written in one transaction: nothing comes between.
    TransactionGuard tx(database);
    if (!tx.started(error))
        return false;
    QHash<QString, QString> merged;
    if (!mergeSettingsEdit(edits, learn, formName, &merged, error))
        return false;
    QList<QPair<QString, QString>> values;
    for (const SettingEdit &edit : edits)
        values.append({edit.key, merged.value(edit.key)});
    if (!setSettings(values, error) || !logAudit(action, details, error))
        return false;
    return tx.commit(error);
}

QString DatabaseManager::takeSchoolZoneNotice()
{
    QString notice = std::exchange(m_schoolZoneNotice, QString());
    // Said at every sign-in while it stands: every date the desk writes
    // follows a zone the school never chose.
    if (!m_unknownZone.isEmpty()) {
        if (!notice.isEmpty())
            notice += QStringLiteral("\n\n");
        notice += QStringLiteral(
            "This school's time zone is kept as \u201c%1\u201d, which is not a time zone this computer "
            "knows. Until it is corrected in Settings (School Time Zone), the school's today, its "
            "registers, payments and the lateness of its punches follow this computer's zone, %2.")
                      .arg(m_unknownZone, QString::fromUtf8(Clock::deskZone().id()));
    }
    return notice;
}

void DatabaseManager::adoptSchoolZone() const
{
    // Read afresh at every open (another file, another connection).
    m_storedZone.reset();
    adoptZoneText(db().isOpen() ? setting(QLatin1String(kSchoolTimeZoneKey)).trimmed() : QString());
}

void DatabaseManager::adoptZoneText(const QString &stored) const
{
    // None kept (or one this desk does not know): the desk's own, as before
    // the school kept one; an unknown one is named at sign-in.
    const QTimeZone zone = stored.isEmpty() ? QTimeZone() : QTimeZone(stored.toUtf8());
    Clock::setSchoolZone(zone.isValid() ? zone : QTimeZone());
    m_adoptedZone = stored;
    m_unknownZone = !stored.isEmpty() && !zone.isValid() ? stored : QString();
}

void DatabaseManager::followSchoolZone() const
{
    // Followed on the window's thread, whose connection the copy watches: a
    // portal reading off it takes the zone as the window's thread left it.
    if (ThreadReading::active() || !isOpen())
        return;
    if (!m_storedZone) {
        m_storedZone = std::make_unique<StoredCopy<QString>>(
            m_connectionName, QSet<QString>{QStringLiteral("school_settings")});
    }
    // The desk's own look, no page's read. A read that fails (a busy file)
    // changes nothing and is made again at the next look: read as "none
    // kept" it would move every date onto the desk's zone.
    const TableActivity::Elsewhere notAPageRead(TableActivity::instance());
    bool unread = false;
    const QString &stored = m_storedZone->get([this, &unread] {
        QSqlQuery *q = reusedQuery(QStringLiteral("SELECT value FROM school_settings WHERE key = ?"));
        if (!q) {
            unread = true;
            return m_adoptedZone;
        }
        q->addBindValue(QLatin1String(kSchoolTimeZoneKey));
        QString value;
        if (!q->exec())
            unread = true;
        else if (q->next())
            value = q->value(0).toString().trimmed();
        q->finish();
        return unread ? m_adoptedZone : value;
    });
    if (unread)
        m_storedZone->forget();
    else if (stored != m_adoptedZone)
        adoptZoneText(stored);
}

bool DatabaseManager::saveSchoolTimeZoneEdit(
    const QString &read, const QString &entered, const LearnSetting &learn, QString *error)
{
    const QString zone = entered.trimmed();
    if (refusesEmptySchoolName(QLatin1String(kSchoolTimeZoneKey), zone, error))
        return false;
    const bool saved = setSettingsEditWithAudit(
        {{QLatin1String(kSchoolTimeZoneKey), QStringLiteral("time zone"), read, zone}}, learn,
        QStringLiteral("the school's time zone"), QStringLiteral("SETTINGS_UPDATE"),
        QStringLiteral("School time zone changed: %1 to %2")
            .arg(read.isEmpty() ? QStringLiteral("none") : read, zone),
        error);
    adoptSchoolZone();
    return saved;
}

bool DatabaseManager::mergeSettingsEdit(const QList<SettingEdit> &edits, const LearnSetting &learn,
    const QString &formName, QHash<QString, QString> *merged, QString *error) const
{
    // Compared here, written by the caller: only inside the caller's own
    // transaction (its write lock taken at its start) can no other desk's
    // write come between what is compared and what is written over it.
    if (TransactionGuard::depth(m_connectionName) == 0) {
        setError(error,
            QStringLiteral(
                "The settings of %1 were not saved: they are compared with what stands only inside "
                "the save's own transaction.")
                .arg(formName));
        return false;
    }
    ChangedSinceRead check(formName);
    QHash<QString, QString> values;
    QList<QPair<QString, QString>> refused;
    for (const SettingEdit &edit : edits) {
        // A sum is compared in one spelling of its value; any other setting
        // as the text it is.
        const auto compared = [&edit](const QString &text) {
            if (!edit.amount)
                return text;
            bool ok = false;
            const double value = text.trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(value))
                return text;
            return QString::number(double(std::llround(value * 100.0)) / 100.0, 'f', 2);
        };
        // A setting that is not stored stands as the form read it.
        const QString stored = setting(edit.key, edit.read);
        const QString storedCompared = compared(stored);
        QString entered = compared(edit.entered);
        const bool changedMeanwhile = edit.shown
            ? check.field(edit.label, compared(edit.read), compared(*edit.shown), entered, storedCompared)
            : check.field(edit.label, compared(edit.read), entered, storedCompared);
        if (changedMeanwhile)
            refused.append({edit.key, stored});
        // What stands keeps its own text; what the user gave is written as
        // the form gave it.
        values.insert(edit.key, entered == storedCompared ? stored : edit.entered);
    }
    if (!check.holds(error)) {
        for (const auto &named : std::as_const(refused)) {
            if (learn)
                learn(named.first, named.second);
        }
        return false;
    }
    if (merged)
        *merged = values;
    return true;
}

bool DatabaseManager::isModuleEnabled(const QString &moduleKey, bool defaultOn) const
{
    const QString value = setting(
        QStringLiteral("mod_%1").arg(moduleKey), defaultOn ? QStringLiteral("1") : QStringLiteral("0"));
    return value == QLatin1String("1");
}

void DatabaseManager::setModuleEnabled(const QString &moduleKey, bool on)
{
    setSetting(QStringLiteral("mod_%1").arg(moduleKey), on ? QStringLiteral("1") : QStringLiteral("0"));
}

QString DatabaseManager::campusName() const
{
    return setting(QStringLiteral("campus_name"), QStringLiteral("Main Campus"));
}

bool DatabaseManager::setCampusName(const QString &name, QString *error)
{
    return setSettings({{QStringLiteral("campus_name"), name}}, error);
}

bool DatabaseManager::hasUsers() const
{
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return false;
    QSqlQuery q(database);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM users")) || !q.next())
        return false;
    return q.value(0).toInt() > 0;
}

int DatabaseManager::activeStudentCount() const
{
    const QSqlDatabase database = db();
    if (!database.isOpen())
        return 0;
    QSqlQuery q(database);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM students WHERE %1")
                    .arg(presentStatusSql(QStringLiteral("status"))))
        || !q.next())
        return 0;
    return q.value(0).toInt();
}

QString DatabaseManager::schoolIdentity() const
{
    return isOpen() ? setting(QLatin1String(kSchoolIdentityKey)) : QString();
}

bool DatabaseManager::isSandboxActive() const
{
    return !m_primaryDbPath.isEmpty() && m_primaryDbPath != m_dbPath;
}

double DatabaseManager::feeLockThreshold() const
{
    bool ok = false;
    const double value
        = setting(QStringLiteral("fee_lock_threshold"), QStringLiteral("5000.0")).trimmed().toDouble(&ok);
    return ok ? value : 5000.0;
}

bool DatabaseManager::isFeeLockEnabled() const
{
    return setting(QStringLiteral("fee_lock_enabled"), QStringLiteral("1")) == QLatin1String("1");
}

QString nonNullText(const QString &text, bool trim)
{
    QString result = trim ? text.trimmed() : text;
    if (result.isNull())
        return QStringLiteral("");
    return result;
}

int countTableRows(const QSqlDatabase &db, const char *table)
{
    if (!db.isOpen())
        return 0;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) || !q.next())
        return 0;
    return q.value(0).toInt();
}

qint64 fileSizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

} // namespace orvanta
