#pragma once
// The running app's description for the status request, and the texts it shares with the
// settings window.

#include "common/settings_info.h"
#include "qv-base/json_value.h"
#include "qv-proto/response.h"

#include <string_view>
#include <vector>

namespace qv::shell {

class Shell;

// "running" with a tray; else "off" when QV_NO_TRAY is exactly "1"; else "failed".
std::string_view tray_state_text(const Shell& shell);

// "headless" for a headless run and on the Linux build, "win32" otherwise.
std::string_view window_backend_text(const Shell& shell);

// The shortcut registration's entries as the status and the settings window show them.
std::vector<proto::ShortcutStatus> shortcut_statuses(const Shell& shell);

// The settings window's facts, built anew.
SettingsInfo build_settings_info(const Shell& shell);

// The Status record's keys, then memory, windowed, gpu, dictation_detail, orb_open,
// agent, kelda, overlay_open_ms and overlay_first_paint_ms; a value that cannot be
// written is null.
base::json::Value status_report(Shell& shell);

}  // namespace qv::shell
