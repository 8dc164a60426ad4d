#pragma once
// The terminal view's tasks on the UI thread: the event task that drains the session
// once per burst of output, and the cursor blink.

#include "qv-base/channel.h"
#include "qv-term/session.h"
#include "vela/app.h"
#include "vela/async.h"

#include <chrono>
#include <functional>
#include <utility>

namespace qv::term {

struct WakeSignal {};

// How long the event task lets output gather before it drains, and the blink period.
inline constexpr std::chrono::nanoseconds event_coalesce_delay{4'000'000};
inline constexpr std::chrono::milliseconds cursor_blink_period{530};

// A channel of capacity 1 and the session's waker over it: a wake never waits, and one
// while a signal is still waiting is dropped.
struct WakeChannel {
    Waker waker;
    qv::base::Receiver<WakeSignal> receiver;
};
WakeChannel make_wake_channel();

// The event task: waits for a wake, lets 4 ms pass, then drains; ends when the channel
// closes (the session is gone) or `drain` answers false (the view is gone). Dropping
// the task ends it.
vela::Task<void> spawn_terminal_events(vela::App& cx, qv::base::Receiver<WakeSignal> wake,
                                       std::function<bool()> drain);

// The blink task: every 530 ms runs `step`, until it answers false (nothing painted
// since, or the view is gone).
vela::Task<void> spawn_cursor_blink(vela::App& cx, std::function<bool()> step);

}  // namespace qv::term
