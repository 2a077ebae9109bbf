#include "core/database/LogCheckpointer.h"

#include <QByteArray>

#include <sqlite3.h>

namespace orvanta {

LogCheckpointer::LogCheckpointer(sqlite3 *writer, const QString &path)
    : m_writer(writer)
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

void LogCheckpointer::handBack()
{
    if (m_connection)
        sqlite3_wal_autocheckpoint(m_writer, kFramesBeforeCheckpoint);
}

std::unique_lock<std::mutex> LogCheckpointer::hold()
{
    return std::unique_lock<std::mutex>(m_checkpointing);
}

int LogCheckpointer::onCommit(void *self, sqlite3 *writer, const char *database, int frames)
{
    // Called inside every commit of the writer: below the point it costs a
    // comparison, above it a wake-up of the thread, and only past the bound
    // the copying itself.
    auto *checkpointer = static_cast<LogCheckpointer *>(self);
    if (frames >= kFramesBeforeWriterCheckpoints) {
        // After the thread's checkpoint, which would make this one give up
        // busy: nothing is appended meanwhile, so this one copies the log
        // whole unless a reader holds a snapshot in it, and the writer's
        // next commit starts the log over.
        const std::lock_guard<std::mutex> running(checkpointer->m_checkpointing);
        sqlite3_wal_checkpoint_v2(writer, database, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    if (frames >= kFramesBeforeCheckpoint) {
        {
            const std::lock_guard<std::mutex> lock(checkpointer->m_mutex);
            checkpointer->m_wanted = true;
        }
        checkpointer->m_wake.notify_one();
    }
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
        const std::lock_guard<std::mutex> running(m_checkpointing);
        int logFrames = 0;
        int copiedFrames = 0;
        sqlite3_wal_checkpoint_v2(m_connection, "main", SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
        ++m_runs;
    }
}

} // namespace orvanta
