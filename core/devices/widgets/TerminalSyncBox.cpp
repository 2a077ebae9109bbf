/*
 * Shows one terminal sync in a progress dialog, driven by the job's signals: first reading, then
 * storing, then the end. The follower is a child of the job and goes with it, while the dialog
 * belongs to the given widget and deletes itself on close. Either may vanish first, so both are
 * held by guarded pointers.
 */
#include "core/devices/widgets/TerminalSyncBox.h"

#include "core/devices/TerminalSyncJob.h"

#include <QLocale>
#include <QProgressDialog>

namespace orvanta {

TerminalSyncBox *TerminalSyncBox::follow(TerminalSyncJob *job, QWidget *parent, Done done)
{
    return new TerminalSyncBox(job, parent, std::move(done));
}

TerminalSyncBox::TerminalSyncBox(TerminalSyncJob *job, QWidget *parent, Done done)
    : QObject(job)
    , m_job(job)
    , m_endpoint(job->endpoint())
    , m_done(std::move(done))
{
    // The range 0 to 0 shows a busy bar until a total is known.
    auto *box
        = new QProgressDialog(QStringLiteral("Connecting to the attendance terminal at %1…").arg(m_endpoint),
            QStringLiteral("Cancel"), 0, 0, parent);
    box->setObjectName(QString::fromLatin1(kObjectName));
    box->setWindowTitle(QStringLiteral("Attendance Terminal Sync"));
    // Not modal: the window goes on being used while the log comes.
    box->setWindowModality(Qt::NonModal);
    // Otherwise the dialog would reset and hide itself when the bar fills, as it can when reading
    // ends and storing is still to come.
    box->setAutoClose(false);
    box->setAutoReset(false);
    box->setMinimumDuration(0);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_box = box;
    // Qt hides the dialog on Cancel, so it is shown again to stay up while the job winds down.
    connect(box, &QProgressDialog::canceled, job, [this] {
        if (m_job)
            m_job->cancel();
        if (m_box) {
            m_box->setLabelText(QStringLiteral("Stopping the sync; the punches read whole are kept…"));
            m_box->show();
        }
    });
    connect(job, &TerminalSyncJob::progressChanged, this, &TerminalSyncBox::showProgress);
    connect(job, &TerminalSyncJob::storing, this, [this](int punches) {
        m_storing = true;
        if (m_box) {
            // At least 1, because a maximum of 0 would turn the bar back into a busy one.
            m_box->setMaximum(std::max(1, punches));
            m_box->setValue(0);
            m_box->setLabelText(QStringLiteral("Storing %1 punches read from %2…")
                                    .arg(QLocale().toString(punches), m_endpoint));
        }
    });
    connect(job, &TerminalSyncJob::finished, this,
        [this](const TerminalSyncResult &result, const QString &summary) {
            if (m_box)
                m_box->close();
            // Called even when the dialog is already gone, so the result still reaches the caller.
            if (m_done)
                m_done(result, summary);
        });
    box->show();
}

void TerminalSyncBox::showProgress(qint64 done, qint64 total, bool records)
{
    // After Cancel, later progress must not overwrite the stopping message.
    if (!m_box || m_box->wasCanceled())
        return;
    const QLocale locale;
    if (m_storing) {
        m_box->setValue(int(std::min<qint64>(done, m_box->maximum())));
        m_box->setLabelText(QStringLiteral("Stored %1 of %2 punches read from %3…")
                                .arg(locale.toString(done), locale.toString(total), m_endpoint));
        return;
    }
    if (total > 0) {
        // The bar counts in thousandths, so that a log of any size fits it.
        m_box->setMaximum(1000);
        // 2500 of 10000 gives 250; a count beyond the total stays at 1000.
        m_box->setValue(int(std::min<qint64>(1000, done * 1000 / total)));
    }
    const QString what = records ? QStringLiteral("records") : QStringLiteral("bytes");
    m_box->setLabelText(total > 0 ? QStringLiteral("Read %1 of %2 %3 from the attendance terminal at %4…")
                                        .arg(locale.toString(done), locale.toString(total), what, m_endpoint)
                                  : QStringLiteral("Read %1 %2 from the attendance terminal at %3…")
                                        .arg(locale.toString(done), what, m_endpoint));
}

} // namespace orvanta
