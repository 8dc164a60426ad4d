#pragma once
// The framework's two executors, built by a platform over its dispatcher: the foreground
// executor runs work on the main thread, the background executor on background threads.
// Handles are cheap to copy; spawn answers a task handle (task.h).

#include "vela/core/dispatcher.h"
#include "vela/core/task.h"

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

namespace vela {

namespace detail {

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

    const std::shared_ptr<Dispatcher>& dispatcher() const { return dispatcher_; }

  private:
    std::shared_ptr<Dispatcher> dispatcher_;
};

class ForegroundExecutor {
  public:
    explicit ForegroundExecutor(std::shared_ptr<Dispatcher> dispatcher)
        : dispatcher_(std::move(dispatcher)) {}

    // Runs the work on the main thread. When the main thread takes no more work the
    // runnable is dropped and the task is canceled.
    template <class F>
    Task<detail::SpawnResult<F>> spawn(F&& work, Priority priority = Priority::medium) const {
        auto [runnable, task] = detail::make_task(std::forward<F>(work));
        (void)dispatcher_->dispatch_on_main_thread(std::move(runnable), priority);
        return std::move(task);
    }

    const std::shared_ptr<Dispatcher>& dispatcher() const { return dispatcher_; }

  private:
    std::shared_ptr<Dispatcher> dispatcher_;
};

}  // namespace vela
