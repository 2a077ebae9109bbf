#include "core/gateways/GatewaySend.h"

#include "core/database/DatabaseManager.h"
#include "core/database/OpenSchoolAnnouncer.h"
#include "core/database/SchoolReplacement.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewayHttp.h"
#include "core/gateways/OutgoingMessage.h"
#include "core/platform/ActionSteps.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace orvanta {

namespace {

// Every send carries its school's identity and writes its outcome into that
// school whenever it stands again: the queue's turns run whatever stands.
const ActionSteps::Member kSendsAfterSchoolChange(
    "sends.afterSchoolChange", ActionSteps::Member::HeldFor::WhatStandsThen, "The sends' next turn");
const ActionSteps::Member kSendOwnerTold(
    "sends.ownerTold", ActionSteps::Member::HeldFor::WhatStandsThen, "A send's outcome");
const ActionSteps::Member kSendHops(
    "sends.hops", ActionSteps::Member::HeldFor::WhatStandsThen, "The sends' next step");

} // namespace

namespace {

// Sends started and not yet done (queued, on the wire, or their `done`
// still to run).
std::atomic_int g_running{0};
// Set once the application is ending: no send starts any more, and a
// batch answers its progress with "stop".
std::atomic_bool g_ending{false};
// Set when the window's thread will run no more work for the sends: a
// send then waits for no hop.
std::atomic_bool g_abandoned{false};

bool onApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

using GatewaySend::School;
using GatewaySend::Standing;

// The send whose outcome the window's thread writes now (its `done`, its
// `notBegun`, a write of what became of its requests): a SendOutcomeScope
// opened meanwhile marks records only in a school that came through the
// point its history stood at when the send began.
thread_local const School *t_told = nullptr;

class Telling
{
public:
    explicit Telling(const School &school)
        : m_previous(t_told)
    {
        t_told = &school;
    }
    ~Telling() { t_told = m_previous; }
    Telling(const Telling &) = delete;
    Telling &operator=(const Telling &) = delete;

private:
    const School *m_previous;
};

// One piece of work handed to the window's thread. The mutex keeps the
// sender's give-up and the window's run apart: work that was given up is
// never run (it refers to the sender's stack).
struct Hop
{
    QMutex mutex;
    const std::function<void()> *work = nullptr;
    School school;
    // Kept while its school is away, until it stands again or is gone.
    bool waitForSchool = true;
    // Whom the send acts for: the user who started it (none: a thread
    // outside the sends', which acts for whoever acts on the window).
    std::optional<UserAccount> actor;
    // It writes what became of the send: as this account was judged when
    // the send began.
    std::optional<UserAccount> judgedAs;
    bool abandoned = false;
    bool ran = false;
    QSemaphore done;
};

// One send: its own copy of the gateways and what it does, and, for the
// window's thread only, whom it tells when it ends.
struct Job
{
    School school;
    // The user who started the send: its notices and log entries name this
    // user, even when another has signed in by the time they are written.
    UserAccount actor;
    std::shared_ptr<CommunicationGatewayManager> gateways;
    std::function<void(CommunicationGatewayManager &gateways)> send;
    QPointer<QObject> owner;
    bool hadContext = false;
    bool batch = false;
    std::function<void(bool sameSchool)> done;
    // For a send dropped before it began (the program ended first).
    std::function<void()> notBegun;
    // The guardian messages it has still to send (a batch tells it as it
    // goes: GatewaySend::messagesLeft); 0 once its send has ended.
    std::atomic_int messagesLeft{0};
};

// The sends' threads. At most kMaxThreads take jobs from one queue; a
// thread ends once the queue is empty, so none idles. Never destroyed: a
// thread still ending at the program's end finds it standing.
struct Pool
{
    QMutex mutex;
    // Woken when a job or a hop is queued and when a thread ends.
    QWaitCondition changed;
    std::deque<std::shared_ptr<Job>> jobs;
    // The jobs a thread sends now.
    std::vector<std::shared_ptr<Job>> sending;
    std::deque<std::shared_ptr<Hop>> hops;
    // Threads taking jobs now, and how many of them run a batch (under
    // `mutex`).
    int working = 0;
    int batches = 0;
    // The threads started and not yet reaped; the window's thread only.
    QList<QThread *> threads;
};

Pool &pool()
{
    static Pool *const instance = new Pool;
    return *instance;
}

constexpr int kMaxThreads = 4;
// At the program's end, how long sends cut short get at least to write what
// became of their messages.
constexpr int kRecordingMs = 2000;

void schoolChanged();

// Runs the hops queued for the window's thread; on that thread only.
// A hop whose school is away stays queued, and runs when it stands again
// (the store announces each school that opens).
int runHops()
{
    Pool &p = pool();
    int ran = 0;
    std::deque<std::shared_ptr<Hop>> waiting;
    for (;;) {
        std::shared_ptr<Hop> hop;
        {
            const QMutexLocker lock(&p.mutex);
            if (p.hops.empty())
                break;
            hop = p.hops.front();
            p.hops.pop_front();
        }
        {
            const QMutexLocker lock(&hop->mutex);
            const Standing where = hop->abandoned ? Standing::Gone : GatewaySend::standing(hop->school);
            if (where == Standing::Away && hop->waitForSchool) {
                waiting.push_back(hop);
                continue;
            }
            if (where == Standing::Stands) {
                const Telling telling(hop->school);
                std::optional<ActingUserScope> actingFor;
                std::optional<SendOutcomeScope> outcomeFor;
                if (hop->judgedAs)
                    outcomeFor.emplace(*hop->judgedAs);
                else if (hop->actor)
                    actingFor.emplace(*hop->actor);
                (*hop->work)();
                hop->ran = true;
            }
        }
        hop->done.release();
        ++ran;
    }
    if (!waiting.empty()) {
        {
            const QMutexLocker lock(&p.mutex);
            p.hops.insert(p.hops.begin(), waiting.begin(), waiting.end());
        }
        // A replacement that fails leaves the same opening standing, and
        // announces no school: the hops are asked again once it settles.
        if (SchoolReplacement::inProgress())
            SchoolReplacement::whenSettled(nullptr, [] { schoolChanged(); });
    }
    return ran;
}

// Ended sends whose school is away; the window's thread only.
std::vector<std::shared_ptr<Job>> &ownersWaiting()
{
    static std::vector<std::shared_ptr<Job>> waiting;
    return waiting;
}

void tellOwner(const std::shared_ptr<Job> &job);

// A school opened (or was made ready for writes): what waited for its
// school goes on, once no other action's steps run.
void schoolChanged()
{
    ActionSteps::whenIdle(kSendsAfterSchoolChange, nullptr, [] {
        runHops();
        // Once the program ends no owner is told any more (its window's
        // loop is over): only the sends' own writes still run.
        if (g_ending)
            return;
        std::vector<std::shared_ptr<Job>> waiting;
        waiting.swap(ownersWaiting());
        for (const std::shared_ptr<Job> &job : waiting)
            tellOwner(job);
    });
}

// Deletes the threads that have ended; on the window's thread only.
void reapThreads()
{
    Pool &p = pool();
    for (qsizetype i = p.threads.size() - 1; i >= 0; --i) {
        QThread *thread = p.threads.at(i);
        if (thread->isFinished()) {
            thread->wait();
            delete thread;
            p.threads.removeAt(i);
        }
    }
}

// Tells an ended send's owner what became of it, on the window's thread,
// once no other action's steps run and no replacement is under way: a
// queued call gets through a busy notice's or a transaction's steps, and an
// outcome written there would land in the action's open transaction (and be
// rolled back with it) or show a box inside it. A replacement ends first,
// so the outcome is written into the school that stands after it, if that
// is still the one. Asked again after each wait: one may begin while the
// other is waited for.
void tellOwner(const std::shared_ptr<Job> &job)
{
    if (ActionSteps::underWay()) {
        ActionSteps::whenIdle(kSendOwnerTold, nullptr, [job] { tellOwner(job); });
        return;
    }
    if (SchoolReplacement::inProgress()) {
        SchoolReplacement::whenSettled(nullptr, [job] { tellOwner(job); });
        return;
    }
    const Standing where = GatewaySend::standing(job->school);
    // Its school is away (a sandbox opened over it): the outcome is told,
    // and written, when it stands again.
    if (where == Standing::Away && !g_ending) {
        ownersWaiting().push_back(job);
        return;
    }
    --g_running;
    if (job->hadContext && !job->owner)
        return;
    if (job->done) {
        const Telling telling(job->school);
        job->done(where == Standing::Stands);
    }
}

// Hands an ended send back to the window's thread, which tells its owner.
void finish(const std::shared_ptr<Job> &job)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Once the program ends no `done` runs: the window's loop is over.
    if (!app || g_ending) {
        --g_running;
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [job] {
            job->gateways.reset();
            reapThreads();
            tellOwner(job);
        },
        Qt::QueuedConnection);
}

// The send this thread runs now; null on any other thread.
thread_local Job *t_job = nullptr;

void work()
{
    Pool &p = pool();
    for (;;) {
        std::shared_ptr<Job> job;
        {
            const QMutexLocker lock(&p.mutex);
            // The first job in line that may run: a batch only while a thread
            // is left for single messages.
            auto next = p.jobs.end();
            if (!g_abandoned) {
                next = std::find_if(p.jobs.begin(), p.jobs.end(), [&p](const std::shared_ptr<Job> &queued) {
                    return !queued->batch || p.batches < kMaxThreads - 1;
                });
            }
            if (next == p.jobs.end()) {
                --p.working;
                p.changed.wakeAll();
                return;
            }
            job = *next;
            p.jobs.erase(next);
            p.sending.push_back(job);
            if (job->batch)
                ++p.batches;
        }
        t_job = job.get();
        job->send(*job->gateways);
        t_job = nullptr;
        job->messagesLeft = 0;
        {
            const QMutexLocker lock(&p.mutex);
            p.sending.erase(std::find(p.sending.begin(), p.sending.end(), job));
            if (job->batch)
                --p.batches;
        }
        finish(job);
    }
}

// At the very end (the application object going away), whatever called
// finishAtExit or not: no send thread outlives it.
void endAll()
{
    GatewaySend::finishAtExit(0);
}

void watchForTheEnd()
{
    static bool watching = false;
    if (watching || !QCoreApplication::instance())
        return;
    watching = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { g_ending = true; });
    QObject::connect(&OpenSchoolAnnouncer::instance(), &OpenSchoolAnnouncer::changed,
        QCoreApplication::instance(), [] { schoolChanged(); });
    QObject::connect(&OpenSchoolAnnouncer::instance(), &OpenSchoolAnnouncer::writable,
        QCoreApplication::instance(), [] { schoolChanged(); });
    qAddPostRoutine(endAll);
}

} // namespace

SendOutcomeScope::SendOutcomeScope(const UserAccount &sender)
    : m_scope(sender, ActingUserScope::Judged{})
    , m_records(t_told ? t_told->history : HistoryPoint())
{ }

void SendOutcome::sendSms(
    CommunicationGatewayManager &gateways, const QString &recipient, const QString &text)
{
    QList<bool> delivered;
    QList<bool> unconfirmed;
    // A guardian field of two numbers is one message to each (the gateway
    // splits it): it is sent when every number took it, never when one did.
    (void)gateways.sendSmsBulk(
        QList<OutgoingMessage>{{recipient, text, QString()}}, nullptr, &error, &delivered, &unconfirmed);
    accepted = delivered.value(0);
    mayHaveBeenDelivered = !accepted && unconfirmed.value(0);
}

void SendOutcome::sendAdminAlert(
    CommunicationGatewayManager &gateways, const QString &category, const QString &text)
{
    accepted = gateways.sendAdminAlert(category, text, QStringLiteral("auto"), &error);
    mayHaveBeenDelivered = !accepted && error.contains(mayHaveBeenDeliveredText());
}

void SendOutcome::sendDigest(CommunicationGatewayManager &gateways, const QString &text)
{
    accepted = gateways.sendDailyDigestText(text, &error);
    mayHaveBeenDelivered = !accepted && error.contains(mayHaveBeenDeliveredText());
}

QString SendOutcome::words() const
{
    if (accepted)
        return QStringLiteral("SMS sent");
    if (mayHaveBeenDelivered)
        return QStringLiteral("SMS not confirmed — may have been delivered");
    return error.isEmpty() ? QStringLiteral("SMS not sent") : QStringLiteral("SMS not sent: %1").arg(error);
}

namespace GatewaySend {

School School::open()
{
    const DatabaseManager &db = DatabaseManager::instance();
    School school;
    school.generation = db.openGeneration();
    school.identity = db.schoolIdentity();
    school.sandbox = db.isSandboxActive();
    school.history = historyPointNow();
    return school;
}

Standing standing(const School &school)
{
    const DatabaseManager &db = DatabaseManager::instance();
    if (SchoolReplacement::inProgress() || !db.isOpen())
        return Standing::Away;
    if (db.openGeneration() == school.generation)
        return Standing::Stands;
    // A sandbox is a copy opened for a while, and goes when it is left:
    // what was sent from one never reaches another school, nor the school
    // it was copied from. A sandbox opened over the send's school is away.
    if (school.sandbox)
        return Standing::Gone;
    if (db.isSandboxActive())
        return Standing::Away;
    if (school.identity.isEmpty())
        return Standing::Gone;
    const QString identity = db.schoolIdentity();
    // A school not yet ready for writes gets its identity when it is (an
    // older school's first open): it is told apart then.
    if (identity.isEmpty())
        return Standing::Away;
    return identity == school.identity ? Standing::Stands : Standing::Gone;
}

bool onSchoolThread(
    const School &school, const std::function<void()> &work, bool waitForSchool, const UserAccount *judgedAs)
{
    if (onApplicationThread()) {
        if (standing(school) != Standing::Stands)
            return false;
        const Telling telling(school);
        std::optional<SendOutcomeScope> outcomeFor;
        if (judgedAs)
            outcomeFor.emplace(*judgedAs);
        work();
        return true;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || g_abandoned)
        return false;
    auto hop = std::make_shared<Hop>();
    hop->work = &work;
    hop->school = school;
    hop->waitForSchool = waitForSchool;
    if (judgedAs)
        hop->judgedAs = *judgedAs;
    if (t_job)
        hop->actor = t_job->actor;
    Pool &p = pool();
    {
        const QMutexLocker lock(&p.mutex);
        p.hops.push_back(hop);
        p.changed.wakeAll();
    }
    // Another action's steps (a batch in its open transaction) end first:
    // the send's write would be rolled back with them.
    QMetaObject::invokeMethod(
        app, [] { ActionSteps::whenIdle(kSendHops, nullptr, [] { runHops(); }); }, Qt::QueuedConnection);
    // Asked again every 100 ms: a window that is ending runs no more
    // queued work, and the send must not wait for it.
    while (!hop->done.tryAcquire(1, 100)) {
        if (g_abandoned) {
            const QMutexLocker lock(&hop->mutex);
            if (hop->done.tryAcquire(1))
                return hop->ran;
            hop->abandoned = true;
            return false;
        }
    }
    return hop->ran;
}

void start(QObject *context, std::function<void(CommunicationGatewayManager &gateways)> send,
    std::function<void(bool sameSchool)> done, const CommunicationGatewayManager *from, bool batch,
    std::function<void()> notBegun, int guardianMessages)
{
    watchForTheEnd();
    // A send asked for while the program ends never goes out.
    if (g_ending)
        return;
    auto job = std::make_shared<Job>();
    job->school = School::open();
    job->actor = DatabaseManager::instance().actingUser();
    job->gateways = (from ? *from : CommunicationGatewayManager::instance()).detachedForSend();
    job->send = std::move(send);
    job->owner = context;
    job->hadContext = context != nullptr;
    job->done = std::move(done);
    job->batch = batch;
    job->notBegun = std::move(notBegun);
    job->messagesLeft = std::max(0, guardianMessages);
    ++g_running;
    reapThreads();
    Pool &p = pool();
    bool another = false;
    {
        const QMutexLocker lock(&p.mutex);
        p.jobs.push_back(std::move(job));
        // A send waits its turn when every thread is busy.
        if (p.working < kMaxThreads) {
            ++p.working;
            another = true;
        }
    }
    if (another) {
        QThread *thread = QThread::create(&work);
        thread->setObjectName(QStringLiteral("GatewaySend"));
        p.threads.append(thread);
        thread->start();
    }
}

int running()
{
    return g_running.load();
}

int maxThreads()
{
    return kMaxThreads;
}

int threads()
{
    Pool &p = pool();
    const QMutexLocker lock(&p.mutex);
    return p.working;
}

bool ending()
{
    return g_ending.load();
}

void messagesLeft(int left)
{
    if (t_job)
        t_job->messagesLeft = std::max(0, left);
}

int guardianMessagesWaiting()
{
    Pool &p = pool();
    const QMutexLocker lock(&p.mutex);
    int waiting = 0;
    for (const std::shared_ptr<Job> &job : p.jobs)
        waiting += job->messagesLeft;
    for (const std::shared_ptr<Job> &job : p.sending)
        waiting += job->messagesLeft;
    return waiting;
}

void finishAtExit(int waitMs)
{
    g_ending = true;
    Pool &p = pool();
    // Sends not yet begun never go out: the user quit before they did. Each
    // one's record says so ("SMS not sent"), never "may have been
    // delivered": nothing of it left the computer.
    std::deque<std::shared_ptr<Job>> dropped;
    {
        const QMutexLocker lock(&p.mutex);
        dropped.swap(p.jobs);
    }
    g_running -= int(dropped.size());
    if (onApplicationThread()) {
        for (const std::shared_ptr<Job> &job : dropped) {
            if (!job->notBegun || GatewaySend::standing(job->school) != Standing::Stands)
                continue;
            const Telling telling(job->school);
            const SendOutcomeScope actingFor(job->actor);
            job->notBegun();
        }
    }
    // Those on the wire get a short while to end and write what became of
    // their messages; only their own reads and writes of the school run
    // here meanwhile, never the window or the portal.
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        // Hops whose school is away stay queued: they are not waited on.
        const int ran = onApplicationThread() ? runHops() : 0;
        const QMutexLocker lock(&p.mutex);
        if (p.working == 0 || deadline.hasExpired())
            break;
        if (ran == 0)
            p.changed.wait(&p.mutex, QDeadlineTimer(qMin<qint64>(deadline.remainingTime(), 50)));
    }
    // The rest are cut short: a wait for a provider ends now. A message
    // whose request went out whole may have been delivered, and the school
    // must hold it so, or the next start would send it again: their own
    // writes of what became of them still run here, for a short while.
    // Nothing new goes out meanwhile (every batch asks ending() first).
    for (QThread *thread : std::as_const(p.threads)) {
        thread->requestInterruption();
        thread->exit(1);
    }
    const QDeadlineTimer recording(qMax(waitMs, kRecordingMs));
    for (;;) {
        const int ran = onApplicationThread() ? runHops() : 0;
        const QMutexLocker lock(&p.mutex);
        if (p.working == 0 || recording.hasExpired())
            break;
        if (ran == 0)
            p.changed.wait(&p.mutex, QDeadlineTimer(qMin<qint64>(recording.remainingTime(), 50)));
    }
    // Whatever is still under way now reaches the school no more.
    g_abandoned = true;
    {
        const QMutexLocker lock(&p.mutex);
        for (const std::shared_ptr<Hop> &hop : p.hops) {
            const QMutexLocker hopLock(&hop->mutex);
            hop->abandoned = true;
            hop->done.release();
        }
        p.hops.clear();
    }
    for (QThread *thread : std::as_const(p.threads)) {
        thread->wait();
        delete thread;
    }
    p.threads.clear();
}

void resumeForTests()
{
    g_ending = false;
    g_abandoned = false;
    g_running = 0;
}

} // namespace GatewaySend

} // namespace orvanta
