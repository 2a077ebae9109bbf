#pragma once

#include "core/gateways/CommunicationGatewayManager.h"

#include <QEventLoop>
#include <QThread>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace orvanta::test {

// Runs `work` (a post to a provider, a send) on a thread of its own and
// returns what it returns. A provider is never waited for on the window's
// thread, so a test does not wait there either: the test's thread keeps its
// event loop running until the work has ended, serving meanwhile the
// providers of the test's own (HttpPeer lives on it) and the reads and
// writes of the school that a detached copy of the gateways hands to it.
template <typename Work> auto offThread(Work &&work)
{
    using Result = std::invoke_result_t<Work &>;
    std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> result;
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        if constexpr (std::is_void_v<Result>) {
            work();
            result.emplace(true);
        } else {
            result.emplace(work());
        }
    }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();
    thread->wait();
    if constexpr (!std::is_void_v<Result>)
        return std::move(*result);
}

// Runs `send` off the test's thread as the program's sends run
// (GatewaySend): with a copy of `gateways` made for one send, whose every
// read and write of the school is done on the test's thread, and only while
// the school open now is still the open one.
template <typename Send> auto sendOffThread(const CommunicationGatewayManager &gateways, Send &&send)
{
    const std::unique_ptr<CommunicationGatewayManager> copy = gateways.detachedForSend();
    return offThread([&] { return send(*copy); });
}

} // namespace orvanta::test
