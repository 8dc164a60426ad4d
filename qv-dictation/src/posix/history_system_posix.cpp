// The history's calls on the system that differ by platform: local time and Explorer.
#include "qv-base/format.h"
#include "qv-dictation/history_export.h"

#include <ctime>

namespace qv::dictation {

std::string format_local_time(std::uint64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    if (ms / 1000 > static_cast<std::uint64_t>(INT64_MAX) || localtime_r(&seconds, &local) == nullptr) {
        return "0000-00-00-0000";
    }
    // The stamp has four digits for the year.
    if (local.tm_year + 1900 > 9999 || local.tm_year + 1900 < 0) return "0000-00-00-0000";
    return base::format("{:04}-{:02}-{:02}-{:02}{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                        local.tm_hour, local.tm_min);
}

qv::base::Result<std::filesystem::path> explorer_program() {
    return qv::base::fail("not available on Linux");
}

}  // namespace qv::dictation
