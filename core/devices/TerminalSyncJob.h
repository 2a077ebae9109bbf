#pragma once

#include "core/devices/BiometricDeviceManager.h"

#include <QObject>
#include <QString>

#include <memory>

class QTimer;

namespace orvanta {

struct TerminalSyncState;

// One terminal sync under way. The terminal's log is downloaded on a thread
// of its own, so the window and the portal go on meanwhile; the punches are
// then stored on the window's thread, a few at a time, each few in a
// transaction of its own, so that no step holds the window for long. Made by
// BiometricDeviceManager::startTerminalSync; it finishes once (never inside
// the call that started it) and deletes itself after `finished`.
class TerminalSyncJob : public QObject
{
    Q_OBJECT

public:
    ~TerminalSyncJob() override;

    // Stops the sync: a download stops where it is and the records that
    // arrived whole are stored; a sync already storing stops after the
    // punches it is storing. What is stored stays, and the summary says
    // what is missing.
    void cancel();
    bool isFinished() const;
    // "host:port".
    QString endpoint() const;

signals:
    // Records read of the log's total; bytes when the terminal gave no
    // record count (`records` false); `total` -1 while it is not known.
    void progressChanged(qint64 done, qint64 total, bool records);
    // The download is over and its punches are being stored.
    void storing(int punches);
    void finished(orvanta::TerminalSyncResult result, QString summary);

private:
    friend class BiometricDeviceManager;
    explicit TerminalSyncJob(QObject *parent);
    void pollProgress();

    std::unique_ptr<TerminalSyncState> d;
    QTimer *m_progressTimer = nullptr;
    qint64 m_lastDone = -1;
    qint64 m_lastTotal = -1;
};

} // namespace orvanta
