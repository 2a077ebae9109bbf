#pragma once

#include <functional>

class QObject;
class QString;

namespace orvanta {

// One action at a time on the window's thread. An action's steps (a batch
// inside one open transaction, a restore waiting for its worker, a question
// asked while its transaction is open) run with a Scope alive; every open
// outermost transaction on the window's thread holds one too. Whatever comes
// from outside the action meanwhile (a completion queued by a thread, a
// portal request, a punch, a timer's work, a link handed over, a page's
// background job) must not run inside those steps: it would write into the
// action's open transaction and be rolled back with it, or be confirmed to
// someone for work that is then undone. Such work passes whenIdle(), the one
// gate, and runs once the last scope has ended.
//
// The progress boxes of such steps deliver nothing that is not their own
// (their own painting), so a queued call that nobody routed through the gate
// waits in the event queue instead. Where a step must still run an event
// loop (a question inside a transaction, a wait for a replacement's worker),
// the loop is a deeper delivery: a write that reaches the store from one
// while the action's transaction is open is a programming error, reported
// at once (see reportNestedWrite).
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

// An open outermost transaction on the window's thread: an action's steps
// (a Scope) that a box may not even paint its way into with a general
// delivery of events.
class OpenTransaction
{
public:
    OpenTransaction();
    ~OpenTransaction();
    OpenTransaction(const OpenTransaction &) = delete;
    OpenTransaction &operator=(const OpenTransaction &) = delete;

private:
    Scope m_scope;
};

// Whether a transaction is open on the window's thread.
bool transactionOpen();

// Runs `work` now when no action's steps are under way; else once the last
// one has ended (in the order asked), unless `context` was given and is
// gone by then.
void whenIdle(QObject *context, std::function<void()> work);

// How deep the window's thread is in deliveries of events: the event loops
// running (a modal box, a QEventLoop) plus the nested deliveries marked by
// NestedDelivery. 0 on any other thread.
int deliveryLevel();

// Marks an event delivery nested in running code (a processEvents call, a
// box's own painting) while it lives.
class NestedDelivery
{
public:
    NestedDelivery();
    ~NestedDelivery();
    NestedDelivery(const NestedDelivery &) = delete;
    NestedDelivery &operator=(const NestedDelivery &) = delete;
};

// The one thing a progress box's paint tick runs besides its own painting
// while an action's steps hold the window's thread: work of the program's
// own that is bounded and runs nothing from outside the action. The portal
// registers its busy answer here (it accepts connections, reads request
// heads and tells a request held past the short wait to ask again, 503 with
// Retry-After), so that a phone that posts during a long batch is told
// within its deadline instead of hearing nothing until the batch ends. No
// handler runs: whatever a tick reads waits at the gate as any arrival does.
// The work of an owner that is gone is dropped; a tick inside a tick, or
// with no action under way, runs nothing.
void addStepsTickWork(QObject *owner, std::function<void()> work);
void runStepsTick();

// A write reached the store from a delivery nested inside another action's
// open transaction. With ORVANTA_STRICT_ACTIONS set (the test runs set it)
// the program stops at once with `what`; otherwise it is logged. A handler
// set with setNestedWriteHandler (tests of the check itself) hears it
// instead; null puts the default back. Returns the handler replaced.
void reportNestedWrite(const QString &what);
using NestedWriteHandler = std::function<void(const QString &what)>;
NestedWriteHandler setNestedWriteHandler(NestedWriteHandler handler);

} // namespace ActionSteps

} // namespace orvanta
