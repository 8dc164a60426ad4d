// Looking a program up on the search path, and the user's home folder.

#include "common/path_search.h"

#include "qv-base/path_text.h"
#include "qv-os/env.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace qv::shell {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr char path_separator = ';';
#else
constexpr char path_separator = ':';
#endif

// Empty pieces are kept: "a;;b" gives "a", "" and "b", and an empty text gives one empty piece, so
// both loops in is_on_path pass over empties themselves. The pieces own their text and may outlive
// the argument.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        pieces.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

// The error-code overloads make a path that can't be examined count as no file instead of
// throwing, so one unreadable folder doesn't end the search.
bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

// Only A to Z change; the bytes of multi-byte UTF-8 characters stay as they are, whatever the
// locale.
std::string ascii_lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

}  // namespace

bool is_on_path(std::string_view name) {
    auto path = os::env_path("PATH");
    if (!path) return false;
    std::vector<std::string> extensions;
    // The default applies only when PATHEXT is unset; a value with nothing but separators leaves
    // no extensions, and just the bare name is tried.
    for (std::string& piece : split(os::env_var("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD"), ';')) {
        if (!piece.empty()) extensions.push_back(std::move(piece));
    }
    const std::string whole = base::path_text(*path);
    for (const std::string& entry : split(whole, path_separator)) {
        const fs::path folder = base::path_from_utf8(entry);
        // A relative folder would be taken from the current one: the start never looks there.
        if (entry.empty() || !folder.is_absolute()) continue;
        if (is_file(folder / base::path_from_utf8(name))) return true;
        for (const std::string& extension : extensions) {
            if (is_file(folder / base::path_from_utf8(std::string(name) + extension))) return true;
            // On a case-sensitive file system ".EXE" alone would miss "tool.exe".
            if (is_file(folder / base::path_from_utf8(std::string(name) + ascii_lower(extension))))
                return true;
        }
    }
    return false;
}

fs::path home_folder() {
    // A relative HOME would shift with the current folder, so it falls through to the system's
    // answer.
    if (auto home = os::env_path("HOME"); home && home->is_absolute()) return *home;
    return os::user_home_dir().value_or(fs::path());
}

}  // namespace qv::shell
