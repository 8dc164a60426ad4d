#pragma once
// A subscription: an observation, an event handler or a hook that lasts as long as its
// handle. Dropping the handle ends it; detaching lets it last as long as what it
// watches (and, for an entity's own subscriptions, as long as the entity).

#include "vela/deferred.h"

#include <functional>
#include <utility>

namespace vela {

class [[nodiscard]] Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::move_only_function<void()> end) : end_(std::move(end)) {}

    // Ends the subscription now.
    void reset() { end_.run(); }
    // The subscription goes on without a handle.
    void detach() && { end_.dismiss(); }

  private:
    DeferredAction end_;
};

}  // namespace vela
