#include "core/ui/BusyNotice.h"

#include "core/database/SchoolReplacement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>

#include <QDeadlineTimer>
#include <QWindow>

namespace orvanta {

namespace {

// A box the user cannot put away while the work it stands for runs: its
// Escape and its window's close button do nothing.
// How often the box is painted while its worker runs.
constexpr int kPaintEveryMs = 30;
// How long the window system is given to map the box.
constexpr int kMapWaitMs = 200;

class WorkBox : public QProgressDialog
{
public:
    WorkBox(const QString &what, QWidget *parent)
        : QProgressDialog(what, QString(), 0, 0, parent)
    { }

    void reject() override { }

protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

} // namespace

BusyNotice::BusyNotice(QWidget *parent)
    : m_parent(parent)
    , m_scope([this](const QString &what, QThread &worker) { wait(what, worker); })
{ }

BusyNotice::~BusyNotice()
{
    delete m_box.data();
}

void BusyNotice::wait(const QString &what, QThread &worker)
{
    if (!m_box) {
        m_box = new WorkBox(what, m_parent.data());
        m_box->setObjectName(QLatin1String(kObjectName));
        m_box->setWindowTitle(QStringLiteral("Please Wait"));
        // Modal: the window's input goes to the box, where it does nothing,
        // rather than to a button that would start the action again.
        m_box->setWindowModality(Qt::ApplicationModal);
        m_box->setMinimumDuration(0);
        m_box->setAutoClose(false);
        m_box->setAutoReset(false);
    } else {
        m_box->setLabelText(what);
    }
    m_box->show();
    // A replacement holds off whatever would act on the school; without one
    // no timer or connection may run into the action's open steps.
    if (SchoolReplacement::inProgress()) {
        // Timers are held for the wait alone.
        const SchoolReplacement::Waiting holding;
        const ActionSteps::NestedDelivery delivery;
        // The box is painted even for work that ends at once.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QEventLoop loop;
        QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
        if (!worker.isFinished())
            loop.exec(QEventLoop::AllEvents);
        return;
    }
    // Any other action that waits is in the middle of its own steps: the box
    // delivers nothing that is not its own. Before a transaction is open the
    // window system is given a moment to map it (what that delivers runs
    // before the steps' writes, not inside them); then only the box paints.
    if (!ActionSteps::transactionOpen()) {
        const QDeadlineTimer mapped(kMapWaitMs);
        while (!worker.isFinished() && !mapped.hasExpired()
            && !(m_box->windowHandle() && m_box->windowHandle()->isExposed())) {
            const ActionSteps::NestedDelivery delivery;
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents
                | QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
        }
    }
    while (!worker.wait(QDeadlineTimer(kPaintEveryMs))) {
        const ActionSteps::NestedDelivery delivery;
        if (m_box)
            QCoreApplication::sendPostedEvents(m_box.data(), QEvent::UpdateRequest);
        ActionSteps::runStepsTick();
    }
}

} // namespace orvanta
