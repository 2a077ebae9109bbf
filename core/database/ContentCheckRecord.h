#pragma once

#include <QString>

namespace orvanta {

// What decides whether a school's whole content must be checked at this
// open, kept in a small file beside the school (written whole, never through
// a descriptor on the school, its log or its index): whether the program
// closed the file cleanly, the file as it was left then (its identity on
// the disk, its size, its modification and change times), the computer it was last open
// on, and when a check of its whole content last passed it.
//
// The quick check at every start reads every page; the whole check adds
// every index compared with its rows, which only an end the program did not
// see through (a kill, a power cut, a full disk), a file put in place from
// elsewhere (a restore, a sandbox, a copy from another computer) or time
// can have changed unseen. A record that is missing, cannot be read or is
// about another file decides for the check.
//
// The mark of a clean close is written once the school's last connection
// has closed, when SQLite has copied the log into the file and removed it,
// so that it describes the file as it stands; a row inside the school could
// not, as its own write is in the log that the next checkpoint copies.
namespace ContentCheckRecord {

// Where the record of the school at `school` is kept.
QString keptBeside(const QString &school);

// Why the whole content of the file at `school` must be checked, read
// before any connection of the program opens it; empty when the file stands
// as the program left it at a clean close on this computer.
QString reasonAtOpen(const QString &school);

// Marks the file at `school` as open: an end without markClosedCleanly() is
// an unclean one. Written before anything is written to the school. False
// when the record could not be written (a file that has been written since
// its close is then still told apart by its log or modification time).
[[nodiscard]] bool markOpen(const QString &school);

// The file at `school` as it stands (identity, size, modification and change
// times), by its name without opening it, for telling the program's own
// writes from another's; empty when it cannot be told.
QString ownWriteFacts(const QString &school);

// Marks the file at `school` as closed cleanly, once no connection of the
// program has it open: not when a log with frames is left beside it (another
// connection still holds it). The caller marks it only when the file stood,
// up to its last connection's close, as the program's own last write left it
// (LogCheckpointer::onlyOwnWrites): a change by another process just before
// the exit is not recorded as the clean close's.
[[nodiscard]] bool markClosedCleanly(const QString &school);

// A check of the whole content passed the file now at `school`.
[[nodiscard]] bool markChecked(const QString &school);

// Why the whole check is due by its age: the clock cannot be believed
// (`clockBelieved` false), no check of this file is on record, or the last
// passed a day ago or more (or is dated ahead of the clock). Empty when one
// passed within the day.
QString reasonByAge(const QString &school, bool clockBelieved);

// This computer, as the record names it; empty when it cannot be told.
QString thisComputer();

} // namespace ContentCheckRecord

} // namespace orvanta
