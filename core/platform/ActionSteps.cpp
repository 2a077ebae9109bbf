#include "core/platform/ActionSteps.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>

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

QList<Waiting> &waiting()
{
    static QList<Waiting> list;
    return list;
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

void ActionSteps::whenIdle(QObject *context, std::function<void()> work)
{
    if (g_depth == 0) {
        if (work)
            work();
        return;
    }
    waiting().append({context, context != nullptr, std::move(work)});
}

} // namespace orvanta
