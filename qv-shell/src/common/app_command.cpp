// The name of each app command, for the log, from a table in the order of the variant's
// arms.

#include "common/app_command.h"

#include <array>

namespace qv::shell {

namespace {

constexpr std::array<std::string_view, std::variant_size_v<AppCommand>> command_names = {
    "Control",
    "RunAction",
    "HideOverlay",
    "OpenSettings",
    "OpenSettingsPage",
    "RefreshSettingsView",
    "OpenHistory",
    "OpenConnectors",
    "ReapplyShortcuts",
    "SetAutostart",
    "Shortcut",
    "OverlayPainted",
    "WindowClosed",
    "ReleaseDisplay",
    "TrayState",
    "StartDictation",
    "StopDictation",
    "AgentsChanged",
    "Dictation",
    "TypeIntoTerminal",
    "ShowOverlayForDictation",
    "SettingsChanged",
    "SaveSettings",
    "OrbHideTimer",
    "ShowOrb",
    "RunImport",
    "DismissImport",
    "OverlayPaintTimeout",
    "Quit",
};

}  // namespace

std::string_view app_command_name(const AppCommand& command) {
    return command_names[command.index()];
}

std::string_view window_command_name(const WindowCommand& command) {
    return std::visit([](const auto& arm) { return app_command_name(arm); }, command);
}

}  // namespace qv::shell
