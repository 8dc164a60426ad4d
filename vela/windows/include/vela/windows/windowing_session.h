#pragma once
// Whether this process can show windows: in which session it runs and whether its
// window station is interactive. The facts come from a small interface, so the rule is
// the same over the system and over a test's values.

#include "vela/backend/platform.h"
#include "vela/error.h"

#include <cstdint>
#include <optional>

namespace vela {

class SessionFacts {
  public:
    virtual ~SessionFacts() = default;
    // The session the process runs in; none when it can't be read.
    virtual std::optional<std::uint32_t> process_session() const = 0;
    // The window station's flags (bit 0 visible); none when there is no window station
    // or its flags can't be read.
    virtual std::optional<std::uint32_t> window_station_flags() const = 0;
};

// The windowed mode of the process's own session: windowed in that session, or windowed
// without a session id when it can't be read.
WindowingMode current_windowed_mode(const SessionFacts& facts);

// Succeeds when windows can be shown in the given windowed mode.
Result<void> check_windowing_session(WindowingMode mode, const SessionFacts& facts);

#ifdef _WIN32
// ProcessIdToSessionId and the process window station's UOI_FLAGS.
const SessionFacts& system_session_facts();
#endif

}  // namespace vela
