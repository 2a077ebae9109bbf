#include "core/database/RestoreTidy.h"

#include <mutex>
#include <thread>
#include <utility>

namespace orvanta::RestoreTidy {

namespace {

// The tidy under way; joined at the program's end, so that its removals end
// before the process does (ended mid-way they would still be swept).
struct Running
{
    std::mutex mutex;
    std::thread thread;
    ~Running()
    {
        if (thread.joinable())
            thread.join();
    }
};

Running &running()
{
    static Running tidy;
    return tidy;
}

// Set on the tidy's own thread: what it calls that waits for the tidy (a
// test's step hook setting another) has nothing to wait for, and would
// otherwise wait for itself.
thread_local bool onTidyThread = false;

} // namespace

void start(std::function<void()> work)
{
    Running &tidy = running();
    const std::lock_guard<std::mutex> lock(tidy.mutex);
    if (tidy.thread.joinable())
        tidy.thread.join();
    tidy.thread = std::thread([work = std::move(work)] {
        onTidyThread = true;
        work();
    });
}

void finish()
{
    if (onTidyThread)
        return;
    Running &tidy = running();
    const std::lock_guard<std::mutex> lock(tidy.mutex);
    if (tidy.thread.joinable())
        tidy.thread.join();
}

} // namespace orvanta::RestoreTidy
