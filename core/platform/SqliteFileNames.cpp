#include "core/platform/SqliteFileNames.h"

#include <QDir>
#include <QFileInfo>

namespace orvanta::SqliteFileNames {

namespace {

// As many links as SQLite follows before it gives up (SQLITE_MAX_SYMLINK).
constexpr int kMostLinks = 100;

} // namespace

QString fileSqliteOpens(const QString &path)
{
    if (path.isEmpty())
        return path;
    QString at = QFileInfo(path).absoluteFilePath();
    // Each link in turn, so one whose target is missing still names where
    // SQLite would open (and make) the file; a loop stops where SQLite stops.
    for (int followed = 0; followed < kMostLinks; ++followed) {
        const QFileInfo link(at);
        if (!link.isSymLink())
            break;
        at = link.symLinkTarget();
    }
    const QFileInfo file(at);
    // The folders on the way are links as well, perhaps: SQLite resolves
    // every part of the name.
    const QString folder = QDir(file.absolutePath()).canonicalPath();
    return folder.isEmpty() ? QDir::cleanPath(at) : folder + QLatin1Char('/') + file.fileName();
}

QString suffixOf(Companion companion)
{
    switch (companion) {
    case Companion::Log:
        return QStringLiteral("-wal");
    case Companion::Index:
        return QStringLiteral("-shm");
    case Companion::Journal:
        return QStringLiteral("-journal");
    }
    return QStringLiteral("-wal");
}

QString companionOf(const QString &path, Companion companion)
{
    return fileSqliteOpens(path) + suffixOf(companion);
}

} // namespace orvanta::SqliteFileNames
