#pragma once
// The framework's two executors, built by a platform over its dispatcher: the foreground
// executor runs work on the main thread, the background executor on background threads.
// Handles are cheap to copy; spawn answers a task handle (task.h). The foreground
// executor also runs coroutines (async.h), and both make timers.

#include "vela/backend/dispatcher.h"
#include "vela/task.h"

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

namespace vela {

template <class T>
class Async;

namespace detail {

class CoroutineRegistry;

template <class T>
struct IsAsync : std::false_type {};
template <class T>
struct IsAsync<Async<T>> : std::true_type {};

// Starts a coroutine made by calling `factory` (async.h); the factory lives as long as
// the coroutine, so a lambda's captures stay valid across its awaits.
template <class F>
auto spawn_coroutine(const std::shared_ptr<CoroutineRegistry>& registry, F&& factory);

template <class F>
using SpawnResult = std::invoke_result_t<std::decay_t<F>&>;

// The runnable that does the work and the task that receives its result. The task's
// cancellation is a flag the runnable reads before it starts.
template <class F>
std::pair<Runnable, Task<SpawnResult<F>>> make_task(F&& work) {
    using T = SpawnResult<F>;
    using V = typename Task<T>::Value;
    auto [tx, rx] = oneshot<V>();
    auto canceled = std::make_shared<std::atomic<bool>>(false);
    Runnable runnable([work = std::forward<F>(work), tx = std::move(tx), canceled]() mutable {
        if (canceled->load(std::memory_order_acquire)) return;
        if constexpr (std::is_void_v<T>) {
            work();
            (void)std::move(tx).send(Unit{});
        } else {
            (void)std::move(tx).send(work());
        }
    });
    Task<T> task(std::move(rx),
                 DeferredAction([canceled] { canceled->store(true, std::memory_order_release); }));
    return {std::move(runnable), std::move(task)};
}

}  // namespace detail

class BackgroundExecutor {
  public:
    explicit BackgroundExecutor(std::shared_ptr<Dispatcher> dispatcher)
        : dispatcher_(std::move(dispatcher)) {}

    // Runs the work on a background thread at the given priority (not the real-time
    // one, which is the dispatcher's spawn_realtime).
    template <class F>
    Task<detail::SpawnResult<F>> spawn(F&& work, Priority priority = Priority::medium) const {
        auto [runnable, task] = detail::make_task(std::forward<F>(work));
        dispatcher_->dispatch(std::move(runnable), priority);
        return std::move(task);
    }

    // A task that completes once the delay has passed, from a background thread.
    Task<void> timer(Delay delay) const;

    const std::shared_ptr<Dispatcher>& dispatcher() const { return dispatcher_; }

  private:
    std::shared_ptr<Dispatcher> dispatcher_;
};

class ForegroundExecutor {
  public:
    // Coroutines spawned on copies of this executor share one registry, which keeps
    // every waiting coroutine until it ends (shut_down_tasks).
    explicit ForegroundExecutor(std::shared_ptr<Dispatcher> dispatcher);

    // Runs the work on the main thread. When the main thread takes no more work the
    // runnable is dropped and the task is canceled. Work that answers a coroutine
    // (async.h) is a coroutine factory: it is called on the main thread and the
    // coroutine it answers runs there, step by step, for as long as the task is held
    // or detached.
    template <class F>
    requires std::is_invocable_v < std::decay_t<F>
    & > auto spawn(F&& work, Priority priority = Priority::medium) const {
        if constexpr (detail::IsAsync<detail::SpawnResult<F>>::value) {
            return detail::spawn_coroutine(registry_, std::forward<F>(work));
        } else {
            auto [runnable, task] = detail::make_task(std::forward<F>(work));
            (void)dispatcher_->dispatch_on_main_thread(std::move(runnable), priority);
            return std::move(task);
        }
    }
    // Runs the coroutine on the main thread (defined in async.h).
    template <class T>
    Task<T> spawn(Async<T> coroutine) const;

    // A task that completes on the main thread once the delay has passed.
    Task<void> timer(Delay delay) const;

    // Ends every coroutine that is still waiting, on the main thread: its frame is
    // destroyed and its task canceled. Later spawns never run. For the end of the app.
    void shut_down_tasks() const;

    const std::shared_ptr<Dispatcher>& dispatcher() const { return dispatcher_; }
    const std::shared_ptr<detail::CoroutineRegistry>& registry() const { return registry_; }

  private:
    std::shared_ptr<Dispatcher> dispatcher_;
    std::shared_ptr<detail::CoroutineRegistry> registry_;
};

}  // namespace vela
