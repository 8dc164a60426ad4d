// The recording limit's name in messages, shared by the dictation service's notices and the
// shell's notifications.

#pragma once

#include <cstdint>
#include <string>

namespace qv::dictation {

// The recording limit as the notices name it: "5-minute", "90-minute", or "2-hour" for
// a whole number of hours (60 minutes or more).
std::string format_recording_limit(std::uint32_t minutes);

}  // namespace qv::dictation
