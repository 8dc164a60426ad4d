#pragma once
// Many open descriptors in a program of the user, for the tests and benchmarks of what
// other programs hold (a forked child calls it, then waits to be killed).

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qv::testing {

// Raises this process's limit of open descriptors to the most it may have and opens
// `held` more (copies of one descriptor of /dev/null).
inline void hold_descriptors(int held) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const int null = ::open("/dev/null", O_RDONLY);
    for (int i = 0; i < held; ++i)
        (void)::dup(null);
}

}  // namespace qv::testing
#endif
