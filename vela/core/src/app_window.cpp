// A window of the app: its platform window's size, display, title, background and
// activation, and the observers of its appearance.

#include "vela/app_window.h"

#include "app_state.h"
#include "frame.h"
#include "vela/backend/display.h"

#include <algorithm>

namespace vela {

// Keeps copies of the platform window's state for the app, while questions such as bounds and
// display go to the platform window each time. Appearance observers are shared entries with an id
// and an active flag: observe_appearance adds one, its Subscription takes it out through the app
// state, and appearance_changed calls those that are left. Removal is handed to the app state,
// which owns the window.
struct Window::AppearanceObserver {
    std::uint64_t id = 0;
    bool active = true;
    std::move_only_function<void(Window&, App&)> callback;
};

Window::Window(App& app, detail::AppState& state, WindowId id,
               std::unique_ptr<PlatformWindow> platform_window)
    : app_(app),
      state_(state),
      id_(id),
      platform_window_(std::move(platform_window)),
      frames_(std::make_unique<detail::WindowFrames>(*this)) {
    // Starting values only, so platform_window must not be null; later changes arrive through the
    // callbacks that AppState::install_callbacks sets.
    content_size_ = platform_window_->content_size();
    scale_factor_ = platform_window_->scale_factor();
    appearance_ = platform_window_->appearance();
    active_ = platform_window_->is_active();
    hidden_ = platform_window_->is_hidden();
    hovered_ = platform_window_->is_hovered();
}

Window::~Window() = default;

Bounds<float> Window::bounds() const {
    return platform_window_->bounds();
}

std::shared_ptr<PlatformDisplay> Window::display() const {
    return platform_window_->display();
}

std::optional<Win32WindowHandle> Window::native_handle() const {
    return platform_window_->window_handle();
}

void Window::set_title(std::string title) {
    // Passed on before the move below takes the string.
    platform_window_->set_title(title);
    title_ = std::move(title);
}

void Window::set_background_appearance(WindowBackgroundAppearance appearance) {
    background_ = appearance;
    platform_window_->set_background_appearance(appearance);
    refresh();
}

void Window::activate() {
    platform_window_->activate();
}

void Window::resize(Size<float> size) {
    platform_window_->resize(size);
}

Subscription Window::observe_appearance(std::move_only_function<void(Window&, App&)> callback) {
    auto observer = std::make_shared<AppearanceObserver>();
    observer->id = next_observer_++;
    observer->callback = std::move(callback);
    auto id = observer->id;
    appearance_observers_.push_back(std::move(observer));
    // Holds a weak handle and two ids, not the window, so ending it after the window or the app
    // has gone does nothing.
    return Subscription([state = state_.weak_from_this(), window = id_, id] {
        // Subscriptions end on the UI thread, where windows live.
        if (auto app = state.lock()) app->remove_appearance_observer(window, id);
    });
}

void Window::remove() {
    state_.remove_window(*this);
}

// Clears the flag as well as erasing the entry, because appearance_changed may be walking a copy
// that still holds this observer.
void Window::remove_appearance_observer(std::uint64_t id) {
    auto found = std::find_if(appearance_observers_.begin(), appearance_observers_.end(),
                              [&](const auto& o) { return o->id == id; });
    if (found == appearance_observers_.end()) return;
    (*found)->active = false;
    appearance_observers_.erase(found);
}

void Window::appearance_changed() {
    appearance_ = platform_window_->appearance();
    refresh();
    // The copy lets callbacks subscribe and unsubscribe during the loop. If observer 1 ends
    // observer 2 and adds 3, then 2 is skipped as inactive and 3 waits for the next change.
    auto observers = appearance_observers_;
    for (auto& observer : observers)
        if (observer->active && !removed_) observer->callback(*this, app_);
}

}  // namespace vela
