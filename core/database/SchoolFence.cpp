#include "core/database/SchoolFence.h"

#include "core/platform/SchoolHolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <sqlite3.h>

namespace orvanta {

SchoolFence::SchoolFence(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo file(path);
    if (!file.exists() && !file.isSymLink()) {
        m_state = State::NoFile;
        return;
    }
    // Opened for writing: SQLite's exclusive lock is a write lock, which a
    // descriptor open only for reading cannot take. No statement runs, so
    // nothing of the file is read or written.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_connection,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK
        || sqlite3_file_control(m_connection, "main", SQLITE_FCNTL_FILE_POINTER, &m_file) != SQLITE_OK
        || !m_file || !m_file->pMethods) {
        m_reason = QStringLiteral("whether another program has %1 open cannot be told: it could not be "
                                  "opened (%2)")
                       .arg(shown,
                           m_connection ? QString::fromUtf8(sqlite3_errmsg(m_connection))
                                        : QStringLiteral("out of memory"));
        m_file = nullptr;
        release();
        m_state = State::CannotTell;
        return;
    }
    if (sqlite3_db_readonly(m_connection, "main") == 1) {
        m_reason = QStringLiteral("whether another program has %1 open cannot be told: this user may not "
                                  "write it")
                       .arg(shown);
        release();
        m_state = State::CannotTell;
        return;
    }
    int rc = SQLITE_OK;
    if (const int failure = SchoolHolders::lockFailureForTests(); failure != 0)
        rc = SQLITE_IOERR_LOCK;
    // Shared first, as SQLite itself climbs: a writer in the middle of a
    // commit (or a connection closing) refuses even that. Then exclusive,
    // which any other connection's shared lock refuses, this process's own
    // connections included (SQLite counts them per file).
    if (rc == SQLITE_OK)
        rc = m_file->pMethods->xLock(m_file, SQLITE_LOCK_SHARED);
    if (rc == SQLITE_OK)
        rc = m_file->pMethods->xLock(m_file, SQLITE_LOCK_EXCLUSIVE);
    if (rc == SQLITE_OK) {
        m_state = State::Held;
        return;
    }
    if (rc == SQLITE_BUSY) {
        m_state = State::InUse;
        // The holder is named where it can be found (another process of
        // this user, by the file's identity, so under another name too):
        // the user can close that one program rather than guess.
        QStringList named;
        for (const qint64 pid : SchoolHolders::processesWithFileOpen(path))
            named.append(QString::number(pid));
        m_reason = named.isEmpty()
            ? QStringLiteral("another connection has %1 open (another program, or another window)").arg(shown)
            : QStringLiteral("another program (process %1) has %2 open")
                  .arg(named.join(QStringLiteral(", ")), shown);
    } else {
        m_state = State::CannotTell;
        m_reason = QStringLiteral("whether another program has %1 open cannot be told: the disk that holds "
                                  "it does not take file locks (%2)")
                       .arg(shown, QString::fromUtf8(sqlite3_errstr(rc)));
    }
    release();
}

SchoolFence::~SchoolFence()
{
    release();
}

void SchoolFence::release()
{
    if (m_file && m_file->pMethods)
        m_file->pMethods->xUnlock(m_file, SQLITE_LOCK_NONE);
    m_file = nullptr;
    // SQLite keeps its descriptor open while another connection of this
    // process holds a lock on the same file: nothing is dropped here.
    sqlite3_close_v2(m_connection);
    m_connection = nullptr;
}

} // namespace orvanta
