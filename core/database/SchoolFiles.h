#pragma once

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
// Removes the copies of the school's write-ahead log that starts kept for
// lost changes ("-wal.damaged-<date and time>"), all but the newest few.
void pruneKeptLogCopies(const QString &school);

} // namespace orvanta
