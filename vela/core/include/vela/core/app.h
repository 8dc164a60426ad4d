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

#include "vela/core/app_window.h"
#include "vela/core/async.h"
#include "vela/core/cursor.h"
#include "vela/core/entity.h"
#include "vela/core/error.h"
#include "vela/core/executor.h"
#include "vela/core/function_ref.h"
#include "vela/core/platform.h"
#include "vela/core/subscription.h"
#include "vela/core/task.h"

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

// What an update of one entity can do besides changing its state.
template <class T>
class Context {
  public:
    Context(App& app, detail::EntityCore& core) : app_(app), core_(core) {}

    App& app() const { return app_; }
    operator App&() const { return app_; }

    EntityId entity_id() const { return core_.id; }
    // A strong handle of this entity; asking for one after its last handle went, inside
    // its own update, is a broken invariant.
    Entity<T> entity() const {
        if (!core_.try_add_strong()) detail::released_in_update(core_);
        return Entity<T>(detail::StrongRef(core_.self.lock()));
    }
    WeakEntity<T> weak_entity() const { return WeakEntity<T>(core_.self.lock()); }

    // The entity changed: windows showing it want a new frame, and its observers (those
    // observing it now) are called once the outermost update is over, once however
    // often it was notified meanwhile.
    void notify() { detail::notify(app_, core_); }
    // Subscribers to events of type E learn of the event.
    template <class E>
    void emit(E event) {
        detail::emit(app_, core_, detail::type_key<E>(), std::make_shared<const E>(std::move(event)));
    }

    // Calls f(state, other, context) after every notification of `other`, while this
    // entity, `other` and the subscription live.
    template <class U, class F>
    Subscription observe(const Entity<U>& other, F&& f) {
        return detail::observe(
            app_, other.id(),
            [self = weak_entity(), watched = other.downgrade(), f = std::forward<F>(f)](App& cx) mutable {
                auto target = watched.upgrade();
                if (!target) return false;
                return static_cast<bool>(
                    self.update(cx, [&](T& state, Context<T>& c) { f(state, *target, c); }));
            });
    }
    // Calls f(state, emitter, event, context) for every event of type E the emitter
    // emits, while this entity, the emitter and the subscription live.
    template <class E, class U, class F>
    Subscription subscribe(const Entity<U>& emitter, F&& f) {
        return detail::subscribe(app_, emitter.id(), detail::type_key<E>(),
                                 [self = weak_entity(), source = emitter.downgrade(), f = std::forward<F>(f)](
                                     App& cx, const void* event) mutable {
                                     auto from = source.upgrade();
                                     if (!from) return false;
                                     return static_cast<bool>(self.update(cx, [&](T& state, Context<T>& c) {
                                         f(state, *from, *static_cast<const E*>(event), c);
                                     }));
                                 });
    }
    // Runs f(state, context) as an update of this entity after the current update,
    // unless the entity is gone by then.
    template <class F>
    void defer(F&& f) {
        app_.defer(
            [self = weak_entity(), f = std::forward<F>(f)](App& cx) mutable { (void)self.update(cx, f); });
    }
    // Runs f(state, app) when the entity is released, before its state goes.
    template <class F>
    void on_release(F&& f) {
        detail::on_release(app_, core_.id, [f = std::forward<F>(f)](App& cx, void* state) mutable {
            f(*static_cast<T*>(state), cx);
        }).detach();
    }
    // An element handler (mouse, key, click, hover, action, drop) that runs
    // f(state, event, window, context) as an update of this entity; once the entity is
    // gone it does nothing.
    template <class F>
    auto listener(F&& f) {
        return [self = weak_entity(), f = std::forward<F>(f)](const auto& event, Window& window,
                                                              App& cx) mutable {
            (void)self.update(cx, [&](T& state, Context<T>& c) { f(state, event, window, c); });
        };
    }
    // Runs on the UI thread the coroutine that f(weak handle of this entity, app)
    // answers. The task holds the weak handle only, so it keeps nothing alive.
    template <class F>
    requires std::is_invocable_v < std::decay_t<F>
    &, WeakEntity<T>, App& > auto spawn(F&& f) {
        return app_.spawn(
            [f = std::forward<F>(f), self = weak_entity()](App& cx) mutable { return f(self, cx); });
    }

  private:
    App& app_;
    detail::EntityCore& core_;
};

// --- Definitions of the handle operations that need the app ---

template <class T>
const T& Entity<T>::read(const App&) const {
    auto* state = ref_.core()->state;
    if (!state)
        detail::broken_invariant(std::string("vela: ") + std::string(detail::type_name<T>()) +
                                 " was read before its state was made");
    return *static_cast<const T*>(state);
}

template <class T>
template <class F>
decltype(auto) Entity<T>::update(App& cx, F&& f) const {
    // The control block outlives the update even when this handle does not: an entity
    // is released only once the outermost update is over.
    detail::EntityCore& core = *ref_.core();
    detail::begin_update(cx, core);
    struct End {
        App& cx;
        detail::EntityCore& core;
        ~End() { detail::end_update(cx, core); }
    } end{cx, core};
    Context<T> context(cx, core);
    return std::invoke(std::forward<F>(f), *static_cast<T*>(core.state), context);
}

template <class T>
template <class F>
auto WeakEntity<T>::update(App& cx, F&& f) const {
    using R = detail::UpdateResult<F, T&, Context<T>&>;
    auto entity = upgrade();
    if (!entity) return Result<R>(fail(std::string(entity_released_text)));
    if constexpr (std::is_void_v<R>) {
        entity->update(cx, std::forward<F>(f));
        return Result<void>();
    } else {
        return Result<R>(entity->update(cx, std::forward<F>(f)));
    }
}

template <class T, class F>
requires std::is_invocable_r_v < T, F&, Context<T>
& > Entity<T> App::new_entity(F&& build) {
    auto core = detail::new_entity_core(*this, detail::type_key<T>(), &detail::type_name<T>);
    Entity<T> handle{detail::StrongRef(core)};
    detail::batch(*this, [&] {
        Context<T> context(*this, *core);
        T* state = new T(build(context));
        detail::finish_entity(*this, *core, state, [](void* p) { delete static_cast<T*>(p); });
    });
    return handle;
}

template <class T>
requires(!std::is_invocable_v<T&, Context<std::decay_t<T>>&>) Entity<std::decay_t<T>> App::new_entity(
    T&& state) {
    using S = std::decay_t<T>;
    return new_entity<S>([&](Context<S>&) -> S { return std::forward<T>(state); });
}

template <class T, class F>
Subscription App::observe(const Entity<T>& entity, F&& f) {
    return detail::observe(*this, entity.id(),
                           [watched = entity.downgrade(), f = std::forward<F>(f)](App& cx) mutable {
                               auto target = watched.upgrade();
                               if (!target) return false;
                               f(*target, cx);
                               return true;
                           });
}

template <class E, class T, class F>
Subscription App::subscribe(const Entity<T>& emitter, F&& f) {
    return detail::subscribe(
        *this, emitter.id(), detail::type_key<E>(),
        [source = emitter.downgrade(), f = std::forward<F>(f)](App& cx, const void* event) mutable {
            auto from = source.upgrade();
            if (!from) return false;
            f(*from, *static_cast<const E*>(event), cx);
            return true;
        });
}

template <class T, class F>
Subscription App::observe_release(const Entity<T>& entity, F&& f) {
    return detail::on_release(*this, entity.id(), [f = std::forward<F>(f)](App& cx, void* state) mutable {
        f(*static_cast<T*>(state), cx);
    });
}

template <class F>
auto App::open_window(WindowOptions options, F&& build) {
    using Root = std::invoke_result_t<F&, Window&, App&>;
    using View = typename std::remove_cvref_t<decltype(std::declval<Root>().read(std::declval<App&>()))>;
    auto opened = detail::open_window(*this, std::move(options), [&](Window& window, App& cx) -> AnyView {
        return AnyView(build(window, cx));
    });
    if (!opened) return Result<WindowHandle<View>>(std::unexpected(std::move(opened.error())));
    return Result<WindowHandle<View>>(WindowHandle<View>{*opened});
}

template <class F>
auto AnyWindowHandle::update(App& cx, F&& f) const {
    using R = detail::UpdateResult<F, Window&, App&>;
    Window* window = detail::find_window(cx, id);
    if (!window) return Result<R>(fail(std::string(window_not_found_text)));
    if constexpr (std::is_void_v<R>) {
        detail::batch(cx, [&] { f(*window, cx); });
        return Result<void>();
    } else {
        std::optional<R> out;
        detail::batch(cx, [&] { out.emplace(f(*window, cx)); });
        return Result<R>(std::move(*out));
    }
}

template <class V>
Result<Entity<V>> WindowHandle<V>::root(App& cx) const {
    Window* window = detail::find_window(cx, this->id);
    std::optional<Entity<V>> root;
    if (window) root = window->root_view().template downcast<V>();
    if (!root) return fail(std::string(window_not_found_text));
    return std::move(*root);
}

template <class V>
template <class F>
auto WindowHandle<V>::update_root(App& cx, F&& f) const {
    using R = detail::UpdateResult<F, V&, Window&, Context<V>&>;
    Window* window = detail::find_window(cx, this->id);
    std::optional<Entity<V>> root;
    if (window) root = window->root_view().template downcast<V>();
    if (!root) return Result<R>(fail(std::string(window_not_found_text)));
    if constexpr (std::is_void_v<R>) {
        root->update(cx, [&](V& view, Context<V>& c) { f(view, *window, c); });
        return Result<void>();
    } else {
        return Result<R>(root->update(cx, [&](V& view, Context<V>& c) { return f(view, *window, c); }));
    }
}

}  // namespace vela
