#pragma once
// A subscription: an observation, an event handler or a hook that lasts as long as its
// handle. Dropping the handle ends it; detaching lets it last as long as what it
// watches (and, for an entity's own subscriptions, as long as the entity).

#include <functional>
#include <utility>

namespace vela {

class [[nodiscard]] Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::move_only_function<void()> end) : end_(std::move(end)) {}
    Subscription(Subscription&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            end_ = std::exchange(other.end_, nullptr);
        }
        return *this;
    }
    ~Subscription() { reset(); }

    // Ends the subscription now.
    void reset() {
        if (auto end = std::exchange(end_, nullptr)) end();
    }
    // The subscription goes on without a handle.
    void detach() && { end_ = nullptr; }

  private:
    std::move_only_function<void()> end_;
};

}  // namespace vela
