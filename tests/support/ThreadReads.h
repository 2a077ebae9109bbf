#pragma once

#include <QByteArray>
#include <QFile>

namespace orvanta::test {

// The bytes the calling thread has read through read() and pread() so far
// (the kernel's count, page cache or disk alike), or -1 when the system
// does not say. SQLite reads the write-ahead log with pread, so a thread
// that copies the log into the school's file reads every page it copies:
// a commit that reads much more than its own pages copied the log.
inline qint64 threadBytesRead()
{
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace orvanta::test
