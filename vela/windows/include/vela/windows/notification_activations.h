#pragma once
// The road of a clicked notification back to the framework: the system's handlers send
// activations from any thread into one channel, and a main-thread task hands each to
// the stored callback. Activations that come before any callback is stored wait in the
// channel.

#include "vela/backend/notification.h"
#include "vela/channel.h"
#include "vela/executor.h"
#include "vela/task.h"

#include <functional>
#include <memory>
#include <optional>

namespace vela {

class NotificationActivations {
  public:
    using Callback = std::move_only_function<void(NotificationActivation)>;

    NotificationActivations();

    // A sending end for one toast's handler; safe on any thread.
    Sender<NotificationActivation> sender() const { return sender_; }

    // Stores the callback (the old one is dropped). The first call starts the dispatch
    // task on the executor.
    void set_callback(Callback callback, const ForegroundExecutor& executor);

    bool dispatching() const { return dispatch_.has_value(); }

  private:
    explicit NotificationActivations(
        std::pair<Sender<NotificationActivation>, Receiver<NotificationActivation>> channel);

    Sender<NotificationActivation> sender_;
    std::optional<Receiver<NotificationActivation>> receiver_;
    // Shared with the dispatch task.
    std::shared_ptr<Callback> cell_ = std::make_shared<Callback>();
    std::optional<Task<void>> dispatch_;
};

}  // namespace vela
