#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_file;

namespace orvanta {

// A school file, its log or any file beside them, read through a file
// handle of SQLite's own. On POSIX, closing any descriptor of a file drops
// every lock the process holds on it: a descriptor of the program's own on
// the school, opened and closed while a connection has it open, would drop
// that connection's locks, and another process could then take itself for
// the last connection and delete the live log. SQLite knows the files its
// connections lock and keeps a descriptor of its own open until none of
// them does, so a file read this way is closed safely whenever it goes.
// Only reads: nothing here locks, writes or maps the file.
class SqliteFileReader
{
public:
    // Opens `path` read-only; isOpen() tells whether it could be.
    explicit SqliteFileReader(const QString &path);
    ~SqliteFileReader();
    SqliteFileReader(const SqliteFileReader &) = delete;
    SqliteFileReader &operator=(const SqliteFileReader &) = delete;

    bool isOpen() const { return m_file != nullptr; }
    // The file's length in bytes; -1 when it cannot be told.
    qint64 size() const;
    // Up to `length` bytes from `offset`, fewer at the file's end; false
    // when the file could not be read.
    [[nodiscard]] bool read(char *into, qint64 length, qint64 offset, qint64 *got) const;
    // The same as a byte array, empty when nothing could be read.
    QByteArray read(qint64 offset, qint64 length) const;

private:
    sqlite3 *m_connection = nullptr;
    sqlite3_file *m_file = nullptr;
};

// Copies `from` (read as above) into a new file `to`, written whole or not
// at all; false when `to` exists or either file fails.
[[nodiscard]] bool copyFileThroughSqlite(const QString &from, const QString &to);

} // namespace orvanta
