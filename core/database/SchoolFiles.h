#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

struct sqlite3;

namespace orvanta {

// What lies beside a school's file: the safety backups a restore saved
// before replacing the school, the copies of the school as it was that an
// interrupted restore kept, and the room left on its disk.

// Empties the portal's device tokens of a school file about to be used in
// the school's place (a restore's checked copy, a sandbox): the backup's
// tokens were issued for the school as it was. Run on the copy before it
// takes the school's name, so a kill at any later step leaves none in force.
// False, with the reason, when they could not be removed; the file is then
// not to be used.
[[nodiscard]] bool forgetDeviceTokens(const QString &path, QString *error);

// A restore's checked copy is written only to be read into the school once,
// by the page copy whose commit syncs what it writes there (the school's
// log), and is removed after: nothing written to the copy needs to reach the
// disk before that, and a sync of any write to it (a commit's, a
// checkpoint's) wrote the whole copy out, a file the size of the school, for
// nothing. While a PassingCopy of the file lives, every connection the
// program opens on it passes through skipSyncsOfPassingCopy and makes no
// sync. A kill leaves what it left before: what was written and not synced
// is the system's, and read back whole; only the disk's own failure (the
// power cut) could lose it, and then the copy's pages were never committed
// to the school, or were committed from the system's pages and synced there.
class PassingCopy
{
public:
    explicit PassingCopy(const QString &path);
    ~PassingCopy();
    PassingCopy(const PassingCopy &) = delete;
    PassingCopy &operator=(const PassingCopy &) = delete;

private:
    QString m_identity;
};

// Turns the syncs of `db` off when its main file is a passing copy (PRAGMA
// synchronous = OFF); leaves every other connection as it is.
void skipSyncsOfPassingCopy(sqlite3 *db);

// Whether a test asks a replacement to stop before `step`, as a kill there
// would stop it (DatabaseManager::setRestoreStepHookForTests).
[[nodiscard]] bool restoreStepStops(const QString &step);

// Writes a restore's token into its checked copy (the setting
// "restored_copy"), which the school holds once the copy's pages are in it:
// every restore marks its copy so before the pages go in, and a start after
// a kill tells by it whether they did (schoolHoldsRestoredCopy). A school
// keeps the mark of its last restore for good, and so do its backups: only
// the mark equal to the stopped restore's own token counts.
[[nodiscard]] bool markRestoredCopy(const QString &copy, const QString &token);

// The names a replacement of the school at `school` gives its files, by its
// token: the checked copy about to take the school's place, and the school
// as it was, kept (`damaged`: kept for repair, never swept).
QString stagedSchoolPath(const QString &school, const QString &token);
QString keptSchoolPath(const QString &school, const QString &token, bool damaged = false);
// Where a damaged school's restore keeps the damaged file for repair once
// the restored school stands: "<school>.damaged-<token>".
QString damagedRepairPath(const QString &school, const QString &token);
// Copies the school at `school` and its log to `as` for repair, off the
// window's thread under `title`, read through SQLite's own handle so a
// fence's locks stay, for the owner alone. A copy that cannot be made whole
// leaves nothing behind.
[[nodiscard]] bool keepCopyForRepair(const QString &school, const QString &as, const QString &title);

// The files beside a missing school that a replacement of it, or a copy of
// it, left (its log and index, staged and kept copies, a kept damaged
// school, kept logs): with any of them, the missing school is no first
// start.
QStringList replacementFilesBeside(const QString &school);

// The newest safety backup in the school's folder, or an empty text.
QString latestRestoreSafetyBackup(const QString &school);
// The copies of the school that a restore kept beside it.
QStringList keptSchoolCopies(const QString &school);
// "The disk is full (N KB free)." after a blank line when the disk that
// holds the file has no room left for a school (or for `needed` bytes, when
// more), else an empty text.
QString fullDiskHint(const QString &path, qint64 needed = 0);
// Where the room ran out when SQLite said "database or disk is full" for the
// school at `school`: fullDiskHint's text when its disk is full, else the
// temporary folder SQLite writes a large write's temporary data to, named
// with its room.
QString noRoomHint(const QString &school);
// The folder SQLite keeps temporary files in, found as SQLite finds it.
QString sqliteTemporaryFolder();
// The reason DatabaseManager::checkpointWholeLog gives when a reader of
// another connection kept part of the log, told apart from a copy that
// failed (a full disk, a failing one).
QString logKeptByAnotherReader();
// The bytes this user may still write on the disk that holds `path`, or -1
// when that cannot be read.
qint64 bytesFreeBeside(const QString &path);

// Removes the copies of the school's write-ahead log that starts kept for
// lost changes ("-wal.damaged-<yyyyMMdd-HHmmss>[-<count>]", named in the
// order they were kept), all but the newest few and those keptCopyMayGo
// keeps. Only files of exactly that name: never a link, a folder or a
// user's file named like one.
void pruneKeptLogCopies(const QString &school);
// A name for one more copy of the school's log kept aside
// ("-wal.damaged-<yyyyMMdd-HHmmss>[-<count>]"), after every earlier one.
QString keptLogCopyPath(const QString &school);

// How long a kept copy (a kept log, a restore's safety backup) stays,
// however many newer ones there are.
constexpr int kKeptCopyMonths = 1;
// Whether a kept copy may be removed for its age: never while the clock
// cannot be believed (ClockTrust::mayJudgeAge), never one this run made or
// named (its file time falls in this run), and only when the younger of the
// date in its name and its file time, leaving out a time ahead of the clock,
// is older than kKeptCopyMonths. Every pruning of kept copies asks this.
[[nodiscard]] bool keptCopyMayGo(const QString &path, const QDateTime &namedAt);

} // namespace orvanta
