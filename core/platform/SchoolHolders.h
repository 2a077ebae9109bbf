#pragma once

#include <QList>
#include <QString>

namespace orvanta::SchoolHolders {

// Whether another process has a school open, told by the locks SQLite
// itself holds while a connection has a file open: in WAL mode every
// connection, even an idle one, keeps a shared lock on the lock bytes of
// the file and on the dead-man byte of its -shm for as long as it is open.
// The look takes no lock of its own (F_GETLK), so it never stands in
// another program's way.
enum class Seen {
    Nobody,     // no other process holds a lock on the school or its -shm
    Holder,     // another process holds one (`pid` names it when the system tells)
    CannotTell, // the locks could not be asked for (`reason` says why): taken as a holder
};

struct Look
{
    Seen seen = Seen::CannotTell;
    qint64 pid = 0;
    QString reason;
};

// Looks at the school's file and its -shm. It opens a descriptor of its own
// on each and closes it, which on POSIX drops every lock this process holds
// on the file: only before any connection of this process has the school
// open (at the start, before the school opens). Locks of this process are
// not seen.
[[nodiscard]] Look lookForOtherHolder(const QString &school);

// The reason a refused action gives for what the look saw, in the user's
// words ("another program (process 4711) has it open").
QString describe(const Look &look);

// The other processes of this user that have `path` open now, by the
// file's identity (its device and node, so a second name of it counts),
// read from /proc/<pid>/fd: a connection that holds no lock (a program at
// its prompt, a script that connected and ran nothing) is seen too, which no
// lock probe can see. Processes of other users cannot be looked into and
// are not listed. Empty where the system has no /proc; `told` is then false.
QList<qint64> processesWithFileOpen(const QString &path, bool *told = nullptr);

// For tests: the file system refuses every lock question with this errno
// (as one without POSIX locks does), until set back to 0. Taken by every
// lock probe of the program's (the look above and the replacements' fence).
void setLockFailureForTests(int error);
int lockFailureForTests();

} // namespace orvanta::SchoolHolders
