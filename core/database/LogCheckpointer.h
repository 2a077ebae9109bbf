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
// then only appends to the log, and the copying and its syncs to the disk
// cost the window nothing. The checkpoints are passive: they copy what is
// committed, never wait for or block the writer, and lose nothing a commit
// wrote. Once the log holds kFramesBeforeCheckpoint pages, every commit asks
// for one.
//
// The log starts over only at a commit that finds it copied whole, and
// commits back to back (a burst of payments, phones posting) append while
// the thread copies, so the thread alone never catches up with them. Past
// kFramesBeforeWriterCheckpoints pages the writer therefore copies the rest
// in its own commit, before it appends again, and the next commit starts
// the log over: the log stays near that bound. The writer does so only when
// what is left to copy is small: at most kFramesWriterCopies pages beyond
// those of its own commit (kFramesWriterCatchesUp while the thread keeps
// copying all it finds), and only after the thread's checkpoint: a commit
// waits kWriterWaitsForTheThread at most for one to end, then leaves the
// copying to its next commit, and the thread starts no round until then.
// A larger backlog (a reader
// that held a snapshot for minutes kept every checkpoint from passing it,
// and the log grew to hundreds of megabytes) is the thread's to copy, which
// the commit only wakes: copied inside a commit it stalled the window for
// most of a second. The commits after the thread's copy find little left,
// copy it and start the log over, and the file is cut back to kLogBytesKept
// then (journal_size_limit), where it would otherwise keep its peak size
// until the school closes.
class LogCheckpointer
{
public:
    // SQLite's own point for its automatic checkpoints, in pages of the log.
    static constexpr int kFramesBeforeCheckpoint = 1000;
    // The longest a commit waits for a checkpoint of the thread's to end
    // before it copies the rest itself: a round of commits back to back
    // takes a few milliseconds, one over a backlog a reader left hundreds.
    static constexpr std::chrono::milliseconds kWriterWaitsForTheThread{20};
    // The log's bound, in pages, past which the writer checkpoints itself.
    static constexpr int kFramesBeforeWriterCheckpoints = 4 * kFramesBeforeCheckpoint;
    // The most pages written by other commits that a writer copies in its
    // own: as many as the bound, 16 MB, about ten milliseconds of copying.
    static constexpr int kFramesWriterCopies = kFramesBeforeWriterCheckpoints;
    // The same while the thread's last checkpoint copied all the log held:
    // commits back to back leave what they appended while it ran, which the
    // writer must copy for the log to start over, and a busy disk's slow
    // syncs make that more than the bound.
    static constexpr int kFramesWriterCatchesUp = 4 * kFramesBeforeWriterCheckpoints;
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
    // The most pages a commit of the writer copied beyond its own (an upper
    // bound: pages the thread copied meanwhile may be counted; for tests).
    int largestWriterCopy() const { return m_largestWriterCopy.load(); }
    // The commits that waited the whole of kWriterWaitsForTheThread for a
    // checkpoint of the thread and then left the copying to a later commit
    // (for tests: one a round of the thread at most).
    int commitsThatWaitedInVain() const { return m_waitedInVain.load(); }
    // The pages the log held at the last commit of a writer, as SQLite told
    // it (for tests: the writer's file size keeps its peak).
    static int framesAtLastCommit() { return s_framesAtLastCommit.load(); }

private:
    // What the last checkpoint found: the pages in the log and those copied
    // into the file, of the log that was current at `epoch`.
    struct Copied
    {
        int epoch = -1;
        int logFrames = 0;
        int copiedFrames = 0;
    };

    static int onCommit(void *self, sqlite3 *writer, const char *database, int frames);
    static qint64 dataVersionOf(sqlite3 *writer);
    void noteCopied(int epoch, int logFrames, int copiedFrames);
    void run();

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
    // Set by a writer's commit that found the thread copying: its next
    // commit copies what is left, and the thread starts no round until then.
    bool m_writerCopiesNext = false;
    // Raised by the writer each time it finds the log started over; with
    // m_copied, under m_mutex.
    int m_logEpoch = 0;
    Copied m_copied;
    // The log's pages at the writer's last commit (the writer's own).
    int m_framesSeen = -1; // none yet: a log left by the last run is no commit's own
    // The writer's data version at its last commit past the point (the
    // writer's own): a change since is another connection's commit.
    qint64 m_dataVersion = -1;
    std::atomic_int m_largestWriterCopy{0};
    std::atomic_int m_waitedInVain{0};
    std::timed_mutex m_checkpointing;
    std::atomic_int m_runs{0};
    std::thread m_thread;
    static std::atomic_int s_framesAtLastCommit;
};

} // namespace orvanta
