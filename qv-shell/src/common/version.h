// The app's version, alone and as the line `--version` prints.

#pragma once

#include <string_view>

namespace qv::shell {

inline constexpr std::string_view app_version = "0.1.0";

// "tolvane 0.1.0"
inline constexpr std::string_view app_version_line = "tolvane 0.1.0";

}  // namespace qv::shell
