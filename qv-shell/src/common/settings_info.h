#pragma once
// What the settings window shows besides the settings themselves: facts about the running
// app that only the shell knows.

#include "qv-config/dirs.h"
#include "qv-config/settings.h"
#include "qv-os/process.h"
#include "qv-proto/response.h"

#include <optional>
#include <string>
#include <vector>

namespace qv::shell {

struct SettingsInfo {
    std::string shortcut_backend;
    std::vector<proto::ShortcutStatus> shortcuts;  // in the registration's order
    bool autostart = false;                        // whether the program starts at sign-in
    std::string window_backend;                    // "headless" or "win32"
    std::string gpu;                               // the graphics set-up's description
    std::string tray;                              // "running", "off" or "failed"
    std::string settings_file;                     // settings.toml's path as display text
    std::vector<std::string> warnings;             // from loading the settings at start
    friend bool operator==(const SettingsInfo&, const SettingsInfo&) = default;
};

// Fresh values for an open settings view.
struct SettingsViewUpdate {
    SettingsInfo info;
    config::Settings settings;
    std::optional<std::string> device;  // the speech device of the last model load
    std::optional<std::string> notice;  // the outcome of an import, or of declining it
    friend bool operator==(const SettingsViewUpdate&, const SettingsViewUpdate&) = default;
};

// What a new settings window's view starts from: the shell's values of the moment, and
// the folders and environment its background work uses.
struct SettingsOpening {
    SettingsViewUpdate update;
    config::Dirs dirs;
    os::ChildEnv child_env;
};

}  // namespace qv::shell
