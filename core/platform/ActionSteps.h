#pragma once

#include <functional>

class QObject;

namespace orvanta {

// An action on the window's thread that keeps the window painting while its
// steps run (a batch inside one open transaction, a restore waiting for its
// worker) still hands the event loop queued calls meanwhile. Work that
// comes back from a wait of its own (a peer's answer, a finished engine)
// must not run inside those steps: it would write into the action's open
// transaction and be rolled back with it, or show a box whose loop lets the
// portal and the timers run into them. Such work goes through whenIdle().
namespace ActionSteps {

// Marks an action's steps as under way on the window's thread while it
// lives; scopes nest.
class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

bool underWay();

// Runs `work` now when no action's steps are under way; else once the last
// one has ended (in the order asked), unless `context` was given and is
// gone by then.
void whenIdle(QObject *context, std::function<void()> work);

} // namespace ActionSteps

} // namespace orvanta
