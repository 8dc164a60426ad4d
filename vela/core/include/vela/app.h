#pragma once
// The app: the framework's state on the UI thread. It owns the entities, the windows and
// the globals, runs tasks and timers, and reaches the platform. Code gets the app (App&)
// in the launch callback, in updates, in tasks and in posted closures, always on the UI
// thread.
//
// Effects of an update (notifications, events, deferred work, removed windows, released
// entities) are applied once the outermost update has finished, in the order they were
// made; observers and event handlers therefore never run inside the update that caused
// them, and reach those that were subscribed when the effect was made.

#include "vela/app_window.h"
#include "vela/async.h"
#include "vela/backend/platform.h"
#include "vela/cursor.h"
#include "vela/entity.h"
#include "vela/error.h"
#include "vela/executor.h"
#include "vela/function_ref.h"
#include "vela/subscription.h"
#include "vela/task.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace vela {

class App;
class FrameHandler;
class KeyboardLayout;
class KeyboardMapper;
class PlatformDisplay;
class TextSystem;
struct ClipboardItem;

template <class T>
class Context;

namespace detail {

class AppState;
struct AppAccess;

// Ends the program with the message: for broken invariants only.
[[noreturn]] void broken_invariant(std::string_view message);

struct GlobalBox {
    virtual ~GlobalBox() = default;
};
template <class G>
struct GlobalOf final : GlobalBox {
    explicit GlobalOf(G v) : value(std::move(v)) {}
    G value;
};

// What every update touches, reachable without a call: the UI thread, how deep the
// updates under way are nested, and whether effects or releases wait for the end of the
// outermost one.
struct UpdateScope {
    std::thread::id ui_thread;
    int depth = 0;
    bool effects_waiting = false;
    const std::atomic<bool>* releases_waiting = nullptr;
};
UpdateScope& scope_of(App& cx);

// The app's operations behind the templates of this header.
std::shared_ptr<EntityCore> new_entity_core(App& cx, const void* type, std::string_view (*name)());
void finish_entity(App& cx, EntityCore& core, void* state, void (*destroy)(void*));
[[noreturn]] void updated_outside_ui_thread(const EntityCore& core);
[[noreturn]] void updated_twice(const EntityCore& core);
[[noreturn]] void released_in_update(const EntityCore& core);
// Applies what waits once the outermost update is over.
void flush(App& cx);
void push_notify(App& cx, EntityCore& core);
inline void notify(App& cx, EntityCore& core);
void emit(App& cx, EntityCore& emitter, const void* event_type, std::shared_ptr<const void> event);
Subscription observe(App& cx, EntityId observed, std::move_only_function<bool(App&)> callback);
Subscription subscribe(App& cx, EntityId emitter, const void* event_type,
                       std::move_only_function<bool(App&, const void*)> callback);
Subscription on_release(App& cx, EntityId entity, std::move_only_function<void(App&, void* state)> hook);
void batch(App& cx, FunctionRef<void()> work);
Window* find_window(App& cx, WindowId id);
Result<AnyWindowHandle> open_window(App& cx, WindowOptions options,
                                    FunctionRef<AnyView(Window&, App&)> build_root_view);
GlobalBox* find_global(const App& cx, const void* key);
void set_global(App& cx, const void* key, std::unique_ptr<GlobalBox> value);
std::unique_ptr<GlobalBox> take_global(App& cx, const void* key);
[[noreturn]] void missing_global(std::string_view type);

template <class F, class... Args>
using UpdateResult = std::invoke_result_t<F&, Args...>;

}  // namespace detail

// Posts closures to the app on the UI thread, from any thread. A copy can go anywhere.
class AppPoster {
  public:
    // Runs f(app) on the UI thread; false when the UI thread takes no more work. A
    // closure that arrives after the app has gone is dropped.
    bool post(std::move_only_function<void(App&)> f) const;

  private:
    friend class App;
    AppPoster(std::weak_ptr<detail::AppState> state, std::shared_ptr<Dispatcher> dispatcher)
        : state_(std::move(state)), dispatcher_(std::move(dispatcher)) {}
    std::weak_ptr<detail::AppState> state_;
    std::shared_ptr<Dispatcher> dispatcher_;
};

class App {
  public:
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();

    // --- Entities ---

    // A new entity whose state build(context) makes; the context already names the
    // entity, so the state can subscribe and spawn in its constructor.
    template <class T, class F>
    requires std::is_invocable_r_v < T, F&, Context<T>
    & > Entity<T> new_entity(F&& build);
    template <class T>
    requires(!std::is_invocable_v<T&, Context<std::decay_t<T>>&>) Entity<std::decay_t<T>> new_entity(
        T&& state);

    // Calls f(entity, app) after every notification of the entity, while both the
    // entity and the subscription live.
    template <class T, class F>
    Subscription observe(const Entity<T>& entity, F&& f);
    // Calls f(entity, event, app) for every event of type E the entity emits.
    template <class E, class T, class F>
    Subscription subscribe(const Entity<T>& emitter, F&& f);
    // Calls f(state, app) when the entity is released, before its state goes.
    template <class T, class F>
    Subscription observe_release(const Entity<T>& entity, F&& f);
    template <class T>
    void notify(const Entity<T>& entity) {
        detail::notify(*this, *entity.ref_.core());
    }
    // Runs f(app) after the current update (at once when there is none).
    void defer(std::move_only_function<void(App&)> f);

    // --- Globals: one value per type ---

    template <class G>
    void set_global(G value) {
        detail::set_global(*this, detail::type_key<G>(),
                           std::make_unique<detail::GlobalOf<G>>(std::move(value)));
    }
    template <class G>
    bool has_global() const {
        return detail::find_global(*this, detail::type_key<G>()) != nullptr;
    }
    template <class G>
    G* try_global() {
        auto* box = detail::find_global(*this, detail::type_key<G>());
        return box ? &static_cast<detail::GlobalOf<G>*>(box)->value : nullptr;
    }
    // The global; a missing one is a broken invariant.
    template <class G>
    G& global() {
        if (auto* value = try_global<G>()) return *value;
        detail::missing_global(detail::type_name<G>());
    }
    template <class G>
    std::optional<G> remove_global() {
        auto box = detail::take_global(*this, detail::type_key<G>());
        if (!box) return std::nullopt;
        return std::move(static_cast<detail::GlobalOf<G>*>(box.get())->value);
    }
    // Runs f(global, app) as an update.
    template <class G, class F>
    decltype(auto) update_global(F&& f) {
        G& value = global<G>();
        if constexpr (std::is_void_v<detail::UpdateResult<F, G&, App&>>) {
            detail::batch(*this, [&] { f(value, *this); });
        } else {
            std::optional<detail::UpdateResult<F, G&, App&>> out;
            detail::batch(*this, [&] { out.emplace(f(value, *this)); });
            return std::move(*out);
        }
    }

    // --- Tasks ---

    BackgroundExecutor background_executor() const;
    ForegroundExecutor foreground_executor() const;
    // Runs the coroutine on the UI thread.
    template <class T>
    Task<T> spawn(Async<T> coroutine) {
        return foreground_executor().spawn(std::move(coroutine));
    }
    // Runs the coroutine that f(app) answers on the UI thread; f lives as long as it.
    template <class F>
    requires std::is_invocable_v < std::decay_t<F>
    &, App& > auto spawn(F&& f) {
        return foreground_executor().spawn([f = std::forward<F>(f), this]() mutable { return f(*this); });
    }
    // Completes once the delay has passed.
    Task<void> timer(Delay delay) const;
    // The current instant of the platform's clock (a virtual one in tests).
    Instant now() const;
    AppPoster poster() const;

    // --- Windows ---

    // Opens a window and shows in it the view that build(window, app) makes; answers the
    // window's handle, or the platform's error, in which case no view was made and no
    // window is left behind.
    template <class F>
    auto open_window(WindowOptions options, F&& build);
    // Runs f(window, app) inside the window; "window not found" once it is gone.
    template <class F>
    auto update_window(AnyWindowHandle handle, F&& f) {
        return handle.update(*this, std::forward<F>(f));
    }
    // The open windows, in the order they were opened.
    std::vector<AnyWindowHandle> windows() const;
    // Asks every open window for a new frame.
    void refresh_windows();
    // Switches between windowed and headless mode: refused while a window is open,
    // otherwise the platform's answer. The task is complete at once.
    Task<Result<void>> switch_windowing_mode(WindowingMode mode);
    WindowingMode windowing_mode();
    // Replaces how windows draw frames and dispatch input.
    void set_frame_handler(std::unique_ptr<FrameHandler> handler);

    // --- The app's life ---

    // Asks the platform to end the loop; run() then returns.
    void quit();
    // Runs f(app) once when the app quits, before run() returns.
    Subscription on_quit(std::move_only_function<void(App&)> f);
    // In headless mode closing the last window does not quit the app.
    bool is_headless() const;

    // --- Platform services ---

    std::shared_ptr<PlatformDisplay> primary_display();
    std::vector<std::shared_ptr<PlatformDisplay>> displays();
    std::shared_ptr<TextSystem> text_system();
    std::vector<std::string> all_font_names();
    // The system's light or dark appearance.
    WindowAppearance window_appearance();
    void open_url(std::string_view url);
    std::optional<ClipboardItem> read_from_clipboard();
    void write_to_clipboard(ClipboardItem item);
    void set_cursor_style(CursorStyle style);
    // The active keyboard layout and its mapper, asked again after every layout change.
    const KeyboardLayout& keyboard_layout() const;
    const std::shared_ptr<KeyboardMapper>& keyboard_mapper() const;
    // Runs f(app) after each keyboard layout change.
    Subscription on_keyboard_layout_change(std::move_only_function<void(App&)> f);
    Platform& platform();

  private:
    friend class Application;
    friend struct detail::AppAccess;
    friend detail::UpdateScope& detail::scope_of(App& cx);
    template <class T>
    friend class Entity;
    explicit App(Platform& platform);
    std::shared_ptr<detail::AppState> state_;
    detail::UpdateScope* scope_ = nullptr;
};

namespace detail {

inline UpdateScope& scope_of(App& cx) {
    return *cx.scope_;
}

inline void begin_update(App& cx, EntityCore& core) {
    auto& scope = scope_of(cx);
    if (std::this_thread::get_id() != scope.ui_thread) updated_outside_ui_thread(core);
    if (core.leased) updated_twice(core);
    core.leased = true;
    ++scope.depth;
}

inline void end_update(App& cx, EntityCore& core) {
    core.leased = false;
    auto& scope = scope_of(cx);
    if (--scope.depth == 0 &&
        (scope.effects_waiting || scope.releases_waiting->load(std::memory_order_acquire)))
        flush(cx);
}

inline void notify(App& cx, EntityCore& core) {
    if (!core.notify_pending) push_notify(cx, core);
}

}  // namespace detail

}  // namespace vela

// The update context and the operations of the handles and of App that need it.
#include "vela/context.h"
