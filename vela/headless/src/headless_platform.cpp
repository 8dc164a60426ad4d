// The headless platform's operations: its loop, windowing modes, windows, and the
// in-memory clipboard, credentials, cursor, menus and notifications it records.

#include "vela/headless/headless_platform.h"

#include "headless_shared.h"
#include "vela/backend/headless_text_system.h"
#include "vela/backend/keyboard.h"
#include "vela/deferred.h"
#include "vela/executor.h"
#include "vela/log.h"
#include "vela/oneshot.h"
#include "vela/task.h"

namespace vela {

namespace {

// Runs an application without real windows: a loop alternates between main-thread work and asking
// windows for frames, while requests to the system are recorded in memory or answered with an
// error. The state lives in one HeadlessShared, which the platform owns and its windows and posted
// tasks hold weakly. Normally run loops until quit is carried out; in driven mode it returns after
// the launch, and the caller turns the loop with run_ready. The setters near the end let a test
// change displays, appearance or failures, and the accessors there read back what was recorded.
constexpr std::string_view headless_platform_log_target = "vela_headless::platform";

// How often windows are asked for a frame while the loop waits, as a 60 Hz display.
constexpr std::chrono::nanoseconds frame_interval{16'666'667};

class UsLayout final : public KeyboardLayout {
  public:
    std::string id() const override { return "us"; }
    std::string name() const override { return "us"; }
};

// The US layout is the one bindings are written for: nothing to change.
class IdentityMapper final : public KeyboardMapper {
  public:
    KeybindingKeystroke map_keystroke(Keystroke keystroke, bool) override {
        KeybindingKeystroke mapped;
        // The display fields are copied first, because the move below empties the keystroke.
        mapped.display_modifiers = keystroke.modifiers;
        mapped.display_key = keystroke.key;
        mapped.keystroke = std::move(keystroke);
        return mapped;
    }
    std::optional<KeyEquivalents> key_equivalents() const override { return std::nullopt; }
};

template <class T>
OneshotReceiver<Result<T>> failed_receiver(std::string message) {
    // The error is in the receiver when it is returned, so no main-thread work is needed to
    // deliver it.
    return ready_receiver<Result<T>>(fail(std::move(message)));
}

}  // namespace

HeadlessPlatform::HeadlessPlatform() : HeadlessPlatform(HeadlessPlatformOptions{}) {}

// One dispatcher serves both executors and the shared state. It takes the constructing thread as
// the main thread, so the platform must be made on the thread that will call run or run_ready.
HeadlessPlatform::HeadlessPlatform(HeadlessPlatformOptions options)
    : options_(options),
      dispatcher_(std::make_shared<HeadlessDispatcher>(
          HeadlessDispatcher::Options{options.clock, options.pool_keep_alive})),
      background_(dispatcher_),
      foreground_(dispatcher_),
      shared_(std::make_shared<detail::HeadlessShared>()) {
    shared_->dispatcher = dispatcher_;
    shared_->driven = options.driven;
    // The default text system stays until set_text_system replaces it.
    shared_->text_system = std::make_shared<HeadlessTextSystem>();
}

HeadlessPlatform::~HeadlessPlatform() {
    // Coroutines still waiting go before the windows and the dispatcher.
    foreground_.shut_down_tasks();
    // The map holds bare pointers, so this destroys no window; it makes find return null for
    // windows their owners still keep.
    shared_->windows.clear();
}

BackgroundExecutor HeadlessPlatform::background_executor() {
    return background_;
}

ForegroundExecutor HeadlessPlatform::foreground_executor() {
    return foreground_;
}

std::shared_ptr<TextSystem> HeadlessPlatform::text_system() {
    return shared_->text_system;
}

void HeadlessPlatform::run(std::move_only_function<void()> on_launch) {
    // The launch mode is used up here, so a second run starts windowed unless the mode is set
    // again.
    auto launch_mode = std::exchange(shared_->launch_mode, std::nullopt);
    // With no launch mode, or with the windowed one, the platform starts windowed; the headless
    // one alone turns it off.
    shared_->windowed = !(launch_mode && launch_mode->is_headless());
    {
        // The inner scope destroys the launch function, and whatever it captured, before the loop
        // starts instead of when it ends.
        auto launch = std::move(on_launch);
        launch();
    }
    // In driven mode the quit task calls end_loop instead of this method.
    if (shared_->driven) return;
    while (!shared_->quit_requested) {
        run_ready();
        // Checked again so that a quit carried out in run_ready does not first sit through a wait.
        if (shared_->quit_requested) break;
        // The timeout is an upper limit: sent main work or a finished pool job ends the wait
        // sooner. An open window shortens it to one frame, even if the window is hidden.
        dispatcher_->wait(shared_->windows.empty() ? std::chrono::nanoseconds(std::chrono::seconds(1))
                                                   : frame_interval);
    }
    shared_->end_loop();
}

// Quitting is a posted task, so the call returns at once and the job that asked for it finishes
// before the flag is set.
void HeadlessPlatform::quit() {
    (void)dispatcher_->dispatch_on_main_thread(Runnable([weak = std::weak_ptr(shared_)] {
                                                   auto shared = weak.lock();
                                                   // The platform may have been destroyed while the
                                                   // task waited; then there is no loop left to end.
                                                   if (!shared) return;
                                                   shared->quit_requested = true;
                                                   // Driven, the loop is the caller's and
                                                   // ends here.
                                                   if (shared->driven) shared->end_loop();
                                               }),
                                               Priority::low);
}

bool HeadlessPlatform::has_quit() const {
    return shared_->quit_requested;
}

// Returns the number of main-thread jobs run; frames are not counted. Windows are asked for a
// frame at least once, even when no job was waiting.
std::size_t HeadlessPlatform::run_ready() {
    std::size_t ran = 0;
    do {
        ran += dispatcher_->run_main();
        pump_frames();
    } while (dispatcher_->has_main_work());
    return ran;
}

void HeadlessPlatform::pump_frames() {
    // A frame callback may open or close windows and so change the map. The ids are gathered
    // first, and each is looked up again before use, so a window closed by an earlier callback is
    // skipped.
    std::vector<WindowId> ids;
    for (auto& [id, window] : shared_->windows)
        if (!window->is_hidden()) ids.push_back(window->id());
    for (auto id : ids)
        if (auto* window = shared_->find(id)) window->request_frame();
}

void HeadlessPlatform::set_launch_windowing_mode(WindowingMode mode) {
    // This has no effect on windowing_mode until the next run reads it.
    shared_->launch_mode = mode;
}

Result<void> HeadlessPlatform::switch_windowing_mode(WindowingMode mode) {
    if (mode.is_headless()) {
        // Asking for the mode already in force is an error in both directions, not a silent
        // success.
        if (!shared_->windowed) return fail("already headless");
        // Open windows are left as they are; the flag alone changes.
        shared_->windowed = false;
        return {};
    }
    if (shared_->windowed) return fail("already windowed");
    // A failure set by a test leaves the platform headless, and it applies to later attempts as
    // well until it is cleared with nullopt.
    if (shared_->windowed_switch_failure) return fail(*shared_->windowed_switch_failure);
    shared_->windowed = true;
    return {};
}

WindowingMode HeadlessPlatform::windowing_mode() {
    return shared_->windowed ? WindowingMode::windowed() : WindowingMode::headless();
}

void HeadlessPlatform::restart(std::optional<std::filesystem::path>, std::vector<OsString>) {
    VELA_LOG_ERROR(headless_platform_log_target,
                   "failed to restart: the headless platform cannot start the program again");
}

std::vector<std::shared_ptr<PlatformDisplay>> HeadlessPlatform::displays() {
    // Building from the iterator range converts each display pointer to its base type.
    return {shared_->displays.begin(), shared_->displays.end()};
}

std::shared_ptr<PlatformDisplay> HeadlessPlatform::primary_display() {
    // The first display in the list counts as the primary one, so the order given to set_displays
    // matters.
    if (shared_->displays.empty()) return nullptr;
    return shared_->displays.front();
}

void HeadlessPlatform::set_displays_changed_callback(std::move_only_function<void()> callback) {
    shared_->callbacks.displays_changed.set(std::move(callback));
}

std::optional<WindowId> HeadlessPlatform::active_window() {
    return shared_->active;
}

OneshotReceiver<Result<std::vector<std::shared_ptr<ScreenCaptureSource>>>>
HeadlessPlatform::screen_capture_sources() {
    return failed_receiver<std::vector<std::shared_ptr<ScreenCaptureSource>>>(
        "vela was compiled without the screen-capture feature");
}

Result<std::unique_ptr<PlatformWindow>> HeadlessPlatform::open_window(WindowId handle,
                                                                      WindowOptions options) {
    // Like the switch failure, this stays in force until cleared. It is tested before a window
    // exists, so a failed open leaves no trace in the map.
    if (shared_->open_window_failure) return fail(*shared_->open_window_failure);
    if (is_popup_kind(options.kind)) return fail(popups_not_supported());
    // Read before the options are moved into the window.
    bool activate = options.show && options.focus;
    auto window = std::make_unique<HeadlessWindow>(shared_, handle, std::move(options));
    // Registered before the activation below, which finds windows by id in this map. The entry is
    // a bare pointer; close_now removes it.
    shared_->windows[handle.value] = window.get();
    // Shown with the focus, the new window is the active one at once; the one it takes
    // over from learns that it is not.
    if (activate) window->set_active(true);
    // The caller owns the window, and destroying it closes it.
    return std::unique_ptr<PlatformWindow>(std::move(window));
}

WindowAppearance HeadlessPlatform::window_appearance() {
    return shared_->appearance;
}

void HeadlessPlatform::open_url(std::string_view url) {
    // An empty address is ignored and not recorded.
    if (url.empty()) return;
    shared_->opened_urls.emplace_back(url);
}

Task<Result<void>> HeadlessPlatform::register_url_scheme(std::string_view) {
    return Task<Result<void>>::ready(fail("register_url_scheme unimplemented"));
}

OneshotReceiver<Result<std::optional<std::vector<std::filesystem::path>>>> HeadlessPlatform::prompt_for_paths(
    PathPromptOptions) {
    return failed_receiver<std::optional<std::vector<std::filesystem::path>>>(
        "the headless platform has no file dialogs");
}

OneshotReceiver<Result<std::optional<std::filesystem::path>>> HeadlessPlatform::prompt_for_new_path(
    std::filesystem::path, std::optional<std::string>) {
    return failed_receiver<std::optional<std::filesystem::path>>("the headless platform has no file dialogs");
}

void HeadlessPlatform::reveal_path(std::filesystem::path path) {
    // As with addresses, an empty path leaves no record.
    if (path.empty()) return;
    shared_->revealed_paths.push_back(std::move(path));
}

void HeadlessPlatform::open_with_system(std::filesystem::path path) {
    if (path.empty()) return;
    shared_->opened_paths.push_back(std::move(path));
}

void HeadlessPlatform::set_quit_callback(std::move_only_function<bool()> callback) {
    shared_->callbacks.quit.set(std::move(callback));
}

void HeadlessPlatform::set_suspend_callback(std::move_only_function<void()> callback) {
    shared_->callbacks.suspend.set(std::move(callback));
}

void HeadlessPlatform::set_resume_callback(std::move_only_function<void()> callback) {
    shared_->callbacks.resume.set(std::move(callback));
}

void HeadlessPlatform::set_menus(std::vector<Menu> menus) {
    shared_->menus = std::move(menus);
}

std::vector<Menu> HeadlessPlatform::get_menus() {
    return shared_->menus;
}

void HeadlessPlatform::set_dock_menu(std::vector<MenuItem> items) {
    shared_->dock_menu = std::move(items);
}

void HeadlessPlatform::perform_dock_menu_action(std::size_t index) {
    (void)dispatcher_->dispatch_on_main_thread(
        Runnable([weak = std::weak_ptr(shared_), index] {
            // Held weakly, so a task still queued does not keep the shared state alive.
            auto shared = weak.lock();
            if (!shared) return;
            // The index is checked when the task runs, against the dock menu of that moment and
            // not the one at the call. With two items, 0 and 1 are valid and 2 is logged as an
            // error.
            if (index >= shared->dock_menu.size()) {
                VELA_LOG_ERROR(headless_platform_log_target,
                               "Dock menu for index " + std::to_string(index) + " not found");
                return;
            }
            shared->callbacks.menu_action.invoke(shared->dock_menu[index].action);
        }),
        Priority::medium);
}

Task<std::vector<RecentEntry>> HeadlessPlatform::set_jump_list_entries(
    std::vector<MenuItem>, std::shared_ptr<const std::vector<RecentEntry>>) {
    return Task<std::vector<RecentEntry>>::ready({});
}

void HeadlessPlatform::set_menu_action_callback(std::move_only_function<void(std::string action)> callback) {
    shared_->callbacks.menu_action.set(std::move(callback));
}

Result<DeferredAction> HeadlessPlatform::keep_system_awake(std::string_view) {
    // Nothing sleeps here.
    return DeferredAction();
}

void HeadlessPlatform::set_app_identity(std::string_view id, std::string_view display_name) {
    // A later identity replaces the earlier one.
    shared_->app_identity.emplace(std::string(id), std::string(display_name));
}

void HeadlessPlatform::show_notification(Notification notification) {
    shared_->notifications.push_back(std::move(notification));
}

void HeadlessPlatform::dismiss_notification(std::string_view id) {
    // The notification itself stays in the recorded list; a test compares the two lists to see
    // what is still showing.
    shared_->dismissed_notifications.emplace_back(id);
}

void HeadlessPlatform::set_notification_callback(
    std::move_only_function<void(NotificationActivation)> callback) {
    // The old callback lives to the end of this function, so if destroying it leads back here, the
    // new one is already in place.
    auto replaced = std::exchange(shared_->notification_callback, std::move(callback));
}

Result<std::filesystem::path> HeadlessPlatform::app_path() {
    return fail("the headless platform does not know the running executable");
}

void HeadlessPlatform::set_cursor_style(CursorStyle style) {
    // Repeated styles are kept, so the list shows each call and its last entry is the current
    // style.
    shared_->cursor_styles.push_back(style);
}

void HeadlessPlatform::hide_cursor_until_mouse_moves() {
    shared_->cursor_visible = false;
}

bool HeadlessPlatform::is_cursor_visible() {
    return shared_->cursor_visible;
}

std::optional<ClipboardItem> HeadlessPlatform::read_from_clipboard() {
    return shared_->clipboard;
}

void HeadlessPlatform::write_to_clipboard(ClipboardItem item) {
    // The whole item is replaced; nothing of the earlier contents is merged in.
    shared_->clipboard = std::move(item);
}

Result<std::optional<ClipboardItem>> HeadlessPlatform::read_from_clipboard_again() {
    // The clipboard is in memory, so a second read is the same as the first.
    return read_from_clipboard();
}

Task<Result<void>> HeadlessPlatform::write_credentials(std::string_view url, std::string_view username,
                                                       std::span<const std::uint8_t> password) {
    // Credentials already stored for this address are overwritten. The name and password are
    // copied, since the arguments are views into the caller's memory.
    shared_->credentials[std::string(url)] =
        Credentials{std::string(username), std::vector<std::uint8_t>(password.begin(), password.end())};
    return Task<Result<void>>::ready(Result<void>());
}

Task<Result<std::optional<Credentials>>> HeadlessPlatform::read_credentials(std::string_view url) {
    auto it = shared_->credentials.find(std::string(url));
    std::optional<Credentials> found;
    // An address without credentials is a success holding an empty optional, not an error.
    if (it != shared_->credentials.end()) found = it->second;
    return Task<Result<std::optional<Credentials>>>::ready(std::move(found));
}

Task<Result<void>> HeadlessPlatform::delete_credentials(std::string_view url) {
    // Erasing an address that has no credentials succeeds as well.
    shared_->credentials.erase(std::string(url));
    return Task<Result<void>>::ready(Result<void>());
}

std::unique_ptr<KeyboardLayout> HeadlessPlatform::keyboard_layout() {
    return std::make_unique<UsLayout>();
}

std::shared_ptr<KeyboardMapper> HeadlessPlatform::keyboard_mapper() {
    return std::make_shared<IdentityMapper>();
}

void HeadlessPlatform::set_keyboard_layout_callback(std::move_only_function<void()> callback) {
    shared_->callbacks.keyboard_layout_changed.set(std::move(callback));
}

void HeadlessPlatform::set_displays(std::vector<std::shared_ptr<HeadlessDisplay>> displays) {
    // Stored before the callback runs, so a callback that calls displays sees the new list.
    // Windows keep their bounds.
    shared_->displays = std::move(displays);
    shared_->callbacks.displays_changed.invoke();
}

void HeadlessPlatform::set_system_appearance(WindowAppearance appearance) {
    // Stored for windows opened later; those already open are told one by one below.
    shared_->appearance = appearance;
    for (auto* window : windows())
        window->set_appearance(appearance);
}

void HeadlessPlatform::set_text_system(std::shared_ptr<TextSystem> text_system) {
    // Whoever obtained the earlier text system keeps using that one; later calls to text_system
    // return this one.
    shared_->text_system = std::move(text_system);
}

void HeadlessPlatform::set_windowed_switch_failure(std::optional<Error> error) {
    shared_->windowed_switch_failure = std::move(error);
}

void HeadlessPlatform::set_open_window_failure(std::optional<Error> error) {
    shared_->open_window_failure = std::move(error);
}

void HeadlessPlatform::set_window_handle(std::optional<Win32WindowHandle> handle) {
    // A window copies the handle when it is constructed, so this affects windows opened afterwards
    // and not those already open.
    shared_->window_handle = handle;
}

void HeadlessPlatform::change_keyboard_layout() {
    shared_->callbacks.keyboard_layout_changed.invoke();
}

HeadlessWindow* HeadlessPlatform::window(WindowId id) {
    // Null for an id that was never opened or whose window has closed.
    return shared_->find(id);
}

std::vector<HeadlessWindow*> HeadlessPlatform::windows() {
    // The pointers come in order of id value. They own nothing and must not be kept past the
    // closing of a window.
    std::vector<HeadlessWindow*> open;
    for (auto& [id, window] : shared_->windows)
        open.push_back(window);
    return open;
}

const std::vector<std::string>& HeadlessPlatform::opened_urls() const {
    // This and the accessors below return the live lists, not copies: later calls add to them, and
    // growth can invalidate references to single entries.
    return shared_->opened_urls;
}

const std::vector<CursorStyle>& HeadlessPlatform::cursor_styles() const {
    return shared_->cursor_styles;
}

const std::vector<std::filesystem::path>& HeadlessPlatform::revealed_paths() const {
    return shared_->revealed_paths;
}

const std::vector<std::filesystem::path>& HeadlessPlatform::opened_paths() const {
    return shared_->opened_paths;
}

const std::vector<Notification>& HeadlessPlatform::notifications() const {
    return shared_->notifications;
}

const std::vector<std::string>& HeadlessPlatform::dismissed_notifications() const {
    return shared_->dismissed_notifications;
}

}  // namespace vela
