#pragma once
// Awaiting a qv-base channel from a coroutine on the UI thread: the receiver leaves a
// waker on the channel, so a send from any thread wakes the coroutine, which then takes
// the message on the UI thread. The terminal view's event task and the shell's command
// loop use it. `recv_async` takes a waiting message in the step that awaits it;
// `recv_async_in_own_step` ends that step first, so each message is taken in a step (for
// the app, a turn) of its own, with what the UI thread queued meanwhile run in between.
//
//   for (;;) {
//       auto signal = co_await qv::term::recv_async(receiver);
//       if (!signal) break;  // every sender is gone and the queue is empty
//       ...
//   }
//
// Keep the awaited value in a named local as above: g++ 12.2 can lose the first resume
// of a coroutine that uses `co_await` directly as a loop condition.

#include "qv-base/channel.h"
#include "vela/async.h"

#include <coroutine>
#include <optional>
#include <utility>

namespace qv::term {

template <class T>
class ChannelRecvAwaiter : public vela::detail::Suspension {
  public:
    ChannelRecvAwaiter(qv::base::Receiver<T> receiver, bool own_step)
        : receiver_(std::move(receiver)), own_step_(own_step) {}

    vela::detail::Poll poll() override {
        // The first look, as the step that awaits is still running: it ends.
        if (std::exchange(own_step_, false)) return vela::detail::Poll::pending;
        return receiver_.ready() ? vela::detail::Poll::ready : vela::detail::Poll::pending;
    }
    void arm(const vela::detail::Waker& waker) override {
        receiver_.set_waker([waker] { waker.wake(); });
    }

    bool await_ready() { return !own_step_ && receiver_.ready(); }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> frame) {
        return frame.promise().task->suspend(frame, *this);
    }
    // The next message; none once the channel is disconnected and empty.
    std::optional<T> await_resume() {
        auto value = receiver_.try_recv();
        if (!value) return std::nullopt;
        return std::move(*value);
    }

  private:
    qv::base::Receiver<T> receiver_;
    bool own_step_;
};

// Awaits the receiver's next message (a copy of the handle waits; the channel keeps
// its one queue).
template <class T>
ChannelRecvAwaiter<T> recv_async(const qv::base::Receiver<T>& receiver) {
    return ChannelRecvAwaiter<T>(receiver, false);
}

// The same, in a step of its own: a message waiting already wakes the coroutine at once,
// through the main thread's queue.
template <class T>
ChannelRecvAwaiter<T> recv_async_in_own_step(const qv::base::Receiver<T>& receiver) {
    return ChannelRecvAwaiter<T>(receiver, true);
}

}  // namespace qv::term
