#include "core/platform/ActionSteps.h"

#include "core/database/DatabaseManager.h"
#include "core/platform/Clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QList>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <utility>

namespace orvanta {

namespace {

struct Waiting
{
    const ActionSteps::Member *member = nullptr;
    ActionSteps::Arrival arrival;
    QPointer<QObject> context;
    bool hadContext = false;
    ActionSteps::HeldWork work;
    std::function<void()> dropped;
};

QList<const ActionSteps::Member *> &registered()
{
    static QList<const ActionSteps::Member *> list;
    return list;
}

ActionSteps::DroppedWordHandler &droppedWordHandler()
{
    static ActionSteps::DroppedWordHandler handler;
    return handler;
}

struct TickWork
{
    QPointer<QObject> owner;
    std::function<void()> work;
};

QList<TickWork> &tickWork()
{
    static QList<TickWork> list;
    return list;
}

bool g_inStepsTick = false;

int g_depth = 0;
int g_nestedDeliveries = 0;
int g_openTransactions = 0;

QList<Waiting> &waiting()
{
    static QList<Waiting> list;
    return list;
}

ActionSteps::NestedWriteHandler &nestedWriteHandler()
{
    static ActionSteps::NestedWriteHandler handler;
    return handler;
}

bool onWindowThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The open school's identity, read once per opened file: the gate stamps
// every arrival (each phone's request while a batch runs) and the identity
// of an opened file changes only when it is first made ready for writes.
// Without `mayRead` nothing is read: nothing when it was not read for the
// open file yet.
quint64 g_identityReadFor = 0;
QString g_identity;

std::optional<QString> openSchoolIdentity(const DatabaseManager &db, bool mayRead)
{
    if (!db.isOpen())
        return QString();
    if (g_identity.isEmpty() || g_identityReadFor != db.openGeneration()) {
        if (!mayRead)
            return std::nullopt;
        g_identity = db.schoolIdentity();
        g_identityReadFor = db.openGeneration();
    }
    return g_identity;
}

// The school and user as they stand (no moment). Without `mayRead` the
// store is not asked: the school's identity is left unknown when it was
// not read for the open file yet.
ActionSteps::Arrival standingArrival(bool mayRead, bool *schoolKnown)
{
    ActionSteps::Arrival arrival;
    if (schoolKnown)
        *schoolKnown = true;
    // The school and its user live on the window's thread; work that
    // arrives elsewhere is handed to it before it reaches the gate.
    if (!onWindowThread())
        return arrival;
    const DatabaseManager &db = DatabaseManager::instance();
    const std::optional<QString> identity = openSchoolIdentity(db, mayRead);
    arrival.school = identity.value_or(QString());
    if (schoolKnown)
        *schoolKnown = identity.has_value();
    arrival.schoolPath = db.isOpen() ? db.dbPath() : QString();
    arrival.file = db.isOpen() ? db.openGeneration() : 0;
    const UserAccount user = db.currentUser();
    arrival.user = user.username;
    arrival.userId = user.id;
    return arrival;
}

// An action's hold of the window's thread (its outermost scope), noted so
// that input queued behind it can be placed in time when it is delivered.
// Its school and user are taken as it begins without asking the store: a
// scope begins inside the code that opens a transaction.
struct Hold
{
    qint64 began = 0;
    qint64 ended = 0;
    ActionSteps::Arrival arrival;
    bool schoolKnown = false;
};

// A hold shorter than this delays no input noticeably, and the store's own
// short transactions (each an outermost scope) would crowd out the batches.
constexpr qint64 kHoldNotedMs = 100;
constexpr qsizetype kHoldsKept = 16;

Hold g_hold;
bool g_holdUnderWay = false;

QList<Hold> &notedHolds()
{
    static QList<Hold> list;
    return list;
}

} // namespace

ActionSteps::Scope::Scope()
{
    if (++g_depth == 1 && onWindowThread()) {
        g_hold = Hold();
        g_hold.began = steadyNow();
        g_hold.arrival = standingArrival(false, &g_hold.schoolKnown);
        g_holdUnderWay = true;
    }
}

namespace {

// Runs what waited, in order, from the event loop. The rest is posted again
// before each piece of work: one that asks a question (a job's result box
// left open for an hour) would otherwise hold every later one (a link
// handed over, a terminal sync's next step) until it is answered, while
// the world outside a transaction may go on.
// Runs held work with its own arrival, or drops it with word when its
// member may no longer run it: the one place that decides for every member.
void settle(const Waiting &held)
{
    if (!held.work || (held.hadContext && !held.context))
        return;
    const QString word = ActionSteps::whyNotNow(*held.member, held.arrival);
    if (word.isEmpty()) {
        held.work(held.arrival);
        return;
    }
    qInfo().noquote() << QStringLiteral("Held work dropped (%1): %2").arg(held.member->name(), word);
    if (const ActionSteps::DroppedWordHandler &handler = droppedWordHandler())
        handler(*held.member, word);
    if (held.dropped)
        held.dropped();
}

// What waited through a long batch (a hundred phones' requests) is run a
// slice at a time: once a slice has taken its budget the rest waits for the
// next turn of the loop, so the window paints and its timers fire between
// them rather than stalling until the last has run.
// One call of runWaiting at most is posted at a time: two in the loop's
// queue would run two slices in one turn.
bool g_runWaitingPosted = false;

void runWaiting();

void postRunWaiting()
{
    if (std::exchange(g_runWaitingPosted, true))
        return;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &runWaiting, Qt::QueuedConnection);
}

void runWaiting()
{
    g_runWaitingPosted = false;
    const QDeadlineTimer slice(ActionSteps::kHeldWorkSliceMs);
    while (g_depth == 0 && !waiting().isEmpty()) {
        const Waiting next = waiting().takeFirst();
        if (!waiting().isEmpty())
            postRunWaiting();
        settle(next);
        if (slice.hasExpired())
            return;
    }
}

} // namespace

ActionSteps::Scope::~Scope()
{
    if (--g_depth > 0)
        return;
    if (std::exchange(g_holdUnderWay, false)) {
        g_hold.ended = steadyNow();
        if (g_hold.ended - g_hold.began >= kHoldNotedMs) {
            notedHolds().append(g_hold);
            if (notedHolds().size() > kHoldsKept)
                notedHolds().removeFirst();
        }
    }
    if (waiting().isEmpty() || !QCoreApplication::instance())
        return;
    // Run from the event loop, after the action has returned to it: the
    // scope ends inside the action's own code, before its last steps.
    postRunWaiting();
}

bool ActionSteps::underWay()
{
    return g_depth > 0;
}

namespace {

// The delivery level each open transaction on the window's thread began
// at, the innermost last.
QList<int> &openedAtLevels()
{
    static QList<int> levels;
    return levels;
}

// An event delivery begun inside an open transaction at the level the
// transaction began at: a processEvents (a modal progress box's step, a
// wait cursor's loop) nobody marked with NestedDelivery. A write from what
// it delivers would look like the transaction's own and pass the check of
// nested writes unseen; the delivery itself is reported, whatever it runs.
void noticeDelivery()
{
    if (openedAtLevels().isEmpty() || !onWindowThread()
        || ActionSteps::deliveryLevel() > openedAtLevels().constLast())
        return;
    ActionSteps::reportNestedWrite(
        QStringLiteral("An event delivery not marked as nested ran inside an open transaction: what it "
                       "delivers would write into the transaction unseen. Mark it with "
                       "ActionSteps::NestedDelivery, or show the progress through TransactionProgress."));
}

// Every delivery of the window's thread's event dispatcher is looked at
// from the first transaction on; the dispatcher says when it wakes to
// deliver (each processEvents call).
void watchDeliveries()
{
    static QPointer<QAbstractEventDispatcher> watched;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || dispatcher == watched)
        return;
    watched = dispatcher;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, &noticeDelivery);
}

} // namespace

ActionSteps::OpenTransaction::OpenTransaction()
{
    ++g_openTransactions;
    if (onWindowThread()) {
        watchDeliveries();
        openedAtLevels().append(deliveryLevel());
    }
}

ActionSteps::OpenTransaction::~OpenTransaction()
{
    --g_openTransactions;
    if (onWindowThread() && !openedAtLevels().isEmpty())
        openedAtLevels().removeLast();
}

bool ActionSteps::transactionOpen()
{
    return g_openTransactions > 0;
}

void ActionSteps::schoolOpened()
{
    if (onWindowThread())
        (void)openSchoolIdentity(DatabaseManager::instance(), true);
}

ActionSteps::Arrival ActionSteps::arrivalNow()
{
    Arrival arrival = standingArrival(true, nullptr);
    arrival.moment = Clock::now();
    return arrival;
}

qint64 ActionSteps::steadyNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool ActionSteps::heldWithin(qint64 withinMs)
{
    if (g_holdUnderWay || g_depth > 0)
        return true;
    const qint64 now = steadyNow();
    const QList<Hold> &holds = notedHolds();
    return std::any_of(
        holds.cbegin(), holds.cend(), [now, withinMs](const Hold &hold) { return now - hold.ended <= withinMs; });
}

std::optional<ActionSteps::Arrival> ActionSteps::arrivalQueuedAt(qint64 at, qint64 withinMs)
{
    const qint64 now = steadyNow();
    QList<Hold> holds = notedHolds();
    if (g_holdUnderWay) {
        holds.append(g_hold);
        holds.last().ended = now;
    }
    const auto held = std::find_if(holds.cbegin(), holds.cend(),
        [at, withinMs](const Hold &hold) { return hold.began - withinMs <= at && at <= hold.ended; });
    if (held == holds.cend())
        return std::nullopt;
    // The thread stayed held from `at` on: each later hold began while
    // what came before it could still have been delivered late.
    qint64 heldUntil = held->ended;
    for (auto later = held + 1; later != holds.cend() && later->began - heldUntil <= withinMs; ++later)
        heldUntil = std::max(heldUntil, later->ended);
    if (now - heldUntil > withinMs)
        return std::nullopt;
    Arrival arrival = held->arrival;
    if (!held->schoolKnown) {
        // Not read as the hold began: the open file's identity serves only
        // while that file is still the one open; else the school stays
        // unknown and the gate drops the work with word.
        const Arrival standing = standingArrival(true, nullptr);
        if (standing.file == arrival.file && standing.schoolPath == arrival.schoolPath)
            arrival.school = standing.school;
    }
    arrival.moment = Clock::now().addMSecs(at - now);
    return arrival;
}

ActionSteps::Member::Member(const char *name, HeldFor heldFor, const char *what)
    : m_name(name)
    , m_heldFor(heldFor)
    , m_what(what)
{
    registered().append(this);
}

ActionSteps::Member::~Member()
{
    registered().removeOne(this);
}

QList<const ActionSteps::Member *> ActionSteps::members()
{
    return registered();
}

QString ActionSteps::whyNotNow(const Member &member, const Arrival &arrival)
{
    if (member.heldFor() == Member::HeldFor::WhatStandsThen)
        return QString();
    const Arrival now = arrivalNow();
    const QString of = member.what() + QStringLiteral(" of ")
        + arrival.moment.toString(arrival.moment.date() == now.moment.date()
                ? QStringLiteral("HH:mm:ss")
                : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (member.heldFor() == Member::HeldFor::OpenFile) {
        if (arrival.file != now.file || arrival.schoolPath != now.schoolPath)
            return QStringLiteral(
                "%1 was dropped: it read a school file that has been closed since (a restore "
                "or a sandbox opened or left). Ask for it again.")
                .arg(of);
        return QString();
    }
    if (now.schoolPath.isEmpty() && !arrival.schoolPath.isEmpty())
        return QStringLiteral("%1 was dropped: the school it arrived in is not open now.").arg(of);
    if (arrival.school != now.school || arrival.schoolPath != now.schoolPath)
        return QStringLiteral("%1 was dropped: another school is open now than the one it arrived in.")
            .arg(of);
    if (member.heldFor() == Member::HeldFor::SchoolAndUser
        && (arrival.user != now.user || arrival.userId != now.userId)) {
        if (now.user.isEmpty())
            return QStringLiteral("%1 was dropped: %2, for whom it arrived, has signed out.")
                .arg(of, arrival.user);
        return QStringLiteral("%1 was dropped: it arrived for %2, and %3 is signed in now.")
            .arg(of, arrival.user.isEmpty() ? QStringLiteral("nobody signed in") : arrival.user, now.user);
    }
    return QString();
}

void ActionSteps::whenIdle(
    const Member &member, QObject *context, HeldWork work, std::function<void()> dropped)
{
    whenIdle(member, context, arrivalNow(), std::move(work), std::move(dropped));
}

void ActionSteps::whenIdle(
    const Member &member, QObject *context, std::function<void()> work, std::function<void()> dropped)
{
    HeldWork held;
    if (work)
        held = [work = std::move(work)](const Arrival &) { work(); };
    whenIdle(member, context, arrivalNow(), std::move(held), std::move(dropped));
}

void ActionSteps::whenIdle(const Member &member, QObject *context, const Arrival &arrival, HeldWork work,
    std::function<void()> dropped)
{
    Waiting held{&member, arrival, context, context != nullptr, std::move(work), std::move(dropped)};
    if (g_depth == 0) {
        settle(held);
        return;
    }
    // Work whose context is gone never runs: it is let go now, not at the
    // action's end. A question left open inside a transaction for an hour
    // while phones post would otherwise keep every request answered 503
    // meanwhile (its body captured by its work) until it is answered.
    waiting().removeIf([](const Waiting &waited) { return waited.hadContext && !waited.context; });
    waiting().append(std::move(held));
}

ActionSteps::DroppedWordHandler ActionSteps::setDroppedWordHandler(DroppedWordHandler handler)
{
    return std::exchange(droppedWordHandler(), std::move(handler));
}

void ActionSteps::addStepsTickWork(QObject *owner, std::function<void()> work)
{
    if (owner && work)
        tickWork().append({QPointer<QObject>(owner), std::move(work)});
}

void ActionSteps::runStepsTick()
{
    if (g_depth == 0 || g_inStepsTick || !onWindowThread())
        return;
    g_inStepsTick = true;
    tickWork().removeIf([](const TickWork &entry) { return !entry.owner; });
    // A copy: work may add work, and an owner may go while its work runs.
    const QList<TickWork> round = tickWork();
    for (const TickWork &entry : round) {
        if (entry.owner)
            entry.work();
    }
    g_inStepsTick = false;
}

int ActionSteps::deliveryLevel()
{
    if (!onWindowThread())
        return 0;
    return QThread::currentThread()->loopLevel() + g_nestedDeliveries;
}

ActionSteps::NestedDelivery::NestedDelivery()
{
    ++g_nestedDeliveries;
}

ActionSteps::NestedDelivery::~NestedDelivery()
{
    --g_nestedDeliveries;
}

void ActionSteps::reportNestedWrite(const QString &what)
{
    if (const NestedWriteHandler &handler = nestedWriteHandler()) {
        handler(what);
        return;
    }
    const QByteArray strict = qgetenv("ORVANTA_STRICT_ACTIONS");
    if (!strict.isEmpty() && strict != "0")
        qFatal("%s", qPrintable(what));
    qCritical("%s", qPrintable(what));
}

ActionSteps::NestedWriteHandler ActionSteps::setNestedWriteHandler(NestedWriteHandler handler)
{
    return std::exchange(nestedWriteHandler(), std::move(handler));
}

} // namespace orvanta
