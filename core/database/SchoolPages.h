#pragma once

#include <QString>

namespace orvanta {

// The one way another school's content takes the school's place (a
// restore, a damaged school's restore, a put-back): its pages are written
// into the school's own file through SQLite's online backup, in one write
// transaction under SQLite's own locks. The school stays one file for its
// whole life, so a process that opened it earlier (holding a lock or not,
// the sqlite3 shell at its prompt, a second store of ours) reads the new
// pages at its next statement and can never write a replaced school back
// through a file that is no longer the school; one in the middle of a read
// keeps its snapshot until it ends. Killed at any moment, the school is the
// old one (nothing committed) or the new one (the commit in its log), never
// a mix. The log grows to the school's size until the write is copied into
// the file (a TRUNCATE checkpoint), so the disk holds the school about
// three times at the peak (the copy, the log, the file).
enum class PagesWrite {
    Written,   // the school holds `from`'s content
    Busy,      // another connection held SQLite's write lock: nothing changed
    NotWritten // failed (a full disk, a file that cannot be opened): nothing changed
};

struct PagesWriteOutcome
{
    PagesWrite result = PagesWrite::NotWritten;
    QString reason;         // why not, in the user's words
    bool logCopied = false; // the log was emptied into the file (a reader may keep it)
    bool stopped = false;   // a test stopped it before a step, as a kill there would
};

enum class SchoolState {
    Sound,  // any failure to write leaves the school as it was, and is told
    Damaged // the school may be unreadable: it is written over all the same
};

// A damaged school (SchoolState::Damaged) accepts the write too: internal damage with a plain
// copy, a cut-off file with the schema made writable, a destroyed header
// with SQLite's database reset, each still in the copy's one transaction.
// `from` must be a file nobody else writes (a checked copy of the
// program's). A test's step hook may stop it before "write-pages" or, after
// the commit, before "copy-pages-log", as a kill there would.
[[nodiscard]] PagesWriteOutcome writePagesIntoSchool(
    const QString &from, const QString &school, SchoolState state);

} // namespace orvanta
