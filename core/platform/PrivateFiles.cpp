#include "core/platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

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

QString temporaryNameFor(const QString &fileName, quint64 random)
{
    return QLatin1Char('.') + fileName + QLatin1Char('.') + QString::number(random, 36) + QStringLiteral(".part");
}

QString temporaryNamePattern()
{
    // A 64-bit number takes at most 13 digits in base 36.
    return QStringLiteral("^\\.(.+)\\.[0-9a-z]{1,13}\\.part$");
}

bool writeOwnFile(const QString &path, const QByteArray &bytes, QString *error)
{
    const QFileInfo named(path);
    const QString folder = named.absolutePath();
    if (!ensureOwnFolder(folder, error))
        return false;
    const QString shown = QDir::toNativeSeparators(path);
#ifdef Q_OS_UNIX
    // Everything below is done relative to one descriptor of the folder,
    // and no step follows a link: a name looked at and then opened again
    // could be swapped for a link between the two, and a save would write
    // through it (another process of the user may plant one at any time).
    const int dir
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        setError(error,
            QStringLiteral("The folder %1 could not be opened: %2")
                .arg(QDir::toNativeSeparators(folder), qt_error_string(errno)));
        return false;
    }
    const auto fail = [&](const QString &text) {
        setError(error, text);
        ::close(dir);
        return false;
    };
    // The folder the descriptor names is still the user's own private one,
    // whatever was put at its name after it was checked.
    struct stat info;
    if (::fstat(dir, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()
        || (info.st_mode & 077) != 0)
        return fail(
            QStringLiteral("The folder %1 is not the user's own.").arg(QDir::toNativeSeparators(folder)));

    // A new name nobody can have prepared: created here or not at all.
    const QByteArray name = QFile::encodeName(named.fileName());
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(
            temporaryNameFor(named.fileName(), QRandomGenerator::system()->generate64()));
        fd = ::openat(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(QStringLiteral("%1 could not be written: %2").arg(shown, qt_error_string(errno)));
    const auto dropTemporary = [&](const QString &text) {
        const QString reason = text.arg(shown, qt_error_string(errno));
        ::close(fd);
        ::unlinkat(dir, temporary.constData(), 0);
        return fail(reason);
    };
    // The user's alone from its first byte, whatever the mask.
    if (::fchmod(fd, 0600) != 0)
        return dropTemporary(QStringLiteral("%1 could not be made private: %2"));
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            if (step == 0)
                errno = ENOSPC;
            return dropTemporary(QStringLiteral("%1 could not be written: %2"));
        }
        written += step;
    }
    if (::fsync(fd) != 0)
        return dropTemporary(QStringLiteral("%1 could not be written: %2"));
    if (::close(fd) != 0) {
        const QString reason
            = QStringLiteral("%1 could not be written: %2").arg(shown, qt_error_string(errno));
        ::unlinkat(dir, temporary.constData(), 0);
        return fail(reason);
    }
    // The rename replaces whatever stands at the name (a link, a FIFO)
    // without following it; what a link pointed to stays as it was.
    if (::renameat(dir, temporary.constData(), dir, name.constData()) != 0) {
        const QString reason
            = QStringLiteral("%1 could not be written: %2").arg(shown, qt_error_string(errno));
        ::unlinkat(dir, temporary.constData(), 0);
        return fail(reason);
    }
    // The new name is kept once the folder's entry is on disk.
    ::fsync(dir);
    ::close(dir);
    return true;
#else
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.commit()) {
        setError(error, QStringLiteral("%1 could not be written: %2").arg(shown, file.errorString()));
        if (file.isOpen())
            file.cancelWriting();
        return false;
    }
    return true;
#endif
}

SmallFileRead readOwnSmallFile(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *error,
    const QStringList &secondNameNotOf)
{
    bytes->clear();
    const QString shown = QDir::toNativeSeparators(path);
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    // Decided on a descriptor that reads nothing and whose close drops no
    // lock (O_PATH), then only the file that descriptor names is opened to
    // be read: a file with a second name may be the school itself (a hard
    // link planted at the record's name), and closing any readable
    // descriptor of this process on the school's file drops every lock
    // SQLite holds on it. A name looked at and then opened again could be
    // swapped between the two. The program writes its own small files by a
    // rename, under one name.
    const int named = ::open(native.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (named < 0) {
        if (errno == ENOENT)
            return SmallFileRead::Missing;
        setError(error, QStringLiteral("%1 could not be read: %2").arg(shown, qt_error_string(errno)));
        return SmallFileRead::Refused;
    }
    struct stat seen;
    QString refusal;
    if (::fstat(named, &seen) != 0)
        refusal = QStringLiteral("%1 could not be read: %2").arg(shown, qt_error_string(errno));
    else if (!S_ISREG(seen.st_mode))
        refusal = QStringLiteral("%1 is not a plain file.").arg(shown);
    else if (seen.st_nlink != 1 && secondNameNotOf.isEmpty())
        refusal = QStringLiteral("%1 is a second name of another file.").arg(shown);
    else if (seen.st_size > maxBytes)
        refusal = QStringLiteral("%1 is larger than such a file can be.").arg(shown);
    // Still the file at the name once its names were counted: a file that
    // lost a second name meanwhile may be known by another name alone.
    struct stat atName;
    if (refusal.isEmpty()
        && (::lstat(native.constData(), &atName) != 0 || atName.st_dev != seen.st_dev
            || atName.st_ino != seen.st_ino))
        refusal = QStringLiteral("%1 changed while it was read.").arg(shown);
    // A second name that a copy of the folder by links gave the file (a
    // snapshot tool's) is harmless, unless the file is one of those whose
    // descriptor must never be closed here; those are refused whatever
    // their names (one the file had may have gone meanwhile).
    if (refusal.isEmpty()) {
        for (const QString &guarded : secondNameNotOf) {
            struct stat other;
            if (::stat(QFile::encodeName(guarded).constData(), &other) == 0 && other.st_dev == seen.st_dev
                && other.st_ino == seen.st_ino) {
                refusal = QStringLiteral("%1 is a second name of %2.").arg(shown, QDir::toNativeSeparators(guarded));
                break;
            }
        }
    }
    int fd = -1;
    if (refusal.isEmpty()) {
        // The file the descriptor names, whatever stands at the name by now;
        // without a FIFO's wait (it is a plain file, but checked again).
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(named);
        fd = ::open(self.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            refusal = QStringLiteral("%1 could not be read: %2").arg(shown, qt_error_string(errno));
    }
    ::close(named);
    if (fd < 0) {
        setError(error, refusal);
        return SmallFileRead::Refused;
    }
    struct stat info;
    SmallFileRead result = SmallFileRead::Refused;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != seen.st_dev
        || info.st_ino != seen.st_ino) {
        setError(error, QStringLiteral("%1 is not a plain file.").arg(shown));
    } else if (info.st_size > maxBytes) {
        setError(error, QStringLiteral("%1 is larger than such a file can be.").arg(shown));
    } else {
        // Read to the bound and one byte past it: a file that grows meanwhile
        // is refused, not read without end.
        bytes->resize(qsizetype(maxBytes + 1));
        qint64 got = 0;
        for (;;) {
            const ssize_t n = ::read(fd, bytes->data() + got, size_t(maxBytes + 1 - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
            if (got > maxBytes)
                break;
        }
        if (got > maxBytes) {
            setError(error, QStringLiteral("%1 is larger than such a file can be.").arg(shown));
        } else {
            bytes->resize(qsizetype(got));
            result = SmallFileRead::Read;
        }
    }
    ::close(fd);
    if (result != SmallFileRead::Read)
        bytes->clear();
    return result;
#else
    Q_UNUSED(secondNameNotOf);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return SmallFileRead::Missing;
    QFile file(path);
    if (info.isSymLink() || !info.isFile() || info.size() > maxBytes || !file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("%1 is not a plain file that can be read.").arg(shown));
        return SmallFileRead::Refused;
    }
    *bytes = file.read(maxBytes + 1);
    if (bytes->size() > maxBytes) {
        bytes->clear();
        setError(error, QStringLiteral("%1 is larger than such a file can be.").arg(shown));
        return SmallFileRead::Refused;
    }
    return SmallFileRead::Read;
#endif
}

} // namespace orvanta::PrivateFiles
