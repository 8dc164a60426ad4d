// The recording limit in whole hours when it is a whole number of hours of at least one, else
// in minutes.

#include "qv-dictation/recording_limit.h"

#include "qv-base/format.h"

namespace qv::dictation {

std::string format_recording_limit(std::uint32_t minutes) {
    if (minutes >= 60 && minutes % 60 == 0) return base::format("{}-hour", minutes / 60);
    return base::format("{}-minute", minutes);
}

}  // namespace qv::dictation
