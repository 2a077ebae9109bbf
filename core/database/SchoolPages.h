#pragma once

#include <QString>

#include <functional>

struct sqlite3;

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

// What another connection commits to a school from a moment on. A restore
// takes the school's numbers and messages into its copy before the copy's
// pages go in: a receipt another desk prints in between would be in neither
// the restored school nor the safety backup, and its number handed out
// again. The page write checks this once it holds the school's write lock,
// and writes nothing when the school changed.
class SchoolWatch
{
public:
    // Watches `school` from now on; `watching()` is false when it could not
    // be read.
    explicit SchoolWatch(const QString &school);
    ~SchoolWatch();
    SchoolWatch(const SchoolWatch &) = delete;
    SchoolWatch &operator=(const SchoolWatch &) = delete;

    bool watching() const { return m_since >= 0; }
    // Whether another connection committed to the school since it was
    // watched (true as well when that can no longer be told).
    bool changed() const;

private:
    qint64 version() const;

    ::sqlite3 *m_db = nullptr;
    qint64 m_since = -1;
};

// A damaged school (SchoolState::Damaged) accepts the write too: internal damage with a plain
// copy, a cut-off file with the schema made writable, a destroyed header
// with SQLite's database reset, each still in the copy's one transaction.
// `from` must be a file nobody else writes (a checked copy of the
// program's). A test's step hook may stop it before "write-pages" or, after
// the commit, before "copy-pages-log", as a kill there would.
// With `watch`, nothing is written when another connection committed to the
// school since it was watched (PagesWrite::Busy, naming it).
[[nodiscard]] PagesWriteOutcome writePagesIntoSchool(
    const QString &from, const QString &school, SchoolState state, const SchoolWatch *watch = nullptr);

// How many times this process has written another school's pages into a
// school's file (any restore, a damaged school's restore, a put-back). The
// file keeps its name and its identity on the disk through such a write,
// so what was found or kept about its content before (a finding of damage,
// a count) is told from the new content by this generation: a finding
// belongs to the generation it was made on. A finding kept beside the file
// is dropped by the write itself.
quint64 schoolPagesWritten();

// A school file with a second name (a hard link, as `cp -al` of its folder
// makes) is one file under two names: a connection through the other name
// keeps a log of its own, and its next open copies that stale log into the
// file both names share, undoing the school's later changes. At start,
// before anything writes, such a school is given a file of its own: under
// the fence (no connection anywhere can begin to read it), with no other
// process holding it open (found by the file's identity, so one that holds
// it under the other name as well), its bytes are copied to a new file
// beside it, which then takes the school's name in one rename: the only
// rename over the school's name, allowed because no process has the school
// open at that moment and none can open it. The log and index at the
// school's name go on with the copy, byte for byte the file they describe;
// the other name keeps the old file as it was. Any other holder refuses,
// naming it. A test's step hook may stop it before "own-name-copy" or
// "own-name-take", as a kill there would (a copy left beside the school is
// removed at the next start).
enum class OwnName {
    Alone,   // the school's file had one name: nothing done
    Given,   // the school stands in a file of its own now
    Refused, // it still has two names; nothing may write it
};

struct OwnNameOutcome
{
    OwnName result = OwnName::Alone;
    QString said; // what the user and the log are told (Given, Refused)
};

[[nodiscard]] OwnNameOutcome giveSchoolItsOwnName(const QString &school);

// The one way the program moves or removes a file of a school's (the
// school itself, a second name of it, its log or index, a log waiting to
// go back beside it) outside SQLite: a process that has the file open
// would go on writing into a file that is no longer the school's, so no
// such file moves or goes while another process of this user has it open.
// The fence on `database` (the school the file belongs to, or goes beside)
// is held across the look and the move, so no process can open the school,
// and through it its log, between them; the look is by the file's identity
// (SchoolHolders::processesWithFileOpen), of the file that moves and of
// the one it replaces, so a process holding no lock (a program at its
// prompt) is seen and named. `stillSo`, when given, is asked again under
// the fence, and nothing moves when it says no. The result must be read:
// a move that was refused changed nothing, and the caller says so.
enum class FileMove {
    Done,    // moved (or removed)
    Held,    // another process has it open, or the fence could not be held: nothing changed
    NotSo,   // `stillSo` said no under the fence: nothing changed
    Failed,  // the file system refused: nothing changed
};

struct FileMoveOutcome
{
    FileMove result = FileMove::Failed;
    QString reason; // for Held: who holds it, in the user's words, naming the process
    bool done() const { return result == FileMove::Done; }
};

// Moves `from` to `to`, over a file already there.
[[nodiscard]] FileMoveOutcome moveSchoolFile(const QString &from, const QString &to, const QString &database,
    const std::function<bool()> &stillSo = {});
// Removes `path`.
[[nodiscard]] FileMoveOutcome removeSchoolFile(const QString &path, const QString &database,
    const std::function<bool()> &stillSo = {});

// How many names the file has, or 0 when that cannot be told.
[[nodiscard]] qint64 namesOfFile(const QString &path);

} // namespace orvanta
