#include "core/platform/SchoolHolders.h"
#include "core/platform/SqliteFileNames.h"

#include <QDir>
#include <QFile>

#include <atomic>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvanta::SchoolHolders {

namespace {

std::atomic_int g_lockFailure{0};

// SQLite's lock bytes (its os_unix.c, fixed by its file format): the main
// file's pending, reserved and shared range from 1 GiB, and in the -shm the
// eight WAL lock bytes from 120 with the dead-man byte after them.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kMainLockBytes = 2 + 510;
constexpr off_t kShmLockOffset = 120;
constexpr off_t kShmLockBytes = 8 + 1;

#ifdef Q_OS_UNIX
// What one file's lock bytes say. A missing file holds nobody.
Look lookAt(const QString &path, off_t start, off_t length)
{
    Look look;
    const QString shown = QDir::toNativeSeparators(path);
    // Not waiting for a writer at a FIFO, and no terminal taken.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // A file this user cannot open (missing, in a folder closed to the
    // user, under a name that is no folder) SQLite cannot open either: no
    // connection of this user holds it, and the open of the school says
    // what is wrong with it.
    if (fd < 0) {
        look.seen = Seen::Nobody;
        return look;
    }
    struct stat info;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        look.reason = QStringLiteral("%1 is not a plain file.").arg(shown);
    } else if (const int failure = g_lockFailure.load(); failure != 0) {
        look.reason = QStringLiteral("the disk that holds %1 does not tell its file locks (%2)")
                          .arg(shown, qt_error_string(failure));
    } else if (::fcntl(fd, F_GETLK, &lock) != 0) {
        look.reason = QStringLiteral("the disk that holds %1 does not tell its file locks (%2)")
                          .arg(shown, qt_error_string(errno));
    } else if (lock.l_type == F_UNLCK) {
        look.seen = Seen::Nobody;
    } else {
        look.seen = Seen::Holder;
        look.pid = lock.l_pid;
    }
    ::close(fd);
    return look;
}
#endif

} // namespace

Look lookForOtherHolder(const QString &school)
{
#ifdef Q_OS_UNIX
    // The -shm first: an idle connection in WAL mode holds its dead-man
    // byte; a reader or writer of a school in rollback mode, the file's.
    Look look = lookAt(SqliteFileNames::indexOf(school), kShmLockOffset, kShmLockBytes);
    if (look.seen != Seen::Nobody)
        return look;
    return lookAt(school, kPendingByte, kMainLockBytes);
#else
    Q_UNUSED(school);
    Look look;
    look.seen = Seen::Nobody;
    return look;
#endif
}

QString describe(const Look &look)
{
    switch (look.seen) {
    case Seen::Nobody:
        return QString();
    case Seen::Holder:
        return look.pid > 0
            ? QStringLiteral("another program (process %1) has the school open").arg(look.pid)
            : QStringLiteral("another program has the school open");
    case Seen::CannotTell:
        break;
    }
    return QStringLiteral("whether another program has the school open cannot be told: %1").arg(look.reason);
}

QList<qint64> processesWithFileOpen(const QString &path, bool *told)
{
    QList<qint64> found;
    if (told)
        *told = false;
#ifdef Q_OS_LINUX
    struct stat wanted = {};
    if (::stat(QFile::encodeName(path).constData(), &wanted) != 0)
        return found;
    const QDir processes(QStringLiteral("/proc"));
    if (!processes.exists(QStringLiteral("self/fd")))
        return found;
    if (told)
        *told = true;
    const qint64 own = qint64(::getpid());
    for (const QString &entry : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == own)
            continue;
        // Another user's descriptors cannot be listed: it is skipped.
        const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &fd : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            struct stat open = {};
            // stat follows the descriptor to the file it has open.
            if (::stat(QFile::encodeName(descriptors.filePath(fd)).constData(), &open) == 0
                && open.st_dev == wanted.st_dev && open.st_ino == wanted.st_ino) {
                found.append(pid);
                break;
            }
        }
    }
#else
    Q_UNUSED(path);
#endif
    return found;
}

void setLockFailureForTests(int error)
{
    g_lockFailure = error;
}

int lockFailureForTests()
{
    return g_lockFailure.load();
}

} // namespace orvanta::SchoolHolders
