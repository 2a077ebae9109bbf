#include "core/platform/OffThreadWork.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <utility>

namespace orvanta::OffThreadWork {

namespace {

// Installed and used on the main thread only.
Waiter &installedWaiter()
{
    static Waiter waiter;
    return waiter;
}

// Whether the installed waiter delivers nothing but its own painting.
bool &installedPaintsOnly()
{
    static bool paintsOnly = false;
    return paintsOnly;
}

std::function<void(const QString &)> &workHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void run(const QString &what, const std::function<void()> &work)
{
    const bool main = onMainThread();
    const std::function<void(const QString &)> hook = main ? workHook() : nullptr;
    const std::unique_ptr<QThread> worker(hook ? QThread::create([&] {
        hook(what);
        work();
    })
                                               : QThread::create(work));
    worker->start();
    // A copy: the waiter's owner may end while it waits (its box closed by
    // the work of a tick), and with it the installed waiter.
    if (main && installedWaiter()) {
        const Waiter waiter = installedWaiter();
        waiter(what, *worker);
    }
    // A waiter returns once the work has ended; this only reaps the thread.
    worker->wait();
}

bool paintingWaiterInstalled()
{
    return onMainThread() && bool(installedWaiter()) && installedPaintsOnly();
}

void setWorkHookForTests(std::function<void(const QString &what)> hook)
{
    workHook() = std::move(hook);
}

WaiterScope::WaiterScope(Waiter waiter, bool paintsOnly)
    : m_previous(std::move(installedWaiter()))
    , m_previousPaintsOnly(std::exchange(installedPaintsOnly(), paintsOnly))
{
    installedWaiter() = std::move(waiter);
}

WaiterScope::~WaiterScope()
{
    installedWaiter() = std::move(m_previous);
    installedPaintsOnly() = m_previousPaintsOnly;
}

} // namespace orvanta::OffThreadWork
