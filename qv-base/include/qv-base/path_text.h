#pragma once
// Paths and their UTF-8 texts. A Windows path is UTF-16 inside, and the program's
// texts are UTF-8, so the conversion never goes through the ANSI code page (which
// std::filesystem::path::string() would use, and which throws on what it cannot map).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::base {

// The path as UTF-8 for messages and files; on Windows an unpaired surrogate becomes
// U+FFFD. On Linux the bytes are passed on as they are.
std::string path_text(const std::filesystem::path& path);

// The path as UTF-8 when it is valid Unicode (UTF-8 bytes on Linux, UTF-16 without
// unpaired surrogates on Windows); none otherwise.
std::optional<std::string> unicode_path_text(const std::filesystem::path& path);

// A path from UTF-8 text; on Windows ill-formed UTF-8 becomes U+FFFD.
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace qv::base
