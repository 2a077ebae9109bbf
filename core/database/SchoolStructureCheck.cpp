#include "core/database/SchoolStructureCheck.h"

#include "core/database/DatabaseManager.h"

#include <QFile>

#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace orvanta {

qint64 readFileInOrder(const QString &path, const std::atomic_bool &stop)
{
    constexpr qint64 kBlock = 1024 * 1024;
    std::vector<char> block(kBlock);
    qint64 total = 0;
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // The system reads further ahead on a file it is told is read in order.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    while (!stop.load()) {
        const ssize_t got = ::read(fd, block.data(), size_t(kBlock));
        if (got <= 0)
            break;
        total += got;
    }
    ::close(fd);
#else
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 0;
    while (!stop.load()) {
        const qint64 got = file.read(block.data(), kBlock);
        if (got <= 0)
            break;
        total += got;
    }
#endif
    return total;
}

SchoolStructureCheck::SchoolStructureCheck(const QString &path, std::function<void()> ended)
{
    m_thread = std::thread([this, path, ended = std::move(ended)] {
        // The read ahead only serves the check: once the check has its
        // verdict (it failed early, or the file was in memory already) the
        // rest of a large file or log is not read before the writes waiting
        // on the verdict may go on.
        std::atomic_bool checkDone{false};
        std::thread readAhead([this, &path, &checkDone] {
            readFileInOrder(path, checkDone);
            readFileInOrder(path + QStringLiteral("-wal"), checkDone);
        });
        QString problem = DatabaseManager::checkSchoolFile(path, &m_cancel, DatabaseManager::FileCheck::Pages);
        checkDone = true;
        readAhead.join();
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_problem = std::move(problem);
            m_ended = true;
        }
        m_endedSignal.notify_all();
        if (ended && !m_cancel.load())
            ended();
    });
}

SchoolStructureCheck::~SchoolStructureCheck()
{
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

QString SchoolStructureCheck::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_endedSignal.wait(lock, [this] { return m_ended.load(); });
    return m_problem;
}

} // namespace orvanta
