// Native dialog requests: the dialog thread, the watch of its owner and of its caller,
// and the task that hands the result back on the main thread.

#include "vela/windows/dialog_request.h"

#include "vela/async.h"
#include "vela/log.h"

#include <mutex>

namespace vela {

namespace {

constexpr std::string_view dialog_log_target = "vela_windows::dialog";

// Wakes an awaiting task on the first of several events, from any thread.
class Signal {
  public:
    static std::pair<std::shared_ptr<Signal>, Task<void>> make() {
        auto [tx, rx] = oneshot<Unit>();
        auto signal = std::make_shared<Signal>();
        signal->tx_.emplace(std::move(tx));
        return {signal, Task<void>(std::move(rx), DeferredAction())};
    }
    void fire() {
        std::optional<OneshotSender<Unit>> tx;
        {
            std::lock_guard lock(mutex_);
            tx = std::exchange(tx_, std::nullopt);
        }
        if (tx) (void)std::move(*tx).send(Unit{});
    }

  private:
    std::mutex mutex_;
    std::optional<OneshotSender<Unit>> tx_;
};

template <class R>
Async<void> dialog_request_task(std::shared_ptr<DialogOwner> owner, DialogFlags flags,
                                OneshotSender<DialogResult<R>> result, DialogBody<R> body,
                                DialogThreadStarter start_thread) {
    std::optional<AsyncMutex::Guard> guard;
    if (owner) guard.emplace(co_await owner->dialog_lock.lock());
    // The caller is gone or the owner closed while the request waited: no dialog.
    if (result.is_canceled() || flags.is_set()) co_return;

    auto [thread_tx, thread_rx] = oneshot<DialogResult<R>>();
    // The thread's channel wakes the task when its value comes and also when the thread
    // ends without one, which awaiting it directly would not tell apart from a cancel.
    auto [done, done_task] = Signal::make();
    thread_rx.set_waker([done] { done->fire(); });
    std::uintptr_t window = owner ? reinterpret_cast<std::uintptr_t>(owner->window) : 0;
    auto started = start_thread([body = std::move(body), window, flags, tx = std::move(thread_tx)]() mutable {
        body(window, flags, std::move(tx));
    });
    if (!started) {
        guard.reset();
        (void)std::move(result).send(fail(std::move(started.error())));
        co_return;
    }
    // A caller that stops listening now closes the dialog; the task still waits for
    // the thread, holding the lock until the dialog is gone.
    result.set_cancel_waker([cancel = flags.cancel] { cancel->store(true); });
    co_await std::move(done_task);
    guard.reset();
    auto value = thread_rx.try_recv();
    if (!value) {
        (void)std::move(result).send(fail(std::string(dialog_result_lost_text)));
        co_return;
    }
    (void)std::move(result).send(std::move(*value));
}

Async<void> forward_prompt_answer(OneshotReceiver<DialogResult<PromptResult>> inner,
                                  OneshotSender<std::size_t> answer) {
    auto [first, first_task] = Signal::make();
    inner.set_waker([first] { first->fire(); });
    answer.set_cancel_waker([first] { first->fire(); });
    co_await std::move(first_task);
    // The framework stopped listening: dropping the inner receiver lets the request
    // task set the cancel flag.
    if (answer.is_canceled()) co_return;
    auto result = inner.try_recv();
    if (!result) {
        VELA_LOG_ERROR(dialog_log_target, "native dialog thread stopped");
        co_return;
    }
    if (!*result) {
        log_error(dialog_log_target, result->error());
        co_return;
    }
    if (**result) (void)std::move(answer).send(***result);
}

}  // namespace

OneshotReceiver<std::size_t> request_prompt(std::shared_ptr<DialogOwner> owner,
                                            const ForegroundExecutor& main, DialogBody<PromptResult> body,
                                            DialogThreadStarter start_thread) {
    auto [answer_tx, answer_rx] = oneshot<std::size_t>();
    auto inner =
        request_dialog<PromptResult>(std::move(owner), main, std::move(body), std::move(start_thread));
    main.spawn(forward_prompt_answer(std::move(inner), std::move(answer_tx))).detach();
    return std::move(answer_rx);
}

template <class R>
OneshotReceiver<DialogResult<R>> request_dialog(std::shared_ptr<DialogOwner> owner,
                                                const ForegroundExecutor& main, DialogBody<R> body,
                                                DialogThreadStarter start_thread) {
    auto [tx, rx] = oneshot<DialogResult<R>>();
    DialogFlags flags;
    if (owner) flags.closed = owner->closed;
    if (flags.is_set()) {
        (void)std::move(tx).send(fail(std::string(dialog_owner_closed_text)));
        return std::move(rx);
    }
    main.spawn(dialog_request_task<R>(std::move(owner), std::move(flags), std::move(tx), std::move(body),
                                      std::move(start_thread)))
        .detach();
    return std::move(rx);
}

template OneshotReceiver<DialogResult<PromptResult>> request_dialog<PromptResult>(
    std::shared_ptr<DialogOwner>, const ForegroundExecutor&, DialogBody<PromptResult>, DialogThreadStarter);
template OneshotReceiver<DialogResult<OpenDialogResult>> request_dialog<OpenDialogResult>(
    std::shared_ptr<DialogOwner>, const ForegroundExecutor&, DialogBody<OpenDialogResult>,
    DialogThreadStarter);
template OneshotReceiver<DialogResult<SaveDialogResult>> request_dialog<SaveDialogResult>(
    std::shared_ptr<DialogOwner>, const ForegroundExecutor&, DialogBody<SaveDialogResult>,
    DialogThreadStarter);

}  // namespace vela
