// A headless window's operations: its state, its callbacks, the frames it records, and
// the moves, resizes and activations carried out on the main thread.

#include "vela/headless/headless_window.h"

#include "headless_shared.h"
#include "vela/oneshot.h"

#include <utility>

namespace vela {

namespace {

// Where a window without bounds of its own goes: the primary display's default, or
// 1024 x 768 at the origin when there is no display.
Bounds<float> default_bounds(const detail::HeadlessShared& shared) {
    if (!shared.displays.empty()) return shared.displays.front()->default_window_bounds();
    return Bounds<float>{{0, 0}, {1024, 768}};
}

}  // namespace

// The platform pointer must not be null, as it is read here, but the window keeps it weakly and
// may outlive the platform.
HeadlessWindow::HeadlessWindow(std::shared_ptr<detail::HeadlessShared> platform, WindowId id,
                               WindowOptions options)
    : platform_(platform), id_(id), options_(std::move(options)) {
    bounds_ = options_.bounds ? options_.bounds->bounds : default_bounds(*platform);
    maximized_ = options_.bounds && options_.bounds->state == WindowBounds::State::maximized;
    fullscreen_ = options_.bounds && options_.bounds->state == WindowBounds::State::fullscreen;
    // Appearance and handle are copied at opening. A later appearance change arrives through
    // set_appearance; the handle stays as it is.
    appearance_ = platform->appearance;
    handle_ = platform->window_handle;
    if (options_.titlebar && options_.titlebar->title) title_ = *options_.titlebar->title;
    hidden_ = !options_.show;
}

HeadlessWindow::~HeadlessWindow() {
    // Does nothing if the window was closed earlier; otherwise the close callback runs during
    // destruction.
    close_now();
}

WindowBounds HeadlessWindow::window_bounds() const {
    WindowBounds bounds;
    bounds.bounds = bounds_;
    // Fullscreen wins when both flags are set. The bounds are the same whatever the state.
    bounds.state = fullscreen_  ? WindowBounds::State::fullscreen
                   : maximized_ ? WindowBounds::State::maximized
                                : WindowBounds::State::windowed;
    return bounds;
}

std::shared_ptr<PlatformDisplay> HeadlessWindow::display() const {
    auto shared = platform_.lock();
    if (!shared || shared->displays.empty()) return nullptr;
    // The centre decides which display the window is on. Left and top edges count as inside, right
    // and bottom ones do not, so a centre on a shared edge has one owner: a window at x 900, 200
    // wide, has its centre at 1000 and belongs to the display starting at 1000, not the one ending
    // there.
    float cx = bounds_.origin.x + bounds_.size.width / 2;
    float cy = bounds_.origin.y + bounds_.size.height / 2;
    for (const auto& display : shared->displays) {
        auto b = display->bounds();
        if (cx >= b.origin.x && cx < b.origin.x + b.size.width && cy >= b.origin.y &&
            cy < b.origin.y + b.size.height)
            return display;
    }
    // A centre outside all displays falls back to the primary one.
    return shared->displays.front();
}

void HeadlessWindow::set_input_handler(std::unique_ptr<InputHandler> handler) {
    // The old handler is destroyed at the end of the function, when the new one is already in
    // place.
    auto replaced = std::exchange(input_handler_, std::move(handler));
}

std::unique_ptr<InputHandler> HeadlessWindow::take_input_handler() {
    // The window is left without a handler until the next set_input_handler.
    return std::move(input_handler_);
}

OneshotReceiver<std::size_t> HeadlessWindow::prompt(PromptLevel, std::string_view,
                                                    std::optional<std::string_view>,
                                                    std::span<const PromptButton>) {
    // Nobody answers on a headless platform: the prompt is canceled.
    auto [tx, rx] = oneshot<std::size_t>();
    // The sender is dropped on return, which is what cancels the prompt. A structured binding is
    // not moved implicitly, hence the explicit move.
    return std::move(rx);
}

// Carries a change out later on the main thread. The task takes the id and not a pointer to the
// window, which may be destroyed before the task runs.
void HeadlessWindow::post(std::move_only_function<void(HeadlessWindow&)> change) {
    auto shared = platform_.lock();
    if (!shared) return;
    (void)shared->dispatcher->dispatch_on_main_thread(
        Runnable([weak = platform_, id = id_, change = std::move(change)]() mutable {
            auto shared = weak.lock();
            if (!shared) return;
            // A window closed in the meantime is no longer found, and the change is dropped.
            if (auto* window = shared->find(id)) change(*window);
        }),
        Priority::medium);
}

void HeadlessWindow::resize(Size<float> size) {
    // The bounds change when the task runs, so window_bounds still gives the old size right after
    // this call.
    post([size](HeadlessWindow& window) {
        window.bounds_.size = size;
        window.callbacks_.resize.invoke(size, window.scale_factor_);
    });
}

void HeadlessWindow::activate() {
    post([](HeadlessWindow& window) {
        // A hidden window is shown first, so its hidden status is reported before its active
        // status.
        if (window.hidden_) {
            window.hidden_ = false;
            window.callbacks_.hidden_status.invoke(false);
        }
        if (auto shared = window.platform_.lock()) shared->activate(window.id_);
    });
}

void HeadlessWindow::minimize() {
    post([](HeadlessWindow& window) {
        // Already hidden, there is no change to report.
        if (window.hidden_) return;
        // This does not touch the active window: a minimized window stays active until another
        // takes over or it is deactivated.
        window.hidden_ = true;
        window.callbacks_.hidden_status.invoke(true);
    });
}

void HeadlessWindow::set_request_frame_callback(std::move_only_function<void(RequestFrameOptions)> callback) {
    callbacks_.request_frame.set(std::move(callback));
}
void HeadlessWindow::set_input_callback(
    std::move_only_function<DispatchEventResult(PlatformInput)> callback) {
    callbacks_.input.set(std::move(callback));
}
void HeadlessWindow::set_active_status_callback(std::move_only_function<void(bool)> callback) {
    // open_window activates a new window before handing it to the caller, so a callback set here
    // does not hear of that first activation.
    callbacks_.active_status.set(std::move(callback));
}
void HeadlessWindow::set_hidden_status_callback(std::move_only_function<void(bool)> callback) {
    callbacks_.hidden_status.set(std::move(callback));
}
void HeadlessWindow::set_hover_status_callback(std::move_only_function<void(bool)> callback) {
    callbacks_.hover_status.set(std::move(callback));
}
void HeadlessWindow::set_resize_callback(std::move_only_function<void(Size<float>, float)> callback) {
    callbacks_.resize.set(std::move(callback));
}
void HeadlessWindow::set_moved_callback(std::move_only_function<void()> callback) {
    callbacks_.moved.set(std::move(callback));
}
void HeadlessWindow::set_display_changed_callback(std::move_only_function<void()> callback) {
    callbacks_.display_changed.set(std::move(callback));
}
void HeadlessWindow::set_should_close_callback(std::move_only_function<bool()> callback) {
    callbacks_.should_close.set(std::move(callback));
}
void HeadlessWindow::set_hit_test_callback(
    std::move_only_function<std::optional<WindowControlArea>()> callback) {
    callbacks_.hit_test.set(std::move(callback));
}
void HeadlessWindow::set_close_callback(std::move_only_function<void()> callback) {
    callbacks_.close.set(std::move(callback));
}
void HeadlessWindow::set_appearance_changed_callback(std::move_only_function<void()> callback) {
    callbacks_.appearance_changed.set(std::move(callback));
}

// The first frame is moved in. From the second on, the caller gets back the frame before, with its
// contents still in it.
void HeadlessWindow::draw(Scene&& scene) {
    // The last scene's lists go back to the caller to be filled again.
    if (last_scene_) std::swap(*last_scene_, scene);
    else last_scene_.emplace(std::move(scene));
    ++frames_drawn_;
}

void HeadlessWindow::request_frame(RequestFrameOptions options) {
    if (closed_) return;
    callbacks_.request_frame.invoke(options);
}

DispatchEventResult HeadlessWindow::deliver_input(PlatformInput input) {
    if (closed_) return {};
    // Without an input callback the result is the default one.
    return callbacks_.input.invoke(std::move(input)).value_or(DispatchEventResult{});
}

// True means this call closed the window; false means that it was closed already or that the
// callback refused.
bool HeadlessWindow::request_close() {
    if (closed_) return false;
    // Without a callback nothing objects.
    if (!callbacks_.should_close.invoke().value_or(true)) return false;
    close_now();
    return true;
}

void HeadlessWindow::close_now() {
    if (closed_) return;
    // Set before anything else, so a close callback that leads back here does not run the closing
    // twice.
    closed_ = true;
    if (auto shared = platform_.lock()) {
        // Removed before the close callback runs, so a callback that looks at the open windows
        // does not find this one.
        shared->windows.erase(id_.value);
        // The active window is cleared without an active-status report, and no other window takes
        // its place.
        if (shared->active == id_) shared->active.reset();
    }
    callbacks_.close.invoke();
}

void HeadlessWindow::set_scale_factor(float scale) {
    // Scale and size share the resize callback, which here gets the unchanged size. Unlike resize,
    // this takes effect at once.
    scale_factor_ = scale;
    callbacks_.resize.invoke(bounds_.size, scale_factor_);
}

void HeadlessWindow::set_appearance(WindowAppearance appearance) {
    // The callback takes no argument, so the new value must be in place for it to read.
    appearance_ = appearance;
    callbacks_.appearance_changed.invoke();
}

void HeadlessWindow::set_active(bool active) {
    auto shared = platform_.lock();
    if (!shared) return;
    if (active) {
        shared->activate(id_);
    } else if (shared->active == id_) {
        // Deactivating the active window leaves none active. For a window that is not active, the
        // call changes nothing.
        shared->activate(std::nullopt);
    }
}

void HeadlessWindow::set_hovered(bool hovered) {
    // Repeating the present state is not reported.
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    callbacks_.hover_status.invoke(hovered);
}

void HeadlessWindow::set_modifiers(Modifiers modifiers, Capslock capslock) {
    modifiers_ = modifiers;
    capslock_ = capslock;
}

namespace detail {

void HeadlessShared::activate(std::optional<WindowId> id) {
    if (active == id) return;
    // The new value is stored before the callbacks run, so they see the new active window. Going
    // from 1 to 2, active becomes 2, then window 1 reports false and window 2 reports true.
    auto previous = std::exchange(active, id);
    if (previous) {
        if (auto* window = find(*previous)) {
            window->active_ = false;
            window->callbacks_.active_status.invoke(false);
        }
    }
    if (id) {
        // Looked up after the first callback, which may have closed this window.
        if (auto* window = find(*id)) {
            window->active_ = true;
            window->callbacks_.active_status.invoke(true);
        }
    }
}

void HeadlessShared::end_loop() {
    if (loop_ended) return;
    // Set before the callback, so a quit callback that leads back here does not run again. Its
    // result is not used.
    loop_ended = true;
    callbacks.quit.invoke();
}

}  // namespace detail

}  // namespace vela

namespace vela {

void HeadlessWindow::init_accessibility(AccessibilityHandlers handlers) {
    access_handlers_ = std::move(handlers);
    // Called before this method returns, so the handlers are already stored if it calls back into
    // the window.
    if (access_handlers_->ready) access_handlers_->ready();
}

void HeadlessWindow::update_accessibility_tree(AccessTreeUpdate update) {
    // Counts updates that are then ignored for want of a client, too.
    ++access_updates_;
    if (!access_handlers_ || !client_connected_) return;
    // Copied here because the next line moves the update into the tree.
    last_access_update_ = update;
    access_tree_.apply(std::move(update));
}

bool HeadlessWindow::connect_accessibility_client() {
    if (!access_handlers_ || !access_handlers_->activation || closed_) return false;
    // A second connect succeeds without asking for the tree again.
    if (client_connected_) return true;
    // Set before activation is called, so an update sent from within it is not ignored.
    client_connected_ = true;
    // Starts from an empty tree, so nothing from an earlier connection remains.
    access_tree_ = AccessTree{};
    access_tree_.apply(access_handlers_->activation());
    return true;
}

void HeadlessWindow::disconnect_accessibility_client() {
    if (!client_connected_) return;
    // Cleared before the handler runs, so updates it sends are counted but not applied.
    client_connected_ = false;
    access_tree_ = AccessTree{};
    if (access_handlers_ && access_handlers_->deactivation) access_handlers_->deactivation();
}

void HeadlessWindow::request_accessibility_action(AccessActionRequest request) {
    post([request = std::move(request)](HeadlessWindow& window) mutable {
        // The connection is tested when the task runs: a request still queued when the client
        // disconnects is dropped.
        if (window.access_handlers_ && window.access_handlers_->action && window.client_connected_)
            window.access_handlers_->action(std::move(request));
    });
}

}  // namespace vela
