// The host window's procedure and thread: queued commands drained one at a time with the
// state given back before each runs (so a handler may re-enter the procedure), hotkeys,
// tray clicks (a second click within 450 ms ignored), the tray menu, balloon clicks, the
// session's end, Explorer's restart, and nothing let unwind into the system's dispatcher.

#include "desktop/win_host.h"

#include "desktop/host_core.h"
#include "qv-base/log.h"
#include "qv-base/utf.h"
#include "qv-os/thread.h"

#include <exception>
#include <utility>

namespace qv::shell {

namespace detail {

namespace {

// Runs the host window on its own thread and connects the shell's events with the app.
// WinHost::post queues a command and then posts host_wake; the message loop brings that to
// host_window_proc, dispatch and drain, which passes each command to handle_command. Handlers
// reach the shared HostState through a StateLease, which is empty while a caller further up the
// stack holds it, so each one tests it first. run_host_window puts the state in place before it
// publishes the window handle, and HostOnce makes sure the thread is launched once.
constexpr auto double_click_gap = std::chrono::milliseconds(450);

// The ids start at 1 because track_popup_menu returns 0 when nothing was chosen.
constexpr std::uint32_t menu_start_or_stop = 1;
constexpr std::uint32_t menu_terminals = 2;
constexpr std::uint32_t menu_history = 3;
constexpr std::uint32_t menu_settings = 4;
constexpr std::uint32_t menu_quit = 5;

// Before the first tray texts arrive this is false, so a click then opens the overlay.
bool recording(const std::optional<TrayTexts>& texts) {
    return texts && texts->phase == TrayPhase::Recording;
}

// Called without a lease held. The command is taken by value and moved into the visitor, so that
// handlers can move its texts and callbacks out.
void handle_command(HostCore& core, HostCommand command) {
    std::visit(
        [&core](auto&& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, host_cmd::UpdateTray>) {
                apply_tray_texts(core, std::move(c.texts));
            } else if constexpr (std::is_same_v<C, host_cmd::Notify>) {
                show_balloon(core, std::move(c.notification));
            } else if constexpr (std::is_same_v<C, host_cmd::RegisterShortcuts>) {
                register_hotkeys(core, c.list, std::move(c.callback), c.generation);
            } else if constexpr (std::is_same_v<C, host_cmd::UnregisterShortcuts>) {
                unregister_generation(core, c.generation);
            } else {
                // The one alternative left here is RemoveTray. The teardown precedes the ack
                // because the waiting sender takes the ack to mean that the icon is gone.
                if (StateLease state(core); state) tear_down_host(core, *state);
                (void)c.ack.send(std::monostate{});
            }
        },
        std::move(command));
}

// One command at a time, with the state given back before its handler runs, so that a
// handler may cause messages that come back into the window procedure. A wake that
// arrives while a handler holds the state leaves the queue to the drain further up.
void drain(HostCore& core) {
    // Wakes and commands need not pair up: if two commands are queued before the first wake is
    // handled, that wake runs both and the second finds the queue empty.
    for (;;) {
        std::optional<HostCommand> next;
        {
            StateLease state(core);
            if (!state) return;
            auto received = state->commands.try_recv();
            if (!received) return;
            next.emplace(std::move(*received));
        }
        handle_command(core, std::move(*next));
    }
}

void on_hotkey(HostCore& core, std::int32_t id) {
    StateLease state(core);
    if (!state) return;
    auto it = state->hotkeys.find(id);
    // A hotkey message may still be waiting after its id was unregistered; such an id is no longer
    // in the map and is ignored.
    if (it == state->hotkeys.end() || !state->shortcut_callback) return;
    // The lease is still held during this call, so a message handled on this thread meanwhile
    // would find no state.
    state->shortcut_callback(shortcut::Pressed{it->second});
}

void on_tray_click(HostCore& core) {
    StateLease state(core);
    if (!state) return;
    auto now = core.platform.now();
    // The gap counts from the last accepted click, since ignored ones do not move last_click. With
    // clicks at 0, 300 and 500 ms, the second is dropped and the third accepted, because 500 - 0
    // is at least 450.
    if (state->last_click && now - *state->last_click < double_click_gap) return;
    state->last_click = now;
    if (recording(state->tray_texts)) {
        post_app_command(core.app, cmd::StopDictation{});
    } else {
        post_app_command(core.app, cmd::RunAction{config::Action::overlay});
    }
}

// Works on the texts copied when the menu opened, so the first item does what its phase said at
// that time, even if recording started or ended while the menu was up.
void on_tray_menu_choice(HostCore& core, const TrayTexts& texts, std::uint32_t id) {
    switch (id) {
        case menu_start_or_stop:
            if (texts.phase == TrayPhase::Recording) {
                post_app_command(core.app, cmd::StopDictation{});
            } else {
                post_app_command(core.app, cmd::StartDictation{});
            }
            break;
        case menu_terminals:
            post_app_command(core.app, cmd::RunAction{config::Action::overlay});
            break;
        case menu_history:
            post_app_command(core.app, cmd::OpenHistory{});
            break;
        case menu_settings:
            post_app_command(core.app, cmd::OpenSettings{});
            break;
        case menu_quit:
            post_app_command(core.app, cmd::Quit{});
            break;
        default:
            break;
    }
}

// Shown with the state given back: the menu's modal loop dispatches messages, and they
// are handled as usual meanwhile.
void show_tray_menu(HostCore& core) {
    TrayTexts texts;
    {
        StateLease state(core);
        // Without tray texts there is no label for the first item, so no menu is shown.
        if (!state || !state->tray_texts) return;
        texts = *state->tray_texts;
    }
    HostPlatform& p = core.platform;
    NativeHandle menu = p.create_popup_menu();
    p.append_menu(menu, texts.menu_enabled ? 0 : mf_grayed, menu_start_or_stop,
                  base::utf8_to_utf16_lossy(texts.menu_line));
    p.append_menu(menu, 0, menu_terminals, u"Terminals");
    p.append_menu(menu, 0, menu_history, u"History");
    p.append_menu(menu, 0, menu_settings, u"Settings");
    p.append_menu(menu, mf_separator, 0, u"");
    p.append_menu(menu, 0, menu_quit, u"Quit");
    HostPoint at = p.cursor_pos();
    // Has to come before the menu is tracked: a popup whose owner is not the foreground window
    // stays open when the user clicks elsewhere.
    p.set_foreground_window(core.window);
    // Blocks in the menu's own loop until an item is chosen or the menu is dismissed.
    std::uint32_t chosen = p.track_popup_menu(menu, tray_menu_flags, at.x, at.y, core.window);
    // Without this the menu does not close when the user clicks elsewhere.
    p.post_message(core.window, host_msg::null, 0, 0);
    p.destroy_menu(menu);
    if (chosen != 0) on_tray_menu_choice(core, texts, chosen);
}

// Moves the callback out under the lease and runs it after the lease has ended, so the action may
// cause messages that need the state. The exchange leaves null behind, so a second click on the
// same balloon does nothing.
void on_balloon_click(HostCore& core) {
    std::function<void()> action;
    {
        StateLease state(core);
        if (!state) return;
        action = std::exchange(state->balloon_callback, nullptr);
    }
    if (action) action();
}

std::intptr_t dispatch(HostCore& core, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    switch (message) {
        case host_msg::destroy:
            // Puts WM_QUIT in the queue, which ends run_message_loop.
            core.platform.post_quit_message(0);
            return 0;
        case host_msg::query_end_session:
            // Nonzero agrees to the session's end. Nothing quits yet, because another program may
            // still refuse.
            return 1;
        case host_msg::end_session:
            // wparam is 0 when the session's end was called off after the query; the app then
            // keeps running.
            if (wparam != 0) post_app_command(core.app, cmd::Quit{});
            return 0;
        case host_msg::hotkey:
            on_hotkey(core, static_cast<std::int32_t>(static_cast<std::uint32_t>(wparam)));
            return 0;
        case host_msg::host_wake:
            drain(core);
            return 0;
        case host_msg::tray_notify:
            // The low 16 bits of lparam name the event, for example 0x0202 for the left button
            // going up.
            switch (static_cast<std::uint32_t>(lparam) & 0xFFFF) {
                case host_msg::lbutton_up:
                    on_tray_click(core);
                    break;
                case host_msg::rbutton_up:
                    show_tray_menu(core);
                    break;
                case host_msg::balloon_user_click:
                    on_balloon_click(core);
                    break;
                default:
                    break;
            }
            return 0;
        default:
            break;
    }
    // The number is assigned at run time, so it cannot be a case label. It is 0 when registration
    // failed, and without the first test the null message that show_tray_menu posts, also 0, would
    // pass for a restart of Explorer.
    if (core.taskbar_message != 0 && message == core.taskbar_message) {
        // Explorer restarted: the icon is gone from the notification area.
        StateLease state(core);
        if (state) {
            // The flag stands for an icon the shell holds, so it is cleared before the icon is put
            // up again.
            state->icon_added = false;
            update_tray_icon(core, *state);
            return 0;
        }
    }
    return core.platform.def_window_proc(core.window, message, wparam, lparam);
}

}  // namespace

std::intptr_t host_window_proc(HostCore& core, std::uint32_t message, std::uintptr_t wparam,
                               std::intptr_t lparam) {
    // Nothing may unwind into the system's dispatcher.
    try {
        return dispatch(core, message, wparam, lparam);
    } catch (const std::exception& e) {
        QV_LOG_ERROR(winhost_log_target, "the host window failed on message {:#x}: {}", message, e.what());
    } catch (...) {
        QV_LOG_ERROR(winhost_log_target, "the host window failed on message {:#x}", message);
    }
    // std::terminate skips the normal exit work, so log lines still buffered have to be written
    // before it.
    base::log_flush();
    std::terminate();
}

// The caller must hold the lease. Each step clears what it released, so a second run does nothing:
// a RemoveTray command can come first and the end of run_host_window after it. The icon leaves the
// shell before its image is destroyed.
void tear_down_host(HostCore& core, HostState& state) {
    if (state.icon_added) {
        NotifyIconData data;
        data.window = core.window;
        (void)core.platform.notify_icon(NotifyIconOp::remove, data);
        state.icon_added = false;
    }
    if (state.icon != 0) {
        core.platform.destroy_icon(state.icon);
        state.icon = 0;
    }
    for (const auto& [id, action] : state.hotkeys)
        (void)core.platform.unregister_hotkey(core.window, id);
    state.hotkeys.clear();
}

// The body of the host thread. The window procedure captures core, a local of this function, by
// reference, so the messages have to be pumped from in here while core is alive.
void run_host_window(std::shared_ptr<HostPlatform> platform, AppSender app,
                     base::Receiver<HostCommand> commands, base::Sender<std::monostate> ready,
                     std::shared_ptr<HostShared> shared) {
    HostCore core(*platform, std::move(app));
    NativeHandle window = platform->create_host_window(
        [&core](std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
            return host_window_proc(core, message, wparam, lparam);
        });
    // The receiver is destroyed before ready is sent, so a launcher woken by ready gets a handle
    // whose posts already fail.
    if (window == 0) {
        QV_LOG_ERROR(winhost_log_target, "cannot create the host window");
        // Later posts fail from now on.
        { auto gone = std::move(commands); }
        (void)ready.send(std::monostate{});
        return;
    }
    core.window = window;
    core.taskbar_message = platform->register_window_message(u"TaskbarCreated");
    core.state.emplace();
    core.state->commands = std::move(commands);
    // Stored last, because other threads may post wakes as soon as they see the handle, and drain
    // needs the state and the receiver by then. The release store pairs with the acquire load in
    // WinHost::window.
    shared->window.store(window, std::memory_order_release);
    (void)ready.send(std::monostate{});

    platform->run_message_loop();

    if (StateLease state(core); state) tear_down_host(core, *state);
}

}  // namespace detail

// The command is queued before the wake; the other way round, the host thread could drain an empty
// queue and go back to waiting. True means queued, not yet carried out.
bool WinHost::post(HostCommand command) const {
    if (!commands_.send(std::move(command))) return false;
    NativeHandle w = window();
    if (w != 0 && platform_) (void)platform_->post_message(w, host_msg::host_wake, 0, 0);
    return true;
}

WinHost launch_host_thread(std::shared_ptr<HostPlatform> platform, AppSender app,
                           const HostOptions& options) {
    // Unbounded, so that a post does not wait for a host thread busy in a handler.
    auto [commands, receiver] = base::unbounded_channel<HostCommand>();
    auto [ready, ready_rx] = base::bounded_channel<std::monostate>(1);
    auto shared = std::make_shared<HostShared>();
    // Built before anything can fail, so each path has a handle to return. On the early returns
    // the receiver is destroyed, and later posts return false.
    WinHost host(std::move(commands), shared, platform);
    if (!platform) {
        QV_LOG_ERROR(detail::winhost_log_target, "cannot start the Windows host thread: {}",
                     "this system has no host window");
        return host;
    }
    auto start = options.start_thread ? options.start_thread : os::start_thread;
    auto thread = start("win-host", [platform, app = std::move(app), receiver = std::move(receiver),
                                     ready = std::move(ready), shared]() mutable {
        detail::run_host_window(std::move(platform), std::move(app), std::move(receiver), std::move(ready),
                                std::move(shared));
    });
    if (!thread) {
        QV_LOG_ERROR(detail::winhost_log_target, "cannot start the Windows host thread: {}",
                     thread.error().message);
        return host;
    }
    // Nobody joins the thread, so its closure owns the sender and receivers it was given and
    // shares the platform and HostShared. If the wait below runs out, the handle is returned
    // anyway and window() stays 0 until the thread stores one.
    thread->detach();
    (void)ready_rx.recv_timeout(options.ready_wait);
    return host;
}

HostOnce::HostOnce(std::shared_ptr<HostPlatform> platform, HostOptions options)
    : platform_(std::move(platform)), options_(std::move(options)) {}

const WinHost& HostOnce::start_host_thread(AppSender app) {
    // Callers that arrive during the first start block here until it has finished, so the load
    // below does not see null.
    std::call_once(once_, [&] {
        host_ = std::make_unique<WinHost>(launch_host_thread(platform_, std::move(app), options_));
        // Published only after host_ is set, which lets existing() read the pointer without going
        // through once_.
        started_.store(host_.get(), std::memory_order_release);
    });
    return *started_.load(std::memory_order_acquire);
}

const WinHost& HostOnce::get_win_host() {
    if (const WinHost* host = existing()) return *host;
    // The receiver half dies with the temporary pair at the end of this statement. If another
    // thread starts the host in the meantime, this sender is simply dropped and that thread's host
    // is returned.
    AppSender nobody = app_command_channel().first;
    return start_host_thread(std::move(nobody));
}

// Creating the object starts no thread; that waits for start_host_thread or get_win_host.
HostOnce& process_host() {
    static HostOnce host(system_host_platform());
    return host;
}

}  // namespace qv::shell
