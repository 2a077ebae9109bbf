#pragma once

#include <QString>

#include <functional>

class QThread;

namespace orvanta {

// Work that can take a noticeable time and that a file from outside decides
// the size of (the key derivations of an older file's accounts) runs on a
// thread of its own, never on the window's. Its caller is in the middle of
// work of its own (a restore, a sandbox opening) and must have the result
// before it goes on: on the window's thread it waits through the waiter the
// window installed, which says what is waited for and keeps the window
// painting; elsewhere, or with no waiter, it waits for the thread.
namespace OffThreadWork {

// Shows what is waited for and returns once `worker` has finished.
using Waiter = std::function<void(const QString &what, QThread &worker)>;

// Runs `work` on a thread of its own and returns once it is done.
void run(const QString &what, const std::function<void()> &work);

// Whether a waiter that delivers nothing but its own painting (and the
// steps tick, see ActionSteps::runStepsTick) is installed for the calling
// thread: a progress box over an action's steps. Work that could as well
// run where it stands (a commit) is handed to a thread only under one: a
// waiter that runs an event loop would deliver other work into the
// transaction the commit ends.
bool paintingWaiterInstalled();

// Runs `hook` on the worker of each run started from the main thread, with
// its `what`, before its work (tests: a worker held until the window has
// been seen ticking). Null removes it.
void setWorkHookForTests(std::function<void(const QString &what)> hook);

// Installs a waiter for the application's main thread while it lives; the
// one it replaced comes back after it. `paintsOnly`: the waiter delivers
// nothing but its own painting and the steps tick.
class WaiterScope
{
public:
    explicit WaiterScope(Waiter waiter, bool paintsOnly = false);
    ~WaiterScope();
    WaiterScope(const WaiterScope &) = delete;
    WaiterScope &operator=(const WaiterScope &) = delete;

private:
    Waiter m_previous;
    bool m_previousPaintsOnly = false;
};

} // namespace OffThreadWork

} // namespace orvanta
