#pragma once
// The UI thread's turns. What the app runs on the UI thread through its own entry points
// runs inside one: the launch, a task's step, a window's event or frame, and effects applied
// with no update open. (An entity updated directly with no update open, as tests do, is not
// a turn; the effects it leaves are applied in one.) The count of turns begun and ended can
// be read from any thread (odd while a turn runs, even between turns), so another thread can
// tell whether the UI thread has run anything since it last looked; observers hear of the
// end of each turn.

#include "vela/subscription.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace vela {

class App;

// A reader of the count, for any thread; it may outlive the app (the count then stays
// where it was).
class TurnCount {
  public:
    TurnCount() = default;
    explicit TurnCount(std::shared_ptr<const std::atomic<std::uint64_t>> count) : count_(std::move(count)) {}

    // The number of turns begun plus the number ended; 0 for a reader of no app.
    std::uint64_t now() const { return count_ ? count_->load() : 0; }
    static bool in_turn(std::uint64_t count) { return count % 2 == 1; }

  private:
    std::shared_ptr<const std::atomic<std::uint64_t>> count_;
};

TurnCount turn_count(App& cx);

// Calls `ended` on the UI thread after each turn, once its effects are applied and the
// count is even again. `ended` reads the app's state; it updates nothing (an update made
// there would run outside any turn).
Subscription on_turn_end(App& cx, std::move_only_function<void(App&)> ended);

}  // namespace vela
