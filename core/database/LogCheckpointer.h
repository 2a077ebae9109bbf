#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

namespace orvanta {

// Copies the school's write-ahead log into the database file on a thread and
// connection of its own, in place of the checkpoints SQLite would otherwise
// run inside a commit of the connection that writes (the window's): a commit
// only appends to the log, and the copying and its syncs to the disk cost
// the window nothing. No commit of the writer copies a page of the log: the
// commit whose answer a phone waits for is never the one that copies it
// (one that did took 33-127 ms). Once the log holds kFramesBeforeCheckpoint
// pages, every commit wakes the thread.
//
// A round of the thread's copies passively (never waiting for or blocking
// the writer) pass after pass, each pass copying what the commits appended
// during the one before, until a pass finds nothing new (the writer's next
// commit then starts the log over) or a reader holds it back (its end and
// a later commit wake the thread again). Commits back to back append during
// every pass, so the log is never found copied whole at a commit and would
// grow without bound: past kFramesBeforeWriterCheckpoints pages, once a pass
// has left only the tail of the last few commits, the thread takes the
// writer's lock for that tail alone (SQLite's restart checkpoint), waiting
// at most kWaitForTheWriterLock for a moment between two commits; the log is
// then copied whole with no reader in it, and the writer's next commit
// starts it over. A commit meanwhile waits on its busy time as it would for
// another desk's. Only a log past the bound's allowance (commits back to
// back leave no moment between them) has the writer stand aside after its
// commit, its lock let go, while the thread copies the rest. The file is cut back to kLogBytesKept
// then (journal_size_limit), where it would otherwise keep its peak size (a reader that held a snapshot for
// minutes, hundreds of megabytes) until the school closes.
class LogCheckpointer
{
public:
    // SQLite's own point for its automatic checkpoints, in pages of the log.
    static constexpr int kFramesBeforeCheckpoint = 1000;
    // The log's bound, in pages, past which the thread takes the writer's
    // lock for the last tail of the log so that it starts over.
    static constexpr int kFramesBeforeWriterCheckpoints = 4 * kFramesBeforeCheckpoint;
    // The most pages the thread copies under the writer's lock at the bound
    // (half a megabyte: a few milliseconds beside the syncs), and the pages
    // past the bound on top, so that a log the passes cannot catch up with
    // (an import's commits back to back) still starts over.
    static constexpr int kFramesCopiedUnderTheWriterLock = 128;
    // Past the bound and that allowance the passes and tries have found no
    // moment between two commits (commits back to back): the writer, its
    // commit over and its lock let go, stands aside for the thread's copy
    // of the rest, at most kWriterParksAtMost: while no pass runs, or past
    // twice the bound whatever runs.
    static constexpr int kFramesWriterParks
        = kFramesBeforeWriterCheckpoints + kFramesCopiedUnderTheWriterLock;
    static constexpr int kFramesWriterParksDuringAPass = 2 * kFramesBeforeWriterCheckpoints;
    static constexpr std::chrono::milliseconds kWriterParksAtMost{500};
    // The longest the thread waits for the writer's lock, or with it for a
    // reader to leave the log, before it copies passively again. The writer
    // waits for its lock at most this beside the copying of the tail.
    static constexpr std::chrono::milliseconds kWaitForTheWriterLock{4};
    // The size the log's file is cut back to when the log starts over.
    static constexpr qint64 kLogBytesKept = 64 * 1024 * 1024;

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
    std::unique_lock<std::timed_mutex> hold();

    // Checkpoints are the only writes of the program to the database file
    // itself (every commit goes to the log). Each notes the file as it found
    // it before and as it left it after (by name, no descriptor opened):
    // a file found otherwise than the program's last write left it was
    // written by another process. A checkpoint of the writer's own outside
    // this class (a whole one before a restore) is bracketed by these two.
    void beginOwnWrite();
    void endOwnWrite();
    // Starts telling writes apart once the open's own writes to the file
    // (a new file's first page, the switch to write-ahead mode, the schema
    // pass) are done: the file as it stands then is the program's.
    void startWatching();
    // Whether the file stands as the program's own last write left it and
    // no write of another process was seen since the school opened; asked
    // before the last connection closes, so that a clean close is recorded
    // only for a file the program alone wrote.
    bool onlyOwnWrites();

    // The background checkpoints run so far (for tests).
    int checkpointsRun() const { return m_runs.load(); }
    // The rounds that ended with the log copied whole under the writer's
    // lock, for the writer's next commit to start it over (for tests).
    int closedUnderTheWriterLock() const { return m_closed.load(); }
    // The pages the log held at the last commit of a writer, as SQLite told
    // it (for tests: the writer's file size keeps its peak).
    static int framesAtLastCommit() { return s_framesAtLastCommit.load(); }

private:
    static int onCommit(void *self, sqlite3 *writer, const char *database, int frames);
    static int waitForTheWriterLock(void *self, int tries);
    void run();
    // One round: passes until the log is copied whole, a reader holds it
    // back or the checkpointer stops.
    void copyRound();
    enum class Pass {
        CopiedMore,       // the commits appended during it: another pass
        WriterLockNotHad, // the tail under the writer's lock was not had in time
        RoundEnds,
    };
    // What the last pass of a round found: the log's pages and those copied
    // (none yet: -1).
    struct Progress
    {
        int log = -1;
        int copied = -1;
    };
    // One pass; `last` is what the pass before found, and becomes this one's.
    Pass copyPass(Progress &last);
    Pass copyPassHeld(Progress &last);
    // The tries a round makes at the tail under the writer's lock before it
    // leaves it to the next commit's wake-up.
    static constexpr int kCloseTriesARound = 20;

    sqlite3 *m_writer = nullptr;
    QString m_path;
    // The file as the program's last write (or the open) left it, and
    // whether a write of another process was seen; under m_ownWrites.
    std::mutex m_ownWrites;
    QString m_lastOwnWrite;
    bool m_foreignWriteSeen = false;
    bool m_watching = false;
    sqlite3 *m_connection = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wanted = false;
    bool m_stopping = false;
    // The log's pages at the writer's last commit.
    std::atomic_int m_framesAtCommit{0};
    // Until when the thread's connection waits for a lock (its busy
    // handler): in the past but while it takes the writer's lock.
    std::chrono::steady_clock::time_point m_waitUntil{};
    std::atomic_int m_closed{0};
    // The writer standing aside after its commit, the thread's tries under
    // the writer's lock and whether the last one closed the log, and the
    // log's pages before which no commit stands aside again; under m_mutex.
    // A pass of the thread runs or waits for the checkpoints.
    bool m_inPass = false;
    bool m_writerParked = false;
    bool m_lastCloseDone = false;
    int m_parkAgainAt = 0;
    int m_closeTries = 0;
    std::condition_variable m_closeTried;
    std::timed_mutex m_checkpointing;
    std::atomic_int m_runs{0};
    std::thread m_thread;
    static std::atomic_int s_framesAtLastCommit;
};

} // namespace orvanta
