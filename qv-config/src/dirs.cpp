// The four folders resolved from their sources by the Windows rules or the XDG ones, where a
// variable counts only when it is absolute, falling back under the home or temporary folder. Path
// texts are joined and judged absolute by the rules of either platform, so both run anywhere.

#include "qv-config/dirs.h"

#include "qv-base/path_text.h"

#include <algorithm>

namespace qv::config {

namespace {

// Under the Windows rules both slashes separate. The POSIX branches never ask this, because a
// backslash there is an ordinary character of a file name.
bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// The emptiness test comes first because front() on an empty view is undefined.
bool is_posix_absolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

std::string join(PathStyle style, std::string_view folder, std::string_view component) {
    return join_path_text(style, folder, component);
}

// Folds the components onto the folder as UTF-8 text with the separator of dirs.style, not with
// the path type's own operator, which would use the host's separator. Windows-style Dirs therefore
// give backslashes on Linux too.
std::filesystem::path join(const Dirs& dirs, const std::filesystem::path& folder,
                           std::initializer_list<std::string_view> components) {
    std::string text = base::path_text(folder);
    for (std::string_view c : components)
        text = join(dirs.style, text, c);
    return base::path_from_utf8(text);
}

// A variable counts only when it is set and its value is absolute.
std::optional<std::string> absolute(const std::optional<std::string>& value,
                                    bool (*is_absolute)(std::string_view)) {
    // An empty value fails both predicates, so a variable set to nothing counts as unset.
    if (value && is_absolute(*value)) return value;
    return std::nullopt;
}

// All four folders are plain strings, so swapped arguments would still compile; callers must keep
// the order config, data, state, runtime.
Dirs make_dirs(PathStyle style, const std::string& config, const std::string& data, const std::string& state,
               const std::string& runtime) {
    return Dirs{base::path_from_utf8(config), base::path_from_utf8(data), base::path_from_utf8(state),
                base::path_from_utf8(runtime), style};
}

}  // namespace

// Adds a separator only where the folder lacks one: "C:\" with "AppData" gives "C:\AppData".
// Nothing else is normalised, and an empty folder yields a text that starts with the separator.
std::string join_path_text(PathStyle style, std::string_view folder, std::string_view component) {
    std::string out(folder);
    bool ends_with_separator =
        !out.empty() && (style == PathStyle::windows ? is_separator(out.back()) : out.back() == '/');
    if (!ends_with_separator) out += style == PathStyle::windows ? '\\' : '/';
    out += component;
    return out;
}

bool is_absolute_path_text(PathStyle style, std::string_view path) {
    return style == PathStyle::windows ? is_windows_absolute(path) : is_posix_absolute(path);
}

// "C:foo" and "\foo" are refused, since both still depend on a current directory or drive.
bool is_windows_absolute(std::string_view path) {
    // The bounds check inside lets the tests below probe short texts without reading past the end.
    auto separator_at = [&](std::size_t i) { return i < path.size() && is_separator(path[i]); };
    if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
        path[1] == ':' && separator_at(2)) {
        return true;
    }
    if (!separator_at(0) || !separator_at(1)) return false;
    // \\.\x (device) and \\?\C:\x (verbatim).
    if (path.size() >= 3 && (path[2] == '.' || path[2] == '?') && separator_at(3)) return true;
    // \\server\share: a UNC prefix names both, so \\server alone is no prefix.
    std::size_t server_end = path.find_first_of("\\/", 2);
    // Position 2 means an empty server name, as in "\\\share".
    if (server_end == std::string_view::npos || server_end == 2) return false;
    // A share that runs to the end finds no separator, so the length stands in. For "\\srv\data"
    // server_end is 5 and share_end 10, which passes; for "\\srv\" both sides of the comparison
    // are 6, which fails.
    std::size_t share_end = std::min(path.find_first_of("\\/", server_end + 1), path.size());
    return share_end > server_end + 1;
}

// The order matters: home feeds the config and local fallbacks, and local feeds the runtime one.
// With only userprofile set to "C:\Users\a", config is "C:\Users\a\AppData\Roaming" and runtime
// "C:\Users\a\AppData\Local\tolvane\run".
Dirs windows_dirs(const WindowsFolderSources& s) {
    constexpr PathStyle w = PathStyle::windows;
    std::string home;
    if (auto v = absolute(s.userprofile, is_windows_absolute)) {
        home = *v;
    } else {
        // The system's answer is USERPROFILE itself when that is set and not empty, so a
        // relative USERPROFILE is never replaced by the token's folder.
        std::optional<std::string> system_profile =
            s.userprofile && !s.userprofile->empty() ? s.userprofile : s.token_profile;
        if (auto p = absolute(system_profile, is_windows_absolute)) {
            home = *p;
        } else {
            home = join(w, s.temp, "tolvane-no-profile");
        }
    }
    std::string config =
        absolute(s.appdata, is_windows_absolute).value_or(join(w, join(w, home, "AppData"), "Roaming"));
    std::string local =
        absolute(s.localappdata, is_windows_absolute).value_or(join(w, join(w, home, "AppData"), "Local"));
    std::string runtime =
        absolute(s.qv_runtime_dir, is_windows_absolute).value_or(join(w, join(w, local, "tolvane"), "run"));
    // Data and state share the local folder here, so app_data_dir and app_state_dir name the same
    // directory; removing one as mere state would take the models and history along.
    return make_dirs(w, config, local, local, runtime);
}

// Both last resorts under /tmp end in the uid, so that accounts without a usable home get
// different folders: uid 1000 gets "/tmp/tolvane-1000" for runtime.
Dirs posix_dirs(const PosixFolderSources& s) {
    constexpr PathStyle p = PathStyle::posix;
    std::string uid = std::to_string(s.uid);
    std::string home = absolute(s.home, is_posix_absolute)
                           .or_else([&] { return absolute(s.passwd_home, is_posix_absolute); })
                           .value_or("/tmp/tolvane-no-profile-" + uid);
    std::string config = absolute(s.xdg_config_home, is_posix_absolute).value_or(join(p, home, ".config"));
    std::string data =
        absolute(s.xdg_data_home, is_posix_absolute).value_or(join(p, join(p, home, ".local"), "share"));
    std::string state =
        absolute(s.xdg_state_home, is_posix_absolute).value_or(join(p, join(p, home, ".local"), "state"));
    std::string runtime = absolute(s.qv_runtime_dir, is_posix_absolute)
                              .or_else([&]() -> std::optional<std::string> {
                                  auto xdg = absolute(s.xdg_runtime_dir, is_posix_absolute);
                                  // The XDG runtime folder is shared by the user's programs, so it
                                  // gets a subfolder, while qv_runtime_dir is taken whole.
                                  if (xdg) return join(p, *xdg, "tolvane");
                                  return std::nullopt;
                              })
                              .value_or("/tmp/tolvane-" + uid);
    return make_dirs(p, config, data, state, runtime);
}

// Like the functions below, this only composes a path; it neither creates nor checks anything on
// disk.
std::filesystem::path settings_path(const Dirs& d) {
    return join(d, d.config, {"tolvane", "settings.toml"});
}
std::filesystem::path app_data_dir(const Dirs& d) {
    return join(d, d.data, {"tolvane"});
}
std::filesystem::path models_dir(const Dirs& d) {
    return join(d, d.data, {"tolvane", "models"});
}
std::filesystem::path private_dir(const Dirs& d) {
    return join(d, d.data, {"tolvane", "private"});
}
std::filesystem::path history_path(const Dirs& d) {
    return join(d, d.data, {"tolvane", "history.json"});
}
std::filesystem::path audio_dir(const Dirs& d) {
    return join(d, d.data, {"tolvane", "audio"});
}
std::filesystem::path app_state_dir(const Dirs& d) {
    return join(d, d.state, {"tolvane"});
}
std::filesystem::path layout_path(const Dirs& d) {
    return join(d, d.state, {"tolvane", "layout.json"});
}
std::filesystem::path log_path(const Dirs& d) {
    return join(d, d.state, {"tolvane", "tolvane.log"});
}
std::filesystem::path hub_log_path(const Dirs& d) {
    return join(d, d.state, {"tolvane", "qv-hub.log"});
}
// The runtime folder is already the program's own, so the sockets and the lock sit directly in it
// and need distinct file names.
std::filesystem::path control_socket_path(const Dirs& d) {
    return join(d, d.runtime, {"tolvane.sock"});
}
std::filesystem::path hub_socket_path(const Dirs& d) {
    return join(d, d.runtime, {"tolvane-hub.sock"});
}
std::filesystem::path lock_path(const Dirs& d) {
    return join(d, d.runtime, {"tolvane.lock"});
}

}  // namespace qv::config
