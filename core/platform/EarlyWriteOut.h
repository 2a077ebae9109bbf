#pragma once

#include <QString>

namespace orvanta {

// A large file that is synced to the disk once written whole (a sealed
// backup, the log a restore writes its pages into) is handed to the disk
// while it is still being written: the system starts writing out what is
// there so far, and the sync at the end waits only for the rest. The disk
// works while the program does; nothing is synced earlier or later than
// before, and nothing is made durable here.
namespace EarlyWriteOut {

// Starts writing out the pages of the open file `fd` written so far, without
// waiting for them. Does nothing where the system offers no such call.
void start(int fd);

// The same for the file at `path`, opened only for the call: a file another
// library writes (SQLite's log). Only for a file on which this process holds
// no POSIX lock: closing any descriptor of a file drops them all.
void start(const QString &path);

} // namespace EarlyWriteOut

} // namespace orvanta
