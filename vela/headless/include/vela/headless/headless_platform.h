#pragma once
// The headless platform: the framework without a display, for a program's Linux build and
// for tests. It is created windowed and can be launched headless, and it switches both
// ways (on Linux there are no sessions, so a switch fails only with "already headless"
// or "already windowed"). Unlike the Windows platform it opens windows in both modes:
// its windows are virtual (headless_window.h), laid out and painted into a recorded
// scene and never shown, so that a headless run builds its windows and views can be
// tested. It has no displays, an in-memory clipboard and credential store, and records
// the URLs and files it is asked to open or show, the cursor styles and the
// notifications; its keyboard layout is "us" and its keyboard mapper changes nothing.
//
// run() starts up, calls the launch callback and runs the main thread's loop until
// quit; in the driven mode (the test harness) it returns after the launch callback and
// the test runs the loop through run_ready().

#include "vela/backend/platform.h"
#include "vela/executor.h"
#include "vela/headless/headless_dispatcher.h"
#include "vela/headless/headless_display.h"
#include "vela/headless/headless_window.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vela {

namespace detail {
struct HeadlessShared;
}

struct HeadlessPlatformOptions {
    HeadlessDispatcher::Clock clock = HeadlessDispatcher::Clock::real;
    // The loop is the caller's: run() returns after the launch callback.
    bool driven = false;
    std::chrono::nanoseconds pool_keep_alive = std::chrono::seconds(20);
};

class HeadlessPlatform final : public Platform {
  public:
    HeadlessPlatform();
    explicit HeadlessPlatform(HeadlessPlatformOptions options);
    ~HeadlessPlatform() override;

    BackgroundExecutor background_executor() override;
    ForegroundExecutor foreground_executor() override;
    std::shared_ptr<TextSystem> text_system() override;
    void run(std::move_only_function<void()> on_launch) override;
    void quit() override;
    void set_launch_windowing_mode(WindowingMode mode) override;
    Result<void> switch_windowing_mode(WindowingMode mode) override;
    void restart(std::optional<std::filesystem::path> binary, std::vector<OsString> arguments) override;
    std::vector<std::shared_ptr<PlatformDisplay>> displays() override;
    std::shared_ptr<PlatformDisplay> primary_display() override;
    void set_displays_changed_callback(std::move_only_function<void()> callback) override;
    std::optional<WindowId> active_window() override;
    bool screen_capture_supported() override { return false; }
    OneshotReceiver<Result<std::vector<std::shared_ptr<ScreenCaptureSource>>>> screen_capture_sources()
        override;
    Result<std::unique_ptr<PlatformWindow>> open_window(WindowId handle, WindowOptions options) override;
    WindowAppearance window_appearance() override;
    void open_url(std::string_view url) override;
    Task<Result<void>> register_url_scheme(std::string_view scheme) override;
    OneshotReceiver<Result<std::optional<std::vector<std::filesystem::path>>>> prompt_for_paths(
        PathPromptOptions options) override;
    OneshotReceiver<Result<std::optional<std::filesystem::path>>> prompt_for_new_path(
        std::filesystem::path directory, std::optional<std::string> suggested_name) override;
    void reveal_path(std::filesystem::path path) override;
    void open_with_system(std::filesystem::path path) override;
    void set_quit_callback(std::move_only_function<bool()> callback) override;
    void set_suspend_callback(std::move_only_function<void()> callback) override;
    void set_resume_callback(std::move_only_function<void()> callback) override;
    void set_menus(std::vector<Menu> menus) override;
    std::vector<Menu> get_menus() override;
    void set_dock_menu(std::vector<MenuItem> items) override;
    void perform_dock_menu_action(std::size_t index) override;
    Task<std::vector<RecentEntry>> set_jump_list_entries(
        std::vector<MenuItem> items, std::shared_ptr<const std::vector<RecentEntry>> entries) override;
    void set_menu_action_callback(std::move_only_function<void(std::string action)> callback) override;
    Result<DeferredAction> keep_system_awake(std::string_view reason) override;
    void set_app_identity(std::string_view id, std::string_view display_name) override;
    void show_notification(Notification notification) override;
    void dismiss_notification(std::string_view id) override;
    void set_notification_callback(std::move_only_function<void(NotificationActivation)> callback) override;
    WindowingMode windowing_mode() override;
    Result<std::filesystem::path> app_path() override;
    void set_cursor_style(CursorStyle style) override;
    void hide_cursor_until_mouse_moves() override;
    bool is_cursor_visible() override;
    bool should_auto_hide_scrollbars() override { return false; }
    std::optional<ClipboardItem> read_from_clipboard() override;
    void write_to_clipboard(ClipboardItem item) override;
    Result<std::optional<ClipboardItem>> read_from_clipboard_again() override;
    Task<Result<void>> write_credentials(std::string_view url, std::string_view username,
                                         std::span<const std::uint8_t> password) override;
    Task<Result<std::optional<Credentials>>> read_credentials(std::string_view url) override;
    Task<Result<void>> delete_credentials(std::string_view url) override;
    std::unique_ptr<KeyboardLayout> keyboard_layout() override;
    std::shared_ptr<KeyboardMapper> keyboard_mapper() override;
    void set_keyboard_layout_callback(std::move_only_function<void()> callback) override;

    // --- The loop ---

    // Runs the main thread's work until there is none, asking every visible window for
    // a frame after each round; answers how much work ran.
    std::size_t run_ready();
    // Asks every visible window for a frame, as a display's refresh would.
    void pump_frames();
    // quit() has been carried out.
    bool has_quit() const;
    HeadlessDispatcher& dispatcher() { return *dispatcher_; }

    // --- What the harness sets ---

    // The displays, the primary one first; none by default.
    void set_displays(std::vector<std::shared_ptr<HeadlessDisplay>> displays);
    // The system's appearance; the open windows follow it.
    void set_system_appearance(WindowAppearance appearance);
    void set_text_system(std::shared_ptr<TextSystem> text_system);
    // Switches to windowed mode fail with the error until it is cleared.
    void set_windowed_switch_failure(std::optional<Error> error);
    // open_window fails with the error until it is cleared.
    void set_open_window_failure(std::optional<Error> error);
    // The native handle the windows opened from now on report (none by default), for the
    // code that hands a window's handle on.
    void set_window_handle(std::optional<Win32WindowHandle> handle);
    // As the system does when the keyboard layout changes.
    void change_keyboard_layout();

    // --- What the harness reads ---

    HeadlessWindow* window(WindowId id);
    // The open windows, oldest first.
    std::vector<HeadlessWindow*> windows();
    const std::vector<std::string>& opened_urls() const;
    // Files shown in their folder, and files opened with their program.
    const std::vector<std::filesystem::path>& revealed_paths() const;
    const std::vector<std::filesystem::path>& opened_paths() const;
    const std::vector<CursorStyle>& cursor_styles() const;
    const std::vector<Notification>& notifications() const;
    const std::vector<std::string>& dismissed_notifications() const;

  private:
    HeadlessPlatformOptions options_;
    std::shared_ptr<HeadlessDispatcher> dispatcher_;
    BackgroundExecutor background_;
    ForegroundExecutor foreground_;
    std::shared_ptr<detail::HeadlessShared> shared_;
};

}  // namespace vela
