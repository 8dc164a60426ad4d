/*
 * Copies the bytes through char8_t strings, which std::filesystem takes and gives as UTF-8
 * whatever the platform's code page.
 */
#include "path_text.h"

namespace qv::config::detail {

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace qv::config::detail
