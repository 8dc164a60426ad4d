// The two executors' timers and the foreground executor's shut-down of its tasks.

#include "vela/executor.h"

#include "vela/async.h"

namespace vela {

Task<void> BackgroundExecutor::timer(Delay delay) const {
    auto [tx, rx] = oneshot<Unit>();
    dispatcher_->dispatch_after(
        delay, Runnable([tx = std::move(tx)]() mutable { (void)std::move(tx).send(Unit{}); }));
    return Task<void>(std::move(rx), DeferredAction());
}

ForegroundExecutor::ForegroundExecutor(std::shared_ptr<Dispatcher> dispatcher)
    : dispatcher_(std::move(dispatcher)),
      registry_(std::make_shared<detail::CoroutineRegistry>(dispatcher_)) {}

Task<void> ForegroundExecutor::timer(Delay delay) const {
    auto [tx, rx] = oneshot<Unit>();
    dispatcher_->dispatch_after(
        delay, Runnable([dispatcher = dispatcher_, tx = std::move(tx)]() mutable {
            // Completed on the main thread; a main thread that takes no more work drops
            // the runnable, and the timer is canceled with it.
            (void)dispatcher->dispatch_on_main_thread(
                Runnable([tx = std::move(tx)]() mutable { (void)std::move(tx).send(Unit{}); }),
                Priority::medium);
        }));
    return Task<void>(std::move(rx), DeferredAction());
}

void ForegroundExecutor::shut_down_tasks() const {
    registry_->shut_down();
}

}  // namespace vela
