#include "core/database/SchoolStructureCheck.h"

#include "core/database/DatabaseManager.h"
#include "core/database/SqliteFileReader.h"
#include "core/platform/SqliteFileNames.h"

#include <vector>

namespace orvanta {

qint64 readFileInOrder(const QString &path, const std::atomic_bool &stop)
{
    // Through SQLite's own handle: the school is open on connections of
    // this process meanwhile, whose locks a descriptor of the read's own
    // would drop as it closed.
    const SqliteFileReader file(path);
    if (!file.isOpen())
        return 0;
    constexpr qint64 kBlock = 1024 * 1024;
    std::vector<char> block(kBlock);
    qint64 total = 0;
    while (!stop.load()) {
        qint64 got = 0;
        if (!file.read(block.data(), kBlock, total, &got) || got <= 0)
            break;
        total += got;
    }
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
            readFileInOrder(SqliteFileNames::logOf(path), checkDone);
        });
        QString problem
            = DatabaseManager::checkSchoolFile(path, &m_cancel, DatabaseManager::FileCheck::Pages);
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
