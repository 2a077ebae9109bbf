#include "core/platform/ActionSteps.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <utility>

namespace orvanta {

namespace {

struct Waiting
{
    QPointer<QObject> context;
    bool hadContext = false;
    std::function<void()> work;
};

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

} // namespace

ActionSteps::Scope::Scope()
{
    ++g_depth;
}

namespace {

// Runs what waited, in order, from the event loop. The rest is posted again
// before each piece of work: one that asks a question (a job's result box
// left open for an hour) would otherwise hold every later one (a link
// handed over, a terminal sync's next step) until it is answered, while
// the world outside a transaction may go on.
void runWaiting()
{
    while (g_depth == 0 && !waiting().isEmpty()) {
        const Waiting next = waiting().takeFirst();
        if (!waiting().isEmpty())
            QMetaObject::invokeMethod(QCoreApplication::instance(), &runWaiting, Qt::QueuedConnection);
        if (next.work && (!next.hadContext || next.context))
            next.work();
    }
}

} // namespace

ActionSteps::Scope::~Scope()
{
    if (--g_depth > 0 || waiting().isEmpty() || !QCoreApplication::instance())
        return;
    // Run from the event loop, after the action has returned to it: the
    // scope ends inside the action's own code, before its last steps.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &runWaiting, Qt::QueuedConnection);
}

bool ActionSteps::underWay()
{
    return g_depth > 0;
}

ActionSteps::OpenTransaction::OpenTransaction()
{
    ++g_openTransactions;
}

ActionSteps::OpenTransaction::~OpenTransaction()
{
    --g_openTransactions;
}

bool ActionSteps::transactionOpen()
{
    return g_openTransactions > 0;
}

void ActionSteps::whenIdle(QObject *context, std::function<void()> work)
{
    if (g_depth == 0) {
        if (work)
            work();
        return;
    }
    // Work whose context is gone never runs: it is let go now, not at the
    // action's end. A question left open inside a transaction for an hour
    // while phones post would otherwise keep every request answered 503
    // meanwhile (its body captured by its work) until it is answered.
    waiting().removeIf([](const Waiting &held) { return held.hadContext && !held.context; });
    waiting().append({context, context != nullptr, std::move(work)});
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
