// The vertical-sync provider over the desktop compositor's timing.

#include "vela/windows/vsync.h"

#include "win_error.h"

#include <dwmapi.h>
#include <windows.h>

#include <mutex>
#include <thread>

namespace vela {

namespace {

// Stays 0 if the query fails, and that 0 is what vsync_interval() then receives.
std::uint64_t qpc_frequency() {
    static std::once_flag once;
    static std::uint64_t frequency = 0;
    std::call_once(once, [] {
        LARGE_INTEGER value{};
        if (QueryPerformanceFrequency(&value)) frequency = static_cast<std::uint64_t>(value.QuadPart);
    });
    return frequency;
}

Result<DwmTiming> dwm_timing() {
    DWM_TIMING_INFO info{};
    // The compositor checks this size and refuses the call if it is not set.
    info.cbSize = sizeof(info);
    HRESULT hr = DwmGetCompositionTimingInfo(nullptr, &info);
    if (FAILED(hr)) return fail(hresult_error(hr));
    return DwmTiming{info.qpcRefreshPeriod, info.rateRefresh.uiNumerator, info.rateRefresh.uiDenominator};
}

}  // namespace

// The interval is worked out once, here, and a failed timing query is passed on as an error result
// for vsync_interval() to deal with. DwmFlush blocks until the compositor's next present, so the
// first callback is a wait that reports whether it worked.
VSyncProvider create_vsync_provider() {
    return VSyncProvider(
        vsync_interval(dwm_timing(), qpc_frequency()), [] { return SUCCEEDED(DwmFlush()); },
        [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::microseconds interval) { std::this_thread::sleep_for(interval); });
}

}  // namespace vela
