#include "core/platform/OffThreadWork.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>

namespace orvanta::OffThreadWork {

namespace {

// Installed and used on the main thread only.
Waiter &installedWaiter()
{
    static Waiter waiter;
    return waiter;
}

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void run(const QString &what, const std::function<void()> &work)
{
    const std::unique_ptr<QThread> worker(QThread::create(work));
    worker->start();
    if (onMainThread() && installedWaiter())
        installedWaiter()(what, *worker);
    // A waiter returns once the work has ended; this only reaps the thread.
    worker->wait();
}

WaiterScope::WaiterScope(Waiter waiter)
    : m_previous(std::move(installedWaiter()))
{
    installedWaiter() = std::move(waiter);
}

WaiterScope::~WaiterScope()
{
    installedWaiter() = std::move(m_previous);
}

} // namespace orvanta::OffThreadWork
