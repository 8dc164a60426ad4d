// The vertical-sync pacing: the wait for the next composition frame, with a sleep of one
// refresh interval when that wait fails or returns at once.

#include "vela/windows/vsync.h"

#include "vela/log.h"

#include <utility>

namespace vela {

namespace {
constexpr const char* vsync_log_target = "vela_windows::vsync";
}

std::chrono::microseconds vsync_interval(const Result<DwmTiming>& timing, std::uint64_t qpc_frequency) {
    if (!timing) {
        log_error(vsync_log_target, timing.error().context("Failed to get DWM interval"));
        return fallback_vsync_interval;
    }
    // Both divisions are on integers; a counter under 1 MHz would divide by zero.
    if (qpc_frequency < 1'000'000) return fallback_vsync_interval;
    std::uint64_t period = timing->qpc_refresh_period / (qpc_frequency / 1'000'000);
    if (period < 1000) {
        if (timing->rate_numerator == 0) return fallback_vsync_interval;
        period = std::uint64_t{timing->rate_denominator} * 1'000'000 / timing->rate_numerator;
    }
    return std::chrono::microseconds(static_cast<std::chrono::microseconds::rep>(period));
}

VSyncProvider::VSyncProvider(std::chrono::microseconds interval, WaitPrimitive wait, Clock clock, Sleep sleep)
    : interval_(interval), wait_(std::move(wait)), clock_(std::move(clock)), sleep_(std::move(sleep)) {}

void VSyncProvider::wait_for_vsync() {
    auto started = clock_();
    bool waited = wait_();
    if (waited && clock_() - started >= std::chrono::milliseconds(1)) return;
    VELA_LOG_TRACE(vsync_log_target, "VSyncProvider::wait_for_vsync() took less time than expected");
    sleep_(interval_);
}

}  // namespace vela
