// The app's state on the UI thread (entities, handlers, windows, globals, the effects
// queue) and the App operations that reach it and the platform.

#include "vela/core/app.h"

#include "access_builder.h"
#include "app_state.h"
#include "vela/core/clipboard.h"
#include "vela/core/display.h"
#include "vela/core/log.h"
#include "vela/core/scene.h"
#include "vela/core/text_system.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vela {

namespace detail {

namespace {

constexpr std::string_view log_target = "vela::app";

}  // namespace

[[noreturn]] void broken_invariant(std::string_view message) {
    VELA_LOG_ERROR(log_target, std::string(message));
    log_flush();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

[[noreturn]] void missing_global(std::string_view type) {
    broken_invariant("vela: there is no global of type " + std::string(type));
}

AppState::AppState(App& a, Platform& p)
    : app(a),
      platform(p),
      main_thread(std::this_thread::get_id()),
      background(p.background_executor()),
      foreground(p.foreground_executor()),
      frame_handler(make_element_frames()) {}

AppState::~AppState() = default;

void AppState::attach() {
    foreground.registry()->set_step_scope(this);
    entities = std::make_shared<EntityRegistry>(
        [weak = weak_from_this(), dispatcher = foreground.dispatcher(), main = main_thread] {
            // On the UI thread inside an update the flush at its end takes the queue.
            if (std::this_thread::get_id() == main) {
                auto state = weak.lock();
                if (state && (state->scope.depth > 0 || state->flushing_)) return;
            }
            (void)dispatcher->dispatch_on_main_thread(Runnable([weak] {
                                                          if (auto state = weak.lock()) state->batch([] {});
                                                      }),
                                                      Priority::medium);
        });
    scope.ui_thread = main_thread;
    scope.releases_waiting = &entities->pending_flag();
}

void AppState::shut_down() {
    shutting_down_ = true;
    foreground.shut_down_tasks();
    foreground.registry()->set_step_scope(nullptr);
    ++scope.depth;
    // Windows close without running any more of the app; their views are released
    // below with everything else.
    std::vector<AnyView> roots;
    for (auto& [id, window] : windows_) {
        roots.push_back(std::move(window->root_));
        closed_platform_windows_.push_back(std::move(window->platform_window_));
    }
    windows_.clear();
    closed_platform_windows_.clear();
    roots.clear();
    globals.clear();
    effects_.clear();
    payloads_.clear();
    quit_observers_.clear();
    keyboard_observers_.clear();
    // Releases may release more.
    while (entities->pending()) {
        for (auto& core : entities->take())
            release(core);
        effects_.clear();
        payloads_.clear();
    }
    released_while_notified_.clear();
    --scope.depth;
    observers_.clear();
    event_handlers_.clear();
    release_hooks_.clear();
}

void AppState::batch(FunctionRef<void()> work) {
    ++scope.depth;
    struct End {
        AppState& state;
        ~End() {
            if (--state.scope.depth == 0) state.flush();
        }
    } end{*this};
    work();
}

void AppState::flush() {
    if (flushing_ || shutting_down_) return;
    if (next_effect_ == effects_.size() && !entities->pending()) return;
    if (std::this_thread::get_id() != main_thread)
        broken_invariant("vela: the app's effects were applied outside the UI thread");
    flushing_ = true;
    ++scope.depth;
    for (;;) {
        if (entities->pending()) {
            for (auto& core : entities->take())
                release(core);
            continue;
        }
        if (next_effect_ == effects_.size()) break;
        Effect effect = effects_[next_effect_++];
        apply(effect);
    }
    effects_.clear();
    next_effect_ = 0;
    scope.effects_waiting = false;
    released_while_notified_.clear();
    --scope.depth;
    flushing_ = false;
}

void AppState::push(Effect effect) {
    effects_.push_back(effect);
    scope.effects_waiting = true;
    if (scope.depth == 0) flush();
}

void AppState::apply(const Effect& effect) {
    switch (effect.kind) {
        case Effect::Kind::notify: {
            auto& core = *effect.entity;
            core.notify_pending = false;
            if (core.released) return;
            call_handlers(HandlerSet::observers, core.id.value, nullptr, nullptr);
            return;
        }
        case Effect::Kind::emit: {
            EffectPayload payload = std::move(payloads_.front());
            payloads_.pop_front();
            call_handlers(HandlerSet::events, effect.id, payload.event_type, payload.event.get());
            return;
        }
        case Effect::Kind::deferred: {
            EffectPayload payload = std::move(payloads_.front());
            payloads_.pop_front();
            payload.deferred(app);
            return;
        }
        case Effect::Kind::remove_window:
            close_window(WindowId{effect.id});
            return;
    }
}

void AppState::release(const std::shared_ptr<EntityCore>& core) {
    if (core->released) return;
    core->released = true;
    if (core->notify_pending) released_while_notified_.push_back(core);
    auto key = core->id.value;
    if (auto it = release_hooks_.find(key); it != release_hooks_.end()) {
        HandlerList hooks = std::move(it->second);
        release_hooks_.erase(it);
        for (auto& hook : hooks)
            if (hook->active) hook->callback(app, core->state);
    }
    observers_.erase(key);
    event_handlers_.erase(key);
    if (core->state) {
        auto* state = std::exchange(core->state, nullptr);
        // Destroying the state drops the handles it held; their releases are queued.
        core->destroy(state);
    }
}

std::shared_ptr<EntityCore> AppState::new_entity_core(const void* type, std::string_view (*name)()) {
    auto core = std::make_shared<EntityCore>();
    core->id = EntityId{next_entity_++};
    core->type = type;
    core->name = name;
    core->registry = entities;
    core->self = core;
    // Nothing updates the entity before its state is made.
    core->leased = true;
    return core;
}

[[noreturn]] void updated_outside_ui_thread(const EntityCore& core) {
    broken_invariant("vela: " + std::string(core.name()) + " was updated outside the UI thread");
}

[[noreturn]] void updated_twice(const EntityCore& core) {
    broken_invariant("vela: " + std::string(core.name()) +
                     " is already being updated (an entity cannot be updated inside its own update)");
}

[[noreturn]] void released_in_update(const EntityCore& core) {
    broken_invariant("vela: a handle of " + std::string(core.name()) +
                     " was asked for after its last handle went, inside its own update");
}

void flush(App& cx) {
    AppAccess::state(cx).flush();
}

void push_notify(App& cx, EntityCore& core) {
    AppAccess::state(cx).notify(core);
}

void AppState::notify(EntityCore& core) {
    // Windows showing the entity want a frame now; its observers hear of it once the
    // outermost update is over (those observing when the notification is made).
    for (auto& [id, window] : windows_)
        if (window->root_.id() == core.id || window->shows_view(core.id)) window->refresh();
    if (core.notify_pending || observers_.find(core.id.value) == observers_.end()) return;
    core.notify_pending = true;
    push(Effect{Effect::Kind::notify, &core, 0});
}

void AppState::emit(EntityCore& emitter, const void* type, std::shared_ptr<const void> event) {
    payloads_.push_back(EffectPayload{type, std::move(event), nullptr});
    push(Effect{Effect::Kind::emit, nullptr, emitter.id.value});
}

void AppState::defer(std::move_only_function<void(App&)> work) {
    payloads_.push_back(EffectPayload{nullptr, nullptr, std::move(work)});
    push(Effect{Effect::Kind::deferred, nullptr, 0});
}

HandlerList* AppState::handlers(HandlerSet set, std::uint64_t key, bool create) {
    std::unordered_map<std::uint64_t, HandlerList>* map = nullptr;
    switch (set) {
        case HandlerSet::observers:
            map = &observers_;
            break;
        case HandlerSet::events:
            map = &event_handlers_;
            break;
        case HandlerSet::releases:
            map = &release_hooks_;
            break;
        case HandlerSet::quit:
            return &quit_observers_;
        case HandlerSet::keyboard:
            return &keyboard_observers_;
    }
    if (create) return &(*map)[key];
    auto it = map->find(key);
    return it == map->end() ? nullptr : &it->second;
}

Subscription AppState::add_handler(HandlerSet set, std::uint64_t key, const void* event_type,
                                   std::move_only_function<bool(App&, const void*)> callback) {
    auto handler = std::make_shared<Handler>();
    handler->id = next_handler_++;
    handler->event_type = event_type;
    handler->callback = std::move(callback);
    auto id = handler->id;
    handlers(set, key, true)->push_back(std::move(handler));
    return Subscription([weak = weak_from_this(), set, key, id, dispatcher = foreground.dispatcher()] {
        if (dispatcher->is_main_thread()) {
            if (auto state = weak.lock()) state->remove_handler(set, key, id);
            return;
        }
        (void)dispatcher->dispatch_on_main_thread(Runnable([weak, set, key, id] {
                                                      if (auto state = weak.lock())
                                                          state->remove_handler(set, key, id);
                                                  }),
                                                  Priority::medium);
    });
}

void AppState::remove_handler(HandlerSet set, std::uint64_t key, std::uint64_t id) {
    auto* list = handlers(set, key, false);
    if (!list) return;
    auto it = std::find_if(list->begin(), list->end(), [&](const auto& h) { return h->id == id; });
    if (it == list->end()) return;
    (*it)->active = false;
    // A list that is being walked keeps its entries (the handler may be the one that
    // runs) until the walk is over.
    if (dispatching_ > 0) {
        compact_.emplace_back(set, key);
        return;
    }
    list->erase(it);
    if (list->empty()) erase_handlers(set, key);
}

void AppState::erase_handlers(HandlerSet set, std::uint64_t key) {
    switch (set) {
        case HandlerSet::observers:
            observers_.erase(key);
            break;
        case HandlerSet::events:
            event_handlers_.erase(key);
            break;
        case HandlerSet::releases:
            release_hooks_.erase(key);
            break;
        case HandlerSet::quit:
        case HandlerSet::keyboard:
            break;
    }
}

void AppState::call_handlers(HandlerSet set, std::uint64_t key, const void* event_type, const void* payload) {
    auto* list = handlers(set, key, false);
    if (!list || list->empty()) return;
    // Handlers may subscribe and unsubscribe while they run: the walk looks the list up
    // again at each step, and reaches only the handlers that were there when it began.
    ++dispatching_;
    std::size_t count = list->size();
    for (std::size_t i = 0; i < count; ++i) {
        list = handlers(set, key, false);
        if (!list || i >= list->size()) break;
        Handler& handler = *(*list)[i];
        if (!handler.active || handler.event_type != event_type) continue;
        if (!handler.callback(app, payload)) remove_handler(set, key, handler.id);
    }
    if (--dispatching_ == 0 && !compact_.empty()) {
        for (auto [removed_set, removed_key] : std::exchange(compact_, {})) {
            auto* walked = handlers(removed_set, removed_key, false);
            if (!walked) continue;
            std::erase_if(*walked, [](const auto& h) { return !h->active; });
            if (walked->empty()) erase_handlers(removed_set, removed_key);
        }
    }
}

Result<AnyWindowHandle> AppState::open_window(WindowOptions options,
                                              FunctionRef<AnyView(Window&, App&)> build) {
    WindowId id{next_window_++};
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

Window* AppState::find_window(WindowId id) {
    auto it = windows_.find(id.value);
    if (it == windows_.end() || it->second->removed_) return nullptr;
    return it->second.get();
}

void AppState::remove_window(Window& window) {
    if (window.removed_) return;
    window.removed_ = true;
    push(Effect{Effect::Kind::remove_window, nullptr, window.id().value});
}

void AppState::refresh_windows() {
    for (auto& [id, window] : windows_)
        window->refresh();
}

std::vector<AnyWindowHandle> AppState::window_handles() const {
    std::vector<AnyWindowHandle> handles;
    for (const auto& [id, window] : windows_)
        if (!window->removed_) handles.push_back(AnyWindowHandle{window->id()});
    return handles;
}

void AppState::remove_appearance_observer(WindowId id, std::uint64_t observer) {
    auto it = windows_.find(id.value);
    if (it != windows_.end()) it->second->remove_appearance_observer(observer);
}

void AppState::with_window(WindowId id, FunctionRef<void(Window&)> f) {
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
            if (w.root_) state->frame_handler->request_frame(w, state->app, options);
        });
    });
    pw.set_input_callback([weak, id](PlatformInput input) {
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
    pw.set_close_callback([weak, id] {
        if (auto state = weak.lock()) state->batch([&] { state->close_window(id); });
    });
    pw.set_appearance_changed_callback([weak, id] {
        if (auto state = weak.lock()) state->with_window(id, [&](Window& w) { w.appearance_changed(); });
    });
    install_accessibility(*this, window);
}

void AppState::close_window(WindowId id) {
    auto it = windows_.find(id.value);
    if (it == windows_.end()) return;
    std::unique_ptr<Window> window = std::move(it->second);
    windows_.erase(it);
    AnyView root = std::move(window->root_);
    closed_platform_windows_.push_back(std::move(window->platform_window_));
    window.reset();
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
    if (!headless && launched_ && windows_.empty()) platform.quit();
}

void AppState::drop_closed_platform_windows() {
    closed_drop_posted_ = false;
    auto closed = std::exchange(closed_platform_windows_, {});
    closed.clear();
}

void AppState::run_quit_observers() {
    if (quit_observers_ran_) return;
    quit_observers_ran_ = true;
    batch([&] {
        HandlerList observers = quit_observers_;
        for (auto& observer : observers)
            if (observer->active) observer->callback(app, nullptr);
    });
}

void AppState::keyboard_layout_changed() {
    keyboard_layout_ = platform.keyboard_layout();
    keyboard_mapper_ = platform.keyboard_mapper();
    batch([&] {
        HandlerList observers = keyboard_observers_;
        for (auto& observer : observers)
            if (observer->active) observer->callback(app, nullptr);
    });
}

const KeyboardLayout& AppState::keyboard_layout() {
    if (!keyboard_layout_) keyboard_layout_ = platform.keyboard_layout();
    return *keyboard_layout_;
}

const std::shared_ptr<KeyboardMapper>& AppState::keyboard_mapper() {
    if (!keyboard_mapper_) keyboard_mapper_ = platform.keyboard_mapper();
    return keyboard_mapper_;
}

// --- The operations behind the templates of app.h ---

std::shared_ptr<EntityCore> new_entity_core(App& cx, const void* type, std::string_view (*name)()) {
    return AppAccess::state(cx).new_entity_core(type, name);
}

void finish_entity(App&, EntityCore& core, void* state, void (*destroy)(void*)) {
    core.state = state;
    core.destroy = destroy;
    core.leased = false;
}

void emit(App& cx, EntityCore& emitter, const void* event_type, std::shared_ptr<const void> event) {
    AppAccess::state(cx).emit(emitter, event_type, std::move(event));
}

Subscription observe(App& cx, EntityId observed, std::move_only_function<bool(App&)> callback) {
    return AppAccess::state(cx).add_handler(
        HandlerSet::observers, observed.value, nullptr,
        [callback = std::move(callback)](App& app, const void*) mutable { return callback(app); });
}

Subscription subscribe(App& cx, EntityId emitter, const void* event_type,
                       std::move_only_function<bool(App&, const void*)> callback) {
    return AppAccess::state(cx).add_handler(HandlerSet::events, emitter.value, event_type,
                                            std::move(callback));
}

Subscription on_release(App& cx, EntityId entity, std::move_only_function<void(App&, void*)> hook) {
    return AppAccess::state(cx).add_handler(HandlerSet::releases, entity.value, nullptr,
                                            [hook = std::move(hook)](App& app, const void* state) mutable {
                                                hook(app, const_cast<void*>(state));
                                                return true;
                                            });
}

void batch(App& cx, FunctionRef<void()> work) {
    AppAccess::state(cx).batch(work);
}

Window* find_window(App& cx, WindowId id) {
    return AppAccess::state(cx).find_window(id);
}

Result<AnyWindowHandle> open_window(App& cx, WindowOptions options,
                                    FunctionRef<AnyView(Window&, App&)> build) {
    return AppAccess::state(cx).open_window(std::move(options), build);
}

GlobalBox* find_global(const App& cx, const void* key) {
    auto& globals = AppAccess::state(cx).globals;
    auto it = globals.find(key);
    return it == globals.end() ? nullptr : it->second.get();
}

void set_global(App& cx, const void* key, std::unique_ptr<GlobalBox> value) {
    auto& slot = AppAccess::state(cx).globals[key];
    // The old value goes after the new one is in place.
    auto old = std::exchange(slot, std::move(value));
}

std::unique_ptr<GlobalBox> take_global(App& cx, const void* key) {
    auto& globals = AppAccess::state(cx).globals;
    auto it = globals.find(key);
    if (it == globals.end()) return nullptr;
    auto value = std::move(it->second);
    globals.erase(it);
    return value;
}

}  // namespace detail

// --- AppPoster ---

bool AppPoster::post(std::move_only_function<void(App&)> f) const {
    auto sent = dispatcher_->dispatch_on_main_thread(Runnable([state = state_, f = std::move(f)]() mutable {
                                                         auto app = state.lock();
                                                         if (!app) return;
                                                         app->batch([&] { f(app->app); });
                                                     }),
                                                     Priority::medium);
    return sent.has_value();
}

// --- App ---

App::App(Platform& platform) : state_(std::make_shared<detail::AppState>(*this, platform)) {
    state_->attach();
    scope_ = &state_->scope;
}

App::~App() {
    state_->shut_down();
}

void App::defer(std::move_only_function<void(App&)> f) {
    state_->defer(std::move(f));
}

BackgroundExecutor App::background_executor() const {
    return state_->background;
}

ForegroundExecutor App::foreground_executor() const {
    return state_->foreground;
}

Task<void> App::timer(Delay delay) const {
    return state_->background.timer(delay);
}

Instant App::now() const {
    return state_->foreground.dispatcher()->now();
}

AppPoster App::poster() const {
    return AppPoster(state_, state_->foreground.dispatcher());
}

std::vector<AnyWindowHandle> App::windows() const {
    return state_->window_handles();
}

void App::refresh_windows() {
    state_->refresh_windows();
}

Task<Result<void>> App::switch_windowing_mode(WindowingMode mode) {
    if (state_->has_windows())
        return Task<Result<void>>::ready(fail("cannot switch windowing modes while windows are open"));
    return Task<Result<void>>::ready(state_->platform.switch_windowing_mode(mode));
}

WindowingMode App::windowing_mode() {
    return state_->platform.windowing_mode();
}

void App::set_frame_handler(std::unique_ptr<FrameHandler> handler) {
    state_->frame_handler = std::move(handler);
}

void App::quit() {
    state_->platform.quit();
}

Subscription App::on_quit(std::move_only_function<void(App&)> f) {
    return state_->add_handler(detail::HandlerSet::quit, 0, nullptr,
                               [f = std::move(f)](App& cx, const void*) mutable {
                                   f(cx);
                                   return true;
                               });
}

bool App::is_headless() const {
    return state_->headless;
}

std::shared_ptr<PlatformDisplay> App::primary_display() {
    return state_->platform.primary_display();
}

std::vector<std::shared_ptr<PlatformDisplay>> App::displays() {
    return state_->platform.displays();
}

std::shared_ptr<TextSystem> App::text_system() {
    return state_->platform.text_system();
}

std::vector<std::string> App::all_font_names() {
    return text_system()->all_font_names();
}

WindowAppearance App::window_appearance() {
    return state_->platform.window_appearance();
}

void App::open_url(std::string_view url) {
    state_->platform.open_url(url);
}

std::optional<ClipboardItem> App::read_from_clipboard() {
    return state_->platform.read_from_clipboard();
}

void App::write_to_clipboard(ClipboardItem item) {
    state_->platform.write_to_clipboard(std::move(item));
}

void App::set_cursor_style(CursorStyle style) {
    state_->platform.set_cursor_style(style);
}

const KeyboardLayout& App::keyboard_layout() const {
    return state_->keyboard_layout();
}

const std::shared_ptr<KeyboardMapper>& App::keyboard_mapper() const {
    return state_->keyboard_mapper();
}

Subscription App::on_keyboard_layout_change(std::move_only_function<void(App&)> f) {
    return state_->add_handler(detail::HandlerSet::keyboard, 0, nullptr,
                               [f = std::move(f)](App& cx, const void*) mutable {
                                   f(cx);
                                   return true;
                               });
}

Platform& App::platform() {
    return state_->platform;
}

}  // namespace vela
