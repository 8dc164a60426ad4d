#pragma once
// The settings window's factory for the window views (a new SettingsView for each opening,
// drawn by settings_draw) and the shell's operations on the open window.

#include "settings/settings_view.h"
#include "windows/window_views.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace qv::shell {

struct SettingsWindowDeps {
    // The user's home folder (where Vantrel is looked for); the process's when empty.
    std::filesystem::path home;
    // The background bodies; the program's own when empty.
    std::function<SettingsJobs()> jobs;
    // How a new view opens (settings_start of the run's switches).
    SettingsStart start;
};

// Makes the settings window's view from the request's opening values.
WindowFactory settings_window_factory(SettingsWindowDeps deps = {});

// The shell's operations on the settings view in the window; each fails when the window
// holds none: the fresh values, a page chosen, the speech status asked again.
base::Status apply_settings_update(vela::AnyWindowHandle window, SettingsViewUpdate update, vela::App& cx);
base::Status select_settings_page(vela::AnyWindowHandle window, const std::string& page, vela::App& cx);
base::Status refresh_speech_status(vela::AnyWindowHandle window, vela::App& cx);

}  // namespace qv::shell
