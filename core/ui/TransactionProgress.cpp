#include "core/ui/TransactionProgress.h"

#include <QCoreApplication>

namespace orvanta {

TransactionProgress::TransactionProgress(
    const QString &label, const QString &title, const QString &objectName, QWidget *parent)
    : m_dialog(label, QString(), 0, 100, parent)
{
    m_dialog.setObjectName(objectName);
    m_dialog.setWindowTitle(title);
    // Not modal: a modal box delivers every pending event on each step,
    // input included. The steps below deliver all but the input, and with
    // no input handled the rest of the window cannot be used meanwhile.
    m_dialog.setWindowModality(Qt::NonModal);
    m_dialog.setMinimumDuration(400);
    m_dialog.setAutoClose(false);
    m_dialog.setAutoReset(false);
}

void TransactionProgress::update(int done, int total)
{
    m_dialog.setMaximum(qMax(1, total));
    m_dialog.setValue(done);
    // Timers are held too: a timer's work (a terminal sync storing its next
    // punches) would write into the open transaction.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers
        | QEventLoop::X11ExcludeTimers);
}

} // namespace orvanta
