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
    // Waits only while the thread takes the writer's lock for the log's
    // last tail; every other lock it asks for it gives up on at once.
    sqlite3_busy_handler(m_connection, &LogCheckpointer::waitForTheWriterLock, this);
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
    m_closeTried.notify_all();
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

int LogCheckpointer::waitForTheWriterLock(void *self, int)
{
    auto *checkpointer = static_cast<LogCheckpointer *>(self);
    if (std::chrono::steady_clock::now() >= checkpointer->m_waitUntil)
        return 0;
    // A commit of the writer's takes a millisecond or two, the moment
    // between two of them a fraction of that: looked for often.
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    return 1;
}

int LogCheckpointer::onCommit(void *self, sqlite3 *, const char *, int frames)
{
    // Called after every commit of the writer, its lock let go: below the
    // point it costs a comparison, above it a wake-up of the thread. It
    // never copies: the commit's answer waits for nothing but its own pages
    // (save a log run to twice its bound, below).
    auto *checkpointer = static_cast<LogCheckpointer *>(self);
    checkpointer->m_framesAtCommit = frames;
    s_framesAtLastCommit = frames;
    if (frames < kFramesBeforeCheckpoint)
        return SQLITE_OK;
    std::unique_lock<std::mutex> lock(checkpointer->m_mutex);
    checkpointer->m_wanted = true;
    // Past the bound's allowance the thread's passes and tries found no
    // moment between two commits (commits back to back, an import's). The
    // commit is over and its lock let go: the writer stands aside until the
    // thread has tried the log's rest under the writer's lock, a bounded
    // time. A try in vain (a reader in the log, a round held long) has no
    // commit stand aside again until the log has grown another bound. Not
    // while a pass runs: the commit would wait out its copying and syncs
    // (a phone's post stood 90 ms); the pass ends with a try of its own,
    // and between tries the thread rests, where a later commit stands aside.
    // Only commits that keep the thread in passes throughout (an import's)
    // wait one out, at twice the bound.
    if (frames < kFramesWriterParks)
        checkpointer->m_parkAgainAt = 0;
    if (frames < std::max(kFramesWriterParks, checkpointer->m_parkAgainAt)
        || (checkpointer->m_inPass && frames < kFramesWriterParksDuringAPass)) {
        lock.unlock();
        checkpointer->m_wake.notify_one();
        return SQLITE_OK;
    }
    const int tries = checkpointer->m_closeTries;
    checkpointer->m_writerParked = true;
    checkpointer->m_wake.notify_one();
    const bool tried = checkpointer->m_closeTried.wait_for(lock, kWriterParksAtMost,
        [checkpointer, tries] { return checkpointer->m_closeTries != tries || checkpointer->m_stopping; });
    checkpointer->m_writerParked = false;
    if (!tried || !checkpointer->m_lastCloseDone)
        checkpointer->m_parkAgainAt = frames + kFramesBeforeWriterCheckpoints;
    return SQLITE_OK;
}

void LogCheckpointer::run()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_wanted || m_stopping; });
            if (m_stopping)
                return;
            m_wanted = false;
        }
        copyRound();
    }
}

void LogCheckpointer::copyRound()
{
    Progress last;
    int closeTries = 0;
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return;
        }
        const Pass pass = copyPass(last);
        if (pass == Pass::RoundEnds)
            return;
        if (pass == Pass::WriterLockNotHad) {
            // The writer's transactions and the thread's passes can fall
            // into step (a commit's wake-up, a pass, the next transaction
            // under way when the lock is asked for): tried again after a
            // pause, within the round, a few times.
            if (++closeTries >= kCloseTriesARound)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Between two passes whoever waits to hold the checkpoints (a
        // whole-log checkpoint before a restore, the close) has its turn.
        std::this_thread::yield();
    }
}

LogCheckpointer::Pass LogCheckpointer::copyPass(Progress &last)
{
    // Set before the checkpoints are held: a commit does not stand aside
    // for a thread that waits for a whole-log checkpoint of the writer's.
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_inPass = true;
    }
    Pass pass = Pass::RoundEnds;
    {
        const std::lock_guard<std::timed_mutex> running(m_checkpointing);
        pass = copyPassHeld(last);
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_inPass = false;
    }
    return pass;
}

LogCheckpointer::Pass LogCheckpointer::copyPassHeld(Progress &last)
{
    // A connection learns that the file is in write-ahead mode only by
    // reading it; until then its checkpoints copy nothing and say so only
    // by counts of -1, and the log grows without end. The read ends at
    // once, so it holds no snapshot.
    sqlite3_exec(m_connection, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
    // Past the bound, with only a tail left beyond what the last pass
    // copied: the tail under the writer's lock, and the log is copied
    // whole. A tail past the bound's allowance is passes' work first.
    const int frames = m_framesAtCommit.load();
    bool writerParked = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        writerParked = m_writerParked;
    }
    const bool underTheWriterLock = writerParked
        || (last.copied >= 0 && frames >= kFramesBeforeWriterCheckpoints
            && frames - last.copied
                <= kFramesCopiedUnderTheWriterLock + (frames - kFramesBeforeWriterCheckpoints));
    if (underTheWriterLock)
        m_waitUntil = std::chrono::steady_clock::now() + kWaitForTheWriterLock;
    int logFrames = 0;
    int copiedFrames = 0;
    beginOwnWrite();
    const int copiedResult = sqlite3_wal_checkpoint_v2(m_connection, "main",
        underTheWriterLock ? SQLITE_CHECKPOINT_RESTART : SQLITE_CHECKPOINT_PASSIVE, &logFrames,
        &copiedFrames);
    endOwnWrite();
    m_waitUntil = {};
    ++m_runs;
    if (underTheWriterLock) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++m_closeTries;
            m_lastCloseDone = copiedResult == SQLITE_OK;
        }
        m_closeTried.notify_all();
    }
    if (copiedResult == SQLITE_OK && underTheWriterLock) {
        // Copied whole with no reader in it: the writer's next commit
        // starts the log over.
        ++m_closed;
        return Pass::RoundEnds;
    }
    if ((copiedResult != SQLITE_OK && copiedResult != SQLITE_BUSY) || logFrames < 0 || copiedFrames < 0)
        return Pass::RoundEnds;
    // A log that started over since the last pass: what it copied of the
    // old one tells nothing.
    const bool sameLog = logFrames >= last.log;
    const bool progressed = !sameLog || copiedFrames > last.copied;
    const bool appended = !sameLog || logFrames > last.log;
    last = Progress{logFrames, copiedFrames};
    // Busy under the writer's lock (the lock, or a reader's leaving, not
    // had in time): it copied passively, and is tried again.
    if (underTheWriterLock)
        return Pass::WriterLockNotHad;
    // Nothing appended since the last pass and all of it copied: the
    // writer's next commit starts the log over. No progress: a reader holds
    // the log back, and its end and a later commit wake the thread. (The
    // writer's own transaction holds back only the commits under way.)
    if ((!appended && copiedFrames >= logFrames) || !progressed)
        return Pass::RoundEnds;
    return Pass::CopiedMore;
}

} // namespace orvanta
