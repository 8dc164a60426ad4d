// Notification activations carried from the system's threads to the stored callback on
// the main thread.

#include "vela/windows/notification_activations.h"

#include "vela/async.h"

namespace vela {

namespace {

Async<void> dispatch_activations(Receiver<NotificationActivation> receiver,
                                 std::shared_ptr<NotificationActivations::Callback> cell) {
    while (auto activation = co_await receiver.recv()) {
        auto running = std::exchange(*cell, nullptr);
        if (!running) continue;
        running(std::move(*activation));
        // A callback stored while this one ran replaces it.
        if (!*cell) *cell = std::move(running);
    }
}

}  // namespace

NotificationActivations::NotificationActivations()
    : NotificationActivations(channel<NotificationActivation>()) {}

NotificationActivations::NotificationActivations(
    std::pair<Sender<NotificationActivation>, Receiver<NotificationActivation>> channel)
    : sender_(std::move(channel.first)), receiver_(std::move(channel.second)) {}

void NotificationActivations::set_callback(Callback callback, const ForegroundExecutor& executor) {
    auto replaced = std::exchange(*cell_, std::move(callback));
    if (!receiver_) return;
    auto receiver = std::move(*receiver_);
    receiver_.reset();
    dispatch_.emplace(executor.spawn([receiver = std::move(receiver), cell = cell_]() mutable -> Async<void> {
        return dispatch_activations(std::move(receiver), std::move(cell));
    }));
}

}  // namespace vela
