#pragma once

#include "core/devices/BiometricDeviceManager.h"
#include "core/devices/TerminalSyncJob.h"

#include <QtTest>

#include <memory>

namespace orvanta::test {

// A terminal sync started as the pages start one and waited for here: the
// test's thread serves its terminal peers meanwhile, as the window's event
// loop does. The program itself never waits for a sync.
inline TerminalSyncResult waitForSync(TerminalSyncJob *job, QString *summary = nullptr)
{
    struct Ended
    {
        bool done = false;
        TerminalSyncResult result;
        QString text;
    };
    auto ended = std::make_shared<Ended>();
    QObject::connect(
        job, &TerminalSyncJob::finished, job, [ended](const TerminalSyncResult &result, const QString &text) {
            ended->done = true;
            ended->result = result;
            ended->text = text;
        });
    if (!QTest::qWaitFor([ended] { return ended->done; }, 120000))
        qWarning("The terminal sync did not end within 120 s");
    if (summary)
        *summary = ended->text;
    return ended->result;
}

inline TerminalSyncResult syncTerminal(
    BiometricDeviceManager *manager, const QString &host, quint16 port, QString *summary = nullptr)
{
    return waitForSync(manager->startTerminalSync(host, port), summary);
}

inline TerminalSyncResult syncConfiguredTerminal(BiometricDeviceManager *manager, QString *summary = nullptr)
{
    return waitForSync(manager->startConfiguredTerminalSync(), summary);
}

} // namespace orvanta::test
