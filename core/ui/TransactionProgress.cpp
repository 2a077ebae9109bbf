#include "core/ui/TransactionProgress.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>
#include <QWindow>

namespace orvanta {

namespace {

// How often the box is painted at most while the work runs.
constexpr int kPaintEveryMs = 30;
// How long the window system is given to map a box before the work starts.
constexpr int kMapWaitMs = 200;

// Waits for a step handed to `worker`, the box saying `what` meanwhile and
// painted, and the steps tick run, at once and every kPaintEveryMs until the
// step ends. The box may go while the tick's work runs (its window closed):
// it is not touched after that.
void paintWhileWaiting(const QPointer<QProgressDialog> &box, const QString &what, QThread &worker)
{
    // The wait is a step of the action whatever the box's own hold: what
    // arrives meanwhile waits at the gate, and the tick answers the portal.
    const ActionSteps::Scope step;
    QString before;
    if (box) {
        before = box->labelText();
        box->setLabelText(what);
    }
    bool first = true;
    while (first || !worker.wait(QDeadlineTimer(kPaintEveryMs))) {
        first = false;
        const ActionSteps::NestedDelivery delivery;
        if (box)
            QCoreApplication::sendPostedEvents(box.data(), QEvent::UpdateRequest);
        ActionSteps::runStepsTick();
    }
    if (box)
        box->setLabelText(before);
}

} // namespace

TransactionProgress::TransactionProgress(
    const QString &label, const QString &title, const QString &objectName, QWidget *parent)
    : m_outsideAction(!ActionSteps::underWay())
    , m_dialog(label, QString(), 0, 100, parent)
    , m_waiter([box = QPointer<QProgressDialog>(&m_dialog)](
                   const QString &what, QThread &worker) { paintWhileWaiting(box, what, worker); },
          true)
{
    m_steps.emplace();
    m_dialog.setObjectName(objectName);
    m_dialog.setWindowTitle(title);
    // Not modal: a modal box delivers every pending event on each step.
    m_dialog.setWindowModality(Qt::NonModal);
    m_dialog.setMinimumDuration(0);
    m_dialog.setAutoClose(false);
    m_dialog.setAutoReset(false);
    m_dialog.show();
    // Only a box the window system has mapped can be painted without the
    // event loop. Before the work's transaction opens, what this delivers
    // runs before the work, not inside it; input, sockets and timers wait.
    if (m_outsideAction) {
        const QDeadlineTimer mapped(kMapWaitMs);
        do {
            const ActionSteps::NestedDelivery delivery;
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents
                | QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
        } while (!mapped.hasExpired() && !(m_dialog.windowHandle() && m_dialog.windowHandle()->isExposed()));
    }
    m_sincePaint.start();
}

void TransactionProgress::close()
{
    m_dialog.close();
    m_steps.reset();
}

void TransactionProgress::update(int done, int total)
{
    if (!m_steps)
        return;
    m_dialog.setMaximum(qMax(1, total));
    m_dialog.setValue(done);
    if (done < total && m_sincePaint.elapsed() < kPaintEveryMs)
        return;
    m_sincePaint.restart();
    // Its own painting alone: the repaint it asked for and nothing else,
    // and the program's own bounded busy work (the portal telling a phone
    // to ask again). Last: nothing of the box is touched after it.
    const ActionSteps::NestedDelivery delivery;
    QCoreApplication::sendPostedEvents(&m_dialog, QEvent::UpdateRequest);
    ActionSteps::runStepsTick();
}

} // namespace orvanta
