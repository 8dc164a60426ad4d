#pragma once
// The commands other threads send to the app's command loop on the UI thread, one
// struct per arm, and the channel that carries them.

#include "common/shortcut_event.h"
#include "common/tray_types.h"
#include "common/window_kind.h"
#include "qv-base/channel.h"
#include "qv-config/enums.h"
#include "qv-config/settings.h"
#include "qv-dictation/dictation_events.h"
#include "qv-proto/request.h"
#include "qv-proto/response.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qv::shell {

// The sending side of a one-answer reply channel inside a command. Commands are plain
// values, so a copy shares the one answer: the first send wins and later ones fail. The
// waiter learns "no answer" once every copy is gone unsent.
template <class T>
class ReplyTo {
  public:
    ReplyTo() = default;
    explicit ReplyTo(base::ReplySender<T> sender)
        : sender_(std::make_shared<base::ReplySender<T>>(std::move(sender))) {}

    // False when nobody waits any more, or when the answer was sent already.
    bool send(T value) const { return sender_ && sender_->send(std::move(value)); }
    bool is_disconnected() const { return !sender_ || sender_->is_disconnected(); }

    friend bool operator==(const ReplyTo& a, const ReplyTo& b) { return a.sender_ == b.sender_; }

  private:
    std::shared_ptr<base::ReplySender<T>> sender_;
};

// A control request on its way to the UI thread, with where its one answer goes.
struct ControlCall {
    proto::Request request;
    ReplyTo<proto::Response> reply;
    friend bool operator==(const ControlCall&, const ControlCall&) = default;
};

// A request and the waiting end of its reply.
inline std::pair<ControlCall, base::ReplyReceiver<proto::Response>> control_call(proto::Request request) {
    auto [tx, rx] = base::reply_channel<proto::Response>();
    return {ControlCall{std::move(request), ReplyTo<proto::Response>(std::move(tx))}, std::move(rx)};
}

// Who types a dictated text into the terminal: the command handler, or, once its wait
// has run out, the dictation's own fallback. Whoever takes it first does the work.
class TypeClaim {
  public:
    TypeClaim() : taken_(std::make_shared<std::atomic<bool>>(false)) {}
    // True for the first caller among all copies.
    bool take() const { return !taken_->exchange(true); }
    bool taken() const { return taken_->load(); }
    // For a taker whose work did not happen (nothing was typed): the next take() wins.
    void give_back() const { taken_->store(false); }
    friend bool operator==(const TypeClaim& a, const TypeClaim& b) { return a.taken_ == b.taken_; }

  private:
    std::shared_ptr<std::atomic<bool>> taken_;
};

// The confirmation text, or the error text.
using TypeResult = std::expected<std::string, std::string>;

namespace cmd {

struct Control {
    ControlCall call;
    friend bool operator==(const Control&, const Control&) = default;
};
struct RunAction {
    config::Action action = config::Action::overlay;
    friend bool operator==(const RunAction&, const RunAction&) = default;
};
struct HideOverlay {
    friend bool operator==(const HideOverlay&, const HideOverlay&) = default;
};
struct OpenSettings {
    friend bool operator==(const OpenSettings&, const OpenSettings&) = default;
};
struct OpenSettingsPage {
    std::string page;
    friend bool operator==(const OpenSettingsPage&, const OpenSettingsPage&) = default;
};
struct RefreshSettingsView {
    friend bool operator==(const RefreshSettingsView&, const RefreshSettingsView&) = default;
};
struct OpenHistory {
    friend bool operator==(const OpenHistory&, const OpenHistory&) = default;
};
struct OpenConnectors {
    friend bool operator==(const OpenConnectors&, const OpenConnectors&) = default;
};
struct ReapplyShortcuts {
    friend bool operator==(const ReapplyShortcuts&, const ReapplyShortcuts&) = default;
};
// 0 off, 1 on, 2 toggle.
struct SetAutostart {
    std::uint8_t mode = 2;
    friend bool operator==(const SetAutostart&, const SetAutostart&) = default;
};
struct Shortcut {
    ShortcutEvent event;
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};
struct OverlayPainted {
    friend bool operator==(const OverlayPainted&, const OverlayPainted&) = default;
};
struct WindowClosed {
    WindowKind kind = WindowKind::overlay;
    WindowIdentity window;
    friend bool operator==(const WindowClosed&, const WindowClosed&) = default;
};
struct ReleaseDisplay {
    std::uint64_t generation = 0;
    friend bool operator==(const ReleaseDisplay&, const ReleaseDisplay&) = default;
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
struct AgentsChanged {
    friend bool operator==(const AgentsChanged&, const AgentsChanged&) = default;
};
struct Dictation {
    dictation::DictationEvent event;
    friend bool operator==(const Dictation&, const Dictation&) = default;
};
// Typed by the handler once it takes the claim; the result goes back on the reply.
struct TypeIntoTerminal {
    std::string text;
    bool enter = false;
    ReplyTo<TypeResult> reply;
    TypeClaim claim;
    friend bool operator==(const TypeIntoTerminal&, const TypeIntoTerminal&) = default;
};
struct ShowOverlayForDictation {
    friend bool operator==(const ShowOverlayForDictation&, const ShowOverlayForDictation&) = default;
};
// A complete settings value in an allocation of its own.
struct SettingsChanged {
    std::shared_ptr<const config::Settings> settings;
    friend bool operator==(const SettingsChanged& a, const SettingsChanged& b) {
        return a.settings == b.settings || (a.settings && b.settings && *a.settings == *b.settings);
    }
};
// The orb's new position after a drag.
struct SaveSettings {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const SaveSettings&, const SaveSettings&) = default;
};
struct OrbHideTimer {
    std::uint64_t generation = 0;
    friend bool operator==(const OrbHideTimer&, const OrbHideTimer&) = default;
};
// 0 hide, 1 show, 2 toggle.
struct ShowOrb {
    std::uint8_t mode = 1;
    friend bool operator==(const ShowOrb&, const ShowOrb&) = default;
};
struct RunImport {
    bool switch_off = false;
    friend bool operator==(const RunImport&, const RunImport&) = default;
};
struct DismissImport {
    friend bool operator==(const DismissImport&, const DismissImport&) = default;
};
struct OverlayPaintTimeout {
    std::uint64_t generation = 0;
    friend bool operator==(const OverlayPaintTimeout&, const OverlayPaintTimeout&) = default;
};
struct Quit {
    friend bool operator==(const Quit&, const Quit&) = default;
};

}  // namespace cmd

using AppCommand =
    std::variant<cmd::Control, cmd::RunAction, cmd::HideOverlay, cmd::OpenSettings, cmd::OpenSettingsPage,
                 cmd::RefreshSettingsView, cmd::OpenHistory, cmd::OpenConnectors, cmd::ReapplyShortcuts,
                 cmd::SetAutostart, cmd::Shortcut, cmd::OverlayPainted, cmd::WindowClosed,
                 cmd::ReleaseDisplay, cmd::TrayState, cmd::StartDictation, cmd::StopDictation,
                 cmd::AgentsChanged, cmd::Dictation, cmd::TypeIntoTerminal, cmd::ShowOverlayForDictation,
                 cmd::SettingsChanged, cmd::SaveSettings, cmd::OrbHideTimer, cmd::ShowOrb, cmd::RunImport,
                 cmd::DismissImport, cmd::OverlayPaintTimeout, cmd::Quit>;

// The arm's name, as the log writes it ("Control", "TrayState").
std::string_view app_command_name(const AppCommand& command);

// The window commands: the arms the shell hands to its window side (the windows, the
// display, the orb and the agents' notices). Every other arm is the shell's own.
using WindowCommand =
    std::variant<cmd::HideOverlay, cmd::OpenSettings, cmd::OpenSettingsPage, cmd::RefreshSettingsView,
                 cmd::OpenHistory, cmd::OpenConnectors, cmd::OverlayPainted, cmd::WindowClosed,
                 cmd::ReleaseDisplay, cmd::AgentsChanged, cmd::OrbHideTimer, cmd::ShowOrb,
                 cmd::OverlayPaintTimeout>;

template <class Arm, class Commands>
inline constexpr bool is_arm_of = false;
template <class Arm, class... Arms>
inline constexpr bool is_arm_of<Arm, std::variant<Arms...>> = (std::is_same_v<Arm, Arms> || ...);

// An arm of the window commands.
template <class Arm>
concept WindowArm = is_arm_of<std::remove_cvref_t<Arm>, WindowCommand>;

// The window command's name, as app_command_name writes it.
std::string_view window_command_name(const WindowCommand& command);

using AppSender = base::Sender<AppCommand>;
using AppReceiver = base::Receiver<AppCommand>;

// Unbounded, many senders, one receiver on the UI thread.
inline std::pair<AppSender, AppReceiver> app_command_channel() {
    return base::unbounded_channel<AppCommand>();
}

// Sends without waiting; a command the app no longer receives is dropped. True when the
// command loop took it.
inline bool post_app_command(const AppSender& app, AppCommand command) {
    return app.send(std::move(command));
}

// The app's shortcut callback: every event becomes a Shortcut command.
inline ShortcutCallback app_shortcut_callback(AppSender app) {
    return [app = std::move(app)](ShortcutEvent event) {
        post_app_command(app, cmd::Shortcut{std::move(event)});
    };
}

}  // namespace qv::shell
