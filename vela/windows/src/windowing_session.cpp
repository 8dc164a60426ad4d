// The check whether this process can show windows, over the session's facts.

#include "vela/windows/windowing_session.h"

#include <string>

namespace vela {

// Decides from the process's session and its window station's flags whether windows can be shown:
// one function picks the mode, the other tests a mode against the same facts.
WindowingMode current_windowed_mode(const SessionFacts& facts) {
    if (auto session = facts.process_session()) return WindowingMode::windowed_in_session(*session);
    return WindowingMode::windowed();
}

Result<void> check_windowing_session(WindowingMode mode, const SessionFacts& facts) {
    if (mode.kind == WindowingMode::Kind::windowed_in_session) {
        auto own = facts.process_session();
        // An unknown own session is no mismatch; the station check below then decides alone.
        if (own && *own != mode.session_id)
            return fail("windows can only be shown in this process's session (" + std::to_string(*own) +
                        "), not session " + std::to_string(mode.session_id));
    }
    constexpr std::uint32_t visible = 1;
    // Flags that cannot be read count as not interactive.
    auto flags = facts.window_station_flags();
    if (!flags || (*flags & visible) == 0)
        return fail("this process's window station is not interactive, so it can't show windows");
    return {};
}

}  // namespace vela
