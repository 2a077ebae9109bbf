#pragma once

#include "core/platform/ActionSteps.h"
#include "core/platform/OffThreadWork.h"

#include <QElapsedTimer>
#include <QProgressDialog>

#include <optional>

namespace orvanta {

// The progress of work that runs inside one open database transaction (a
// batch invoice, a learner import). While the work runs it delivers nothing
// that is not its own: it paints its own box and nothing else. No key press,
// click or scanned code, no timer, no portal request and no call queued by
// a thread (a password check ending, a page's background job, a link handed
// over by a second start) runs inside the transaction, where it would write
// into it and be rolled back with it, or be confirmed to someone for work
// that is then undone. All of it waits in the event queue and runs once the
// work has ended; work that came back through the gate (ActionSteps) waits
// there. The work offers no cancel halfway.
//
// A general processEvents would not do: it always delivers every queued
// call, whatever flags it is given. So the box is shown, and let the window
// system map it, when it is made, before the work opens its transaction;
// made inside an action already under way, it is shown without that step,
// and on some window systems appears only when the work is done.
//
// The box covers the work from its first step to its commit: while it lives,
// a step the work hands to a thread of its own (OffThreadWork: a safety
// backup sealed before the transaction opens, the transaction's commit) is
// waited for with the box saying what the step does, painted and ticking
// as between the work's own reports, so that no step between two of them
// holds the window and the portal without a tick.
class TransactionProgress
{
public:
    TransactionProgress(
        const QString &label, const QString &title, const QString &objectName, QWidget *parent);

    // Done `done` of `total`.
    void update(int done, int total);
    // The work has ended: the box goes, and with it the steps' hold on the
    // gate, whatever lives on to the end of the caller's function. What
    // waited (a phone's posting, a punch, a link) runs as soon as the
    // window's loop runs again, also under the summary box that follows.
    void close();

private:
    // Read before the scope below opens.
    const bool m_outsideAction;
    // The action's steps, from the box's making to close().
    std::optional<ActionSteps::Scope> m_steps;
    QProgressDialog m_dialog;
    QElapsedTimer m_sincePaint;
    // After the box: it goes first, while the box still stands.
    OffThreadWork::WaiterScope m_waiter;
};

} // namespace orvanta
