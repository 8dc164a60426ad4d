#pragma once
// The platform interface: everything the framework asks of the system, apart from what
// windows (window.h), displays, the keyboard, the text system and the atlas answer.
// Its 72 operations, in their fixed order, are called on the main thread. Several of
// them have a role the framework leaves open (the inert operations, the fixed answers,
// the callbacks that are dropped or stored and never called); they are declared so that
// the order holds, and nothing calls them.
//
// The records and handles that cross this interface live in their own headers
// (executor.h, task.h, oneshot.h, deferred.h, menu.h, notification.h, clipboard.h,
// window_options.h), which callers and implementations include as they need them.

#include "vela/core/cursor.h"
#include "vela/core/error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vela {

class BackgroundExecutor;
class DeferredAction;
class ForegroundExecutor;
class KeyboardLayout;
class KeyboardMapper;
class PlatformDisplay;
class PlatformWindow;
class ScreenCaptureSource;
class TextSystem;
enum class WindowAppearance : std::uint8_t;
struct ClipboardItem;
struct Menu;
struct MenuItem;
struct Notification;
struct NotificationActivation;
struct RecentEntry;
struct WindowOptions;
template <class T>
class OneshotReceiver;
template <class T>
class Task;

// The framework's handle of a window, which the platform hands back when asked for the
// active window. Code outside the framework carries it as two unsigned 32-bit halves.
struct WindowId {
    std::uint64_t value = 0;

    static constexpr WindowId from_halves(std::uint32_t high, std::uint32_t low) {
        return WindowId{(std::uint64_t{high} << 32) | low};
    }
    constexpr std::uint32_t high() const { return static_cast<std::uint32_t>(value >> 32); }
    constexpr std::uint32_t low() const { return static_cast<std::uint32_t>(value); }
    friend bool operator==(const WindowId&, const WindowId&) = default;
};

// Whether the platform shows windows: in the process's own session, only in a given
// session, or not at all. Coded 0, 1 and 2 in this order.
struct WindowingMode {
    enum class Kind : std::uint8_t { windowed = 0, windowed_in_session = 1, headless = 2 };
    Kind kind = Kind::windowed;
    // windowed_in_session only.
    std::uint32_t session_id = 0;

    static WindowingMode windowed() { return {}; }
    static WindowingMode windowed_in_session(std::uint32_t session) {
        return {Kind::windowed_in_session, session};
    }
    static WindowingMode headless() { return {Kind::headless, 0}; }
    bool is_headless() const { return kind == Kind::headless; }
    friend bool operator==(const WindowingMode&, const WindowingMode&) = default;
};

struct PathPromptOptions {
    bool files = true;
    bool directories = false;
    bool multiple = false;
    // The label of the dialog's confirm button.
    std::optional<std::string> prompt{};
};

struct Credentials {
    std::string username{};
    std::vector<std::uint8_t> password{};
    friend bool operator==(const Credentials&, const Credentials&) = default;
};

using OsString = std::filesystem::path::string_type;

class Platform {
  public:
    virtual ~Platform() = default;

    // 1. A new handle to the background executor.
    virtual BackgroundExecutor background_executor() = 0;
    // 2. A new handle to the main-thread executor.
    virtual ForegroundExecutor foreground_executor() = 0;
    // 3.
    virtual std::shared_ptr<TextSystem> text_system() = 0;
    // 4. Starts up, calls on_launch once and runs the main thread's loop until quit;
    //    then calls the quit callback and returns.
    virtual void run(std::move_only_function<void()> on_launch) = 0;
    // 5. Ends the loop once the main thread gets to it.
    virtual void quit() = 0;
    // 6. The mode run starts in.
    virtual void set_launch_windowing_mode(WindowingMode mode) = 0;
    // 7. Switches a running platform between windowed and headless.
    virtual Result<void> switch_windowing_mode(WindowingMode mode) = 0;
    // 8. Starts the program again once this process has ended, then quits.
    virtual void restart(std::optional<std::filesystem::path> binary, std::vector<OsString> arguments) = 0;
    // 9 to 13.
    virtual void inert_operation_a() = 0;
    virtual void inert_operation_b() = 0;
    virtual void inert_operation_c() = 0;
    virtual void unsupported_operation_a() = 0;
    virtual void unsupported_operation_b() = 0;
    // 14.
    virtual std::vector<std::shared_ptr<PlatformDisplay>> displays() = 0;
    // 15. None when the system reports no display.
    virtual std::shared_ptr<PlatformDisplay> primary_display() = 0;
    // 16.
    virtual void set_displays_changed_callback(std::move_only_function<void()> callback) = 0;
    // 17. The framework's handle of the active window, when it is one of the platform's.
    virtual std::optional<WindowId> active_window() = 0;
    // 18, 19, 20.
    virtual std::optional<std::string> empty_query_a() = 0;
    virtual bool screen_capture_supported() = 0;
    virtual OneshotReceiver<Result<std::vector<std::shared_ptr<ScreenCaptureSource>>>>
    screen_capture_sources() = 0;
    // 21. The window, or the reason there is none.
    virtual Result<std::unique_ptr<PlatformWindow>> open_window(WindowId handle, WindowOptions options) = 0;
    // 22. The system's light or dark appearance.
    virtual WindowAppearance window_appearance() = 0;
    // 23, 24.
    virtual void inert_operation_d() = 0;
    virtual std::optional<std::string> empty_query_b() = 0;
    // 25. Opens the URL with the system; an empty one is ignored.
    virtual void open_url(std::string_view url) = 0;
    // 26.
    virtual void set_stored_callback_a(std::move_only_function<void()> callback) = 0;
    // 27.
    virtual Task<Result<void>> register_url_scheme(std::string_view scheme) = 0;
    // 28. Asks the user for existing files or folders; none when they cancel.
    virtual OneshotReceiver<Result<std::optional<std::vector<std::filesystem::path>>>> prompt_for_paths(
        PathPromptOptions options) = 0;
    // 29. Asks the user for a new path.
    virtual OneshotReceiver<Result<std::optional<std::filesystem::path>>> prompt_for_new_path(
        std::filesystem::path directory, std::optional<std::string> suggested_name) = 0;
    // 30.
    virtual bool false_query_a() = 0;
    // 31. Shows the file in the system's file manager.
    virtual void reveal_path(std::filesystem::path path) = 0;
    // 32. Opens the file with its default program.
    virtual void open_with_system(std::filesystem::path path) = 0;
    // 33. The callback run when the session or the loop ends; true asks to end the process
    //     at once.
    virtual void set_quit_callback(std::move_only_function<bool()> callback) = 0;
    // 34 to 39.
    virtual void set_stored_callback_b(std::move_only_function<void()> callback) = 0;
    virtual void set_suspend_callback(std::move_only_function<void()> callback) = 0;
    virtual void set_resume_callback(std::move_only_function<void()> callback) = 0;
    virtual void dropped_callback_a(std::move_only_function<void()> callback) = 0;
    virtual void dropped_callback_b(std::move_only_function<void()> callback) = 0;
    virtual bool false_query_b() = 0;
    // 40, 41.
    virtual void set_menus(std::vector<Menu> menus) = 0;
    virtual std::vector<Menu> get_menus() = 0;
    // 42, 43.
    virtual void set_dock_menu(std::vector<MenuItem> items) = 0;
    virtual void perform_dock_menu_action(std::size_t index) = 0;
    // 44.
    virtual void inert_operation_e() = 0;
    // 45. Completes with the entries the user removed from the system's list.
    virtual Task<std::vector<RecentEntry>> set_jump_list_entries(
        std::vector<MenuItem> items, std::shared_ptr<const std::vector<RecentEntry>> entries) = 0;
    // 46. The callback a dock-menu action reaches, with the action's full name.
    virtual void set_menu_action_callback(std::move_only_function<void(std::string action)> callback) = 0;
    // 47 to 50.
    virtual void set_stored_callback_c(std::move_only_function<void()> callback) = 0;
    virtual void set_stored_callback_d(std::move_only_function<void()> callback) = 0;
    virtual bool false_query_c() = 0;
    virtual void dropped_callback_c(std::move_only_function<void()> callback) = 0;
    // 51. Keeps the system from sleeping until the returned guard is released.
    virtual Result<DeferredAction> keep_system_awake(std::string_view reason) = 0;
    // 52 to 55.
    virtual void set_app_identity(std::string_view id, std::string_view display_name) = 0;
    virtual void show_notification(Notification notification) = 0;
    virtual void dismiss_notification(std::string_view id) = 0;
    virtual void set_notification_callback(
        std::move_only_function<void(NotificationActivation)> callback) = 0;
    // 56.
    virtual std::string empty_name_query() = 0;
    // 57.
    virtual WindowingMode windowing_mode() = 0;
    // 58. The running executable.
    virtual Result<std::filesystem::path> app_path() = 0;
    // 59.
    virtual Result<std::filesystem::path> unimplemented_path_query() = 0;
    // 60 to 63.
    virtual void set_cursor_style(CursorStyle style) = 0;
    virtual void hide_cursor_until_mouse_moves() = 0;
    virtual bool is_cursor_visible() = 0;
    virtual bool should_auto_hide_scrollbars() = 0;
    // 64 to 66.
    virtual std::optional<ClipboardItem> read_from_clipboard() = 0;
    virtual void write_to_clipboard(ClipboardItem item) = 0;
    virtual Result<std::optional<ClipboardItem>> read_from_clipboard_again() = 0;
    // 67 to 69. Credentials stored for a URL.
    virtual Task<Result<void>> write_credentials(std::string_view url, std::string_view username,
                                                 std::span<const std::uint8_t> password) = 0;
    virtual Task<Result<std::optional<Credentials>>> read_credentials(std::string_view url) = 0;
    virtual Task<Result<void>> delete_credentials(std::string_view url) = 0;
    // 70 to 72. The keyboard layout and mapper are asked for again after the layout
    // callback has run.
    virtual std::unique_ptr<KeyboardLayout> keyboard_layout() = 0;
    virtual std::shared_ptr<KeyboardMapper> keyboard_mapper() = 0;
    virtual void set_keyboard_layout_callback(std::move_only_function<void()> callback) = 0;
};

}  // namespace vela
