// The state one oneshot channel shares between its sender and its receiver.

#include "vela/oneshot.h"

namespace vela::detail {

// Wakers run, and callables are destroyed, after the lock is released: either may touch
// the channel again.

bool OneshotCore::send(Access store, void* context) {
    std::move_only_function<void()> waker;
    {
        std::lock_guard lock(mutex_);
        if (!receiver_alive_) return false;
        store(context);
        has_value_ = true;
        waker = std::exchange(receiver_waker_, nullptr);
    }
    if (waker) waker();
    return true;
}

std::expected<void, OneshotError> OneshotCore::recv(Access take, void* context) {
    std::lock_guard lock(mutex_);
    if (has_value_) {
        take(context);
        has_value_ = false;
        taken_ = true;
        return {};
    }
    if (taken_ || !sender_alive_) return std::unexpected(OneshotError::canceled);
    return std::unexpected(OneshotError::empty);
}

bool OneshotCore::has_value() {
    std::lock_guard lock(mutex_);
    return has_value_;
}

bool OneshotCore::is_canceled() {
    std::lock_guard lock(mutex_);
    return !has_value_ && (taken_ || !sender_alive_);
}

bool OneshotCore::receiver_alive() {
    std::lock_guard lock(mutex_);
    return receiver_alive_;
}

void OneshotCore::set_receiver_waker(std::move_only_function<void()> waker) {
    bool now = false;
    {
        std::lock_guard lock(mutex_);
        now = has_value_ || taken_ || !sender_alive_;
        // The waker replaced here is destroyed below, unlocked, without running.
        if (!now) std::swap(receiver_waker_, waker);
    }
    if (now && waker) waker();
}

void OneshotCore::set_sender_waker(std::move_only_function<void()> waker) {
    bool now = false;
    {
        std::lock_guard lock(mutex_);
        now = !receiver_alive_;
        if (!now) std::swap(sender_waker_, waker);
    }
    if (now && waker) waker();
}

void OneshotCore::drop_sender() {
    std::move_only_function<void()> waker;
    std::move_only_function<void()> unused;
    {
        std::lock_guard lock(mutex_);
        sender_alive_ = false;
        unused = std::exchange(sender_waker_, nullptr);
        // After a send the receiver's waker has run already; otherwise the receiver
        // learns here that nothing will come.
        waker = std::exchange(receiver_waker_, nullptr);
    }
    if (waker) waker();
}

void OneshotCore::drop_receiver(Access take, void* context) {
    std::move_only_function<void()> waker;
    std::move_only_function<void()> unused;
    {
        std::lock_guard lock(mutex_);
        receiver_alive_ = false;
        unused = std::exchange(receiver_waker_, nullptr);
        if (has_value_) {
            take(context);
            has_value_ = false;
        }
        waker = std::exchange(sender_waker_, nullptr);
    }
    if (waker) waker();
}

}  // namespace vela::detail
