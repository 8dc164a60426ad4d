// Paths to UTF-8 texts and back: through UTF-16 on Windows, the path's own bytes
// elsewhere. path_text replaces what is ill-formed, unicode_path_text refuses it.

#include "qv-base/path_text.h"

#include "qv-base/utf.h"

namespace qv::base {

std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& native = path.native();
    return utf16_to_utf8_lossy(
        std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
#else
    return path.native();
#endif
}

std::optional<std::string> unicode_path_text(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& native = path.native();
    auto text =
        utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
    if (!text) return std::nullopt;
    return std::move(*text);
#else
    if (first_invalid_utf8(path.native()) != path.native().size()) return std::nullopt;
    return path.native();
#endif
}

std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
    std::u16string wide = utf8_to_utf16_lossy(text);
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
    return std::filesystem::path(std::string(text));
#endif
}

}  // namespace qv::base
