#include "core/platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvanta::PrivateFiles {

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

bool isOwnFolder(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info;
    const QByteArray native = QFile::encodeName(path);
    return lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid()
        && (info.st_mode & 077) == 0;
#else
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
#endif
}

bool ensureOwnFolder(const QString &path, QString *error)
{
    if (path.isEmpty()) {
        setError(error, QStringLiteral("No folder was named."));
        return false;
    }
    const QString shown = QDir::toNativeSeparators(path);
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    struct stat info;
    if (lstat(native.constData(), &info) != 0) {
        const QString parent = QFileInfo(QDir::cleanPath(path)).absolutePath();
        if (!QDir().mkpath(parent)) {
            setError(error,
                QStringLiteral("The folder %1 could not be made.").arg(QDir::toNativeSeparators(parent)));
            return false;
        }
        // Made private at once: no moment in which another user may enter.
        if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            setError(error,
                QStringLiteral("The folder %1 could not be made: %2").arg(shown, qt_error_string(errno)));
            return false;
        }
        if (lstat(native.constData(), &info) != 0) {
            setError(error, QStringLiteral("The folder %1 could not be read.").arg(shown));
            return false;
        }
    }
    if (!S_ISDIR(info.st_mode)) {
        setError(error, QStringLiteral("%1 is not a folder.").arg(shown));
        return false;
    }
    if (info.st_uid != geteuid()) {
        setError(error, QStringLiteral("The folder %1 belongs to another user.").arg(shown));
        return false;
    }
    // Only taken away: a folder the user made read-only (0555) stays so
    // for its owner (0500), and the open that follows refuses to write in
    // it rather than finding it made writable behind the user's back.
    if ((info.st_mode & 077) != 0 && chmod(native.constData(), info.st_mode & 0700) != 0) {
        setError(error,
            QStringLiteral("The folder %1 could not be made private: %2").arg(shown, qt_error_string(errno)));
        return false;
    }
    return true;
#else
    if (!QDir().mkpath(path)) {
        setError(error, QStringLiteral("The folder %1 could not be made.").arg(shown));
        return false;
    }
    return true;
#endif
}

bool narrowToOwner(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info;
    const QByteArray native = QFile::encodeName(path);
    if (lstat(native.constData(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid())
        return false;
    // chmod names the file: no descriptor of ours is opened (and closed) on
    // a file SQLite may hold locks on.
    return (info.st_mode & 077) == 0 || chmod(native.constData(), info.st_mode & 0700) == 0;
#else
    Q_UNUSED(path);
    return true;
#endif
}

bool ensureOwnFile(const QString &path, QString *error)
{
    if (!ensureOwnFolder(QFileInfo(path).absolutePath(), error))
        return false;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (lstat(native.constData(), &info) == 0) {
        if (narrowToOwner(path))
            return true;
        setError(error,
            QStringLiteral("The file %1 could not be made private.").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) {
        setError(error,
            QStringLiteral("The file %1 could not be made: %2")
                .arg(QDir::toNativeSeparators(path), qt_error_string(errno)));
        return false;
    }
    if (fd >= 0)
        ::close(fd);
    return narrowToOwner(path);
#else
    Q_UNUSED(path);
    return true;
#endif
}

bool openOwnSaveFile(QSaveFile &file, QIODevice::OpenMode mode, QString *error)
{
    if (!ensureOwnFolder(QFileInfo(file.fileName()).absolutePath(), error))
        return false;
    if (!file.open(mode) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        setError(error, file.errorString());
        if (file.isOpen())
            file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace orvanta::PrivateFiles
