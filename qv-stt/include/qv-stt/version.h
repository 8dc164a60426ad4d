// The speech helper's version, the whisper.cpp release it is built against, and the line its
// version command prints. The hello event, the machine fingerprint, the reports and the
// verdict cache carry the helper's version.

#pragma once

#include <string>
#include <string_view>

namespace qv::stt {

// The speech helper's own version; its hello event carries the same.
inline constexpr std::string_view helper_version = "0.1.0";

// The whisper.cpp release the helper is built against.
std::string_view whisper_build_version();

// "qv-stt 0.1.0 (whisper.cpp 1.9.1)"
std::string version_line();

}  // namespace qv::stt
