#pragma once
// Path texts by the Windows rules that the shell finder and the program search share.

#include <string>
#include <string_view>
#include <vector>

namespace qv::agents::detail {

// The folder without its trailing "\" and "/" characters, then "\" and the relative part.
std::string join_windows(std::string_view folder, std::string_view relative);

// The pieces of a PATH value split at ";", each trimmed of white space and then of '"'
// at both ends, empty ones dropped.
std::vector<std::string> windows_path_folders(std::string_view value);

// ASCII letters lowered, everything else as it is.
std::string ascii_lower(std::string_view text);

}  // namespace qv::agents::detail
