// The window side's host on the UI framework.

#include "app/vela_window_host.h"

#include "debug/debug_commands.h"
#include "desktop/window_ops.h"
#include "history/history_window.h"
#include "orb/orb_window.h"
#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-os/machine.h"
#include "settings/settings_window.h"
#include "tabs/terminal_font.h"
#include "vela/backend/display.h"
#include "vela/kit/theme.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace qv::shell {

namespace {
// Carries out the shell's window requests on the UI framework. A window is built by the factory
// its kind has in the view table, and the caller gets back plain numbers: the framework's id,
// which later calls turn into a handle again, and the native handle for the system's window
// operations. Framework errors are passed on as base errors with their text. Work that has to wait
// runs in detached tasks on the app. The font warm-up and the terminal waits are kept here until
// terminals are made, so they have to be set first.
constexpr std::string_view vela_window_host_log_target = "qv_shell";

base::Status status_of(const vela::Result<void>& result) {
    if (result) return {};
    return base::fail(result.error().to_string());
}

// Wraps the number that open_window returned in `id.value`. Nothing is looked up here; whether the
// window can still be reached shows in the result of the update made with the handle.
vela::AnyWindowHandle handle_of(std::uint64_t handle) {
    return vela::AnyWindowHandle{vela::WindowId{handle}};
}

// The table as given, when it is whole.
WindowViews whole(WindowViews views) {
    // Checked while the host is being constructed, so a missing piece stops the program at once
    // and not when that window is first wanted.
    if (auto gap = views.first_gap()) {
        std::string message = base::format("the window views were put together without {}", *gap);
        QV_LOG_ERROR(vela_window_host_log_target, "{}", message);
        // abort() runs no destructors or exit handlers, so the log is flushed by hand first.
        base::log_flush();
        std::fprintf(stderr, "%s\n", message.c_str());
        std::abort();
    }
    return views;
}

}  // namespace

VelaWindowHost::VelaWindowHost(vela::App& cx, AppSender commands, WindowViews views)
    : VelaWindowHost(cx, std::move(commands), std::move(views), system_window_ops()) {}

// The other constructor ends here too, so a table is stored only after whole() has passed it.
VelaWindowHost::VelaWindowHost(vela::App& cx, AppSender commands, WindowViews views,
                               std::shared_ptr<WindowOps> ops)
    : cx_(cx), commands_(std::move(commands)), views_(whole(std::move(views))), ops_(std::move(ops)) {}

void VelaWindowHost::switch_windowing(bool windowed, std::function<void(base::Status)> done) {
    vela::WindowingMode mode = windowed ? program_windowed_mode() : vela::WindowingMode::headless();
    // The switch is asked for before the task is spawned. The lambda is not mutable, so its
    // captures are const; the shared pointer still lets it move the task out.
    auto task = std::make_shared<vela::Task<vela::Result<void>>>(cx_.switch_windowing_mode(mode));
    cx_.spawn([task, mode, done = std::move(done)](vela::App& cx) -> vela::Async<void> {
           vela::Result<void> outcome = co_await std::move(*task);
           // A window the shell has just removed may still be closing through the platform's
           // message loop, and the framework refuses the switch to headless until it is gone:
           // asked again every 20 ms, 1 s at most.
           for (int turn = 0; !outcome && mode.is_headless() && turn < 50; ++turn) {
               // Only a failed switch to headless gets here; a failed switch to windowed goes
               // straight to `done`.
               co_await cx.timer(std::chrono::milliseconds(20));
               outcome = co_await cx.switch_windowing_mode(mode);
           }
           // Called once, with the last outcome: after 50 failed turns that is the error of the
           // last attempt.
           done(status_of(outcome));
       })
        .detach();
}

std::optional<DisplayBounds> VelaWindowHost::primary_display() {
    auto display = cx_.primary_display();
    if (!display) return std::nullopt;
    auto b = display->bounds();
    return DisplayBounds{b.origin.x, b.origin.y, b.size.width, b.size.height};
}

base::Result<OpenedWindow> VelaWindowHost::open_window(const WindowRequest& request) {
    // The root view's type is the view table's business: the window takes it type-erased.
    auto build = [&](vela::Window& window, vela::App& cx) -> vela::AnyView {
        // Every window but the orb follows the system while the theme does; the overlay's
        // terminals take the matching colours with it.
        if (request.kind != WindowKind::orb) {
            // Stays empty for kinds other than the overlay.
            std::function<void(vela::App&)> recolour;
            if (request.kind == WindowKind::overlay) {
                // Held weakly, so the window's callback does not keep the terminals alive; once
                // they are gone a theme change recolours nothing.
                recolour = [terminals = std::weak_ptr<ShellTerminals>(request.terminals)](vela::App& app) {
                    if (auto held = terminals.lock()) held->apply_palette(vela::kit::is_dark(app));
                };
            }
            // The flag is handed over as a pointer, not as its present value, so that a later
            // apply_theme can reach windows already open.
            follow_system_appearance(window, cx, theme_follows_system_, std::move(recolour));
        }
        // The same low and high halves go into the result below, so a close notice can be matched
        // to the window it came from.
        WindowIdentity identity{window.id().low(), window.id().high()};
        return views_.factory(request.kind)(request, WindowCloseNotice(identity, commands_, request.kind),
                                            window, cx);
    };
    std::vector<DisplayBounds> displays;
    if (auto primary = primary_display()) displays.push_back(*primary);
    for (const auto& display : cx_.displays()) {
        auto b = display->bounds();
        DisplayBounds bounds{b.origin.x, b.origin.y, b.size.width, b.size.height};
        // The primary display stays first and is not listed twice. With none, the first display
        // found takes the front, and one with equal bounds is left out.
        if (displays.empty() || !(displays.front() == bounds)) displays.push_back(bounds);
    }
    // `build` refers to `request` by reference, so it must not be kept beyond this call.
    auto opened = vela::detail::open_window(cx_, window_options(request, displays), build);
    if (!opened) return base::fail(opened.error().to_string());
    vela::WindowId id = opened->id;
    OpenedWindow result{id.value, WindowIdentity{id.low(), id.high()}, std::nullopt};
    (void)opened->update(cx_, [&](vela::Window& window, vela::App&) {
        // A window without a native handle still counts as opened; `native` then stays empty.
        if (auto native = window.native_handle())
            result.native = reinterpret_cast<std::uintptr_t>(native->hwnd);
    });
    return result;
}

base::Status VelaWindowHost::activate_window(std::uint64_t handle) {
    return status_of(
        handle_of(handle).update(cx_, [](vela::Window& window, vela::App&) { window.activate(); }));
}

// Success does not mean the window is gone yet, which is why switch_windowing asks again.
base::Status VelaWindowHost::remove_window(std::uint64_t handle) {
    return status_of(
        handle_of(handle).update(cx_, [](vela::Window& window, vela::App&) { window.remove(); }));
}

base::Status VelaWindowHost::fit_to_own_display(std::uint64_t handle, std::uint32_t width_percent,
                                                std::uint32_t height_percent) {
    return status_of(handle_of(handle).update(cx_, [&](vela::Window& window, vela::App&) {
        auto display = window.display();
        // Without a display the size is left alone and the status is still success.
        if (!display) return;
        auto b = display->bounds();
        // Converted to float before dividing, as 80 / 100 in integers would be 0. On a 1920 by
        // 1080 display, 80 and 50 percent give 1536 by 540.
        window.resize(vela::Size<float>{static_cast<float>(width_percent) / 100.0f * b.size.width,
                                        static_cast<float>(height_percent) / 100.0f * b.size.height});
    }));
}

void VelaWindowHost::start_overlay_to_front(std::uint64_t native, bool topmost) {
    // The work may outlast this call, so it gets the shared pointer to the operations;
    // bring_to_front below only borrows them.
    if (auto thread = shell::start_overlay_to_front(ops_, static_cast<NativeHandle>(native), topmost))
        thread->detach();
}

base::Status VelaWindowHost::bring_to_front(std::uint64_t native) {
    return shell::bring_to_front(*ops_, static_cast<NativeHandle>(native));
}

base::Result<std::vector<std::string>> VelaWindowHost::native_window_flags(std::uint64_t native) {
    if (auto ok = ops_->available(); !ok) return base::fail(ok.error());
    return shell::native_window_flags(*ops_, static_cast<NativeHandle>(native));
}

base::Status VelaWindowHost::select_settings_page(std::uint64_t handle, const std::string& page) {
    // The `shell::` is needed: inside the class the bare name would find this method, not the free
    // function.
    return shell::select_settings_page(handle_of(handle), page, cx_);
}

base::Status VelaWindowHost::refresh_speech_status(std::uint64_t handle) {
    return shell::refresh_speech_status(handle_of(handle), cx_);
}

base::Status VelaWindowHost::apply_settings_to_view(std::uint64_t handle, SettingsViewUpdate update) {
    return apply_settings_update(handle_of(handle), std::move(update), cx_);
}

base::Status VelaWindowHost::set_orb_phase(std::uint64_t handle, const dictation::DictationSnapshot& state) {
    return ui::orb::set_orb_window_phase(handle_of(handle), state, cx_);
}

base::Status VelaWindowHost::refresh_history_view(std::uint64_t handle) {
    return ui::history_view::refresh_history_window(handle_of(handle), cx_);
}

base::Result<base::json::Value> VelaWindowHost::scroll_history(std::uint64_t handle,
                                                               std::optional<std::uint64_t> to, bool expand) {
    return ui::history_view::scroll_history_window(handle_of(handle), to, expand, cx_);
}

// The caller gets nothing to cancel with, so `then` has to cope with whatever has changed by the
// time it runs.
void VelaWindowHost::after(std::chrono::nanoseconds delay, std::function<void()> then) {
    cx_.spawn([delay, then = std::move(then)](vela::App& cx) -> vela::Async<void> {
           co_await cx.timer(delay);
           then();
       })
        .detach();
}

std::chrono::steady_clock::time_point VelaWindowHost::now() {
    return cx_.now();
}

void VelaWindowHost::bind_terminal_keys() {
    views_.bind_terminal_keys(cx_);
}
void VelaWindowHost::bind_overlay_keys() {
    views_.bind_overlay_keys(cx_);
}
void VelaWindowHost::set_up_kit() {
    vela::kit::init(cx_);
}
// The flag is written before the kit's theme is set, so whatever the change sets off already reads
// the new choice.
void VelaWindowHost::apply_theme(config::Theme theme) {
    *theme_follows_system_ = theme == config::Theme::system;
    vela::kit::set_theme(cx_, theme == config::Theme::light  ? vela::kit::ThemeChoice::light
                              : theme == config::Theme::dark ? vela::kit::ThemeChoice::dark
                                                             : vela::kit::ThemeChoice::system);
}
void VelaWindowHost::warm_terminal_font(std::string configured, float font_size) {
    font_warmup_ = qv::shell::warm_terminal_font(cx_, std::move(configured), font_size);
}

std::shared_ptr<ShellTerminals> VelaWindowHost::make_terminals(HubInputs inputs) {
    // A warm-up that came with the inputs wins; the host's own only fills the gap.
    // program_shell_makers starts it before it hands the host on.
    if (!inputs.font_warmup) inputs.font_warmup = font_warmup_;
    return hub_terminals(cx_, std::move(inputs), terminal_waits_);
}

void VelaWindowHost::run_debug_command(const Shell& shell, WindowSide& side, const std::string& op,
                                       const base::json::Value& args, ReplyTo<proto::Response> reply) {
    // The answer goes out through `reply`, which is moved on; nothing is returned here.
    qv::shell::run_debug_command(DebugContext{shell, side, cx_, ops_}, op, args, std::move(reply));
}

bool VelaWindowHost::theme_is_dark() {
    return vela::kit::is_dark(cx_);
}
// Passed to the view table, so the host needs no knowledge of which window shows agents.
void VelaWindowHost::agents_changed() {
    views_.agents_changed(cx_);
}
AgentQuestions VelaWindowHost::agent_questions() {
    return views_.agent_questions();
}
void VelaWindowHost::trim_working_set() {
    os::trim_working_set();
}
Mem VelaWindowHost::read_mem() {
    return read_mem_stats();
}

}  // namespace qv::shell
