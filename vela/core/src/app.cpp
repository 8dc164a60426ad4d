// The app's state on the UI thread (entities, globals, the effects queue) and the App
// operations that reach it and the platform; its handler lists are in app_handlers.cpp,
// its windows in app_window_list.cpp.

#include "vela/app.h"

#include "app_state.h"
#include "vela/backend/display.h"
#include "vela/backend/text_system.h"
#include "vela/clipboard.h"
#include "vela/log.h"
#include "vela/scene.h"
#include "vela/turns.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vela {

namespace detail {

namespace {

constexpr std::string_view app_log_target = "vela::app";

}  // namespace

// Flushes the log and stderr before aborting, since std::abort need not write out buffered output.
// The length is passed to the format because a string_view need not end in a null.
[[noreturn]] void broken_invariant(std::string_view message) {
    VELA_LOG_ERROR(app_log_target, std::string(message));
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

// Kept apart from the constructor because weak_from_this gives an empty pointer until a shared_ptr
// owns the object. App's constructor calls this as soon as it has one.
void AppState::attach() {
    foreground.registry()->set_step_scope(this);
    // This callback gets queued releases applied when no flush is about to do so. It holds the
    // state weakly, because the state owns the registry and a strong pointer would keep both alive
    // for good.
    entities = std::make_shared<EntityRegistry>(
        [weak = weak_from_this(), dispatcher = foreground.dispatcher(), main = main_thread] {
            // On the UI thread inside an update the flush at its end takes the queue.
            if (std::this_thread::get_id() == main) {
                // The depth and the flushing flag are looked at only after the thread check, so
                // another thread never reads them here and always goes through the dispatcher.
                auto state = weak.lock();
                if (state && (state->scope.depth > 0 || state->flushing_)) return;
            }
            (void)dispatcher->dispatch_on_main_thread(Runnable([weak] {
                                                          // The empty batch is enough: its end brings the
                                                          // depth back to 0, and that flushes.
                                                          if (auto state = weak.lock()) state->batch([] {});
                                                      }),
                                                      Priority::medium);
        });
    scope.ui_thread = main_thread;
    // The scope keeps a pointer into the registry, so this must follow the making of entities.
    scope.releases_waiting = &entities->pending_flag();
}

// Tears the app down while the App still exists, since release hooks are handed a reference to it.
// The steps depend on their order: windows and globals let go of their handles first, then the
// entities those handles kept are released.
void AppState::shut_down() {
    shutting_down_ = true;
    foreground.shut_down_tasks();
    foreground.registry()->set_step_scope(nullptr);
    // With the depth raised, effects pushed by hooks and destructors below only queue up and are
    // thrown away.
    ++scope.depth;
    // Windows close without running any more of the app; their views are released
    // below with everything else.
    std::vector<AnyView> roots;
    // Root views and platform windows are moved out so that they outlive the Window objects:
    // windows_ is cleared first, then the platform windows, then the views.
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
    turn_end_observers_.clear();
    // Releases may release more.
    while (entities->pending()) {
        for (auto& core : entities->take())
            release(core);
        // Queued notifications hold plain pointers to cores, so they are dropped before
        // released_while_notified_ lets those cores go.
        effects_.clear();
        payloads_.clear();
    }
    released_while_notified_.clear();
    --scope.depth;
    // Cleared last because release still looks up and runs the release hooks in the loop above.
    observers_.clear();
    event_handlers_.clear();
    release_hooks_.clear();
}

// Returns true only to the caller that opened the turn, and that caller alone must call end_turn.
// The count rises here and again at the end, so a whole turn adds two.
bool AppState::begin_turn() {
    if (in_turn_) return false;
    in_turn_ = true;
    turns_->fetch_add(1);
    return true;
}

void AppState::end_turn() {
    turns_->fetch_add(1);
    // Cleared before the observers run, so an update made by one of them can open a turn of its
    // own.
    in_turn_ = false;
    if (!turn_end_observers_.empty() && !shutting_down_)
        call_handlers(HandlerSet::turn_end, 0, nullptr, nullptr);
}

// Runs work as one update: effects wait until the outermost batch ends. A batch inside another
// takes the depth from 1 to 2 and back, which flushes nothing; the outer one then reaches 0 and
// flushes.
void AppState::batch(FunctionRef<void()> work) {
    const bool opens_turn = begin_turn();
    ++scope.depth;
    struct End {
        AppState& state;
        bool opens_turn;
        // Being a destructor, this also runs when work throws, so the depth stays balanced. The
        // turn ends after the flush, which makes the effects part of the turn that caused them.
        ~End() {
            if (--state.scope.depth == 0) state.flush();
            if (opens_turn) state.end_turn();
        }
    } end{*this, opens_turn};
    work();
}

// Applies queued effects in order, along with those they cause, until no effect and no release is
// left.
void AppState::flush() {
    // A flush asked for by a handler during a flush returns here; the loop already running picks
    // up what was added.
    if (flushing_ || shutting_down_) return;
    // Comes before the thread check, so a flush with nothing to do is harmless on any thread.
    if (next_effect_ == effects_.size() && !entities->pending()) return;
    if (std::this_thread::get_id() != main_thread)
        broken_invariant("vela: the app's effects were applied outside the UI thread");
    // Effects applied outside any update (pushed with none open) are a turn of their own.
    const bool opens_turn = begin_turn();
    flushing_ = true;
    // Keeps the depth above 0 while handlers run, so their batches and pushes add to the queue and
    // do not flush inside this one.
    ++scope.depth;
    for (;;) {
        // Releases go before the next effect, and the check repeats because destroying one entity
        // may queue the release of others.
        if (entities->pending()) {
            for (auto& core : entities->take())
                release(core);
            continue;
        }
        if (next_effect_ == effects_.size()) break;
        // Taken by copy, with the index moved on first, because a handler may push more effects
        // while this one is applied.
        Effect effect = effects_[next_effect_++];
        apply(effect);
    }
    effects_.clear();
    next_effect_ = 0;
    scope.effects_waiting = false;
    // Only now, with the effects gone, does nothing in the queue point at these cores any longer.
    released_while_notified_.clear();
    --scope.depth;
    flushing_ = false;
    // Comes after flushing_ is reset, so effects caused by the turn's observers can be flushed in
    // their turn.
    if (opens_turn) end_turn();
}

// Inside an update or a flush the effect waits; with none open it is applied before push returns.
void AppState::push(Effect effect) {
    effects_.push_back(effect);
    scope.effects_waiting = true;
    if (scope.depth == 0) flush();
}

// Only emitted events and deferred work have a payload, and payloads_ lists them in the same order
// as their effects. Each of those two cases must therefore take exactly one from the front, or
// later effects would get the wrong payload.
void AppState::apply(const Effect& effect) {
    switch (effect.kind) {
        case Effect::Kind::notify: {
            auto& core = *effect.entity;
            // Cleared before the observers run, so a notification made by one of them queues a new
            // effect.
            core.notify_pending = false;
            if (core.released) return;
            call_handlers(HandlerSet::observers, core.id.value, nullptr, nullptr);
            return;
        }
        case Effect::Kind::emit: {
            // Moved into a local and popped before the handlers run: they may emit and so change
            // payloads_, while the event has to live until the last handler returns.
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

// Runs the release hooks while the state is still alive, then drops the entity's handlers, then
// destroys the state. A core that comes up twice is released once.
void AppState::release(const std::shared_ptr<EntityCore>& core) {
    if (core->released) return;
    core->released = true;
    // A queued notification still points at this core, so it is kept alive until the queue has
    // been cleared.
    if (core->notify_pending) released_while_notified_.push_back(core);
    auto key = core->id.value;
    if (auto it = release_hooks_.find(key); it != release_hooks_.end()) {
        // The list is taken out of the map first, so a hook that changes release_hooks_ cannot
        // disturb this loop.
        HandlerList hooks = std::move(it->second);
        release_hooks_.erase(it);
        for (auto& hook : hooks)
            if (hook->active) hook->callback(app, core->state);
    }
    observers_.erase(key);
    event_handlers_.erase(key);
    if (core->state) {
        // The pointer is nulled before the state is destroyed, so code run by its destructor does
        // not find a half-destroyed state through the core.
        auto* state = std::exchange(core->state, nullptr);
        // Destroying the state drops the handles it held; their releases are queued.
        core->destroy(state);
    }
}

// Makes the core only; its state and destroy function arrive through finish_entity, which also
// ends the lease. Ids count upwards and are not handed out again.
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
    // Several notifications before the flush become one effect: three in one update call the
    // observers once. Without an entry in observers_ nothing is queued, though the windows above
    // have been refreshed.
    if (core.notify_pending || observers_.find(core.id.value) == observers_.end()) return;
    core.notify_pending = true;
    push(Effect{Effect::Kind::notify, &core, 0});
}

// The payload goes in before the effect, because push may flush at once and apply expects to find
// it. The emitter is recorded by id, so the queued event does not need its core to stay alive.
void AppState::emit(EntityCore& emitter, const void* type, std::shared_ptr<const void> event) {
    payloads_.push_back(EffectPayload{type, std::move(event), nullptr});
    push(Effect{Effect::Kind::emit, nullptr, emitter.id.value});
}

void AppState::defer(std::move_only_function<void(App&)> work) {
    // As in emit, the payload must be in place before push.
    payloads_.push_back(EffectPayload{nullptr, nullptr, std::move(work)});
    push(Effect{Effect::Kind::deferred, nullptr, 0});
}

void AppState::run_quit_observers() {
    // The flag is set before the observers run, so they run once at most, even if one of them
    // leads back here.
    if (quit_observers_ran_) return;
    quit_observers_ran_ = true;
    batch([&] {
        // Walks a copy, so an observer may add or drop handlers meanwhile; the active flag is
        // still read from the live handler.
        HandlerList observers = quit_observers_;
        for (auto& observer : observers)
            if (observer->active) observer->callback(app, nullptr);
    });
}

void AppState::keyboard_layout_changed() {
    // The cached layout and mapper are replaced before the observers run, since the one set by
    // bind_keys maps its keystrokes through the new mapper.
    keyboard_layout_ = platform.keyboard_layout();
    keyboard_mapper_ = platform.keyboard_mapper();
    batch([&] {
        HandlerList observers = keyboard_observers_;
        for (auto& observer : observers)
            if (observer->active) observer->callback(app, nullptr);
    });
}

// Asks the platform once and caches the answer. The reference is into that cache, which a layout
// change replaces, so read it again and do not keep it.
const KeyboardLayout& AppState::keyboard_layout() {
    if (!keyboard_layout_) keyboard_layout_ = platform.keyboard_layout();
    return *keyboard_layout_;
}

// Cached like the layout, but a null answer is not remembered: the platform is asked again on the
// next call.
const std::shared_ptr<KeyboardMapper>& AppState::keyboard_mapper() {
    if (!keyboard_mapper_) keyboard_mapper_ = platform.keyboard_mapper();
    return keyboard_mapper_;
}

// --- The operations behind the templates of app.h ---

std::shared_ptr<EntityCore> new_entity_core(App& cx, const void* type, std::string_view (*name)()) {
    return AppAccess::state(cx).new_entity_core(type, name);
}

// The lease ends last, once the state and the function that destroys it are both set.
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

// Handlers share a signature with a const pointer, so the cast undoes the const that signature
// added; release passes the entity's own mutable state.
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

// The box stays owned by the app: the pointer holds until that global is replaced or taken. Null
// means there is none.
GlobalBox* find_global(const App& cx, const void* key) {
    auto& globals = AppAccess::state(cx).globals;
    auto it = globals.find(key);
    return it == globals.end() ? nullptr : it->second.get();
}

void set_global(App& cx, const void* key, std::unique_ptr<GlobalBox> value) {
    // For a first value this makes an empty slot, and old is then null.
    auto& slot = AppAccess::state(cx).globals[key];
    // The old value goes after the new one is in place.
    auto old = std::exchange(slot, std::move(value));
}

// The caller becomes the owner and the entry is erased, so a later find_global returns null until
// a new value is set.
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
    // Runs f on the UI thread inside a batch, so its effects are applied when it ends. The state
    // is held weakly: if the app is gone by then, f is dropped without running.
    auto sent = dispatcher_->dispatch_on_main_thread(Runnable([state = state_, f = std::move(f)]() mutable {
                                                         auto app = state.lock();
                                                         if (!app) return;
                                                         app->batch([&] { f(app->app); });
                                                     }),
                                                     Priority::medium);
    // True means the work was queued, not that it has run or will.
    return sent.has_value();
}

// --- App ---

App::App(Platform& platform) : state_(std::make_shared<detail::AppState>(*this, platform)) {
    state_->attach();
    // Points into the state, so it is good only as long as state_ lives.
    scope_ = &state_->scope;
}

App::~App() {
    // Called outright, not left to the state's own destructor, because a weak pointer locked
    // elsewhere could keep the state alive past the App its hooks refer to.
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
    // The mode can change only with no window open. Either way the task is ready on return, so
    // there is nothing to wait for.
    if (state_->has_windows())
        return Task<Result<void>>::ready(fail("cannot switch windowing modes while windows are open"));
    return Task<Result<void>>::ready(state_->platform.switch_windowing_mode(mode));
}

WindowingMode App::windowing_mode() {
    return state_->platform.windowing_mode();
}

void App::set_frame_handler(std::unique_ptr<FrameHandler> handler) {
    // Takes the place of the handler made in the AppState constructor; the old one is destroyed
    // here.
    state_->frame_handler = std::move(handler);
}

void App::quit() {
    state_->platform.quit();
}

Subscription App::on_quit(std::move_only_function<void(App&)> f) {
    // Handlers of the app as a whole belong to no entity, hence the 0 and the null type. The
    // wrapper drops the unused pointer and returns true for a callback that returns nothing.
    return state_->add_handler(detail::HandlerSet::quit, 0, nullptr,
                               [f = std::move(f)](App& cx, const void*) mutable {
                                   f(cx);
                                   return true;
                               });
}

TurnCount turn_count(App& cx) {
    return TurnCount(detail::AppAccess::state(cx).turn_count());
}

Subscription on_turn_end(App& cx, std::move_only_function<void(App&)> ended) {
    // These run from end_turn, after the turn's effects have been applied, and are skipped once
    // the app is shutting down.
    return detail::AppAccess::state(cx).add_handler(detail::HandlerSet::turn_end, 0, nullptr,
                                                    [ended = std::move(ended)](App& app, const void*) mutable {
                                                        ended(app);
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
    // By the time f runs, keyboard_layout and keyboard_mapper already give the new values.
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
