#include "core/database/LogCheckpointer.h"

#include "core/database/ContentCheckRecord.h"
#include "core/database/SchoolFiles.h"

#include <QByteArray>

#include <sqlite3.h>

namespace orvanta {

std::atomic_int LogCheckpointer::s_framesAtLastCommit{0};

LogCheckpointer::LogCheckpointer(sqlite3 *writer, const QString &path)
    : m_writer(writer)
    , m_path(path)
{
    // A log that grew past the bound (a reader held a snapshot) is cut back
    // when the writer starts it over, not kept at its peak size.
    const QByteArray sizeLimit = "PRAGMA journal_size_limit = " + QByteArray::number(kLogBytesKept);
    sqlite3_exec(m_writer, sizeLimit.constData(), nullptr, nullptr, nullptr);
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_connection, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        // Without a connection of its own the writer keeps checkpointing as
        // SQLite does.
        sqlite3_close(m_connection);
        m_connection = nullptr;
        return;
    }
    // The syncs of a checkpoint as the school's own connection makes them.
    sqlite3_exec(m_connection, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    skipSyncsOfPassingCopy(m_connection);
    // The hook replaces SQLite's automatic checkpoint on the writer.
    sqlite3_wal_hook(m_writer, &LogCheckpointer::onCommit, this);
    m_thread = std::thread([this] { run(); });
}

LogCheckpointer::~LogCheckpointer()
{
    if (!m_connection)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
    // While the writer is open this is not the last connection, and its
    // close leaves the log to the writer's; at the program's end, with the
    // writer gone, it copies the log into the file as the last one does.
    sqlite3_close(m_connection);
}

void LogCheckpointer::beginOwnWrite()
{
    const QString now = ContentCheckRecord::ownWriteFacts(m_path);
    const std::lock_guard<std::mutex> lock(m_ownWrites);
    if (m_watching && (now.isEmpty() || now != m_lastOwnWrite))
        m_foreignWriteSeen = true;
}

void LogCheckpointer::endOwnWrite()
{
    const QString now = ContentCheckRecord::ownWriteFacts(m_path);
    const std::lock_guard<std::mutex> lock(m_ownWrites);
    m_lastOwnWrite = now;
}

void LogCheckpointer::startWatching()
{
    const std::unique_lock<std::timed_mutex> running(m_checkpointing);
    const QString now = ContentCheckRecord::ownWriteFacts(m_path);
    const std::lock_guard<std::mutex> lock(m_ownWrites);
    m_lastOwnWrite = now;
    m_watching = true;
}

bool LogCheckpointer::onlyOwnWrites()
{
    const std::unique_lock<std::timed_mutex> running(m_checkpointing);
    const QString now = ContentCheckRecord::ownWriteFacts(m_path);
    const std::lock_guard<std::mutex> lock(m_ownWrites);
    return m_watching && !m_foreignWriteSeen && !now.isEmpty() && now == m_lastOwnWrite;
}

void LogCheckpointer::handBack()
{
    if (m_connection)
        sqlite3_wal_autocheckpoint(m_writer, kFramesBeforeCheckpoint);
}

std::unique_lock<std::timed_mutex> LogCheckpointer::hold()
{
    return std::unique_lock<std::timed_mutex>(m_checkpointing);
}

// The writer's count of commits by other connections (PRAGMA data_version,
// which its own commits leave alone), or -1 when it cannot be read.
qint64 LogCheckpointer::dataVersionOf(sqlite3 *writer)
{
    sqlite3_stmt *statement = nullptr;
    qint64 version = -1;
    if (sqlite3_prepare_v2(writer, "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return version;
}

int LogCheckpointer::onCommit(void *self, sqlite3 *writer, const char *database, int frames)
{
    // Called inside every commit of the writer: below the point it costs a
    // comparison, above it a wake-up of the thread, and only past the bound,
    // with little left to copy, the copying itself.
    auto *checkpointer = static_cast<LogCheckpointer *>(self);
    // Fewer pages than at the last commit: the log started over with this one.
    bool startedOver = frames < checkpointer->m_framesSeen;
    // The first commit after the open may find a log the last run left
    // uncopied; it is the thread's to copy, not this commit's own pages.
    const bool first = checkpointer->m_framesSeen < 0;
    int ownFrames = first ? 0 : startedOver ? frames : frames - checkpointer->m_framesSeen;
    checkpointer->m_framesSeen = frames;
    // Another desk (a process of its own on the file) appends to the log
    // between two commits of the writer's, and may start it over: its pages
    // are then no commit's own here, and what the last checkpoint copied
    // tells nothing of the log as it now stands. A commit copied another
    // desk's import of 48 MB inside itself. Asked only past the point, where
    // the writer may copy.
    bool othersWrote = false;
    if (frames >= kFramesBeforeCheckpoint || startedOver) {
        const qint64 version = dataVersionOf(writer);
        othersWrote = version < 0 || version != checkpointer->m_dataVersion;
        checkpointer->m_dataVersion = version;
    }
    if (othersWrote) {
        ownFrames = 0;
        startedOver = true; // a new log for what is known copied of it
    }
    s_framesAtLastCommit = frames;
    int epoch = 0;
    int copied = 0;
    int allowed = kFramesWriterCopies;
    {
        const std::lock_guard<std::mutex> lock(checkpointer->m_mutex);
        if (startedOver)
            ++checkpointer->m_logEpoch;
        epoch = checkpointer->m_logEpoch;
        const Copied &last = checkpointer->m_copied;
        // What a checkpoint of this log copied; nothing is known copied of a
        // log no checkpoint has seen yet.
        if (last.epoch == epoch && last.logFrames <= frames) {
            copied = last.copiedFrames;
            // A thread that copies all it finds but falls behind commits
            // back to back (syncs slowed by a busy disk) leaves more.
            if (last.copiedFrames == last.logFrames && !othersWrote)
                allowed = kFramesWriterCatchesUp;
        }
    }
    if (frames >= kFramesBeforeWriterCheckpoints && frames - copied <= allowed + ownFrames) {
        // After the thread's checkpoint, which would make this one give up
        // busy; that one copies no more than is left here. A long one (a
        // backlog a reader left, a busy disk's syncs) is not waited out: it
        // held the window for 200 ms and more. The thread then starts no
        // further round, and the writer's next commit copies what is left.
        // Nothing is appended meanwhile, so this one copies the log whole
        // unless a reader holds a snapshot in it, and the writer's next
        // commit starts the log over.
        // A commit that already waited in vain for this round of the
        // thread's has left the copying to the commits after it: they only
        // look whether the round has ended. Each waiting in turn held every
        // phone's register post back 20 ms while a busy disk's syncs kept
        // the round going (17 posts in a row of 40).
        bool waitedInThisRound = false;
        {
            const std::lock_guard<std::mutex> lock(checkpointer->m_mutex);
            waitedInThisRound = checkpointer->m_writerCopiesNext;
        }
        std::unique_lock<std::timed_mutex> running(checkpointer->m_checkpointing, std::defer_lock);
        if (waitedInThisRound)
            (void)running.try_lock();
        else if (!running.try_lock_for(kWriterWaitsForTheThread))
            ++checkpointer->m_waitedInVain;
        {
            const std::lock_guard<std::mutex> lock(checkpointer->m_mutex);
            checkpointer->m_writerCopiesNext = !running.owns_lock();
        }
        if (!running.owns_lock())
            return SQLITE_OK;
        int logFrames = 0;
        int copiedFrames = 0;
        checkpointer->beginOwnWrite();
        const int copiedResult = sqlite3_wal_checkpoint_v2(
            writer, database, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
        checkpointer->endOwnWrite();
        if (copiedResult == SQLITE_OK) {
            checkpointer->noteCopied(epoch, logFrames, copiedFrames);
            const int beyondOwn = copiedFrames - copied - ownFrames;
            int largest = checkpointer->m_largestWriterCopy.load();
            while (beyondOwn > largest
                && !checkpointer->m_largestWriterCopy.compare_exchange_weak(largest, beyondOwn))
                ;
        }
        return SQLITE_OK;
    }
    if (frames >= kFramesBeforeCheckpoint) {
        {
            const std::lock_guard<std::mutex> lock(checkpointer->m_mutex);
            // The copying is the thread's again.
            checkpointer->m_writerCopiesNext = false;
            checkpointer->m_wanted = true;
        }
        checkpointer->m_wake.notify_one();
    }
    return SQLITE_OK;
}

void LogCheckpointer::noteCopied(int epoch, int logFrames, int copiedFrames)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // A checkpoint of a log that has started over since tells nothing of
    // the new one.
    if (epoch == m_logEpoch)
        m_copied = Copied{epoch, logFrames, copiedFrames};
}

void LogCheckpointer::run()
{
    for (;;) {
        int epoch = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_wanted || m_stopping; });
            if (m_stopping)
                return;
            m_wanted = false;
            // The writer's next commit copies what is left: a round of the
            // thread's own would keep it waiting for a free turn.
            if (m_writerCopiesNext)
                continue;
            epoch = m_logEpoch;
        }
        const std::lock_guard<std::timed_mutex> running(m_checkpointing);
        // A connection learns that the file is in write-ahead mode only by
        // reading it; until then its checkpoints copy nothing and say so only
        // by counts of -1, and the log grows without end. The read ends at
        // once, so it holds no snapshot.
        sqlite3_exec(m_connection, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
        int logFrames = 0;
        int copiedFrames = 0;
        beginOwnWrite();
        const int copiedResult = sqlite3_wal_checkpoint_v2(
            m_connection, "main", SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
        endOwnWrite();
        if (copiedResult == SQLITE_OK)
            noteCopied(epoch, logFrames, copiedFrames);
        ++m_runs;
    }
}

} // namespace orvanta
