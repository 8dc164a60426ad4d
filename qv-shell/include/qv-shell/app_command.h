#pragma once
// The commands other threads send to the app's command loop on the UI thread, one
// struct per arm, and the channel that carries them.

#include "qv-base/channel.h"
#include "qv-config/enums.h"
#include "qv-shell/shortcut_event.h"
#include "qv-shell/tray_types.h"

#include <string>
#include <utility>
#include <variant>

namespace qv::shell {

namespace cmd {

struct RunAction {
    config::Action action = config::Action::overlay;
    friend bool operator==(const RunAction&, const RunAction&) = default;
};
struct OpenSettings {
    friend bool operator==(const OpenSettings&, const OpenSettings&) = default;
};
struct OpenSettingsPage {
    std::string page;
    friend bool operator==(const OpenSettingsPage&, const OpenSettingsPage&) = default;
};
struct OpenHistory {
    friend bool operator==(const OpenHistory&, const OpenHistory&) = default;
};
struct Shortcut {
    ShortcutEvent event;
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};
// Sets the tray's phase; the tray's own state record is qv::shell::TrayState.
struct TrayState {
    TrayPhase phase = TrayPhase::Ready;
    friend bool operator==(const TrayState&, const TrayState&) = default;
};
struct StartDictation {
    friend bool operator==(const StartDictation&, const StartDictation&) = default;
};
struct StopDictation {
    friend bool operator==(const StopDictation&, const StopDictation&) = default;
};
struct Quit {
    friend bool operator==(const Quit&, const Quit&) = default;
};

}  // namespace cmd

using AppCommand =
    std::variant<cmd::RunAction, cmd::OpenSettings, cmd::OpenSettingsPage, cmd::OpenHistory, cmd::Shortcut,
                 cmd::TrayState, cmd::StartDictation, cmd::StopDictation, cmd::Quit>;

using AppSender = base::Sender<AppCommand>;
using AppReceiver = base::Receiver<AppCommand>;

// Unbounded, many senders, one receiver on the UI thread.
inline std::pair<AppSender, AppReceiver> app_command_channel() {
    return base::unbounded_channel<AppCommand>();
}

// Sends without waiting; a command the app no longer receives is dropped.
inline void post_app_command(const AppSender& app, AppCommand command) {
    (void)app.send(std::move(command));
}

// The app's shortcut callback: every event becomes a Shortcut command.
inline ShortcutCallback app_shortcut_callback(AppSender app) {
    return [app = std::move(app)](ShortcutEvent event) {
        post_app_command(app, cmd::Shortcut{std::move(event)});
    };
}

}  // namespace qv::shell
