#pragma once

#include <QHash>
#include <QString>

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

} // namespace orvanta::test
