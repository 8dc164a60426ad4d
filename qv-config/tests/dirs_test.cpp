// The folders from given sources by the Windows and the XDG rules: every file name below
// them, variables that count only when absolute, the fallbacks for a missing or relative
// profile, what a Windows path needs to be absolute, and resolution here giving four folders.

#include "qv-config/dirs.h"

#include <gtest/gtest.h>

using namespace qv::config;

namespace {

// Checks how windows_dirs and posix_dirs turn a struct of sources into the config, data, state and
// runtime folders, and how the accessors place file names below them. The tests start from a
// filled struct, change a few sources and compare the resulting paths as UTF-8 text, so separators
// count exactly. Sources are passed in as plain values, which keeps these tests independent of the
// machine's environment. Only the last test resolves the real folders, and it checks little more
// than that they exist as names.
std::string text(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// Leaves APPDATA, LOCALAPPDATA and the runtime override unset, so the defaults apply. The token's
// profile has a different name from the user's, which shows in the result which of the two was
// used. The temporary folder ends in a backslash to check that joining does not double it.
WindowsFolderSources ann() {
    WindowsFolderSources s;
    s.userprofile = "C:\\Users\\ann";
    s.token_profile = "C:\\Users\\token";
    s.temp = "C:\\Temp\\";
    return s;
}

}  // namespace

TEST(WindowsDirs, DefaultsBelowTheProfile) {
    Dirs d = windows_dirs(ann());
    EXPECT_EQ(text(d.config), "C:\\Users\\ann\\AppData\\Roaming");
    EXPECT_EQ(text(d.data), "C:\\Users\\ann\\AppData\\Local");
    // On Windows data and state are the same folder, so the history, the layout and the logs end
    // up side by side.
    EXPECT_EQ(text(d.state), "C:\\Users\\ann\\AppData\\Local");
    EXPECT_EQ(text(d.runtime), "C:\\Users\\ann\\AppData\\Local\\tolvane\\run");
    // The accessors receive nothing but the Dirs, so the path style has to travel inside it.
    EXPECT_EQ(d.style, PathStyle::windows);

    // Each accessor hangs on one of the four folders: the settings on config, the models and
    // history on data, the logs and layout on state, the sockets and the lock on runtime.
    const std::pair<std::filesystem::path (*)(const Dirs&), const char*> names[] = {
        {settings_path, "C:\\Users\\ann\\AppData\\Roaming\\tolvane\\settings.toml"},
        {app_data_dir, "C:\\Users\\ann\\AppData\\Local\\tolvane"},
        {models_dir, "C:\\Users\\ann\\AppData\\Local\\tolvane\\models"},
        {private_dir, "C:\\Users\\ann\\AppData\\Local\\tolvane\\private"},
        {history_path, "C:\\Users\\ann\\AppData\\Local\\tolvane\\history.json"},
        {audio_dir, "C:\\Users\\ann\\AppData\\Local\\tolvane\\audio"},
        {app_state_dir, "C:\\Users\\ann\\AppData\\Local\\tolvane"},
        {layout_path, "C:\\Users\\ann\\AppData\\Local\\tolvane\\layout.json"},
        {log_path, "C:\\Users\\ann\\AppData\\Local\\tolvane\\tolvane.log"},
        {hub_log_path, "C:\\Users\\ann\\AppData\\Local\\tolvane\\qv-hub.log"},
        {control_socket_path, "C:\\Users\\ann\\AppData\\Local\\tolvane\\run\\tolvane.sock"},
        {hub_socket_path, "C:\\Users\\ann\\AppData\\Local\\tolvane\\run\\tolvane-hub.sock"},
        {lock_path, "C:\\Users\\ann\\AppData\\Local\\tolvane\\run\\tolvane.lock"},
    };
    for (const auto& [accessor, expected] : names)
        EXPECT_EQ(text(accessor(d)), expected);
}

TEST(WindowsDirs, VariablesCountOnlyWhenAbsolute) {
    struct Case {
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(WindowsFolderSources&);
        const char* config;
        const char* data;
        const char* runtime;
    };
    // A source that is not absolute is ignored as if unset: "rt", "\rt" without a drive, and
    // "C:cfg", which is relative to the drive's current folder. An accepted folder keeps its
    // spelling, so "D:\L\" stays as it is, yet joining adds no second backslash. The runtime
    // override is used as given, with no "tolvane\run" added.
    const Case cases[] = {
        {[](WindowsFolderSources& s) { s.localappdata = "D:\\L"; }, "C:\\Users\\ann\\AppData\\Roaming",
         "D:\\L", "D:\\L\\tolvane\\run"},
        {[](WindowsFolderSources& s) { s.localappdata = "D:\\L\\"; }, "C:\\Users\\ann\\AppData\\Roaming",
         "D:\\L\\", "D:\\L\\tolvane\\run"},
        {[](WindowsFolderSources& s) { s.qv_runtime_dir = "D:\\rt"; }, "C:\\Users\\ann\\AppData\\Roaming",
         "C:\\Users\\ann\\AppData\\Local", "D:\\rt"},
        {[](WindowsFolderSources& s) { s.qv_runtime_dir = ""; }, "C:\\Users\\ann\\AppData\\Roaming",
         "C:\\Users\\ann\\AppData\\Local", "C:\\Users\\ann\\AppData\\Local\\tolvane\\run"},
        {[](WindowsFolderSources& s) { s.qv_runtime_dir = "rt"; }, "C:\\Users\\ann\\AppData\\Roaming",
         "C:\\Users\\ann\\AppData\\Local", "C:\\Users\\ann\\AppData\\Local\\tolvane\\run"},
        {[](WindowsFolderSources& s) { s.qv_runtime_dir = "\\rt"; }, "C:\\Users\\ann\\AppData\\Roaming",
         "C:\\Users\\ann\\AppData\\Local", "C:\\Users\\ann\\AppData\\Local\\tolvane\\run"},
        {[](WindowsFolderSources& s) { s.qv_runtime_dir = "\\\\?\\C:\\rt"; },
         "C:\\Users\\ann\\AppData\\Roaming", "C:\\Users\\ann\\AppData\\Local", "\\\\?\\C:\\rt"},
        {[](WindowsFolderSources& s) { s.appdata = "C:cfg"; }, "C:\\Users\\ann\\AppData\\Roaming",
         "C:\\Users\\ann\\AppData\\Local", "C:\\Users\\ann\\AppData\\Local\\tolvane\\run"},
        {[](WindowsFolderSources& s) { s.appdata = "\\\\server\\share\\cfg"; }, "\\\\server\\share\\cfg",
         "C:\\Users\\ann\\AppData\\Local", "C:\\Users\\ann\\AppData\\Local\\tolvane\\run"},
        // Unset: the token's profile folder.
        {[](WindowsFolderSources& s) { s.userprofile.reset(); }, "C:\\Users\\token\\AppData\\Roaming",
         "C:\\Users\\token\\AppData\\Local", "C:\\Users\\token\\AppData\\Local\\tolvane\\run"},
        {[](WindowsFolderSources& s) { s.userprofile = ""; }, "C:\\Users\\token\\AppData\\Roaming",
         "C:\\Users\\token\\AppData\\Local", "C:\\Users\\token\\AppData\\Local\\tolvane\\run"},
        // Set and relative: never replaced by the token's folder.
        {[](WindowsFolderSources& s) { s.userprofile = "ann"; },
         "C:\\Temp\\tolvane-no-profile\\AppData\\Roaming", "C:\\Temp\\tolvane-no-profile\\AppData\\Local",
         "C:\\Temp\\tolvane-no-profile\\AppData\\Local\\tolvane\\run"},
        {[](WindowsFolderSources& s) {
             s.userprofile.reset();
             s.token_profile.reset();
         },
         "C:\\Temp\\tolvane-no-profile\\AppData\\Roaming", "C:\\Temp\\tolvane-no-profile\\AppData\\Local",
         "C:\\Temp\\tolvane-no-profile\\AppData\\Local\\tolvane\\run"},
    };
    for (const auto& c : cases) {
        // Each case changes a new copy, so one case's change cannot reach the next.
        WindowsFolderSources s = ann();
        c.change(s);
        Dirs d = windows_dirs(s);
        EXPECT_EQ(text(d.config), c.config);
        EXPECT_EQ(text(d.data), c.data);
        EXPECT_EQ(d.state, d.data);
        EXPECT_EQ(text(d.runtime), c.runtime);
    }
    // Both overrides together: files of the data folder follow LOCALAPPDATA, while the socket
    // follows the runtime override alone.
    WindowsFolderSources s = ann();
    s.localappdata = "D:\\L\\";
    s.qv_runtime_dir = "D:\\rt";
    Dirs d = windows_dirs(s);
    EXPECT_EQ(text(history_path(d)), "D:\\L\\tolvane\\history.json");
    EXPECT_EQ(text(log_path(d)), "D:\\L\\tolvane\\tolvane.log");
    EXPECT_EQ(text(control_socket_path(d)), "D:\\rt\\tolvane.sock");
}

TEST(WindowsDirs, AbsoluteMeansAPrefixAndARoot) {
    // A drive needs a separator after the colon, so "C:\" passes and "C:" does not. Forward
    // slashes count the same as backslashes.
    const std::pair<const char*, bool> cases[] = {
        {"C:\\Users\\x", true},
        {"c:/x", true},
        {"C:\\", true},
        {"C:", false},
        {"C:Users\\x", false},
        {"\\Users\\x", false},
        {"Users\\x", false},
        {"", false},
        {"\\\\server\\share\\x", true},
        {"\\\\server\\share", true},
        {"//server/share", true},
        {"\\\\.\\pipe", true},
        {"\\\\?\\C:\\x", true},
        // A UNC prefix needs both the server and the share.
        {"\\\\server", false},
        {"\\\\server\\", false},
        {"\\\\\\share", false},
        {"\\\\", false},
    };
    for (const auto& [path, absolute] : cases)
        EXPECT_EQ(is_windows_absolute(path), absolute) << path;

    // The same rule seen through windows_dirs: a server without a share is not absolute, so config
    // falls back to the profile.
    WindowsFolderSources s = ann();
    s.appdata = "\\\\server";
    EXPECT_EQ(text(windows_dirs(s).config), "C:\\Users\\ann\\AppData\\Roaming");
}

TEST(PosixDirs, FollowTheXdgRules) {
    PosixFolderSources s;
    s.home = "/home/ann";
    // The user id becomes part of the fallback names below /tmp, so different users get different
    // folders.
    s.uid = 1000;
    Dirs d = posix_dirs(s);
    EXPECT_EQ(text(d.config), "/home/ann/.config");
    EXPECT_EQ(text(d.data), "/home/ann/.local/share");
    EXPECT_EQ(text(d.state), "/home/ann/.local/state");
    EXPECT_EQ(text(d.runtime), "/tmp/tolvane-1000");
    EXPECT_EQ(text(settings_path(d)), "/home/ann/.config/tolvane/settings.toml");
    EXPECT_EQ(text(log_path(d)), "/home/ann/.local/state/tolvane/tolvane.log");
    EXPECT_EQ(text(control_socket_path(d)), "/tmp/tolvane-1000/tolvane.sock");

    // The trailing slash must not be doubled when the file name is joined.
    s.xdg_config_home = "/c/";
    s.xdg_data_home = "d";  // relative: ignored
    s.xdg_state_home = "/s";
    // This folder is shared by the user's programs, so "tolvane" is added below it, unlike with
    // the program's own override.
    s.xdg_runtime_dir = "/run/user/1000";
    d = posix_dirs(s);
    EXPECT_EQ(text(settings_path(d)), "/c/tolvane/settings.toml");
    EXPECT_EQ(text(d.data), "/home/ann/.local/share");
    EXPECT_EQ(text(d.state), "/s");
    EXPECT_EQ(text(lock_path(d)), "/run/user/1000/tolvane/tolvane.lock");

    // The override wins over the XDG folder and is used as it is. The relative "rt" after it is
    // ignored, and the XDG folder applies again.
    s.qv_runtime_dir = "/rt";
    EXPECT_EQ(text(posix_dirs(s).runtime), "/rt");
    s.qv_runtime_dir = "rt";
    EXPECT_EQ(text(posix_dirs(s).runtime), "/run/user/1000/tolvane");

    // An empty home counts as missing, so the home from the password entry is used. The data
    // folder shows this because its XDG variable is still the ignored relative "d".
    s.home = "";
    s.passwd_home = "/var/ann";
    EXPECT_EQ(text(posix_dirs(s).data), "/var/ann/.local/share");
    // With both homes gone, the base is a folder below /tmp that carries the user id.
    s.passwd_home.reset();
    EXPECT_EQ(text(posix_dirs(s).data), "/tmp/tolvane-no-profile-1000/.local/share");
}

TEST(Dirs, ResolvingTouchesNothingAndAlwaysGivesFourFolders) {
    Dirs d = resolve_dirs();
    EXPECT_EQ(d.style, native_path_style);
    // The real values differ from machine to machine, so only their presence is checked.
    for (const auto* p : {&d.config, &d.data, &d.state, &d.runtime})
        EXPECT_FALSE(p->empty());
}
