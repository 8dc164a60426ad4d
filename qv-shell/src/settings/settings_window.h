#pragma once
// The settings window's root view among the window views: a new SettingsView for each
// opening, drawn by settings_draw, and the shell's operations on the open one.

#include "settings/settings_view.h"
#include "windows/window_views.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace qv::shell {

struct SettingsWindowDeps {
    // The user's home folder (where Vantrel is looked for); the process's when empty.
    std::filesystem::path home;
    // The background bodies; the program's own when empty.
    std::function<SettingsJobs()> jobs;
    // How a new view opens (settings_start of the run's switches).
    SettingsStart start;
};

// Wraps the next views: the settings kind is built here, the rest is handed on.
std::shared_ptr<WindowViews> settings_window_views(std::shared_ptr<WindowViews> rest,
                                                   SettingsWindowDeps deps = {});

// The shell's refresh of the settings view in the window; a failure when the window holds
// none.
base::Status apply_settings_update(vela::AnyWindowHandle window, SettingsViewUpdate update, vela::App& cx);

}  // namespace qv::shell
