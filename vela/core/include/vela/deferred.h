#pragma once
// A deferred action: a guard that runs its action once, when it is released (dropped,
// or released early with run()). An empty one does nothing.

#include <functional>
#include <type_traits>
#include <utility>

namespace vela {

class DeferredAction {
  public:
    DeferredAction() = default;
    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, DeferredAction> &&
             std::is_invocable_v<std::decay_t<F>&>) explicit DeferredAction(F&& action)
        : action_(std::forward<F>(action)) {}

    DeferredAction(DeferredAction&& other) noexcept : action_(std::exchange(other.action_, nullptr)) {}
    // The action held so far runs before the new one is taken over.
    DeferredAction& operator=(DeferredAction&& other) noexcept {
        if (this != &other) {
            run();
            action_ = std::exchange(other.action_, nullptr);
        }
        return *this;
    }
    ~DeferredAction() { run(); }

    // Runs the action now; the guard is empty afterwards.
    void run() {
        auto action = std::exchange(action_, nullptr);
        if (action) action();
    }
    // Forgets the action without running it.
    void dismiss() { action_ = nullptr; }

    explicit operator bool() const { return static_cast<bool>(action_); }

  private:
    std::move_only_function<void()> action_;
};

}  // namespace vela
