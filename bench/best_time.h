#pragma once
// Timing for the benchmarks: the best of several runs, so that a busy machine disturbs
// the figures as little as it can.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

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

// Best time of each run over `rounds` rounds in which the runs take turns, so that a load
// that comes and goes weighs on each of them alike; in milliseconds, in the runs' order.
inline std::vector<double> best_ms_taking_turns(int rounds, const std::vector<std::function<void()>>& runs) {
    std::vector<double> best(runs.size(), 1e300);
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < runs.size(); ++i)
            best[i] = std::min(best[i], best_ms(1, runs[i]));
    return best;
}

}  // namespace bench
