#pragma once

#include <QString>

namespace orvanta::SqliteFileNames {

// The files SQLite keeps beside a database while it is open.
enum class Companion {
    Log,     // "-wal": the write-ahead log
    Index,   // "-shm": the log's shared index
    Journal, // "-journal": the rollback journal
};
constexpr Companion kCompanions[] = {Companion::Log, Companion::Index, Companion::Journal};

// The file SQLite really opens for the database named `path`. SQLite
// follows a symbolic link (and a link to a link) to the file itself and
// keeps the log, its index and the rollback journal beside that file, not
// beside the link; so does every look of the program's at those files, and
// every comparison of a path with one SQLite names. A link whose target is
// missing names the file SQLite would make there. A path that is no link
// comes back absolute, its folder resolved.
QString fileSqliteOpens(const QString &path);

// Which file stands at `path` now, links followed ("device:inode"), or
// empty when none does: a name that leads to another file than the one a
// connection opened earlier is no longer that connection's school.
QString identityOf(const QString &path);

// "<the file SQLite opens>-wal" (or -shm, -journal): the one way the
// program names a companion of a database it or another process may open.
QString companionOf(const QString &path, Companion companion);

// The same, one for each companion.
inline QString logOf(const QString &path)
{
    return companionOf(path, Companion::Log);
}
inline QString indexOf(const QString &path)
{
    return companionOf(path, Companion::Index);
}
inline QString journalOf(const QString &path)
{
    return companionOf(path, Companion::Journal);
}

// The suffix of a companion ("-wal", "-shm", "-journal").
QString suffixOf(Companion companion);

} // namespace orvanta::SqliteFileNames
