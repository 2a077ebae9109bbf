#include "core/ui/BusyNotice.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>

namespace orvanta {

namespace {

void waitWithBox(QWidget *parent, const QString &what, QThread &worker)
{
    QProgressDialog box(what, QString(), 0, 0, parent);
    box.setObjectName(QLatin1String(BusyNotice::kObjectName));
    box.setWindowTitle(QStringLiteral("Please Wait"));
    // Not modal: a modal box would hand the window's input to itself; the
    // loop below hands out none at all.
    box.setWindowModality(Qt::NonModal);
    box.setMinimumDuration(0);
    box.setAutoClose(false);
    box.setAutoReset(false);
    box.show();
    // The box is painted even for work that ends at once.
    const QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeUserInputEvents
        | QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers;
    QCoreApplication::processEvents(flags);
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    if (!worker.isFinished())
        loop.exec(flags);
    box.close();
}

} // namespace

BusyNotice::BusyNotice(QWidget *parent)
    : m_scope([guarded = QPointer<QWidget>(parent)](
                  const QString &what, QThread &worker) { waitWithBox(guarded.data(), what, worker); })
{ }

} // namespace orvanta
