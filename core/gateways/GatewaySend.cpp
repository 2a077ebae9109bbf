#include "core/gateways/GatewaySend.h"

#include "core/database/DatabaseManager.h"
#include "core/database/SchoolReplacement.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewayHttp.h"
#include "core/gateways/OutgoingMessage.h"
#include "core/platform/ActionSteps.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

namespace orvanta {

namespace {

std::atomic_int g_running{0};
// Set once the application is ending: a send then waits for no hop the
// window's thread will never run.
std::atomic_bool g_ending{false};

bool onApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool schoolStillOpen(quint64 generation)
{
    const DatabaseManager &db = DatabaseManager::instance();
    return !SchoolReplacement::inProgress() && db.isOpen() && db.openGeneration() == generation;
}

void watchForTheEnd()
{
    static bool watching = false;
    if (watching || !QCoreApplication::instance())
        return;
    watching = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { g_ending = true; });
}

// Whom a send's thread acts for: the user whose action (at the desk, or a
// request through the portal) started it. What the send writes is theirs,
// whoever sits at the desk by the time the gateway answers.
thread_local const UserAccount *t_sender = nullptr;

// One piece of work handed to the window's thread. The mutex keeps the
// sender's give-up and the window's run apart: work that was given up is
// never run (it refers to the sender's stack).
struct Hop
{
    QMutex mutex;
    bool abandoned = false;
    bool ran = false;
    QSemaphore done;
};

} // namespace

void SendOutcome::sendSms(
    CommunicationGatewayManager &gateways, const QString &recipient, const QString &text)
{
    QList<bool> unconfirmed;
    int sent = 0;
    (void)gateways.sendSmsBulk(
        QList<OutgoingMessage>{{recipient, text}}, &sent, &error, nullptr, &unconfirmed);
    accepted = sent > 0;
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

bool onSchoolThread(quint64 generation, const std::function<void()> &work)
{
    if (onApplicationThread()) {
        if (!schoolStillOpen(generation))
            return false;
        work();
        return true;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || g_ending)
        return false;
    auto hop = std::make_shared<Hop>();
    const std::function<void()> *workPointer = &work;
    const std::optional<UserAccount> sender
        = t_sender ? std::optional<UserAccount>(*t_sender) : std::optional<UserAccount>();
    QMetaObject::invokeMethod(
        app,
        [hop, workPointer, generation, sender] {
            // Another action's steps (a batch in its open transaction) end
            // first: the send's write would be rolled back with them.
            ActionSteps::whenIdle(nullptr, [hop, workPointer, generation, sender] {
                {
                    const QMutexLocker lock(&hop->mutex);
                    if (!hop->abandoned && schoolStillOpen(generation)) {
                        std::optional<ActingUserScope> actingFor;
                        if (sender)
                            actingFor.emplace(*sender);
                        (*workPointer)();
                        hop->ran = true;
                    }
                }
                hop->done.release();
            });
        },
        Qt::QueuedConnection);
    // Asked again every 100 ms: a window that is ending runs no more queued
    // work, and the send must not wait for it.
    while (!hop->done.tryAcquire(1, 100)) {
        if (g_ending) {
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
    std::function<void(bool sameSchool)> done)
{
    watchForTheEnd();
    const quint64 generation = DatabaseManager::instance().openGeneration();
    std::shared_ptr<CommunicationGatewayManager> gateways
        = CommunicationGatewayManager::instance().detachedForSend();
    ++g_running;
    const UserAccount sender = DatabaseManager::instance().actingUser();
    QThread *thread = QThread::create([gateways, sender, send = std::move(send)] {
        t_sender = &sender;
        send(*gateways);
        t_sender = nullptr;
    });
    const QPointer<QObject> owner(context);
    const bool hadContext = context != nullptr;
    QObject::connect(thread, &QThread::finished, QCoreApplication::instance(),
        [thread, owner, hadContext, generation, gateways, done = std::move(done)]() mutable {
            thread->deleteLater();
            gateways.reset();
            // A replacement under way ends first: the outcome is written into
            // the school that stands after it, if that is still the one.
            SchoolReplacement::whenSettled(nullptr, [owner, hadContext, generation, done] {
                --g_running;
                if (hadContext && !owner)
                    return;
                // Nor inside another action's steps: the outcome is written
                // once they have ended, into the school standing then.
                ActionSteps::whenIdle(owner.data(), [owner, hadContext, generation, done] {
                    SchoolReplacement::whenSettled(nullptr, [owner, hadContext, generation, done] {
                        if ((hadContext && !owner) || !done)
                            return;
                        done(schoolStillOpen(generation));
                    });
                });
            });
        });
    thread->start();
}

int running()
{
    return g_running.load();
}

} // namespace GatewaySend

} // namespace orvanta
