#pragma once
// A task handle: the result of work spawned on an executor (executor.h), or of a platform
// operation that answers later. Dropping the handle cancels the work where it stands:
// work that has not started never runs, work that is running finishes and its result is
// dropped. A detached task runs to its end with nobody waiting for it.

#include "vela/deferred.h"
#include "vela/oneshot.h"

#include <expected>
#include <functional>
#include <type_traits>
#include <utility>

namespace vela {

// The result of work that answers nothing.
struct Unit {
    friend bool operator==(Unit, Unit) = default;
};

template <class T>
class Task {
  public:
    using Value = std::conditional_t<std::is_void_v<T>, Unit, T>;

    // A task over a result channel; `cancel` runs when the handle is dropped undetached.
    Task(OneshotReceiver<Value> result, DeferredAction cancel)
        : result_(std::move(result)), cancel_(std::move(cancel)) {}

    // A task that has finished already.
    static Task ready(Value value) { return Task(ready_receiver<Value>(std::move(value)), DeferredAction()); }
    static Task ready() requires std::is_void_v<T> { return ready(Unit{}); }

    Task(Task&&) noexcept = default;
    Task& operator=(Task&&) noexcept = default;

    // The work goes on to its end; its result is dropped.
    void detach() && {
        cancel_.dismiss();
        auto gone = std::move(result_);
    }

    // The result once the work has finished; canceled when none will come (the work was
    // dropped by its executor, or the result was taken before).
    std::expected<Value, OneshotError> try_take() { return result_.try_recv(); }
    bool is_ready() const { return result_.is_ready(); }
    // Whether the result will never come (the work was dropped, or it was taken).
    bool is_canceled() const { return result_.is_canceled(); }
    // Runs once when the result is there or will never come (see OneshotReceiver).
    void set_waker(std::move_only_function<void()> waker) { result_.set_waker(std::move(waker)); }

  private:
    OneshotReceiver<Value> result_;
    DeferredAction cancel_;
};

}  // namespace vela
