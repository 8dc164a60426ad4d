#pragma once
// The platform interface: everything the framework asks of the system, apart from what
// windows (window.h), displays, the keyboard, the text system and the atlas answer,
// grouped by concern. Every operation is called on the main thread; the callback setters
// each replace the callback stored before, without calling it.
//
// The records and handles that cross this interface live in their own headers
// (executor.h, task.h, oneshot.h, deferred.h, menu.h, notification.h, clipboard.h,
// window_options.h), which callers and implementations include as they need them.

#include "vela/cursor.h"
#include "vela/error.h"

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

    // --- Lifecycle ---

    // A new handle to the executor that runs work on background threads.
    virtual BackgroundExecutor background_executor() = 0;
    // A new handle to the executor that runs work on the main thread.
    virtual ForegroundExecutor foreground_executor() = 0;
    // Starts up, calls on_launch once and runs the main thread's loop until quit; then
    // calls the quit callback and returns.
    virtual void run(std::move_only_function<void()> on_launch) = 0;
    // Ends the loop once the main thread gets to it.
    virtual void quit() = 0;
    // The callback run when the session or the loop ends; true asks to end the process
    // at once.
    virtual void set_quit_callback(std::move_only_function<bool()> callback) = 0;
    // Starts the program again (the given executable, or this one) once this process has
    // ended, then quits.
    virtual void restart(std::optional<std::filesystem::path> binary, std::vector<OsString> arguments) = 0;
    // The running executable.
    virtual Result<std::filesystem::path> app_path() = 0;
    // The mode run starts in.
    virtual void set_launch_windowing_mode(WindowingMode mode) = 0;
    // Switches a running platform between windowed and headless.
    virtual Result<void> switch_windowing_mode(WindowingMode mode) = 0;
    // Whether the platform shows windows now.
    virtual WindowingMode windowing_mode() = 0;
    // The callbacks run when the system is about to sleep and when it has woken up.
    virtual void set_suspend_callback(std::move_only_function<void()> callback) = 0;
    virtual void set_resume_callback(std::move_only_function<void()> callback) = 0;
    // Keeps the system from sleeping until the returned guard is released.
    virtual Result<DeferredAction> keep_system_awake(std::string_view reason) = 0;

    // --- Displays ---

    // Every display the system reports.
    virtual std::vector<std::shared_ptr<PlatformDisplay>> displays() = 0;
    // None when the system reports no display.
    virtual std::shared_ptr<PlatformDisplay> primary_display() = 0;
    // The callback run when displays are added, removed or rearranged.
    virtual void set_displays_changed_callback(std::move_only_function<void()> callback) = 0;
    // Whether the platform can capture the screen, and the sources it could capture.
    virtual bool screen_capture_supported() = 0;
    virtual OneshotReceiver<Result<std::vector<std::shared_ptr<ScreenCaptureSource>>>>
    screen_capture_sources() = 0;

    // --- Windows ---

    // Opens a window the framework knows by the handle; the window, or the reason there
    // is none.
    virtual Result<std::unique_ptr<PlatformWindow>> open_window(WindowId handle, WindowOptions options) = 0;
    // The framework's handle of the active window, when it is one of the platform's.
    virtual std::optional<WindowId> active_window() = 0;
    // The system's light or dark appearance.
    virtual WindowAppearance window_appearance() = 0;
    // Whether the system hides scroll bars that are not in use.
    virtual bool should_auto_hide_scrollbars() = 0;

    // --- The system shell ---

    // Opens the URL with the system; an empty one is ignored.
    virtual void open_url(std::string_view url) = 0;
    // Makes the program the system's handler of the URL scheme.
    virtual Task<Result<void>> register_url_scheme(std::string_view scheme) = 0;
    // Shows the file in the system's file manager.
    virtual void reveal_path(std::filesystem::path path) = 0;
    // Opens the file with its default program.
    virtual void open_with_system(std::filesystem::path path) = 0;

    // --- Menus, the dock menu and the jump list ---

    // The application's menus, stored as a whole and handed back as a copy.
    virtual void set_menus(std::vector<Menu> menus) = 0;
    virtual std::vector<Menu> get_menus() = 0;
    // The actions the program offers from its taskbar button.
    virtual void set_dock_menu(std::vector<MenuItem> items) = 0;
    // Runs the dock-menu action at the index through the menu-action callback, later on
    // the main thread.
    virtual void perform_dock_menu_action(std::size_t index) = 0;
    // The dock-menu actions and the recent entries of the system's list; completes with
    // the entries the user removed from that list.
    virtual Task<std::vector<RecentEntry>> set_jump_list_entries(
        std::vector<MenuItem> items, std::shared_ptr<const std::vector<RecentEntry>> entries) = 0;
    // The callback a dock-menu action reaches, with the action's full name.
    virtual void set_menu_action_callback(std::move_only_function<void(std::string action)> callback) = 0;

    // --- Credentials stored for a URL ---

    virtual Task<Result<void>> write_credentials(std::string_view url, std::string_view username,
                                                 std::span<const std::uint8_t> password) = 0;
    // None when nothing is stored for the URL.
    virtual Task<Result<std::optional<Credentials>>> read_credentials(std::string_view url) = 0;
    virtual Task<Result<void>> delete_credentials(std::string_view url) = 0;

    // --- Clipboard ---

    virtual std::optional<ClipboardItem> read_from_clipboard() = 0;
    virtual void write_to_clipboard(ClipboardItem item) = 0;
    // The same read as read_from_clipboard, for callers that take a result.
    virtual Result<std::optional<ClipboardItem>> read_from_clipboard_again() = 0;

    // --- Cursor ---

    // The cursor every window shows from now on.
    virtual void set_cursor_style(CursorStyle style) = 0;
    // Hides the cursor over the hovered window until the mouse moves.
    virtual void hide_cursor_until_mouse_moves() = 0;
    virtual bool is_cursor_visible() = 0;

    // --- Keyboard ---

    // The active keyboard layout, and a mapper of key bindings onto it. Both are asked
    // for again after the layout callback has run.
    virtual std::unique_ptr<KeyboardLayout> keyboard_layout() = 0;
    virtual std::shared_ptr<KeyboardMapper> keyboard_mapper() = 0;
    // The callback run when the user switches the keyboard layout.
    virtual void set_keyboard_layout_callback(std::move_only_function<void()> callback) = 0;

    // --- Text ---

    // The text system every window shapes and rasterises its text with.
    virtual std::shared_ptr<TextSystem> text_system() = 0;

    // --- Dialogs ---

    // Asks the user for existing files or folders; none when they cancel. The active
    // window owns the dialog.
    virtual OneshotReceiver<Result<std::optional<std::vector<std::filesystem::path>>>> prompt_for_paths(
        PathPromptOptions options) = 0;
    // Asks the user for a new path in the directory, offering the suggested name; none
    // when they cancel.
    virtual OneshotReceiver<Result<std::optional<std::filesystem::path>>> prompt_for_new_path(
        std::filesystem::path directory, std::optional<std::string> suggested_name) = 0;

    // --- Notifications ---

    // The identity the system shows notifications under.
    virtual void set_app_identity(std::string_view id, std::string_view display_name) = 0;
    virtual void show_notification(Notification notification) = 0;
    // Removes a shown notification; an unknown id does nothing.
    virtual void dismiss_notification(std::string_view id) = 0;
    // The callback run on the main thread when the user activates a notification.
    virtual void set_notification_callback(
        std::move_only_function<void(NotificationActivation)> callback) = 0;
};

}  // namespace vela
