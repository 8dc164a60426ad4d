// Finding the desktop helper: an absolute QV_DESKTOP_BIN, then beside the program,
// then the absolute entries of PATH, split by the platform's rules (quotes on Windows).

#include "qv-proto/desktop_helper.h"

#include "qv-config/dirs.h"
#include "qv-os/env.h"

#include <system_error>

namespace qv::proto {

namespace fs = std::filesystem;

#ifdef _WIN32
const std::string_view desktop_helper_file_name = "qv-desktop.exe";
#else
const std::string_view desktop_helper_file_name = "qv-desktop";
#endif

namespace {

fs::path path_from_utf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Absolute in this system's sense: on Windows a drive with its root or a UNC or device
// path; "\x" and "C:x" depend on the current drive or folder and do not count.
bool is_absolute_text(std::string_view text) {
#ifdef _WIN32
    return config::is_windows_absolute(text);
#else
    return !text.empty() && text.front() == '/';
#endif
}

bool is_file_at(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

std::vector<std::string> split_search_path(std::string_view value) {
    std::vector<std::string> entries(1);
#ifdef _WIN32
    bool in_quote = false;
    for (char c : value) {
        if (c == '"') {
            in_quote = !in_quote;
        } else if (c == ';' && !in_quote) {
            entries.emplace_back();
        } else {
            entries.back().push_back(c);
        }
    }
#else
    for (char c : value) {
        if (c == ':') {
            entries.emplace_back();
        } else {
            entries.back().push_back(c);
        }
    }
#endif
    return entries;
}

base::Result<fs::path> find_desktop_helper(const std::optional<fs::path>& program) {
    if (auto bin = os::env_var("QV_DESKTOP_BIN"); bin && is_absolute_text(*bin)) return path_from_utf8(*bin);
    const fs::path name = path_from_utf8(desktop_helper_file_name);
    if (program && program->has_parent_path()) {
        fs::path beside = program->parent_path() / name;
        if (is_file_at(beside)) return beside;
    }
    if (auto search = os::env_var("PATH")) {
        for (const std::string& folder : split_search_path(*search)) {
            if (!is_absolute_text(folder)) continue;
            fs::path candidate = path_from_utf8(folder) / name;
            if (is_file_at(candidate)) return candidate;
        }
    }
    return base::fail("cannot find the desktop helper qv-desktop: set QV_DESKTOP_BIN to its full path");
}

}  // namespace qv::proto
