#include "core/database/SchoolReplacement.h"

#include "core/database/SqlUtil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QVariant>

#include <atomic>
#include <memory>

namespace orvanta {

namespace {

constexpr const char *kKeepRunningProperty = "orvantaKeepsRunningThroughReplacement";

// The kind of the replacement in progress; -1 while none is.
std::atomic_int g_kind{-1};
// How many waits of a replacement the window's thread is in.
int g_waiting = 0;

bool onApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The work the program schedules for later: its own timers and those of
// QTimer::singleShot with a delay (zero-delay ones are queued calls). The
// widgets' internal timers (painting, a cursor's blink, animations) are none
// of it and go on.
bool isScheduledWork(const QObject *object)
{
    return qobject_cast<const QTimer *>(object)
        || qstrcmp(object->metaObject()->className(), "QSingleShotTimer") == 0;
}

bool keepsRunning(const QObject *object)
{
    for (; object; object = object->parent()) {
        if (object->property(kKeepRunningProperty).toBool())
            return true;
    }
    return false;
}

// Holds the timers that fire during a replacement and fires each once after.
class TimerHold : public QObject
{
public:
    void release()
    {
        for (const Held &held : std::as_const(m_held)) {
            if (!held.object)
                continue;
            if (auto *timer = qobject_cast<QTimer *>(held.object.data())) {
                // Stopped when held: started again, and fired at once.
                if (!held.stopped)
                    continue;
                timer->start();
                QCoreApplication::postEvent(timer, new QTimerEvent(timer->timerId()));
            } else {
                // A single shot still waits on its timer: the event fires
                // it (and it ends its timer itself).
                QCoreApplication::postEvent(held.object.data(), new QTimerEvent(held.timerId));
            }
        }
        m_held.clear();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (g_waiting == 0 || event->type() != QEvent::Timer || !isScheduledWork(watched)
            || keepsRunning(watched))
            return false;
        const int id = static_cast<QTimerEvent *>(event)->timerId();
        auto *timer = qobject_cast<QTimer *>(watched);
        // A timer held once is fired once.
        bool known = false;
        for (const Held &held : std::as_const(m_held))
            known = known || (held.object == watched && (timer || held.timerId == id));
        bool stopped = false;
        if (timer && timer->timerId() == id) {
            timer->stop();
            stopped = true;
        }
        if (!known)
            m_held.append({QPointer<QObject>(watched), id, stopped});
        else if (stopped) {
            for (Held &held : m_held) {
                if (held.object == watched)
                    held.stopped = true;
            }
        }
        return true;
    }

private:
    struct Held
    {
        QPointer<QObject> object;
        int timerId = 0;
        bool stopped = false;
    };
    QList<Held> m_held;
};

struct Settling
{
    QPointer<QObject> context;
    bool hadContext = false;
    std::function<void()> work;
};

std::unique_ptr<TimerHold> &timerHold()
{
    static std::unique_ptr<TimerHold> hold;
    return hold;
}

QList<Settling> &settlingWork()
{
    static QList<Settling> work;
    return work;
}

constexpr int kPhoneReadsEndWithinMs = 5000;

std::function<void()> &onBeginHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void SchoolReplacement::setOnBegin(std::function<void()> stopReaders)
{
    onBeginHook() = std::move(stopReaders);
}

SchoolReplacement::SchoolReplacement(Kind kind)
    : m_kind(kind)
{
    if (onBeginHook())
        onBeginHook()();
    g_kind = int(kind);
    // A phone's read holds the school as it was: it is broken off (its
    // answer would be asked again anyway), so that the replacement neither
    // waits on it nor refuses for it. One stuck outside SQLite is waited
    // for a moment; after that the replacement meets it as another
    // connection, as before.
    (void)breakOffPhoneReads(kPhoneReadsEndWithinMs);
    if (onApplicationThread() && !timerHold()) {
        timerHold() = std::make_unique<TimerHold>();
        QCoreApplication::instance()->installEventFilter(timerHold().get());
    }
}

SchoolReplacement::~SchoolReplacement()
{
    g_kind = -1;
    if (timerHold()) {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(timerHold().get());
        timerHold()->release();
        timerHold().reset();
    }
    // After whatever the replacement's caller does next (the window asks
    // for a sign-in to the school now open): queued behind it.
    const QList<Settling> waiting = std::exchange(settlingWork(), {});
    for (const Settling &settling : waiting) {
        if (settling.hadContext && !settling.context)
            continue;
        QObject *context = settling.hadContext ? settling.context.data() : QCoreApplication::instance();
        if (context)
            QMetaObject::invokeMethod(context, settling.work, Qt::QueuedConnection);
        else
            settling.work();
    }
}

SchoolReplacement::Waiting::Waiting()
{
    ++g_waiting;
}

SchoolReplacement::Waiting::~Waiting()
{
    --g_waiting;
}

bool SchoolReplacement::inProgress()
{
    return g_kind.load() >= 0;
}

QString SchoolReplacement::notice()
{
    switch (Kind(g_kind.load())) {
    case Kind::SandboxOpen:
        return QStringLiteral("A consultant sandbox is being opened on the school computer. Try again in a "
                              "moment.");
    case Kind::SandboxLeave:
        return QStringLiteral("The school's database is being opened again after a consultant sandbox. Try "
                              "again in a moment.");
    case Kind::Restore:
    default:
        return QStringLiteral("The school's database is being restored. Try again in a moment.");
    }
}

QString SchoolReplacement::beginFailure()
{
    if (!inProgress())
        return QString();
    return QStringLiteral("The school's database is being replaced already (%1); wait until that has "
                          "ended.")
        .arg(Kind(g_kind.load()) == Kind::Restore ? QStringLiteral("a backup is being restored")
                                                  : QStringLiteral("a consultant sandbox is being opened or "
                                                                   "left"));
}

void SchoolReplacement::whenSettled(QObject *context, std::function<void()> work)
{
    if (!inProgress()) {
        work();
        return;
    }
    settlingWork().append({QPointer<QObject>(context), context != nullptr, std::move(work)});
}

void SchoolReplacement::keepRunning(QObject *timerOrOwner)
{
    if (timerOrOwner)
        timerOrOwner->setProperty(kKeepRunningProperty, true);
}

} // namespace orvanta
