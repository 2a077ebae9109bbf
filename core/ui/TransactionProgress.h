#pragma once

#include "core/platform/ActionSteps.h"

#include <QProgressDialog>

namespace orvanta {

// The progress of work that runs inside one open database transaction (a
// batch invoice, a learner import). It keeps the window painting, as a plain
// progress box would, but lets no key press, click or scanned code through
// until the work is done: a handler of one (a scanned learner card is an
// attendance punch) would otherwise write into the open transaction and be
// rolled back with it, or fail on it. What the user did meanwhile is handled
// once the work has ended. No timer fires meanwhile either, and work that
// comes back from a wait of its own waits for the end (ActionSteps). The
// work offers no cancel halfway.
class TransactionProgress
{
public:
    TransactionProgress(
        const QString &label, const QString &title, const QString &objectName, QWidget *parent);

    // Done `done` of `total`; shown once the work has taken a moment.
    void update(int done, int total);
    void close() { m_dialog.close(); }

private:
    ActionSteps::Scope m_steps;
    QProgressDialog m_dialog;
};

} // namespace orvanta
