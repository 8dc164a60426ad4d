// The main-thread priority queue shared by its senders and its receiver.

#include "vela/backend/main_queue.h"

#include <array>
#include <deque>
#include <mutex>

namespace vela {

namespace detail {

class MainQueue {
  public:
    std::mutex mutex;
    bool closed = false;
    // One lane per served priority: high, medium, low.
    std::array<std::deque<Runnable>, 3> lanes;
};

}  // namespace detail

std::expected<void, Runnable> MainThreadSender::send(Runnable runnable, Priority priority) const {
    if (priority == Priority::realtime_audio) return std::unexpected(std::move(runnable));
    std::lock_guard lock(queue_->mutex);
    if (queue_->closed) return std::unexpected(std::move(runnable));
    queue_->lanes[static_cast<std::size_t>(priority) - 1].push_back(std::move(runnable));
    return {};
}

bool MainThreadSender::is_closed() const {
    std::lock_guard lock(queue_->mutex);
    return queue_->closed;
}

MainThreadReceiver& MainThreadReceiver::operator=(MainThreadReceiver&& other) noexcept {
    if (this != &other) {
        close();
        queue_ = std::move(other.queue_);
    }
    return *this;
}

MainThreadReceiver::~MainThreadReceiver() {
    close();
}

void MainThreadReceiver::close() {
    if (!queue_) return;
    decltype(queue_->lanes) dropped;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->closed = true;
        dropped.swap(queue_->lanes);
    }
    // Dropped outside the lock: a runnable's captures may send on this queue as they go.
    queue_.reset();
}

std::optional<Runnable> MainThreadReceiver::try_recv() {
    std::lock_guard lock(queue_->mutex);
    for (auto& lane : queue_->lanes) {
        if (lane.empty()) continue;
        Runnable next = std::move(lane.front());
        lane.pop_front();
        return next;
    }
    return std::nullopt;
}

std::pair<MainThreadSender, MainThreadReceiver> main_thread_queue() {
    auto queue = std::make_shared<detail::MainQueue>();
    return {MainThreadSender(queue), MainThreadReceiver(queue)};
}

}  // namespace vela
