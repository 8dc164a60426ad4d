#pragma once
// Paths and their UTF-8 texts. On Windows a path is UTF-16 inside; the program's texts are
// UTF-8, so the conversion must not go through the ANSI code page.

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::config::detail {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace qv::config::detail
