/*
 * Turns paths into UTF-8 text and back, by way of UTF-16 on Windows and on the native bytes
 * elsewhere. Where a path's native form is not valid Unicode, one conversion still gives text,
 * which may no longer name the same file, and the strict one gives nullopt.
 */
#include "qv-os/path_text.h"

#include "qv-base/utf.h"

namespace qv::os {

#ifdef _WIN32

namespace {

std::u16string_view utf16_of(const std::filesystem::path& path) {
    // wchar_t has 16 bits on Windows, so the units are viewed in place; the view is valid only
    // while `path` lives unchanged.
    const std::wstring& wide = path.native();
    return {reinterpret_cast<const char16_t*>(wide.data()), wide.size()};
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) {
    std::u16string wide = base::utf8_to_utf16_lossy(text);
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    return base::utf16_to_utf8_lossy(utf16_of(path));
}

std::optional<std::string> path_to_utf8_strict(const std::filesystem::path& path) {
    auto text = base::utf16_to_utf8(utf16_of(path));
    if (!text) return std::nullopt;
    return std::move(*text);
}

#else

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    if (base::first_invalid_utf8(bytes) == bytes.size()) return bytes;
    // The way through UTF-16 and back replaces the invalid bytes, so the result is valid UTF-8.
    return base::utf16_to_utf8_lossy(base::utf8_to_utf16_lossy(bytes));
}

std::optional<std::string> path_to_utf8_strict(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    if (base::first_invalid_utf8(bytes) != bytes.size()) return std::nullopt;
    return bytes;
}

#endif

}  // namespace qv::os
