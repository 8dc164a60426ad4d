#pragma once
// Timing for the benchmarks: the best of several runs, so that a busy machine disturbs
// the figures as little as it can.

#include <algorithm>
#include <chrono>
#include <functional>

namespace bench {

// Best time of `rounds` runs, in milliseconds.
inline double best_ms(int rounds, const std::function<void()>& run) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        run();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

}  // namespace bench
