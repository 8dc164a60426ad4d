#include "qv-term/view_tasks.h"

#include "qv-term/channel_adapter.h"

namespace qv::term {

WakeChannel make_wake_channel() {
    auto [tx, rx] = qv::base::bounded_channel<WakeSignal>(1);
    return WakeChannel{[tx = std::move(tx)] { (void)tx.try_send(WakeSignal{}); }, std::move(rx)};
}

// The loops are the spawned lambdas themselves. Written as a free coroutine taking the
// receiver and the callback by value, g++ 12.2 at -O2 stored the frame's first resume
// point 8 bytes away from where its resume function reads it: the first resume only
// re-ran the initial suspension and the loop never began (the executor did resume it).
vela::Task<void> spawn_terminal_events(vela::App& cx, qv::base::Receiver<WakeSignal> wake,
                                       std::function<bool()> drain) {
    return cx.spawn([wake = std::move(wake), drain = std::move(drain)](vela::App& app) -> vela::Async<void> {
        while (co_await recv_async(wake)) {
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
