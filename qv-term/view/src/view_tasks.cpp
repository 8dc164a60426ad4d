// The terminal view's tasks: a wake channel with room for one signal, so that a burst of
// output is one wake-up; the event task, which waits a short coalescing delay after each
// wake before it drains; and the blink task, one step per period until a step says stop.

#include "qv-term/view_tasks.h"

#include "qv-term/channel_adapter.h"

namespace qv::term {

WakeChannel make_wake_channel() {
    auto [tx, rx] = qv::base::bounded_channel<WakeSignal>(1);
    return WakeChannel{[tx = std::move(tx)] { (void)tx.try_send(WakeSignal{}); }, std::move(rx)};
}

// g++ 12.2 loses the first resume of some coroutines that use an awaited value directly
// as a loop's condition (`while (co_await ...)`): the coroutine never begins. Binding the
// value to a named local first avoids it, so the loops below always do that.
vela::Task<void> spawn_terminal_events(vela::App& cx, qv::base::Receiver<WakeSignal> wake,
                                       std::function<bool()> drain) {
    return cx.spawn([wake = std::move(wake), drain = std::move(drain)](vela::App& app) -> vela::Async<void> {
        for (;;) {
            auto signal = co_await recv_async(wake);
            if (!signal) co_return;
            co_await app.timer(event_coalesce_delay);
            if (!drain()) co_return;
        }
    });
}

vela::Task<void> spawn_cursor_blink(vela::App& cx, std::function<bool()> step) {
    return cx.spawn([step = std::move(step)](vela::App& app) -> vela::Async<void> {
        for (;;) {
            co_await app.timer(cursor_blink_period);
            if (!step()) co_return;
        }
    });
}

}  // namespace qv::term
