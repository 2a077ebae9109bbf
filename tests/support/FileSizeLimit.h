#pragma once

#include <csignal>
#include <sys/resource.h>

namespace orvanta::test {

// Lowers the largest file this process may write while it lives, so that
// writes fail part way, as on a full disk (SIGXFSZ ignored: the write fails
// with an error instead of ending the process).
struct FileSizeLimit
{
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }

    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    rlimit saved{};
};

} // namespace orvanta::test
