#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QObject;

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

// What comes to the gate: the moment it arrived (the clock seam's time),
// the school it arrived in and the desktop user it arrived for. Held work is
// stored with its own moment (a card scanned at 08:04 is a punch of 08:04,
// whenever the action it waited for ends), never with the moment it runs.
struct Arrival
{
    QDateTime moment;
    // The school's own identity (DatabaseManager::schoolIdentity) and the
    // file it stands in: a sandbox of the school is not the school.
    QString school;
    QString schoolPath;
    // The open file (DatabaseManager::openGeneration): a restore, even of
    // the school's own backup, opens another.
    quint64 file = 0;
    // The signed-in desktop user's name; empty when nobody is signed in.
    QString user;
    int userId = 0;
};

// Stamps what arrives now.
Arrival arrivalNow();

// Reads the identity of the school just opened (the store calls it at each
// open): an action that begins before anything arrived in that school is
// noted with its school, so that what queues behind it (a card scanned
// during a restore of the school's own backup) is known to be of the same
// school, never dropped as arriving in another.
void schoolOpened();

// Milliseconds of the monotonic clock the gate notes its actions on (any
// origin; never set back or forward with the wall clock).
qint64 steadyNow();

// What arrived at the earlier moment `at` (of steadyNow's clock) while an
// action's steps held the window's thread, and reaches the program only now
// that they let go: stamped with the moment it arrived (the clock seam's
// now less the time since, counted on the monotonic clock), for the school
// and user the action began with. An action that began up to `withinMs`
// after `at` held it too. Nothing when no action held the thread then, or
// when the thread was free for longer than `withinMs` between the holds
// after `at` or since the last one ended: what held it then is not known,
// so when it arrived cannot be told.
[[nodiscard]] std::optional<Arrival> arrivalQueuedAt(qint64 at, qint64 withinMs);

// Whether an action's steps hold the window's thread now or let go of it
// less than `withinMs` ago: what is delivered now may have queued behind
// them, so its delay tells nothing of how input is delivered as a rule.
[[nodiscard]] bool heldWithin(qint64 withinMs);

// One kind of work the gate may hold, registered under its name as its
// caller's file is loaded: every caller of whenIdle names one, so the gate's
// members can be walked (the test of the gate finds them here). What it is
// held for decides, in the gate alone, whether held work still runs.
class Member
{
public:
    enum class HeldFor {
        // Reads whatever stands when it runs (a page reload, the setup
        // check, the next turn of a queue whose items carry and check their
        // own school): runs whatever changed meanwhile.
        WhatStandsThen,
        // Acts in the school it arrived in (a punch, a terminal's records):
        // dropped with word when another school, or none, is open by then.
        School,
        // The same, and for the user it arrived for (a scan's summary, a
        // link that opens a form): also dropped when the user changed.
        SchoolAndUser,
        // A reading of the file open when it began (a page job's result):
        // dropped with word when another file was opened since (any
        // restore, a sandbox opened or left).
        OpenFile,
    };

    // `what` names the work in the word said when it is dropped ("A card
    // scan", "The activity log check").
    // A member lives as long as its work may wait (the program's own are
    // file-level constants); it leaves the registry as it goes.
    Member(const char *name, HeldFor heldFor, const char *what);
    ~Member();
    Member(const Member &) = delete;
    Member &operator=(const Member &) = delete;

    QString name() const { return QString::fromLatin1(m_name); }
    HeldFor heldFor() const { return m_heldFor; }
    QString what() const { return QString::fromUtf8(m_what); }

private:
    const char *m_name;
    HeldFor m_heldFor;
    const char *m_what;
};

// Every member registered so far, in the order registered.
QList<const Member *> members();

// Why work of `member` that arrived as `arrival` may not run now (the word
// said when it is dropped); empty when it may.
QString whyNotNow(const Member &member, const Arrival &arrival);

using HeldWork = std::function<void(const Arrival &arrival)>;

// Once the gate opens, what waited runs in order, in slices of this many
// milliseconds a turn of the event loop (one piece at least): a hundred
// phones held through a batch are served between paints, not in one stall.
inline constexpr int kHeldWorkSliceMs = 4;

// Runs `work` with its arrival once no action's steps are under way: now
// when none is, else once the last one has ended (in the order asked),
// unless `context` was given and is gone by then. Either way the gate first
// asks whyNotNow: work its member may no longer run is dropped with word
// (logged and told to the word handler) and `dropped` runs instead, so that
// its owner can put back what waited for it (a button, a row of progress).
void whenIdle(const Member &member, QObject *context, HeldWork work, std::function<void()> dropped = {});
// The same for work that needs nothing of its arrival but the gate's
// decision (a reload reads what stands when it runs).
void whenIdle(
    const Member &member, QObject *context, std::function<void()> work, std::function<void()> dropped = {});
// The same for work that arrived earlier than it is handed over: a page's
// background job stamps its arrival as it starts reading, so that the
// result is judged against the school and file it read.
void whenIdle(const Member &member, QObject *context, const Arrival &arrival, HeldWork work,
    std::function<void()> dropped = {});

// Hears the word said whenever held work is dropped (the window shows it on
// its status bar). Returns the handler replaced.
using DroppedWordHandler = std::function<void(const Member &member, const QString &word)>;
DroppedWordHandler setDroppedWordHandler(DroppedWordHandler handler);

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
