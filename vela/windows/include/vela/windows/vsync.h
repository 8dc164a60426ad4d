#pragma once
// Paces the vertical-sync thread to the desktop's composition frames: each call of
// wait_for_vsync waits for the compositor's next frame and, when that wait fails or comes
// back within a millisecond, sleeps one refresh interval instead.

#include "vela/error.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace vela {

// The compositor's timing, as far as the interval needs it.
struct DwmTiming {
    // One refresh, in performance-counter ticks.
    std::uint64_t qpc_refresh_period = 0;
    std::uint32_t rate_numerator = 0;
    std::uint32_t rate_denominator = 0;
};

// The interval used whenever the timing gives none: 16.666 ms.
inline constexpr std::chrono::microseconds fallback_vsync_interval{16'666};

// The refresh interval from the compositor's timing and the performance-counter frequency
// (ticks per second). A failed timing is logged ("Failed to get DWM interval" over its
// cause) and gives the fallback. A period under 1 ms is taken from the refresh-rate ratio
// instead. A counter slower than 1 MHz or a ratio numerator of 0 gives the fallback.
std::chrono::microseconds vsync_interval(const Result<DwmTiming>& timing, std::uint64_t qpc_frequency);

class VSyncProvider {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sleep = std::function<void(std::chrono::microseconds)>;
    // Answers whether the wait for the next frame succeeded.
    using WaitPrimitive = std::function<bool()>;

    VSyncProvider(std::chrono::microseconds interval, WaitPrimitive wait, Clock clock, Sleep sleep);

    // Blocks until the next composition frame, or for one interval.
    void wait_for_vsync();
    std::chrono::microseconds interval() const { return interval_; }

  private:
    std::chrono::microseconds interval_;
    WaitPrimitive wait_;
    Clock clock_;
    Sleep sleep_;
};

#ifdef _WIN32
// The provider on the desktop compositor: DwmFlush as the wait, the interval from
// DwmGetCompositionTimingInfo, the steady clock and a plain sleep.
VSyncProvider create_vsync_provider();
#endif

}  // namespace vela
