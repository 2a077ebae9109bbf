#pragma once

#include "core/records/Records.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QThread;
class QTimer;

namespace orvanta {

struct LanProbeControl;
struct LanScanPlan;

// What a device scan came to, handed out once by LanScanJob::finished.
struct LanScanOutcome
{
    // The finds were written into the school the scan began in.
    bool stored = false;
    // Stop was pressed: the addresses not tried yet were left out.
    bool stopped = false;
    // Another school file was opened while the network was scanned (or
    // none is open now): nothing was stored anywhere.
    bool otherSchool = false;
    // Endpoints (address and port) tried, of all the scan meant to try.
    int probed = 0;
    int total = 0;
    // What answered: the system's printer queues, serial and USB devices
    // and the network endpoints that took a connection.
    QList<PeripheralDeviceRecord> found;
    // The whole registry read back after storing; empty when nothing was
    // stored.
    QList<PeripheralDeviceRecord> registry;
    // What happened, in a sentence for the user; empty for a whole scan
    // that was stored.
    QString message;
};

// One full device scan under way (HardwareDiscoveryManager::startFullScan).
// Its network probes run on a thread of their own, so the window and the
// portal go on meanwhile; what it found is stored on the window's thread
// through the action gate (never inside another action's steps, never while
// a replacement runs), and only into the school the scan began in. It
// finishes once (never inside the call that started it) and deletes itself
// after `finished`. A job that is destroyed (the program ends) stops its
// probes, waits for their thread and stores nothing.
class LanScanJob : public QObject
{
    Q_OBJECT

public:
    ~LanScanJob() override;

    // Stops trying addresses: the probes in flight are let go at once and
    // what answered before is stored as a finished scan is.
    void stop();
    bool stopRequested() const;
    bool isFinished() const { return m_finished; }
    int probed() const;
    int total() const;

signals:
    // Endpoints tried so far, of `total`; at most about ten a second.
    void progressChanged(int probed, int total);
    void finished(const orvanta::LanScanOutcome &outcome);

private:
    friend class HardwareDiscoveryManager;
    LanScanJob(std::unique_ptr<LanScanPlan> plan, quint64 generation, QObject *parent);
    void begin();
    void pollProgress();
    // The probes' thread ended (window's thread, queued).
    void probesEnded();
    // Stores once no other action's steps run and no replacement is under
    // way, asking again as long as either holds.
    void storeWhenFree();
    // Stops the probes and waits for their thread; nothing is stored.
    void abandon();

    std::unique_ptr<LanScanPlan> m_plan;
    std::shared_ptr<LanProbeControl> m_control;
    QThread *m_thread = nullptr;
    QTimer *m_progressTimer = nullptr;
    quint64 m_generation = 0;
    int m_lastProbed = -1;
    bool m_probesEnded = false;
    bool m_finished = false;
};

} // namespace orvanta

Q_DECLARE_METATYPE(orvanta::LanScanOutcome)
