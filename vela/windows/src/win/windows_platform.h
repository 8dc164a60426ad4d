#pragma once
// The platform object on Windows (Windows only): the hidden platform window and its
// message loop, the dispatcher and the two executors, the text system, the window list,
// the windowing modes and the DirectX devices with the vertical-sync thread that paces
// every window and recovers from a lost device.

#include "direct_write_text_system.h"
#include "directx_devices.h"
#include "vela/backend/platform.h"
#include "vela/executor.h"
#include "vela/windows/make_windows_platform.h"
#include "vela/windows/recovery_retry.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vela {

class JumpListUpdater;
struct DialogOwner;
struct WindowCore;
class KeyboardSource;
class PathPrompter;
class SessionFacts;
class WindowHover;
class WindowsDispatcher;

// Private messages of the layer: WM_USER + n.
inline constexpr UINT cursor_changed_message = WM_USER + 1;     // 1025
inline constexpr UINT window_closed_message = WM_USER + 2;      // 1026
inline constexpr UINT dock_action_message = WM_USER + 4;        // 1028
inline constexpr UINT forced_redraw_message = WM_USER + 5;      // 1029
inline constexpr UINT layout_changed_message = WM_USER + 6;     // 1030
inline constexpr UINT new_devices_message = WM_USER + 7;        // 1031
inline constexpr UINT key_down_offer_message = WM_USER + 8;     // 1032
inline constexpr UINT displays_changed_message = WM_USER + 10;  // 1034

// Creates the window object of an open_window call. The platform starts with the native
// opener; tests put their own in.
class WindowOpener {
  public:
    struct Opened {
        std::unique_ptr<PlatformWindow> window;
        HWND hwnd = nullptr;
        // Kept in the window list while the window is open.
        std::shared_ptr<void> token;
        // What the window shares with the dialogs it owns; none for a window that owns none.
        std::shared_ptr<DialogOwner> dialog_owner;
    };
    virtual ~WindowOpener() = default;
    virtual Result<Opened> open(WindowId handle, WindowOptions options) = 0;
};

class WindowsPlatform final : public Platform {
  public:
    // Runs on the thread that will run the message loop.
    static Result<std::unique_ptr<WindowsPlatform>> create(bool headless,
                                                           WindowsPlatformOptions options = {});
    ~WindowsPlatform() override;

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
    bool should_auto_hide_scrollbars() override;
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

    // What windows share with the platform.
    HWND platform_window() const;
    std::uint64_t validation_number() const;
    const std::shared_ptr<std::atomic<bool>>& device_lost_flag() const;
    bool direct_composition_disabled() const;
    // A window found DirectComposition unavailable: the windows opened from now on use
    // the window swap chain from the start.
    void direct_composition_unavailable();
    bool has_package_identity() const;
    bool has_drag_image_helper() const;
    std::optional<HICON> icon() const;
    // Absent when created headless.
    std::shared_ptr<DirectWriteTextSystem> direct_write_text_system() const;
    // Present exactly while windowed (main thread).
    const DirectXDevices* devices() const;
    const std::shared_ptr<WindowsDispatcher>& dispatcher() const;

    // Replaces the opener; never null (the platform is made with one and always has one).
    void set_window_opener(std::unique_ptr<WindowOpener> opener);
    // The window list (the opener's windows join it; tests add their own).
    void add_to_window_list(std::shared_ptr<void> token, HWND hwnd, WindowId handle = {},
                            std::shared_ptr<DialogOwner> dialog_owner = nullptr);
    std::vector<HWND> window_list_handles() const;
    // The record of one of the platform's windows: for a handle in the window list whose
    // window still has its record; none for a null handle, another window, or a window
    // whose record is gone.
    std::shared_ptr<WindowCore> find_window_by_handle(HWND hwnd) const;
    // The dock-menu actions that message 1028 picks from by index.
    void set_dock_actions(std::vector<std::string> actions);
    // The modules that answer for windows' hover, keyboard layouts, the file prompts and
    // the jump list (platform_neighbours.h).
    void set_window_hover(std::shared_ptr<WindowHover> hover);
    void set_keyboard_source(std::shared_ptr<KeyboardSource> keyboard);
    void set_path_prompter(std::shared_ptr<PathPrompter> prompter);
    void set_jump_list_updater(std::shared_ptr<JumpListUpdater> updater);

    struct Impl;

  private:
    explicit WindowsPlatform(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The program's icon: resource 1 of the executable.
Result<HICON> load_app_icon();

}  // namespace vela
