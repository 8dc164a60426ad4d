#pragma once
// Paths and the program's UTF-8 texts. A Windows path is UTF-16 inside, and the narrow
// conversions of std::filesystem go through the ANSI code page there, so texts and paths
// meet only through these.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::os {

// Ill-formed UTF-8 becomes U+FFFD on Windows; on Linux the bytes are the path.
std::filesystem::path path_from_utf8(std::string_view text);

// Unpaired surrogates (Windows) and ill-formed bytes (Linux) become U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

// None when the path is not valid Unicode.
std::optional<std::string> path_to_utf8_strict(const std::filesystem::path& path);

}  // namespace qv::os
