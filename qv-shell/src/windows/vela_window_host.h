#pragma once
// The window side's host on the UI framework: its timers, its switch between windowed and
// headless mode, its displays and windows. The root views come from a table filled by the
// pieces that build them; until then a kind fails with "the {} window is not available in
// this build yet", reported on the build's own failure road.

#include "windows/window_close_notice.h"
#include "windows/window_side.h"

#include "vela/core/app.h"
#include "vela/core/view.h"
#include "vela/core/window_options.h"

#include <memory>

namespace qv::shell {

// The root views of the windows and the one-time preparations that belong to them.
class WindowViews {
  public:
    virtual ~WindowViews() = default;
    // Whether the kind's view can be made in this build; its reason when not.
    virtual base::Status available(WindowKind kind) = 0;
    // The root view of an available kind, made inside its new window; it keeps the notice.
    virtual vela::AnyView make_view(const WindowRequest& request, WindowCloseNotice notice,
                                    vela::Window& window, vela::App& cx) = 0;
    virtual base::Status select_settings_page(vela::AnyWindowHandle window, const std::string& page,
                                              vela::App& cx) = 0;
    virtual base::Status refresh_speech_status(vela::AnyWindowHandle window, vela::App& cx) = 0;
    virtual base::Status set_orb_phase(vela::AnyWindowHandle window,
                                       const dictation::DictationSnapshot& state, vela::App& cx) = 0;
    virtual void bind_terminal_keys(vela::App& cx) = 0;
    virtual void bind_overlay_keys(vela::App& cx) = 0;
    virtual void prepare_hub(vela::App& cx) = 0;
    virtual void agents_changed(vela::App& cx) = 0;
    virtual AgentQuestions agent_questions() = 0;
    // The Hub's terminals take the light or dark colours (the overlay follows the system's
    // appearance); nothing while there is no Hub.
    virtual void apply_palette(bool /*dark*/, vela::App& /*cx*/) {}
};

// No view is built yet: every kind is "not available", the registrations register nothing.
std::shared_ptr<WindowViews> unavailable_window_views();

// The framework's options of a window: plain windows and the overlay centred across with a
// third of the spare height above; the orb a fixed, unfocused, transparent tool window at
// its place on the displays (primary first); all with the program's app id and idle frame
// interval.
vela::WindowOptions window_options(const WindowRequest& request,
                                   const std::vector<DisplayBounds>& displays = {});

// A window's theme following: when the theme follows the system (`theme_follows_system`,
// read at each change), the kit takes the window's appearance now and on every change for
// as long as the window lives.
void follow_system_appearance(vela::Window& window, vela::App& cx,
                              std::shared_ptr<const bool> theme_follows_system);

// The windowed mode a connection asks for: on Windows in the process's own session (without
// one when it cannot be read); elsewhere without a session.
vela::WindowingMode program_windowed_mode();

class VelaWindowHost final : public WindowHost {
  public:
    // The app outlives the host; everything runs on the UI thread.
    VelaWindowHost(vela::App& cx, AppSender commands, std::shared_ptr<WindowViews> views);

    void switch_windowing(bool windowed, std::function<void(base::Status)> done) override;
    std::optional<DisplayBounds> primary_display() override;
    base::Result<OpenedWindow> open_window(const WindowRequest& request) override;
    base::Status activate_window(std::uint64_t handle) override;
    base::Status remove_window(std::uint64_t handle) override;
    base::Status fit_to_own_display(std::uint64_t handle, std::uint32_t width_percent,
                                    std::uint32_t height_percent) override;
    void start_overlay_to_front(std::uint32_t native, bool topmost) override;
    base::Status bring_to_front(std::uint32_t native) override;
    base::Result<std::vector<std::string>> native_window_flags(std::uint32_t native) override;
    base::Status select_settings_page(std::uint64_t handle, const std::string& page) override;
    base::Status refresh_speech_status(std::uint64_t handle) override;
    base::Status apply_settings_to_view(std::uint64_t handle, SettingsViewUpdate update) override;
    base::Status set_orb_phase(std::uint64_t handle, const dictation::DictationSnapshot& state) override;
    base::Status refresh_history_view(std::uint64_t handle) override;
    base::Result<base::json::Value> scroll_history(std::uint64_t handle, std::optional<std::uint64_t> to,
                                                   bool expand) override;
    void after(std::chrono::nanoseconds delay, std::function<void()> then) override;
    std::chrono::steady_clock::time_point now() override;
    void set_up_kit() override;
    void bind_terminal_keys() override;
    void bind_overlay_keys() override;
    void apply_theme(config::Theme theme) override;
    void prepare_hub() override;
    void agents_changed() override;
    AgentQuestions agent_questions() override;
    void trim_working_set() override;
    Mem read_mem() override;
    std::shared_ptr<ShellTerminals> make_terminals(HubInputs inputs) override;
    void run_debug_command(Shell& shell, WindowSide& side, const std::string& op,
                           const base::json::Value& args, ReplyTo<proto::Response> reply) override;

    // Whether the theme follows the system (the last theme applied was "system").
    bool theme_follows_system() const { return *theme_follows_system_; }

  private:
    vela::App& cx_;
    AppSender commands_;
    std::shared_ptr<WindowViews> views_;
    // One for the program; windows read it on every appearance change.
    std::shared_ptr<bool> theme_follows_system_ = std::make_shared<bool>(true);
};

}  // namespace qv::shell
