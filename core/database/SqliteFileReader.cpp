#include "core/database/SqliteFileReader.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <sqlite3.h>

#include <algorithm>

namespace orvanta {

SqliteFileReader::SqliteFileReader(const QString &path)
{
    // A connection opens its file at once but reads and locks nothing until
    // a statement runs; none runs here, so the file may be any file at all.
    const QByteArray name = QFile::encodeName(path);
    if (path.isEmpty()
        || sqlite3_open_v2(
               name.constData(), &m_connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK)
        return;
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(m_connection, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file
        && file->pMethods)
        m_file = file;
}

SqliteFileReader::~SqliteFileReader()
{
    // sqlite3_close_v2 takes a connection that failed to open as well.
    sqlite3_close_v2(m_connection);
}

qint64 SqliteFileReader::size() const
{
    sqlite3_int64 bytes = 0;
    if (!m_file || m_file->pMethods->xFileSize(m_file, &bytes) != SQLITE_OK)
        return -1;
    return bytes;
}

bool SqliteFileReader::read(char *into, qint64 length, qint64 offset, qint64 *got) const
{
    *got = 0;
    const qint64 total = size();
    if (total < 0 || offset < 0 || length < 0)
        return false;
    // SQLite reads whole requests and fills what lies past the end with
    // zeros: only what the file holds is asked for.
    qint64 wanted = std::min(length, std::max<qint64>(total - offset, 0));
    while (wanted > 0) {
        const int step = int(std::min<qint64>(wanted, qint64(1) << 30));
        const int rc = m_file->pMethods->xRead(m_file, into + *got, step, offset + *got);
        // A file cut shorter meanwhile ends the read where it now ends.
        if (rc == SQLITE_IOERR_SHORT_READ)
            return true;
        if (rc != SQLITE_OK)
            return false;
        *got += step;
        wanted -= step;
    }
    return true;
}

QByteArray SqliteFileReader::read(qint64 offset, qint64 length) const
{
    QByteArray bytes(qsizetype(std::max<qint64>(length, 0)), Qt::Uninitialized);
    qint64 got = 0;
    if (!read(bytes.data(), length, offset, &got))
        return QByteArray();
    bytes.truncate(qsizetype(got));
    return bytes;
}

bool copyFileThroughSqlite(const QString &from, const QString &to)
{
    const SqliteFileReader source(from);
    if (!source.isOpen() || QFileInfo::exists(to))
        return false;
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        return false;
    constexpr qint64 kPiece = 1024 * 1024;
    QByteArray piece(kPiece, Qt::Uninitialized);
    for (qint64 at = 0;;) {
        qint64 got = 0;
        if (!source.read(piece.data(), kPiece, at, &got)) {
            target.cancelWriting();
            return false;
        }
        if (got == 0)
            break;
        if (target.write(piece.constData(), got) != got) {
            target.cancelWriting();
            return false;
        }
        at += got;
    }
    return target.commit();
}

} // namespace orvanta
