#pragma once

#include "core/devices/BiometricDeviceManager.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QProgressDialog;
class QWidget;

namespace orvanta {

class TerminalSyncJob;

// The progress box of a terminal sync a page started: the records read of
// the log's total, then the punches being stored, and a Cancel that stops
// the sync and keeps what arrived whole. The box does not hold the window:
// it paints, its pages can be used and the portal answers meanwhile. When
// the sync ends the box closes and `done` is called with what the sync did.
class TerminalSyncBox : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const TerminalSyncResult &result, const QString &summary)>;

    // Follows `job` (already started) with a box over `parent`.
    static TerminalSyncBox *follow(TerminalSyncJob *job, QWidget *parent, Done done);

    // The object name of the box, for tests.
    static constexpr const char *kObjectName = "terminalSyncProgress";

private:
    TerminalSyncBox(TerminalSyncJob *job, QWidget *parent, Done done);
    void showProgress(qint64 done, qint64 total, bool records);

    QPointer<TerminalSyncJob> m_job;
    QPointer<QProgressDialog> m_box;
    QString m_endpoint;
    bool m_storing = false;
    Done m_done;
};

} // namespace orvanta
