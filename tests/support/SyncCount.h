#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace orvanta::test {

// Counts the syncs SQLite asks of each file, by its name, for every
// connection the process opens while a count lives (the program's, Qt's,
// the helpers' own): a shim over the default file system of SQLite, made
// the default for the count's life. Connections opened under it keep going
// through it after; it then only passes their calls on.
class SyncCount
{
public:
    SyncCount();
    ~SyncCount();
    SyncCount(const SyncCount &) = delete;
    SyncCount &operator=(const SyncCount &) = delete;

    // Syncs by file name (as SQLite named the file), since the count began.
    QHash<QString, int> syncs() const;
};

// The syncs of one restore on the open school: named "Lakeview Academy"
// with one learner (ADM-1), it is backed up under `password`, given a second
// learner, and the backup restored while a count lives. Nothing, with `why`
// said, when a step fails or the school restored holds other learners.
std::optional<QHash<QString, int>> syncsOfARestore(
    const QString &backup, const QString &password, QString *why);

} // namespace orvanta::test
