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

ActionSteps::Scope::~Scope()
{
    if (--g_depth > 0 || waiting().isEmpty() || !QCoreApplication::instance())
        return;
    // Run from the event loop, after the action has returned to it: the
    // scope ends inside the action's own code, before its last steps.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            while (g_depth == 0 && !waiting().isEmpty()) {
                const Waiting next = waiting().takeFirst();
                if (next.work && (!next.hadContext || next.context))
                    next.work();
            }
        },
        Qt::QueuedConnection);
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
    waiting().append({context, context != nullptr, std::move(work)});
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
