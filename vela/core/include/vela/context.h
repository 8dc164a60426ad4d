#pragma once
// The context of an update of one entity (notify, emit, observe, subscribe, defer,
// listeners, tasks), and the definitions of the entity and window handle operations and
// of App's templates that need both the app and the context. app.h includes this at its
// end, so code that includes either has both.

#include "vela/app.h"

namespace vela {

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
