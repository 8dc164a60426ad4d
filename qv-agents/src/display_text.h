#pragma once
// Texts as the agents' files and replies show them: always valid UTF-8.

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::agents::detail {

// Bytes that are not UTF-8 become U+FFFD, one for each maximal bad part.
std::string lossy_utf8(std::string_view bytes);

// The path as text, characters that cannot be shown as U+FFFD.
std::string display_text(const std::filesystem::path& path);

}  // namespace qv::agents::detail
