#pragma once
// The four folders of the program and every file name derived from them. They are
// resolved once at start from the environment; from then on every path is built from the
// Dirs record, never from the environment again. Nothing here touches the disk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::config {

// How the folder texts join: with a backslash (Windows) or a slash (elsewhere). Kept in
// the record so the Windows rules can be checked anywhere.
enum class PathStyle : std::uint8_t { windows, posix };

#ifdef _WIN32
inline constexpr PathStyle native_path_style = PathStyle::windows;
#else
inline constexpr PathStyle native_path_style = PathStyle::posix;
#endif

struct Dirs {
    std::filesystem::path config;   // roaming configuration
    std::filesystem::path data;     // program data (local)
    std::filesystem::path state;    // logs and saved state; the same folder as data on Windows
    std::filesystem::path runtime;  // sockets, lock and markers of the running instance
    PathStyle style = native_path_style;

    friend bool operator==(const Dirs&, const Dirs&) = default;
};

// Reads the environment and the system's user folders. Never fails.
Dirs resolve_dirs();

// What the Windows rules read. Texts are UTF-8; an unset variable (or one that is not
// valid Unicode) is none.
struct WindowsFolderSources {
    std::optional<std::string> userprofile;
    std::optional<std::string> appdata;
    std::optional<std::string> localappdata;
    std::optional<std::string> qv_runtime_dir;
    std::optional<std::string> token_profile;  // the profile folder of the process's user
    std::string temp;                          // the system's temporary folder
};

// Home from USERPROFILE (absolute), else the system's profile folder (absolute), else
// <temp>\tolvane-no-profile; config from APPDATA, else <home>\AppData\Roaming; data and
// state from LOCALAPPDATA, else <home>\AppData\Local; run-time from QV_RUNTIME_DIR, else
// <local>\tolvane\run. A variable counts only when its value is absolute.
Dirs windows_dirs(const WindowsFolderSources& sources);

// What the Linux rules read (the XDG base folders).
struct PosixFolderSources {
    std::optional<std::string> home;
    std::optional<std::string> passwd_home;  // the user's home in the user database
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> xdg_state_home;
    std::optional<std::string> xdg_runtime_dir;
    std::optional<std::string> qv_runtime_dir;
    std::uint32_t uid = 0;
};

// config $XDG_CONFIG_HOME else ~/.config; data $XDG_DATA_HOME else ~/.local/share; state
// $XDG_STATE_HOME else ~/.local/state; run-time QV_RUNTIME_DIR else
// $XDG_RUNTIME_DIR/tolvane else /tmp/tolvane-<uid>. Only absolute values count; the home
// is $HOME, else the user database's, else /tmp/tolvane-no-profile-<uid>.
Dirs posix_dirs(const PosixFolderSources& sources);

// Absolute in the Windows sense: a drive with a root (C:\x), or a UNC, device or
// verbatim prefix (\\server\share, \\.\x, \\?\C:\x).
bool is_windows_absolute(std::string_view path);

// Absolute in the style's sense: is_windows_absolute, or a leading "/".
bool is_absolute_path_text(PathStyle style, std::string_view path);

// The folder text, then "\" (Windows) or "/" unless it already ends with a separator (on
// Windows either slash counts), then the component as it is.
std::string join_path_text(PathStyle style, std::string_view folder, std::string_view component);

// The derived names. Each is a pure function of the record.
std::filesystem::path settings_path(const Dirs& dirs);        // <config>/tolvane/settings.toml
std::filesystem::path app_data_dir(const Dirs& dirs);         // <data>/tolvane
std::filesystem::path models_dir(const Dirs& dirs);           // <data>/tolvane/models
std::filesystem::path private_dir(const Dirs& dirs);          // <data>/tolvane/private
std::filesystem::path history_path(const Dirs& dirs);         // <data>/tolvane/history.json
std::filesystem::path audio_dir(const Dirs& dirs);            // <data>/tolvane/audio
std::filesystem::path app_state_dir(const Dirs& dirs);        // <state>/tolvane
std::filesystem::path layout_path(const Dirs& dirs);          // <state>/tolvane/layout.json
std::filesystem::path log_path(const Dirs& dirs);             // <state>/tolvane/tolvane.log
std::filesystem::path hub_log_path(const Dirs& dirs);         // <state>/tolvane/qv-hub.log
std::filesystem::path control_socket_path(const Dirs& dirs);  // <runtime>/tolvane.sock
std::filesystem::path hub_socket_path(const Dirs& dirs);      // <runtime>/tolvane-hub.sock
std::filesystem::path lock_path(const Dirs& dirs);            // <runtime>/tolvane.lock

}  // namespace qv::config
