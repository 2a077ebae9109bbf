#include "core/ui/BusyNotice.h"

#include "core/database/SchoolReplacement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>

#include <optional>

namespace orvanta {

namespace {

// A box the user cannot put away while the work it stands for runs: its
// Escape and its window's close button do nothing.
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
    const bool replacing = SchoolReplacement::inProgress();
    // Timers are held for the wait alone.
    std::optional<SchoolReplacement::Waiting> holding;
    if (replacing)
        holding.emplace();
    const QEventLoop::ProcessEventsFlags flags = replacing
        ? QEventLoop::AllEvents
        : QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers;
    // The box is painted even for work that ends at once.
    QCoreApplication::processEvents(flags);
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    if (!worker.isFinished())
        loop.exec(flags);
}

} // namespace orvanta
