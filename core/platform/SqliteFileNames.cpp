#include "core/platform/SqliteFileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvanta::SqliteFileNames {

namespace {

// As many links as SQLite follows before it gives up (SQLITE_MAX_SYMLINK).
constexpr int kMostLinks = 100;

} // namespace

QString fileSqliteOpens(const QString &path)
{
    if (path.isEmpty())
        return path;
#ifdef Q_OS_UNIX
    // Part by part, as SQLite names the file it opens: each part is looked
    // at with the ones before it already resolved, so a ".." after a link
    // to a folder leaves the folder the link leads to (not the link's), a
    // link's relative target is read from the folder the link stands in,
    // and a link whose target is missing names the file SQLite would make
    // there. A loop stops where SQLite stops (and SQLite refuses the open).
    QStringList rest = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString resolved;
    if (!path.startsWith(QLatin1Char('/')))
        rest = QDir::currentPath().split(QLatin1Char('/'), Qt::SkipEmptyParts) + rest;
    int followed = 0;
    while (!rest.isEmpty()) {
        const QString part = rest.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            resolved.truncate(std::max<qsizetype>(resolved.lastIndexOf(QLatin1Char('/')), 0));
            continue;
        }
        const QString at = resolved + QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(at);
        struct stat status = {};
        if (followed <= kMostLinks && ::lstat(name.constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
            ++followed;
            QByteArray target(4096, '\0');
            const ssize_t got = ::readlink(name.constData(), target.data(), size_t(target.size()));
            if (got > 0 && got < target.size()) {
                target.truncate(qsizetype(got));
                const QString to = QFile::decodeName(target);
                if (to.startsWith(QLatin1Char('/')))
                    resolved.clear();
                rest = to.split(QLatin1Char('/'), Qt::SkipEmptyParts) + rest;
                continue;
            }
        }
        resolved = at;
    }
    return resolved.isEmpty() ? QStringLiteral("/") : resolved;
#else
    return QFileInfo(path).absoluteFilePath();
#endif
}

QString identityOf(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat status = {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    return QStringLiteral("%1:%2").arg(quint64(status.st_dev)).arg(quint64(status.st_ino));
#else
    return QFileInfo(path).canonicalFilePath();
#endif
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
