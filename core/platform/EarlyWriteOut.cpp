#include "core/platform/EarlyWriteOut.h"

#include <QFile>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace orvanta {

namespace EarlyWriteOut {

void start(int fd)
{
#ifdef Q_OS_LINUX
    // Offset and length 0: the whole file. Pages already being written out
    // are not waited for.
    if (fd >= 0)
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(fd);
#endif
}

void start(const QString &path)
{
#ifdef Q_OS_LINUX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    start(fd);
    ::close(fd);
#else
    Q_UNUSED(path);
#endif
}

} // namespace EarlyWriteOut

} // namespace orvanta
