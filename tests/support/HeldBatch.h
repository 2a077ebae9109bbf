#pragma once

#include "app/pages/common/GuardianMessages.h"
#include "core/gateways/CommunicationGatewayManager.h"
#include "core/gateways/GatewaySend.h"

#include <QThread>

#include <functional>
#include <memory>

namespace orvanta::test {

// A batch's work that sends one message each time the test lets it
// (`held->allowed` past its index), each answered as taken, so a test can
// stop a batch at the message of its choosing. `Held` holds the atomics
// `allowed` and `sent`.
template <typename Held>
std::function<void(CommunicationGatewayManager &, const GuardianMessages::BatchProgress &)> sendsAsAllowed(
    std::shared_ptr<Held> held, int total)
{
    return [held, total](
               CommunicationGatewayManager &gateways, const GuardianMessages::BatchProgress &progress) {
        for (int i = 0; i < total; ++i) {
            if (!progress(i, total))
                return;
            while (held->allowed.load() <= i) {
                if (GatewaySend::ending())
                    return;
                QThread::msleep(2);
            }
            ++held->sent;
            if (gateways.tallyTold())
                gateways.tallyTold()({held->sent.load(), 0, 0});
        }
        progress(total, total);
    };
}

} // namespace orvanta::test
