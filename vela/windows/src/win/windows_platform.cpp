// The platform object: its construction and drop, and the operations of the platform
// interface that are not the message loop's, the windowing modes' or DirectX's.

#include "windows_platform.h"

#include "clipboard.h"
#include "platform_internal.h"
#include "vela/backend/headless_text_system.h"
#include "vela/backend/keyboard.h"
#include "vela/backend/menu.h"
#include "vela/backend/notification.h"
#include "vela/backend/window.h"
#include "vela/clipboard.h"
#include "vela/deferred.h"
#include "vela/log.h"
#include "vela/oneshot.h"
#include "vela/task.h"
#include "vela/window_options.h"
#include "vela/windows/keyboard_layout.h"
#include "vela/windows/keyboard_mapper.h"
#include "vela/windows/system_appearance.h"
#include "vela/windows/wide_text.h"
#include "win_error.h"
#include "windows_display.h"
#include "windows_window.h"

#include <bcrypt.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstdlib>

namespace vela {

namespace {

constexpr wchar_t platform_window_class[] = L"Orlan::PlatformWindow";

// Gives callers that expect an asynchronous answer a receiver that already holds the error, so
// nothing has to send to it later.
template <class T>
OneshotReceiver<Result<T>> failed_receiver(std::string message) {
    return ready_receiver<Result<T>>(fail(std::move(message)));
}

bool direct_composition_disabled_by_environment() {
    const wchar_t* value = _wgetenv(L"VELA_DISABLE_DIRECT_COMPOSITION");
    if (!value) return false;
    std::wstring_view text(value);
    // The comparison is exact: "1" and "true" disable it, while "TRUE", "yes" or an empty value do
    // not.
    return text == L"1" || text == L"true";
}

// appmodel.h is not in MinGW-w64: the function is looked up in kernel32.
constexpr LONG no_package = 15700;  // APPMODEL_ERROR_NO_PACKAGE

// Asks for the package name with no buffer. A packaged process answers that the buffer is too
// small, which is enough to know that a name exists; the name itself is not fetched. Any other
// result counts as no identity.
bool read_package_identity() {
    using PackageFullName = LONG(WINAPI*)(UINT32*, PWSTR);
    // The cast through void* avoids the warning GCC gives for a direct cast between unrelated
    // function types.
    auto function = reinterpret_cast<PackageFullName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetCurrentPackageFullName")));
    if (!function) return false;
    UINT32 length = 0;
    LONG result = function(&length, nullptr);
    if (result == ERROR_INSUFFICIENT_BUFFER) return true;
    if (result != no_package)
        VELA_LOG_WARN(platform_log_target,
                      "failed to determine whether the process has package identity: WIN32_ERROR(" +
                          std::to_string(result) + ")");
    return false;
}

}  // namespace

// Draws the number that goes with each posted wake message. It tries ProcessPrng, then
// BCryptGenRandom, and uses the performance counter and process id if both fail.
std::uint64_t draw_validation_number() {
    std::uint64_t value = 0;
    using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);
    // Looked up once, on the first call, since C++ initializes a local static a single time even
    // when threads race. The module is not freed, because the kept pointer leads into it.
    static const ProcessPrngFunction process_prng = []() -> ProcessPrngFunction {
        HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) return nullptr;
        return reinterpret_cast<ProcessPrngFunction>(
            reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")));
    }();
    if (process_prng && process_prng(reinterpret_cast<PBYTE>(&value), sizeof value)) return value;
    // Zero is STATUS_SUCCESS. With the system-preferred flag the algorithm handle must be null.
    if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0)
        return value;
    // Neither source answered: the number still differs per platform and process.
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<std::uint64_t>(counter.QuadPart) * 0x9E3779B97F4A7C15ull ^ GetCurrentProcessId();
}

Result<HICON> load_app_icon() {
    HMODULE module = GetModuleHandleW(nullptr);
    if (!module) return fail(last_error().context("unable to get module handle"));
    // Loads the icon resource with ordinal 1 from the running executable, at the system's default
    // icon size. LR_SHARED leaves the handle with the system, so no caller may destroy it.
    HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE);
    if (!icon) return fail(last_error().context("unable to load icon file"));
    return static_cast<HICON>(icon);
}

WindowsPlatform::WindowsPlatform(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<Platform>> make_windows_platform(bool headless, WindowsPlatformOptions options) {
    auto platform = WindowsPlatform::create(headless, std::move(options));
    if (!platform) return fail(std::move(platform.error()));
    // The unique_ptr is converted to the interface type, so callers outside this part need not
    // know WindowsPlatform.
    return std::unique_ptr<Platform>(std::move(*platform));
}

bool is_windows_platform(const Platform& platform) {
    return dynamic_cast<const WindowsPlatform*>(&platform) != nullptr;
}

// Builds the platform in dependency order: OLE, text system, hidden window with its dispatcher and
// state, executors, then the window opener. Any failure after OLE returns early and lets the
// destructor undo what exists, so the destructor must cope with a partly filled Impl.
Result<std::unique_ptr<WindowsPlatform>> WindowsPlatform::create(bool headless,
                                                                 WindowsPlatformOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->headless = headless;
    impl->options = std::move(options);

    if (HRESULT hr = OleInitialize(nullptr); FAILED(hr))
        return fail(hresult_error(hr).context("unable to initialize Windows OLE"));
    // Set only after success, because each successful OleInitialize, even one that reports OLE was
    // already initialized, needs its own OleUninitialize.
    impl->ole_initialized = true;
    // From here on a failure drops the platform, which undoes what was done.
    std::unique_ptr<WindowsPlatform> platform(new WindowsPlatform(std::move(impl)));
    Impl& p = *platform->impl_;

    if (headless) {
        p.text_system = std::make_shared<HeadlessTextSystem>();
    } else {
        auto text = new_direct_write_text_system(nullptr);
        if (!text) return fail(std::move(text.error()).context("Error creating DirectWriteTextSystem"));
        // The same object is kept twice: under its own type for DirectWrite users and as the
        // general text system. Headless leaves direct_write empty.
        p.direct_write = *text;
        p.text_system = *text;
    }

    auto [sender, receiver] = main_thread_queue();
    std::uint64_t validation = draw_validation_number();

    WNDCLASSW window_class{};
    window_class.lpfnWndProc = platform_window_procedure;
    window_class.lpszClassName = platform_window_class;
    // The result is not checked: registering the name a second time in one process fails, and
    // CreateWindowExW then uses the class already there.
    RegisterClassW(&window_class);

    // Carries values both ways through CreateWindowExW. The window procedure receives its address
    // as the creation parameter and, before the call returns, fills in the result and the
    // dispatcher, so the context must outlive the call.
    PlatformCreateContext context;
    context.receiver = std::move(receiver);
    context.window_list = p.window_list;
    context.validation = validation;
    context.sender = std::move(sender);
    // Without WS_VISIBLE the window stays hidden, but having no HWND_MESSAGE parent it is an
    // ordinary top-level window and receives system broadcasts.
    HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, platform_window_class, nullptr, 0, 0, 0, 0, 0, nullptr,
                                nullptr, nullptr, &context);
    // Read at once, before later calls can overwrite the thread's last error.
    DWORD create_error = GetLastError();
    // The checks go from the most specific cause to the least. An empty result means the procedure
    // never got as far as setup; an error in it explains the failure better than the code from
    // CreateWindowExW, which is used last.
    if (!context.result) return fail("CreateWindowExW did not run correctly");
    if (!*context.result) return fail(std::move(context.result->error()));
    if (!context.dispatcher) return fail("CreateWindowExW did not run correctly");
    p.state = std::move(**context.result);
    if (!hwnd) {
        // last_error reads the thread's error value, so the saved code is put back first.
        SetLastError(create_error);
        return fail(last_error());
    }
    p.platform_window = hwnd;
    p.dispatcher = context.dispatcher;

    p.direct_composition_disabled = direct_composition_disabled_by_environment();
    // Both executors share the dispatcher that was made during window creation, so they cannot be
    // built earlier.
    p.background.emplace(p.dispatcher);
    p.foreground.emplace(p.dispatcher);

    if (!headless) {
        IDropTargetHelper* helper = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IDropTargetHelper, reinterpret_cast<void**>(&helper));
        if (FAILED(hr)) return fail(hresult_error(hr).context("Error creating drop target helper."));
        if (!helper) return fail(Error("no object").context("Error creating drop target helper."));
        // The reference from CoCreateInstance belongs to the platform, and the destructor releases
        // it.
        p.drag_image = helper;
        // An executable without an icon is no reason to fail: the error is dropped and the icon
        // stays unset.
        if (auto icon = load_app_icon()) p.icon = *icon;
    }
    p.package_identity = read_package_identity();
    // The functions given to the opener hold the state weakly, so they do not keep it alive after
    // the platform is dropped. They then return a null cursor or do nothing.
    std::weak_ptr<PlatformState> weak_state = p.state;
    p.opener = new_window_opener(*platform, {.drawing = p.state->window_flag,
                                             .cursor_visible = p.state->cursor_visible,
                                             .current_cursor = p.state->current_cursor,
                                             .platform_cursor = [weak_state]() -> HCURSOR {
                                                 auto state = weak_state.lock();
                                                 return state ? state->current_cursor : nullptr;
                                             },
                                             .run_main_thread_tasks =
                                                 [weak_state] {
                                                     auto state = weak_state.lock();
                                                     if (!state) return;
                                                     // Runs queued tasks until the queue is empty,
                                                     // including those that a running task adds.
                                                     while (auto task = state->receiver.try_recv())
                                                         task->run();
                                                 },
                                             .recovery_sleep = p.options.recovery_sleep,
                                             .drag_image = p.drag_image});
    p.hover = native_window_hover();
    p.keyboard = native_keyboard_source();
    return platform;
}

// Undoes the setup in an order that matters: the vsync thread stops first, the power registration
// goes before the window it points to, and COM objects go before OLE. Each step allows for a
// create that failed early.
WindowsPlatform::~WindowsPlatform() {
    Impl& p = *impl_;
    p.stop_vsync_thread();
    if (p.power_registration) {
        if (!UnregisterSuspendResumeNotification(p.power_registration))
            log_error(platform_log_target, last_error());
        p.power_registration = nullptr;
    }
    if (p.platform_window && !DestroyWindow(p.platform_window))
        log_error(platform_log_target, last_error().context("Destroying platform window"));
    // Must come before OleUninitialize, which may unload the COM server that the object lives in.
    if (p.drag_image) p.drag_image->Release();
    p.drag_image = nullptr;
    p.state.reset();
    p.text_system.reset();
    p.direct_write.reset();
    // Ends OLE for the calling thread, so the platform must be dropped on the thread that created
    // it.
    if (p.ole_initialized) OleUninitialize();
}

BackgroundExecutor WindowsPlatform::background_executor() {
    return *impl_->background;
}

ForegroundExecutor WindowsPlatform::foreground_executor() {
    return *impl_->foreground;
}

std::shared_ptr<TextSystem> WindowsPlatform::text_system() {
    return impl_->text_system;
}

void WindowsPlatform::quit() {
    // PostQuitMessage posts to the queue of the thread that calls it, so it is run through the
    // foreground executor to reach the main thread. The quit therefore takes effect later, not
    // before this returns.
    impl_->foreground->spawn([] { PostQuitMessage(0); }).detach();
}

std::vector<std::shared_ptr<PlatformDisplay>> WindowsPlatform::displays() {
    auto found = enumerate_displays();
    // Building from the iterators converts each pointer to the interface type.
    return {found.begin(), found.end()};
}

std::shared_ptr<PlatformDisplay> WindowsPlatform::primary_display() {
    auto primary = primary_monitor();
    if (!primary) return nullptr;
    return std::make_shared<WindowsDisplay>(std::move(*primary));
}

void WindowsPlatform::set_displays_changed_callback(std::move_only_function<void()> callback) {
    impl_->state->callbacks.displays_changed.set(std::move(callback));
}

std::optional<WindowId> WindowsPlatform::active_window() {
    // GetActiveWindow gives null when the calling thread has no active window, and
    // find_window_by_handle turns that into none.
    auto core = find_window_by_handle(GetActiveWindow());
    if (!core) return std::nullopt;
    return core->framework_handle;
}

std::shared_ptr<WindowCore> WindowsPlatform::find_window_by_handle(HWND hwnd) const {
    if (!hwnd) return nullptr;
    // Readers share the lock; add_to_window_list takes it exclusively, since growing the vector
    // would invalidate the iteration below.
    std::shared_lock read(impl_->window_list->lock);
    // window_core is reached only for handles in this platform's own list, so a foreign handle
    // gives null.
    for (const auto& entry : impl_->window_list->entries)
        if (entry.hwnd == hwnd) return window_core(hwnd);
    return nullptr;
}

OneshotReceiver<Result<std::vector<std::shared_ptr<ScreenCaptureSource>>>>
WindowsPlatform::screen_capture_sources() {
    return failed_receiver<std::vector<std::shared_ptr<ScreenCaptureSource>>>(
        "vela was compiled without the screen-capture feature");
}

Result<std::unique_ptr<PlatformWindow>> WindowsPlatform::open_window(WindowId handle, WindowOptions options) {
    // Windows draw with the shared DirectX devices, so without them the request is refused before
    // the opener is called.
    if (!impl_->state->devices) return fail("cannot open windows while headless");
    auto opened = impl_->opener->open(handle, std::move(options));
    if (!opened) return fail(std::move(opened.error()));
    // The window joins the list only after it opened successfully, so a failed open leaves no
    // entry behind.
    add_to_window_list(std::move(opened->token), opened->hwnd, handle, std::move(opened->dialog_owner));
    return std::move(opened->window);
}

Task<Result<void>> WindowsPlatform::register_url_scheme(std::string_view) {
    return Task<Result<void>>::ready(fail("register_url_scheme unimplemented"));
}

void WindowsPlatform::set_quit_callback(std::move_only_function<bool()> callback) {
    impl_->state->callbacks.quit.set(std::move(callback));
}

void WindowsPlatform::set_suspend_callback(std::move_only_function<void()> callback) {
    impl_->state->callbacks.suspend.set(std::move(callback));
}

// Stores the callback, then registers the platform window for power notifications if that is not
// done yet. Replacing the callback does not register twice, and after a failed registration the
// next call tries again.
void WindowsPlatform::set_resume_callback(std::move_only_function<void()> callback) {
    impl_->state->callbacks.resume.set(std::move(callback));
    if (impl_->power_registration) return;
    // DEVICE_NOTIFY_WINDOW_HANDLE says that the first argument is a window, which then receives
    // the notifications as messages.
    HPOWERNOTIFY registration =
        RegisterSuspendResumeNotification(impl_->platform_window, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!registration) {
        log_error(platform_log_target, last_error());
        return;
    }
    impl_->power_registration = registration;
}

void WindowsPlatform::set_menu_action_callback(std::move_only_function<void(std::string action)> callback) {
    impl_->state->callbacks.menu_action.set(std::move(callback));
}

std::optional<ClipboardItem> WindowsPlatform::read_from_clipboard() {
    // The vela:: prefix is needed: inside the class the plain name finds this method, which takes
    // no arguments, and hides the free function.
    return vela::read_from_clipboard(impl_->platform_window);
}

void WindowsPlatform::write_to_clipboard(ClipboardItem item) {
    vela::write_to_clipboard(impl_->platform_window, item);
}

Result<std::optional<ClipboardItem>> WindowsPlatform::read_from_clipboard_again() {
    // Never an error on this platform; an empty optional still means that nothing could be read.
    return vela::read_from_clipboard(impl_->platform_window);
}

void WindowsPlatform::set_keyboard_layout_callback(std::move_only_function<void()> callback) {
    impl_->state->callbacks.keyboard_layout_changed.set(std::move(callback));
}

HWND WindowsPlatform::platform_window() const {
    return impl_->platform_window;
}

std::uint64_t WindowsPlatform::validation_number() const {
    return impl_->state->validation;
}

const std::shared_ptr<std::atomic<bool>>& WindowsPlatform::device_lost_flag() const {
    return impl_->device_lost;
}

bool WindowsPlatform::direct_composition_disabled() const {
    return impl_->direct_composition_disabled;
}

void WindowsPlatform::direct_composition_unavailable() {
    // Nothing here sets it back to false, so it holds for the rest of the platform's life,
    // whatever the environment variable said.
    impl_->direct_composition_disabled = true;
}

bool WindowsPlatform::has_package_identity() const {
    return impl_->package_identity;
}

bool WindowsPlatform::has_drag_image_helper() const {
    return impl_->drag_image != nullptr;
}

std::optional<HICON> WindowsPlatform::icon() const {
    return impl_->icon;
}

std::shared_ptr<DirectWriteTextSystem> WindowsPlatform::direct_write_text_system() const {
    return impl_->direct_write;
}

const DirectXDevices* WindowsPlatform::devices() const {
    // Points into the state's own storage, so the caller must not keep it past the platform or a
    // replacement of the devices. Null means there are none, as when headless.
    return impl_->state->devices ? &*impl_->state->devices : nullptr;
}

const std::shared_ptr<WindowsDispatcher>& WindowsPlatform::dispatcher() const {
    return impl_->dispatcher;
}

void WindowsPlatform::set_window_opener(std::unique_ptr<WindowOpener> opener) {
    // The platform always has an opener: one taken away would leave open_window nothing to
    // call, a fault of the caller.
    if (!opener) std::abort();
    impl_->opener = std::move(opener);
}

void WindowsPlatform::add_to_window_list(std::shared_ptr<void> token, HWND hwnd, WindowId handle,
                                         std::shared_ptr<DialogOwner> dialog_owner) {
    // Exclusive, so no reader sees the list while an entry is being added.
    std::unique_lock write(impl_->window_list->lock);
    impl_->window_list->entries.push_back({std::move(token), hwnd, handle, std::move(dialog_owner)});
}

std::vector<HWND> WindowsPlatform::window_list_handles() const {
    return impl_->window_list->handles();
}

void WindowsPlatform::set_dock_actions(std::vector<std::string> actions) {
    std::vector<DockAction> dock;
    for (auto& action : actions) {
        // Copies the text before the next line moves it away. The first two members of the entry
        // share this one string.
        auto title = std::make_shared<const std::string>(action);
        dock.push_back({title, title, std::move(action)});
    }
    // Replaces the whole list, so an empty vector clears the dock actions.
    impl_->state->dock_actions = std::move(dock);
}

void WindowsPlatform::set_window_hover(std::shared_ptr<WindowHover> hover) {
    // Null restores the system's own implementation, so the member is never left empty by this
    // call. The three setters below follow the same rule.
    impl_->hover = hover ? std::move(hover) : native_window_hover();
}

void WindowsPlatform::set_keyboard_source(std::shared_ptr<KeyboardSource> keyboard) {
    impl_->keyboard = keyboard ? std::move(keyboard) : native_keyboard_source();
}

void WindowsPlatform::set_path_prompter(std::shared_ptr<PathPrompter> prompter) {
    impl_->prompter = prompter ? std::move(prompter) : native_path_prompter();
}

void WindowsPlatform::set_jump_list_updater(std::shared_ptr<JumpListUpdater> updater) {
    impl_->jump_list = updater ? std::move(updater) : native_jump_list_updater();
}

}  // namespace vela
