#pragma once

#include <QString>
#include <QtGlobal>

namespace orvanta {

// The disk a restore of a backup over the open school takes beside the
// school at its most, and what the school's disk has free. A restore writes,
// on the school's disk: the safety backup of the school as it stands (about
// the school's size with its log), the backup's school decrypted beside it
// (about the backup's size: the container does not compress), the restored
// pages in the school's log as the one transaction writes them (the
// backup's size again), and the school's file grown to the restored size
// when that is larger. Each of these is gone or replaced once it ends; at
// its most they all stand at once.
struct RestoreDiskUse
{
    qint64 needed = 0;
    // Free on the school's disk; -1 when it cannot be told.
    qint64 available = -1;

    // Whether the disk can hold it (also when its room cannot be told: the
    // restore then stops on the first write that finds no room, as before).
    bool fits() const { return available < 0 || available >= needed; }
    // "about 1.2 GB of disk (3.4 GB free)", for the restore's question.
    QString described() const;
    // Why a restore the disk cannot hold is refused before it starts.
    QString refusal() const;
};

// What restoring `backup` over the school at `school` takes.
[[nodiscard]] RestoreDiskUse restoreDiskUse(const QString &school, const QString &backup);

} // namespace orvanta
