#pragma once
// The app's state behind App, Window and the entity handles. UI thread only, except
// the entity registry's release queue.

#include "frame_handler.h"
#include "vela/app.h"
#include "vela/app_window.h"
#include "vela/backend/keyboard.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vela::detail {

struct Keymap;

// The app's own frame handler: renders, lays out and paints the window's views.
std::unique_ptr<FrameHandler> make_element_frames();

// Where entities whose last strong handle has gone wait for the UI thread to release
// them. Filled from any thread.
class EntityRegistry {
  public:
    // The app calls `wake` (from any thread) when a release waits and it has not been
    // told yet; the UI thread's next flush takes the queue.
    explicit EntityRegistry(std::move_only_function<void()> wake) : wake_(std::move(wake)) {}

    void released(std::shared_ptr<EntityCore> core);
    bool pending() const { return pending_.load(std::memory_order_acquire); }
    const std::atomic<bool>& pending_flag() const { return pending_; }
    std::vector<std::shared_ptr<EntityCore>> take();

  private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<EntityCore>> queue_;
    std::atomic<bool> pending_{false};
    std::move_only_function<void()> wake_;
};

// One observer, event handler, release hook or app callback.
struct Handler {
    std::uint64_t id = 0;
    // Event handlers only: the type of event.
    const void* event_type = nullptr;
    bool active = true;
    // False ends the subscription (what it watched is gone).
    std::move_only_function<bool(App&, const void*)> callback;
};
using HandlerList = std::vector<std::shared_ptr<Handler>>;

enum class HandlerSet : std::uint8_t { observers, events, releases, quit, keyboard, turn_end };

// One effect of an update, applied after the outermost update in the order made. Kept
// small: most effects are notifications.
struct Effect {
    enum class Kind : std::uint8_t { notify, emit, deferred, remove_window };
    Kind kind = Kind::deferred;
    // notify: the entity, kept alive by its handles or, once it is released, by the
    // flush that releases it.
    EntityCore* entity = nullptr;
    // emit: the emitter's id; remove_window: the window's.
    std::uint64_t id = 0;
};

// What emits and deferred work carry, in the order of their effects.
struct EffectPayload {
    const void* event_type = nullptr;
    std::shared_ptr<const void> event;
    std::move_only_function<void(App&)> deferred;
};

class AppState final : public StepScope, public std::enable_shared_from_this<AppState> {
  public:
    AppState(App& app, Platform& platform);
    ~AppState();
    // Wires what needs the state's own shared handle; right after construction.
    void attach();
    // The end of the app: tasks, windows, globals and entities go.
    void shut_down();

    // Runs work as an update: effects are applied once the outermost update is over.
    void batch(FunctionRef<void()> work);
    void run_step(FunctionRef<void()> step) override { batch(step); }

    // Applies the effects and releases that wait (at the end of the outermost update).
    void flush();

    // The UI thread's turns: counted from any thread's view (odd while one runs); the
    // turn-end observers run once a turn is over.
    std::shared_ptr<const std::atomic<std::uint64_t>> turn_count() const { return turns_; }
    // Queues an effect; outside any update it is applied at once.
    void push(Effect effect);

    // Entities.
    std::shared_ptr<EntityCore> new_entity_core(const void* type, std::string_view (*name)());
    void notify(EntityCore& core);
    void emit(EntityCore& emitter, const void* type, std::shared_ptr<const void> event);
    void defer(std::move_only_function<void(App&)> work);
    Subscription add_handler(HandlerSet set, std::uint64_t key, const void* event_type,
                             std::move_only_function<bool(App&, const void*)> callback);
    void remove_handler(HandlerSet set, std::uint64_t key, std::uint64_t id);

    // Windows.
    Result<AnyWindowHandle> open_window(WindowOptions options, FunctionRef<AnyView(Window&, App&)> build);
    Window* find_window(WindowId id);
    void remove_window(Window& window);
    void refresh_windows();
    std::vector<AnyWindowHandle> window_handles() const;
    bool has_windows() const { return !windows_.empty(); }
    void remove_appearance_observer(WindowId window, std::uint64_t id);

    // The app's life.
    void set_launched() { launched_ = true; }
    void run_quit_observers();
    void keyboard_layout_changed();
    const KeyboardLayout& keyboard_layout();
    const std::shared_ptr<KeyboardMapper>& keyboard_mapper();

    App& app;
    Platform& platform;
    const std::thread::id main_thread;
    BackgroundExecutor background;
    ForegroundExecutor foreground;
    std::shared_ptr<EntityRegistry> entities;
    std::unordered_map<const void*, std::unique_ptr<GlobalBox>> globals;
    std::unique_ptr<FrameHandler> frame_handler;
    std::shared_ptr<Keymap> keymap;
    bool headless = false;
    UpdateScope scope;

  private:
    // Opens a turn unless one is open; whether it did.
    bool begin_turn();
    void end_turn();
    void apply(const Effect& effect);
    void release(const std::shared_ptr<EntityCore>& core);
    void call_handlers(HandlerSet set, std::uint64_t key, const void* event_type, const void* payload);
    HandlerList* handlers(HandlerSet set, std::uint64_t key, bool create);
    void erase_handlers(HandlerSet set, std::uint64_t key);
    void install_callbacks(Window& window);
    // Runs f(window) as an update when the window is open (and not removed).
    void with_window(WindowId id, FunctionRef<void(Window&)> f);
    friend void install_accessibility(AppState& state, Window& window);
    void close_window(WindowId id);
    void drop_closed_platform_windows();

    std::uint64_t next_entity_ = 1;
    std::uint64_t next_window_ = 1;
    std::uint64_t next_handler_ = 1;
    bool flushing_ = false;
    bool in_turn_ = false;
    std::shared_ptr<std::atomic<std::uint64_t>> turns_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    bool launched_ = false;
    bool quit_observers_ran_ = false;
    bool shutting_down_ = false;
    std::vector<Effect> effects_;
    std::size_t next_effect_ = 0;
    std::deque<EffectPayload> payloads_;
    // Released entities whose notification still waits in this flush.
    std::vector<std::shared_ptr<EntityCore>> released_while_notified_;
    std::unordered_map<std::uint64_t, HandlerList> observers_;
    std::unordered_map<std::uint64_t, HandlerList> event_handlers_;
    std::unordered_map<std::uint64_t, HandlerList> release_hooks_;
    // Handler lists being walked, and the ones to tidy once no walk is under way.
    int dispatching_ = 0;
    std::vector<std::pair<HandlerSet, std::uint64_t>> compact_;
    HandlerList quit_observers_;
    HandlerList keyboard_observers_;
    HandlerList turn_end_observers_;
    std::map<std::uint64_t, std::unique_ptr<Window>> windows_;
    // Platform windows whose window has closed; they go on a later turn of the UI
    // thread, never inside one of their own callbacks.
    std::vector<std::unique_ptr<PlatformWindow>> closed_platform_windows_;
    bool closed_drop_posted_ = false;
    std::unique_ptr<KeyboardLayout> keyboard_layout_;
    std::shared_ptr<KeyboardMapper> keyboard_mapper_;
};

struct AppAccess {
    static AppState& state(App& app) { return *app.state_; }
    static AppState& state(const App& app) { return *app.state_; }
};

}  // namespace vela::detail
