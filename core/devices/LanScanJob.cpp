#include "core/devices/LanScanJob.h"

#include "core/database/SchoolReplacement.h"
#include "core/devices/HardwareDiscoveryManager.h"
#include "core/platform/ActionSteps.h"

#include <QThread>
#include <QTimer>

namespace orvanta {

namespace {

// The devices found are the network's, not a school's: kept whatever stands.
const ActionSteps::Member kLanScanStore(
    "lanScan.store", ActionSteps::Member::HeldFor::WhatStandsThen, "A network scan's devices");

} // namespace

LanScanJob::LanScanJob(std::unique_ptr<LanScanPlan> plan, quint64 generation, QObject *parent)
    : QObject(parent)
    , m_plan(std::move(plan))
    , m_control(std::make_shared<LanProbeControl>())
    , m_generation(generation)
{ }

LanScanJob::~LanScanJob()
{
    abandon();
}

void LanScanJob::begin()
{
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, &LanScanJob::pollProgress);
    m_progressTimer->start();
    // The thread touches only the plan and the control, both kept alive by
    // this job until the thread has ended (the destructor waits for it).
    LanScanPlan *plan = m_plan.get();
    LanProbeControl *control = m_control.get();
    m_thread = QThread::create([plan, control] {
        plan->open = probeTcpEndpoints(plan->endpoints, HardwareDiscoveryManager::lanProbeTimeoutMs,
            HardwareDiscoveryManager::lanProbeParallel, control);
    });
    m_thread->setObjectName(QStringLiteral("LanScan"));
    m_thread->setParent(this);
    // Emitted on the probes' thread: delivered to the window's as an event.
    connect(m_thread, &QThread::finished, this, &LanScanJob::probesEnded, Qt::QueuedConnection);
    m_thread->start();
}

void LanScanJob::stop()
{
    m_control->stop = true;
}

bool LanScanJob::stopRequested() const
{
    return m_control->stop.load();
}

int LanScanJob::probed() const
{
    return m_control->probed.load();
}

int LanScanJob::total() const
{
    return int(m_plan->endpoints.size());
}

void LanScanJob::pollProgress()
{
    const int now = probed();
    if (now == m_lastProbed)
        return;
    m_lastProbed = now;
    emit progressChanged(now, total());
}

void LanScanJob::probesEnded()
{
    if (m_probesEnded)
        return;
    m_probesEnded = true;
    m_progressTimer->stop();
    pollProgress();
    storeWhenFree();
}

void LanScanJob::storeWhenFree()
{
    // Stored never inside another action's steps, nor while the school is
    // being replaced: the school is asked for once both have ended. A
    // replacement's end is delivered later, from the event loop, maybe
    // inside another action's box: the gate is asked again then.
    ActionSteps::whenIdle(kLanScanStore, this, [this] {
        SchoolReplacement::whenSettled(this, [this] {
            if (ActionSteps::underWay() || SchoolReplacement::inProgress()) {
                storeWhenFree();
                return;
            }
            if (auto *manager = qobject_cast<HardwareDiscoveryManager *>(parent()))
                manager->finishScan(this);
        });
    });
}

void LanScanJob::abandon()
{
    if (!m_thread)
        return;
    m_control->stop = true;
    // A stop lets the batch in flight go within a few milliseconds.
    m_thread->wait();
}

} // namespace orvanta
