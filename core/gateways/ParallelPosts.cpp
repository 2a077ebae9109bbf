#include "core/gateways/ParallelPosts.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <deque>
#include <vector>

namespace orvanta {

namespace {

// How often a wait for a result asks whether the send is to end.
constexpr int kAskEveryMs = 50;
// However high a provider's bound, a send keeps its threads few.
constexpr int kMostLanes = 32;

} // namespace

struct ParallelPosts::Shared
{
    QMutex mutex;
    // Woken when a request is handed to the lanes, when one ends, and at the end.
    QWaitCondition changed;
    int lanes = 1;
    std::deque<std::pair<int, Post>> queued;
    std::deque<std::pair<int, GatewayHttpResult>> ended;
    int inFlight = 0;
    int peak = 0;
    // Lanes started, and those waiting for a request.
    std::vector<QThread *> threads;
    int idle = 0;
    bool closing = false;
    bool interrupted = false;

    // A lane: takes requests until the send is done with it.
    void serve()
    {
        QMutexLocker lock(&mutex);
        for (;;) {
            while (queued.empty() && !closing) {
                ++idle;
                changed.wait(&mutex);
                --idle;
            }
            if (queued.empty())
                return;
            std::pair<int, Post> job = std::move(queued.front());
            queued.pop_front();
            lock.unlock();
            GatewayHttpResult result = job.second();
            lock.relock();
            ended.emplace_back(job.first, std::move(result));
            changed.wakeAll();
        }
    }
};

ParallelPosts::ParallelPosts(int lanes)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->lanes = std::clamp(lanes, 1, kMostLanes);
}

ParallelPosts::~ParallelPosts()
{
    {
        const QMutexLocker lock(&m_shared->mutex);
        m_shared->closing = true;
        m_shared->changed.wakeAll();
        for (QThread *thread : m_shared->threads)
            thread->requestInterruption();
    }
    for (QThread *thread : m_shared->threads) {
        thread->wait();
        delete thread;
    }
}

int ParallelPosts::lanes() const
{
    return m_shared->lanes;
}

int ParallelPosts::inFlight() const
{
    const QMutexLocker lock(&m_shared->mutex);
    return m_shared->inFlight;
}

int ParallelPosts::peak() const
{
    const QMutexLocker lock(&m_shared->mutex);
    return m_shared->peak;
}

void ParallelPosts::start(int key, Post post)
{
    Shared &s = *m_shared;
    // The window's thread never waits for a provider, not even for a lane:
    // there the post runs where it was asked for, and refuses at once
    // (postAndWait), as one request at a time would.
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        GatewayHttpResult result = post();
        const QMutexLocker lock(&s.mutex);
        s.ended.emplace_back(key, std::move(result));
        ++s.inFlight;
        s.peak = std::max(s.peak, s.inFlight);
        return;
    }
    const QMutexLocker lock(&s.mutex);
    Q_ASSERT(s.inFlight < s.lanes);
    s.queued.emplace_back(key, std::move(post));
    ++s.inFlight;
    s.peak = std::max(s.peak, s.inFlight);
    // A lane is started only when none waits: as many as ever were in
    // flight at once, never more than the bound.
    if (s.idle < int(s.queued.size()) && int(s.threads.size()) < s.lanes) {
        std::shared_ptr<Shared> shared = m_shared;
        QThread *thread = QThread::create([shared] { shared->serve(); });
        thread->setObjectName(QStringLiteral("GatewayRequest"));
        s.threads.push_back(thread);
        thread->start();
        if (s.interrupted)
            thread->requestInterruption();
    }
    s.changed.wakeAll();
}

std::pair<int, GatewayHttpResult> ParallelPosts::next()
{
    Shared &s = *m_shared;
    QThread *const self = QThread::currentThread();
    QMutexLocker lock(&s.mutex);
    Q_ASSERT(s.inFlight > 0);
    while (s.ended.empty()) {
        if (!s.interrupted && self->isInterruptionRequested()) {
            s.interrupted = true;
            for (QThread *thread : s.threads)
                thread->requestInterruption();
        }
        s.changed.wait(&s.mutex, kAskEveryMs);
    }
    std::pair<int, GatewayHttpResult> done = std::move(s.ended.front());
    s.ended.pop_front();
    --s.inFlight;
    return done;
}

} // namespace orvanta
