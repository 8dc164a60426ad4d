#pragma once
// The window side's host on the UI framework: its timers, its switch between windowed and
// headless mode, its displays and windows. The root views come from the window views'
// table, the operations on an open window from the window's own folder. It is put together
// with the program, since it reaches every window's operations and the debug commands.

#include "windows/window_side.h"
#include "windows/window_views.h"

#include "vela/app.h"

#include <memory>
#include <optional>
#include <string>

namespace qv::shell {

class WindowOps;

class VelaWindowHost final : public WindowHost {
  public:
    // The app outlives the host; everything runs on the UI thread. The native windows are
    // reached through the system's operations, or through `ops`. The views' table is whole:
    // a gap in it stops the program here, naming the gap.
    VelaWindowHost(vela::App& cx, AppSender commands, WindowViews views);
    VelaWindowHost(vela::App& cx, AppSender commands, WindowViews views, std::shared_ptr<WindowOps> ops);

    void switch_windowing(bool windowed, std::function<void(base::Status)> done) override;
    std::optional<DisplayBounds> primary_display() override;
    base::Result<OpenedWindow> open_window(const WindowRequest& request) override;
    base::Status activate_window(std::uint64_t handle) override;
    base::Status remove_window(std::uint64_t handle) override;
    base::Status fit_to_own_display(std::uint64_t handle, std::uint32_t width_percent,
                                    std::uint32_t height_percent) override;
    void start_overlay_to_front(std::uint64_t native, bool topmost) override;
    base::Status bring_to_front(std::uint64_t native) override;
    base::Result<std::vector<std::string>> native_window_flags(std::uint64_t native) override;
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
    bool theme_is_dark() override;
    void agents_changed() override;
    AgentQuestions agent_questions() override;
    void trim_working_set() override;
    Mem read_mem() override;
    std::shared_ptr<ShellTerminals> make_terminals(HubInputs inputs) override;
    void run_debug_command(const Shell& shell, WindowSide& side, const std::string& op,
                           const base::json::Value& args, ReplyTo<proto::Response> reply) override;

    // Whether the theme follows the system (the last theme applied was "system").
    bool theme_follows_system() const { return *theme_follows_system_; }
    // The waits of the terminals made from now on at close; the Hub's own until given.
    void set_terminal_waits(TerminalWaits waits) { terminal_waits_ = waits; }
    // Starts reading the installed font families and opening the terminal font's faces
    // on a worker; the terminals made from now on take what it read once it is done.
    void warm_terminal_font(std::string configured, float font_size);

  private:
    vela::App& cx_;
    AppSender commands_;
    WindowViews views_;
    std::shared_ptr<WindowOps> ops_;
    std::optional<TerminalWaits> terminal_waits_;
    std::shared_ptr<const TerminalFontWarmup> font_warmup_;
    // One for the program; windows read it on every appearance change.
    std::shared_ptr<bool> theme_follows_system_ = std::make_shared<bool>(true);
};

}  // namespace qv::shell
