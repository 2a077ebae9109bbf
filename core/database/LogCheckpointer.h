#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

namespace orvanta {

// Copies the school's write-ahead log into the database file on a thread and
// connection of its own, in place of the checkpoints SQLite would otherwise
// run inside a commit of the connection that writes (the window's): a commit
// then only appends to the log, and the copying and its syncs to the disk
// cost the window nothing. The checkpoints are passive: they copy what is
// committed, never wait for or block the writer, and lose nothing a commit
// wrote. Once the log holds kFramesBeforeCheckpoint pages, every commit asks
// for one, so the log is started over as soon as it has been copied whole and
// does not grow without bound.
class LogCheckpointer
{
public:
    // SQLite's own point for its automatic checkpoints, in pages of the log.
    static constexpr int kFramesBeforeCheckpoint = 1000;

    // Takes the checkpoints over from `writer`, the open connection of the
    // database at `path`. Before `writer` closes, handBack() and the
    // destructor run, so that the closing writer is the last connection and
    // empties the log.
    LogCheckpointer(sqlite3 *writer, const QString &path);
    // Waits for a checkpoint that is running and closes the thread's
    // connection; `writer` is not touched (it may be gone at the program's end).
    ~LogCheckpointer();

    // Gives `writer` SQLite's automatic checkpoints back.
    void handBack();
    LogCheckpointer(const LogCheckpointer &) = delete;
    LogCheckpointer &operator=(const LogCheckpointer &) = delete;

    // Held while the writer checkpoints the log itself (a whole checkpoint
    // before a restore, after a wipe): no background checkpoint runs
    // meanwhile, which would make that one give up busy and leave the log.
    std::unique_lock<std::mutex> hold();

    // The background checkpoints run so far (for tests).
    int checkpointsRun() const { return m_runs.load(); }

private:
    static int onCommit(void *self, sqlite3 *writer, const char *database, int frames);
    void run();

    sqlite3 *m_writer = nullptr;
    sqlite3 *m_connection = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wanted = false;
    bool m_stopping = false;
    std::mutex m_checkpointing;
    std::atomic_int m_runs{0};
    std::thread m_thread;
};

} // namespace orvanta
