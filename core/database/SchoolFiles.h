#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace orvanta {

// What lies beside a school's file: the safety backups a restore saved
// before replacing the school, the copies of the school as it was that an
// interrupted restore kept, and the room left on its disk.

// The newest safety backup in the school's folder, or an empty text.
QString latestRestoreSafetyBackup(const QString &school);
// The copies of the school that a restore kept beside it.
QStringList keptSchoolCopies(const QString &school);
// "The disk is full (N KB free)." after a blank line when the disk that
// holds the file has no room left for a school (or for `needed` bytes, when
// more), else an empty text.
QString fullDiskHint(const QString &path, qint64 needed = 0);
// The reason DatabaseManager::checkpointWholeLog gives when a reader of
// another connection kept part of the log, told apart from a copy that
// failed (a full disk, a failing one).
QString logKeptByAnotherReader();
// The bytes this user may still write on the disk that holds `path`, or -1
// when that cannot be read.
qint64 bytesFreeBeside(const QString &path);

// Removes the copies of the school's write-ahead log that starts kept for
// lost changes ("-wal.damaged-<date and time>", named in the order they were
// kept), all but the newest few and those keptCopyMayGo keeps.
void pruneKeptLogCopies(const QString &school);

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
