// The app's windows: opening one with its view, the platform window's callbacks that
// reach it, and closing it (its platform window goes on a later turn of the loop).

#include "access_builder.h"
#include "app_state.h"

namespace vela::detail {

// Owns the app's windows in a map by id and routes platform events to them. Opening makes the
// platform window, wires its callbacks, lists the window and then builds its root view inside an
// update. Callbacks carry a weak app state and an id, and look the window up again inside an
// update, so one that comes late finds nothing and is dropped. Closing takes the window out of the
// map at once but parks its platform window until a posted task destroys it.
Result<AnyWindowHandle> AppState::open_window(WindowOptions options,
                                              FunctionRef<AnyView(Window&, App&)> build) {
    // The id is used up even if opening fails: when window 1 cannot open, the next attempt gets 2.
    WindowId id{next_window_++};
    // The background, idle interval and title are copied out first, since options is moved into
    // the platform call.
    auto background_appearance = options.background;
    auto idle = options.idle_frame_interval;
    std::string title =
        options.titlebar && options.titlebar->title ? *options.titlebar->title : std::string();
    auto opened = platform.open_window(id, std::move(options));
    if (!opened) return fail(std::move(opened.error()));
    std::unique_ptr<Window> window(new Window(app, *this, id, std::move(*opened)));
    window->title_ = std::move(title);
    window->idle_frame_interval_ = idle;
    install_callbacks(*window);
    // A background the platform applies to a window it has made, such as transparent.
    window->set_background_appearance(background_appearance);
    Window& shown = *window;
    // Listed before build runs, so that lookups by id already find the window while its view is
    // being made.
    windows_.emplace(id.value, std::move(window));
    batch([&] {
        AnyView root = build(shown, app);
        // The build may have removed its window, or the platform closed it meanwhile;
        // a closed window's view goes at once.
        auto it = windows_.find(id.value);
        if (it == windows_.end()) return;
        it->second->root_ = std::move(root);
        it->second->refresh();
    });
    return AnyWindowHandle{id};
}

// A window marked removed counts as gone here, although it stays in the map until it is closed.
Window* AppState::find_window(WindowId id) {
    auto it = windows_.find(id.value);
    if (it == windows_.end() || it->second->removed_) return nullptr;
    return it->second.get();
}

// The flag makes a second call do nothing, so one removal effect is queued. Outside an update the
// effect is applied at once, so the caller should not use the window afterwards.
void AppState::remove_window(Window& window) {
    if (window.removed_) return;
    window.removed_ = true;
    push(Effect{Effect::Kind::remove_window, nullptr, window.id().value});
}

void AppState::refresh_windows() {
    for (auto& [id, window] : windows_)
        window->refresh();
}

// Handles come in the order of opening, because ids only grow and the map is sorted by them.
std::vector<AnyWindowHandle> AppState::window_handles() const {
    std::vector<AnyWindowHandle> handles;
    for (const auto& [id, window] : windows_)
        if (!window->removed_) handles.push_back(AnyWindowHandle{window->id()});
    return handles;
}

// Looks in the map directly, not through find_window, so observers can still be taken off a window
// that is marked removed but not yet closed.
void AppState::remove_appearance_observer(WindowId id, std::uint64_t observer) {
    auto it = windows_.find(id.value);
    if (it != windows_.end()) it->second->remove_appearance_observer(observer);
}

void AppState::with_window(WindowId id, FunctionRef<void(Window&)> f) {
    // The lookup happens inside the update, and f is skipped when the window is gone. Callers
    // capture locals by reference, which relies on the work being run before this returns.
    batch([&] {
        if (Window* window = find_window(id)) f(*window);
    });
}

void AppState::install_callbacks(Window& window) {
    auto weak = weak_from_this();
    auto id = window.id();
    auto& pw = *window.platform_window_;
    pw.set_request_frame_callback([weak, id](RequestFrameOptions options) {
        auto state = weak.lock();
        if (!state) return;
        state->with_window(id, [&](Window& w) {
            // The root is empty until build has returned, and a frame asked for before then is
            // skipped.
            if (w.root_) state->frame_handler->request_frame(w, state->app, options);
        });
    });
    pw.set_input_callback([weak, id](PlatformInput input) {
        // This default result is what the platform gets when the app or window is gone or there is
        // no root view yet.
        DispatchEventResult result;
        auto state = weak.lock();
        if (!state) return result;
        state->with_window(id, [&](Window& w) {
            if (w.root_) result = state->frame_handler->dispatch_input(w, state->app, std::move(input));
        });
        return result;
    });
    pw.set_active_status_callback([weak, id](bool active) {
        if (auto state = weak.lock())
            state->with_window(id, [&](Window& w) {
                w.active_ = active;
                w.refresh();
            });
    });
    pw.set_hidden_status_callback([weak, id](bool hidden) {
        if (auto state = weak.lock()) state->with_window(id, [&](Window& w) { w.hidden_ = hidden; });
    });
    pw.set_hover_status_callback([weak, id](bool hovered) {
        if (auto state = weak.lock())
            state->with_window(id, [&](Window& w) {
                w.hovered_ = hovered;
                if (!hovered) w.pointer_left();
            });
    });
    pw.set_resize_callback([weak, id](Size<float> size, float scale) {
        if (auto state = weak.lock())
            state->with_window(id, [&](Window& w) {
                w.content_size_ = size;
                w.scale_factor_ = scale;
                w.refresh();
            });
    });
    pw.set_moved_callback([] {});
    pw.set_display_changed_callback([weak, id] {
        if (auto state = weak.lock()) state->with_window(id, [&](Window& w) { w.refresh(); });
    });
    // The framework keeps nothing open that the user or the system wants closed.
    pw.set_should_close_callback([] { return true; });
    // No view marks window controls.
    pw.set_hit_test_callback([]() -> std::optional<WindowControlArea> { return std::nullopt; });
    // Uses batch rather than with_window, which would pass over a window already marked removed
    // and leave it in the map.
    pw.set_close_callback([weak, id] {
        if (auto state = weak.lock()) state->batch([&] { state->close_window(id); });
    });
    pw.set_appearance_changed_callback([weak, id] {
        if (auto state = weak.lock()) state->with_window(id, [&](Window& w) { w.appearance_changed(); });
    });
    install_accessibility(*this, window);
}

// Does nothing for an id that is no longer listed, so closing twice is harmless. The window leaves
// the map before anything is destroyed, so code run by the teardown cannot find it.
void AppState::close_window(WindowId id) {
    auto it = windows_.find(id.value);
    if (it == windows_.end()) return;
    std::unique_ptr<Window> window = std::move(it->second);
    windows_.erase(it);
    AnyView root = std::move(window->root_);
    // Parked rather than destroyed, since this may be running inside the platform window's own
    // close callback.
    closed_platform_windows_.push_back(std::move(window->platform_window_));
    window.reset();
    // One posted task serves all closings until it runs: two windows closed before then are
    // dropped together.
    if (!closed_drop_posted_) {
        closed_drop_posted_ = true;
        (void)foreground.dispatcher()->dispatch_on_main_thread(Runnable([weak = weak_from_this()] {
                                                                   if (auto state = weak.lock())
                                                                       state->drop_closed_platform_windows();
                                                               }),
                                                               Priority::medium);
    }
    // The root view goes with its window (its release hooks run in this flush), once.
    root = AnyView();
    // Checked after the erase, so closing the last window of a launched app quits it; a headless
    // app keeps running.
    if (!headless && launched_ && windows_.empty()) platform.quit();
}

void AppState::drop_closed_platform_windows() {
    // The flag is reset and the list emptied before the platform windows are destroyed, so a
    // closing set off by their destruction goes into a fresh list and posts its own task.
    closed_drop_posted_ = false;
    auto closed = std::exchange(closed_platform_windows_, {});
    closed.clear();
}

}  // namespace vela::detail
