#pragma once

#include "core/gateways/GatewayHttp.h"

#include <functional>
#include <memory>
#include <utility>

namespace orvanta {

// Several requests of one send on the wire at once, within a bound: a
// provider that takes two seconds to answer each of a thousand personal
// reminders would otherwise hold the batch for over half an hour. Each
// request waits for its provider (postAndWait) on a lane thread of the
// send's own; the send's thread starts them and takes their results one at
// a time, in the order they end, so every read and write of the school (the
// mark before a request, its outcome after) stays on the send's thread and
// one request's outcome never runs inside another's.
// The lanes are the send's, not the pool of GatewaySend: a batch holds one
// thread of that pool however many requests it has in flight.
// When the send's thread is asked to end (QThread::requestInterruption, the
// program's end), next() passes that on to every lane, whose waits end
// within a moment; their results (a request out whole: may have been
// delivered) still come back through next() to be judged.
// On the window's thread nothing waits for a lane: start() runs the post
// there, where postAndWait refuses at once.
class ParallelPosts
{
public:
    using Post = std::function<GatewayHttpResult()>;

    // At most `lanes` requests in flight (at least 1).
    explicit ParallelPosts(int lanes);
    // Waits for every lane to end; a request still on the wire is cut short.
    ~ParallelPosts();
    ParallelPosts(const ParallelPosts &) = delete;
    ParallelPosts &operator=(const ParallelPosts &) = delete;

    int lanes() const;
    // Started and not yet taken by next().
    int inFlight() const;
    // The most that were in flight at once so far.
    int peak() const;

    // Starts `post` under `key`; only while inFlight() < lanes().
    void start(int key, Post post);
    // Waits for a started request to end and hands over its key and result;
    // only while inFlight() > 0.
    std::pair<int, GatewayHttpResult> next();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace orvanta
