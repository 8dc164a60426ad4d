// The asynchronous lock: its queue of waiters and the hand-over of the lock to the next
// one that still waits.

#include "vela/async_mutex.h"

namespace vela {

namespace detail {

struct AsyncMutexState {
    std::mutex mutex;
    bool locked = false;
    std::deque<OneshotSender<AsyncMutex::Guard>> waiters;

    // Hands the lock to the next waiter that still waits, or frees it.
    static void hand_on(const std::shared_ptr<AsyncMutexState>& self) {
        for (;;) {
            std::optional<OneshotSender<AsyncMutex::Guard>> next;
            {
                std::lock_guard lock(self->mutex);
                if (self->waiters.empty()) {
                    self->locked = false;
                    return;
                }
                next.emplace(std::move(self->waiters.front()));
                self->waiters.pop_front();
            }
            auto sent = std::move(*next).send(AsyncMutex::Guard(self));
            if (sent) return;
            // That waiter is gone: its guard must not unlock again; try the next one.
            sent.error().state_ = nullptr;
        }
    }
};

}  // namespace detail

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        unlock();
        state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
}

void AsyncMutex::Guard::unlock() {
    if (auto state = std::exchange(state_, nullptr)) detail::AsyncMutexState::hand_on(state);
}

AsyncMutex::AsyncMutex() : state_(std::make_shared<detail::AsyncMutexState>()) {}

Task<AsyncMutex::Guard> AsyncMutex::lock() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->locked) {
            auto [tx, rx] = oneshot<Guard>();
            state_->waiters.push_back(std::move(tx));
            return Task<Guard>(std::move(rx), DeferredAction());
        }
        state_->locked = true;
    }
    return Task<Guard>::ready(Guard(state_));
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
    std::lock_guard lock(state_->mutex);
    if (state_->locked) return std::nullopt;
    state_->locked = true;
    return Guard(state_);
}

bool AsyncMutex::is_locked() const {
    std::lock_guard lock(state_->mutex);
    return state_->locked;
}

}  // namespace vela
