#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace orvanta {

// SQLite's quick check of every page of a school file, on a thread and a
// read-only connection of its own, with the file read from start to end on
// a second thread beside it: the quick check reads pages in the order of
// the b-trees, which on a file out of the page cache costs several times a
// read in order, so the read-ahead brings the pages in first and the check
// finds most of them there. Nothing is written to the school until it has
// passed (the store's write gate waits for it).
class SchoolStructureCheck
{
public:
    // Starts at once; `ended` (when given) is called on the check's thread
    // once the check has ended, not when it was broken off.
    explicit SchoolStructureCheck(const QString &path, std::function<void()> ended = {});
    // Breaks off a check still running and waits for its threads.
    ~SchoolStructureCheck();
    SchoolStructureCheck(const SchoolStructureCheck &) = delete;
    SchoolStructureCheck &operator=(const SchoolStructureCheck &) = delete;

    bool hasEnded() const { return m_ended.load(); }
    // Waits for the end of the check; what it found, empty when the file passed.
    QString wait();

private:
    std::atomic_bool m_cancel{false};
    std::atomic_bool m_ended{false};
    std::mutex m_mutex;
    std::condition_variable m_endedSignal;
    QString m_problem;
    std::thread m_thread;
};

// Reads `path` from start to end in large blocks and drops the bytes, so that
// the system holds the file in its page cache; stops early once `stop` is set.
// Read through SQLite's own handle (SqliteFileReader), as the school is open
// meanwhile. The bytes read.
qint64 readFileInOrder(const QString &path, const std::atomic_bool &stop);

} // namespace orvanta
