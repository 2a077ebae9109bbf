#pragma once

#include <QString>

struct sqlite3;
struct sqlite3_file;

namespace orvanta {

// Holds a school's file still for a replacement (a restore, a damaged
// school's restore, a put-back, leaving a sandbox): taken only when no other
// connection has the file open, of another process or of this one (a second
// store, a check), and while it is held no connection anywhere can begin to
// read it (SQLite's exclusive lock: a newcomer is told the database is
// busy). Probe and hold are one step, so no holder can come between the look
// and the replacement. The lock is taken through a connection of SQLite's
// own that runs no statement, so no descriptor of the program's is ever
// closed on the file (which would drop this process's other locks on it).
// Taken after this store's own connection to the file has closed; released
// before a connection of this process opens the same file again.
class SchoolFence
{
public:
    enum class State {
        Held,       // nobody else had it open; nobody can open it while held
        NoFile,     // nothing stands at the name: nothing to hold
        InUse,      // another connection has it open
        CannotTell, // the lock could not be taken or asked for (a disk without locks)
    };

    explicit SchoolFence(const QString &path);
    ~SchoolFence();
    SchoolFence(const SchoolFence &) = delete;
    SchoolFence &operator=(const SchoolFence &) = delete;

    State state() const { return m_state; }
    // Whether the replacement may go on: held, or nothing there to hold.
    bool clear() const { return m_state == State::Held || m_state == State::NoFile; }
    // Why it may not, in the user's words ("another connection has ... open").
    QString reason() const { return m_reason; }
    // Lets the file go (at once; the destructor does it too); the state
    // stays what the probe found.
    void release();

private:
    sqlite3 *m_connection = nullptr;
    sqlite3_file *m_file = nullptr;
    State m_state = State::CannotTell;
    QString m_reason;
};

} // namespace orvanta
