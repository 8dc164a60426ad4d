// The settings in force and what follows a change to them: the copies other parts hold,
// settings.toml, the shortcuts, start at sign-in, the import, and the settings view.

#include "qv-base/log.h"
#include "qv-base/path_text.h"
#include "qv-base/utf.h"
#include "qv-config/settings_file.h"
#include "qv-config/settings_writer.h"
#include "qv-config/shortcuts.h"
#include "shell/shell.h"
#include "shell/shell_status.h"

#include <chrono>
#include <utility>

namespace qv::shell {

namespace {
constexpr std::string_view shell_settings_log_target = "qv_shell";
}  // namespace

SettingsInfo build_settings_info(const Shell& shell) {
    SettingsInfo info;
    info.shortcut_backend = shell.shortcut_backend;
    info.shortcuts = shortcut_statuses(shell);
    info.autostart = shell.sign_in->query_autostart();
    info.window_backend = std::string(window_backend_text(shell));
    info.gpu = shell.render_setup.description;
    info.tray = std::string(tray_state_text(shell));
    // Shown, never opened again: a name that is not valid text shows U+FFFD.
    info.settings_file = base::utf16_to_utf8_lossy(
        base::utf8_to_utf16_lossy(base::path_text(config::settings_path(shell.dirs))));
    info.warnings = shell.startup_warnings;
    return info;
}

void Shell::refresh_settings_view() {
    // Nothing is built for a window that is not there; the next opening builds its own.
    if (!windows->is_open(WindowKind::settings)) return;
    SettingsViewUpdate update;
    update.info = build_settings_info(*this);
    update.settings = settings;
    update.device = dictation->last_speech_device();
    update.notice = settings_notice;
    windows->apply_settings_to_view(std::move(update));
}

void Shell::save_settings() {
    if (auto saved = config::save_settings_copy(settings, dirs); !saved)
        QV_LOG_WARN(shell_settings_log_target, "cannot save settings.toml: {}", saved.error().message);
}

void Shell::handle_settings_changed(const config::Settings& changed) {
    config::Theme old_theme = settings.appearance.theme;
    settings = changed;
    // Before any window was built the first build takes the theme from the settings.
    if (settings.appearance.theme != old_theme && windows->window_facts().ui_ready)
        windows->apply_theme(settings.appearance.theme);
    agent_desk->update_agent_settings(settings);
    agent_desk->set_approval_timeout(std::chrono::seconds(settings.agents.approval_timeout_secs));
    windows->apply_terminal_settings(settings);
    save_settings();
    dictation->apply_dictation_settings(settings);
    refresh_settings_view();
}

void Shell::handle_save_settings(std::int32_t x, std::int32_t y) {
    settings.orb.x = x;
    settings.orb.y = y;
    save_settings();
}

void Shell::handle_reapply_shortcuts() {
    config::ResolvedShortcuts resolved = config::resolve_shortcuts(settings.shortcuts);
    for (const std::string& warning : resolved.warnings)
        QV_LOG_WARN(shell_settings_log_target, "{}", warning);
    if (shortcut_registration) {
        ShortcutRegistration old = std::move(*shortcut_registration);
        shortcut_registration.reset();
        effects.release_shortcuts(old);
    }
    shortcut_registration = effects.apply_shortcuts(resolved.bindings, app_shortcut_callback(commands));
}

void Shell::handle_set_autostart(std::uint8_t mode) {
    bool turn_off = mode == 0 || (mode == 2 && sign_in->query_autostart());
    base::Status changed = turn_off ? sign_in->disable_autostart() : sign_in->enable_autostart(program_path);
    if (!changed) QV_LOG_WARN(shell_settings_log_target, "autostart: {}", changed.error().message);
    refresh_settings_view();
}

void Shell::handle_run_import(bool switch_off) {
    auto report = sign_in->run_import(dirs, switch_off);
    std::string notice;
    if (report) {
        for (const std::string& line : *report) {
            if (!notice.empty()) notice += '\n';
            notice += line;
        }
    } else {
        notice = "The import failed: " + report.error().message;
    }
    // The import may have written settings.toml; a failed reload keeps the copy in force.
    if (auto reloaded = config::load_user_settings(dirs)) {
        settings = std::move(reloaded->settings);
        dictation->apply_dictation_settings(settings);
    }
    settings_notice = std::move(notice);
    refresh_settings_view();
    if (windows->is_open(WindowKind::history)) windows->refresh_history_view();
}

void Shell::handle_dismiss_import() {
    sign_in->dismiss_import(dirs);
    // The program refuses --migrate, and the card does not come back once declined.
    settings_notice = "Not importing.";
    refresh_settings_view();
}

}  // namespace qv::shell
