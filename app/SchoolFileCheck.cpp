#include "app/SchoolFileCheck.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

namespace orvanta {

SchoolFileCheck::SchoolFileCheck(const QString &path, DatabaseManager::FileCheck depth, QObject *context,
    std::function<void(const QString &problem)> done)
{
    m_thread.reset(QThread::create([this, path, depth, context, done = std::move(done)] {
        m_problem = DatabaseManager::checkSchoolFile(path, &m_cancel, depth);
        if (!done || !context || m_cancel.load())
            return;
        // The owner of the check outlives `context`'s use here: the
        // destructor waits for this thread.
        QMetaObject::invokeMethod(
            context, [done, problem = m_problem] { done(problem); }, Qt::QueuedConnection);
    }));
    m_thread->start(QThread::LowPriority);
}

SchoolFileCheck::~SchoolFileCheck()
{
    if (!m_thread)
        return;
    m_cancel = true;
    m_thread->wait();
}

bool SchoolFileCheck::passed(QString *problem)
{
    if (m_thread) {
        QEventLoop loop;
        QObject::connect(m_thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
        if (!m_thread->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        m_thread->wait();
        m_thread.reset();
    }
    if (problem)
        *problem = m_problem;
    return m_problem.isEmpty();
}

void SchoolFileCheck::markPassed()
{
    if (m_thread) {
        m_cancel = true;
        m_thread->wait();
        m_thread.reset();
    }
    m_problem.clear();
}

} // namespace orvanta
