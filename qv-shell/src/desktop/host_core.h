#pragma once
// The host thread's own side: its state, the window procedure and the handlers of the
// queued commands. Everything here runs on the host thread.

#include "desktop/host_platform.h"
#include "desktop/win_host.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

namespace qv::shell::detail {

// The log target of everything the host thread logs.
inline constexpr std::string_view winhost_log_target = "qv_shell::winhost";

// Kept by the host thread alone, from the moment its window exists.
struct HostState {
    std::optional<TrayTexts> tray_texts;
    std::optional<std::chrono::steady_clock::time_point> last_click;  // of the last accepted click
    base::Receiver<HostCommand> commands;
    std::map<std::int32_t, config::Action> hotkeys;
    NativeHandle icon = 0;
    std::uint64_t generation = 0;  // the shortcut registration in force
    ShortcutCallback shortcut_callback;
    std::function<void()> balloon_callback;  // the last balloon's click action
    std::int32_t next_hotkey_id = 1;
    bool icon_added = false;
    std::optional<TrayPhase> drawn_phase;  // of the icon handle shown
};

struct HostCore {
    HostCore(HostPlatform& platform, AppSender app) : platform(platform), app(std::move(app)) {}

    HostPlatform& platform;
    const AppSender app;                // app commands go here
    NativeHandle window = 0;            // set once the window exists
    std::uint32_t taskbar_message = 0;  // "TaskbarCreated", 0 when it could not be registered
    std::optional<HostState> state;
    bool busy = false;  // the state is in use by a handler further up the stack
};

// Exclusive use of the host state for one handler. A message that re-enters the window
// procedure while a handler holds the state finds it busy and gets nothing.
class StateLease {
  public:
    explicit StateLease(HostCore& core) : core_(core) {
        if (core.state && !core.busy) {
            core.busy = true;
            state_ = &*core.state;
        }
    }
    ~StateLease() { give_back(); }
    StateLease(const StateLease&) = delete;
    StateLease& operator=(const StateLease&) = delete;

    explicit operator bool() const { return state_ != nullptr; }
    HostState* operator->() const { return state_; }
    HostState& operator*() const { return *state_; }
    void give_back() {
        if (state_ != nullptr) core_.busy = false;
        state_ = nullptr;
    }

  private:
    HostCore& core_;
    HostState* state_ = nullptr;
};

// The body of "win-host".
void run_host_window(std::shared_ptr<HostPlatform> platform, AppSender app,
                     base::Receiver<HostCommand> commands, base::Sender<std::monostate> ready,
                     std::shared_ptr<HostShared> shared);

std::intptr_t host_window_proc(HostCore& core, std::uint32_t message, std::uintptr_t wparam,
                               std::intptr_t lparam);

// Handlers of the queued commands (each takes the state itself) and their helpers.
void apply_tray_texts(HostCore& core, TrayTexts texts);
void update_tray_icon(HostCore& core, HostState& state);
void show_balloon(HostCore& core, Notification notification);
void register_hotkeys(HostCore& core, const std::vector<config::ShortcutBinding>& list,
                      ShortcutCallback callback, std::uint64_t generation);
void unregister_generation(HostCore& core, std::uint64_t generation);
void tear_down_host(HostCore& core, HostState& state);

}  // namespace qv::shell::detail
