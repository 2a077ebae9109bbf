#pragma once

#include <QString>

#include <functional>

class QObject;

namespace orvanta {

// While the open school is being replaced (a backup restored, a consultant
// sandbox opened or left), its long steps run off the window's thread and
// the window's event loop goes on: the box that says what is happening
// paints and the portal answers. Nothing may act on the school meanwhile,
// since at any moment it may be half closed or another file. So, while one
// of these lives:
// - the portal answers every request with 503 and notice(), asking the
//   client to try again shortly;
// - the window's timers (QTimer and QTimer::singleShot with a delay) on the
//   application's thread that fall due while it waits for a step (Waiting)
//   are held, and each fires once as soon as the replacement has ended,
//   unless it was marked keepRunning() (the portal's own deadlines, which
//   touch no school; the portal's pause after a refused connection and its
//   close of a client it turned away wait like the window's);
// - work that arrives from outside (a file handed over by a second start)
//   waits through whenSettled();
// - a second replacement is refused (beginFailure()).
// The window's input is kept off by the modal box the waiter shows. Work
// already posted to the event loop as a queued call still runs: it must not
// act on the school without asking inProgress().
class SchoolReplacement
{
public:
    enum class Kind { Restore, SandboxOpen, SandboxLeave };

    // Marks the school as being replaced. One at a time: check
    // beginFailure() before making one.
    explicit SchoolReplacement(Kind kind);
    ~SchoolReplacement();
    SchoolReplacement(const SchoolReplacement &) = delete;
    SchoolReplacement &operator=(const SchoolReplacement &) = delete;

    static bool inProgress();
    // The sentence the portal answers with while one is in progress.
    static QString notice();
    // The error a replacement asked for while another runs gets; empty when
    // none runs and it may begin.
    [[nodiscard]] static QString beginFailure();
    // How many seconds the portal asks a client to wait before trying again.
    static constexpr int kRetryAfterSeconds = 5;

    // Runs `work` now when no replacement is in progress; else once the
    // replacement has ended (in the order asked), unless `context` is gone.
    static void whenSettled(QObject *context, std::function<void()> work);

    // The window's event loop runs for the replacement's waits alone (the
    // waiter makes one while it waits for a step off the thread): only then
    // are timers held, so that a loop of the replacement's own steps on the
    // window's thread (one that polls with a timer) still ends.
    class Waiting
    {
    public:
        Waiting();
        ~Waiting();
        Waiting(const Waiting &) = delete;
        Waiting &operator=(const Waiting &) = delete;
    };

    // A timer (or an object whose timers) that goes on firing during a
    // replacement, for work that touches no school (connection deadlines,
    // a benchmark's probe).
    static void keepRunning(QObject *timerOrOwner);

    // Run as each replacement begins, before it touches any file: the
    // program's own readers of the school (the whole-content check) break
    // off, since a replacement waits for every other connection to the
    // school, this process's too. One at a time; an empty one removes it.
    static void setOnBegin(std::function<void()> stopReaders);

private:
    Kind m_kind;
};

} // namespace orvanta
