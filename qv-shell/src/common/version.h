#pragma once

#include <string_view>

namespace qv::shell {

inline constexpr std::string_view kVersion = "0.1.0";

// "tolvane 0.1.0"
inline constexpr std::string_view kVersionLine = "tolvane 0.1.0";

}  // namespace qv::shell
