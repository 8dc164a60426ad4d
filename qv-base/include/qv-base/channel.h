#pragma once
// Channels carry messages between threads: first in, first out, any number of senders
// and receivers. Senders and receivers are handles; copying one adds a sender or a
// receiver, and the channel is disconnected for the other side when the last handle of
// one side goes:
//   - every sender gone: receivers take what is queued, then learn `disconnected`;
//   - every receiver gone: sends fail and whatever was queued is dropped at once, so
//     reply channels travelling inside queued messages tell their waiters promptly.
//
// A bounded channel (capacity 1 or more) makes `send` wait while it is full, while
// `try_send` fails at once; an unbounded one never makes a sender wait. A moved-from
// handle is detached: its sends fail and its receives report `disconnected`.
//
// A receiver may leave a waker, a callback run once (outside the channel's lock, on the
// sending thread) when a message can be taken or the last sender has gone; that is how
// an event loop awaits a channel without a thread of its own.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace qv::base {

enum class RecvError {
    empty,         // try_recv: nothing queued
    timeout,       // recv_timeout / recv_deadline: nothing came in time
    disconnected,  // nothing queued and no sender left
};

// "empty", "timeout" or "disconnected", for diagnostics.
inline const char* recv_error_name(RecvError error) {
    switch (error) {
        case RecvError::empty:
            return "empty";
        case RecvError::timeout:
            return "timeout";
        case RecvError::disconnected:
            break;
    }
    return "disconnected";
}

template <class T>
using Received = std::expected<T, RecvError>;

enum class TrySendError {
    full,          // a bounded channel holds its capacity
    disconnected,  // every receiver is gone
};

template <class T>
class ReplyReceiver;

namespace detail {

template <class T>
class ChannelCore {
  public:
    explicit ChannelCore(std::size_t capacity) : capacity_(capacity) {}

    void add_sender() {
        std::lock_guard lock(mutex_);
        ++senders_;
    }
    void add_receiver() {
        std::lock_guard lock(mutex_);
        ++receivers_;
    }

    void drop_sender() {
        std::function<void()> waker;
        {
            std::lock_guard lock(mutex_);
            if (--senders_ != 0) return;
            not_empty_.notify_all();
            waker = std::exchange(waker_, nullptr);
        }
        if (waker) waker();
    }

    void drop_receiver() {
        std::deque<T> dropped;
        std::function<void()> unused;
        {
            std::lock_guard lock(mutex_);
            if (--receivers_ != 0) return;
            dropped.swap(queue_);
            not_full_.notify_all();
            unused = std::exchange(waker_, nullptr);
        }
        // The messages die outside the lock: their destructors may use other channels.
    }

    bool send(T&& value) {
        std::unique_lock lock(mutex_);
        if (capacity_ != 0) {
            not_full_.wait(lock, [&] { return receivers_ == 0 || queue_.size() < capacity_; });
        }
        if (receivers_ == 0) return false;
        push(lock, std::move(value));
        return true;
    }

    std::expected<void, TrySendError> try_send(T&& value) {
        std::unique_lock lock(mutex_);
        if (receivers_ == 0) return std::unexpected(TrySendError::disconnected);
        if (capacity_ != 0 && queue_.size() >= capacity_) return std::unexpected(TrySendError::full);
        push(lock, std::move(value));
        return {};
    }

    // Whether a receive would answer at once.
    bool ready() const {
        std::lock_guard lock(mutex_);
        return !queue_.empty() || senders_ == 0;
    }

    // Runs the waker at once when a receive would answer now; else keeps it (replacing
    // an earlier one) for the next message or the last sender's going.
    void set_waker(std::function<void()> waker) {
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty() && senders_ != 0) {
                std::swap(waker_, waker);
                return;
            }
        }
        if (waker) waker();
    }

    bool receivers_gone() const {
        std::lock_guard lock(mutex_);
        return receivers_ == 0;
    }

    Received<T> try_recv() {
        std::unique_lock lock(mutex_);
        return take(lock, RecvError::empty);
    }

    Received<T> recv() {
        std::unique_lock lock(mutex_);
        not_empty_.wait(lock, [&] { return !queue_.empty() || senders_ == 0; });
        return take(lock, RecvError::disconnected);
    }

    Received<T> recv_deadline(std::chrono::steady_clock::time_point deadline) {
        // Waiting until the end of time must not overflow where the library converts
        // the deadline to the system clock.
        if (deadline == std::chrono::steady_clock::time_point::max()) return recv();
        std::unique_lock lock(mutex_);
        not_empty_.wait_until(lock, deadline, [&] { return !queue_.empty() || senders_ == 0; });
        return take(lock, RecvError::timeout);
    }

  private:
    void push(std::unique_lock<std::mutex>& lock, T&& value) {
        queue_.push_back(std::move(value));
        not_empty_.notify_one();
        std::function<void()> waker = std::exchange(waker_, nullptr);
        lock.unlock();
        if (waker) waker();
    }

    // Takes the front message; when there is none, reports disconnection before
    // `otherwise`.
    Received<T> take(std::unique_lock<std::mutex>& lock, RecvError otherwise) {
        if (queue_.empty()) {
            return std::unexpected(senders_ == 0 ? RecvError::disconnected : otherwise);
        }
        T value = std::move(queue_.front());
        queue_.pop_front();
        if (capacity_ != 0) not_full_.notify_one();
        lock.unlock();
        return value;
    }

    const std::size_t capacity_;  // 0: unbounded
    mutable std::mutex mutex_;
    std::condition_variable not_empty_;
    std::condition_variable not_full_;
    std::deque<T> queue_;
    std::size_t senders_ = 0;
    std::size_t receivers_ = 0;
    std::function<void()> waker_;
};

// What senders and receivers share: a counted hold on one side of the channel.
template <class T, bool IsSender>
class ChannelHandle {
  public:
    ChannelHandle(const ChannelHandle& other) : core_(other.core_) { attach(); }
    ChannelHandle(ChannelHandle&& other) noexcept = default;
    ChannelHandle& operator=(ChannelHandle other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~ChannelHandle() {
        if (!core_) return;
        if constexpr (IsSender) {
            core_->drop_sender();
        } else {
            core_->drop_receiver();
        }
    }

  protected:
    ChannelHandle() = default;
    explicit ChannelHandle(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) { attach(); }

    std::shared_ptr<ChannelCore<T>> core_;

  private:
    void attach() {
        if (!core_) return;
        if constexpr (IsSender) {
            core_->add_sender();
        } else {
            core_->add_receiver();
        }
    }
};

// Steady-clock deadline of a wait, saturated so that a huge time-out waits for ever
// instead of overflowing into the past.
template <class Rep, class Period>
std::chrono::steady_clock::time_point deadline_after(std::chrono::duration<Rep, Period> timeout) {
    using Clock = std::chrono::steady_clock;
    auto now = Clock::now();
    if (timeout <= timeout.zero()) return now;
    // Beyond about 30 years a time-out means "no time-out".
    if (std::chrono::duration<double>(timeout).count() > 1e9) return Clock::time_point::max();
    return now + std::chrono::ceil<Clock::duration>(timeout);
}

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender : public detail::ChannelHandle<T, true> {
  public:
    Sender() = default;

    // Queues the value; on a full bounded channel waits for room. False when every
    // receiver is gone (the value is then dropped).
    bool send(T value) const { return this->core_ && this->core_->send(std::move(value)); }

    // Queues the value unless the channel is full or has no receiver; never waits.
    std::expected<void, TrySendError> try_send(T value) const {
        if (!this->core_) return std::unexpected(TrySendError::disconnected);
        return this->core_->try_send(std::move(value));
    }

    // True when no receiver is left, so a send would fail.
    bool is_disconnected() const { return !this->core_ || this->core_->receivers_gone(); }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
    using detail::ChannelHandle<T, true>::ChannelHandle;
};

template <class T>
class Receiver : public detail::ChannelHandle<T, false> {
  public:
    Receiver() = default;

    // Waits for the next message; `disconnected` once every sender is gone and the
    // queue is empty.
    Received<T> recv() const {
        if (!this->core_) return std::unexpected(RecvError::disconnected);
        return this->core_->recv();
    }

    // `empty` when nothing is queued at this moment.
    Received<T> try_recv() const {
        if (!this->core_) return std::unexpected(RecvError::disconnected);
        return this->core_->try_recv();
    }

    // Waits at most until the deadline (steady clock); `timeout` when nothing came.
    Received<T> recv_deadline(std::chrono::steady_clock::time_point deadline) const {
        if (!this->core_) return std::unexpected(RecvError::disconnected);
        return this->core_->recv_deadline(deadline);
    }

    template <class Rep, class Period>
    Received<T> recv_timeout(std::chrono::duration<Rep, Period> timeout) const {
        return recv_deadline(detail::deadline_after(timeout));
    }

    // Whether a receive would answer at once (a message, or no sender left).
    bool ready() const { return !this->core_ || this->core_->ready(); }

    // Runs `waker` once when a receive would answer: at once when it would now, else
    // on the thread of the next send or of the last sender's going. A later call
    // replaces a waker not yet run.
    void set_waker(std::function<void()> waker) const {
        if (!this->core_) {
            if (waker) waker();
            return;
        }
        this->core_->set_waker(std::move(waker));
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
    using detail::ChannelHandle<T, false>::ChannelHandle;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto core = std::make_shared<detail::ChannelCore<T>>(capacity);
    return {Sender<T>(core), Receiver<T>(core)};
}

// A channel whose sends never wait.
template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
    return make_channel<T>(0);
}

// A channel that holds at most `capacity` messages. There is no rendezvous form: a
// capacity of 0 is taken as 1.
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(std::size_t capacity) {
    return make_channel<T>(capacity == 0 ? 1 : capacity);
}

// A reply channel carries one answer back to one waiter. The sender is used once; it
// can ask whether anybody still waits, and its send fails when the waiter has gone.
// Dropping the sender unsent tells the waiter `disconnected`.
template <class T>
class ReplySender {
  public:
    ReplySender() = default;
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&&) noexcept = default;

    // Sends the answer and gives up the handle. False when nobody waits any more, or
    // when this sender was used already.
    bool send(T value) {
        Sender<T> once = std::move(sender_);
        return once.send(std::move(value));
    }

    // True when the waiter has gone (or the answer was sent already).
    bool is_disconnected() const { return sender_.is_disconnected(); }

  private:
    template <class U>
    friend std::pair<ReplySender<U>, ReplyReceiver<U>> reply_channel();
    explicit ReplySender(Sender<T> sender) : sender_(std::move(sender)) {}
    Sender<T> sender_;
};

// Moving only: one waiter.
template <class T>
class ReplyReceiver : private Receiver<T> {
  public:
    ReplyReceiver() = default;
    ReplyReceiver(ReplyReceiver&&) noexcept = default;
    ReplyReceiver& operator=(ReplyReceiver&&) noexcept = default;

    using Receiver<T>::recv;
    using Receiver<T>::try_recv;
    using Receiver<T>::recv_deadline;
    using Receiver<T>::recv_timeout;

  private:
    template <class U>
    friend std::pair<ReplySender<U>, ReplyReceiver<U>> reply_channel();
    explicit ReplyReceiver(Receiver<T> receiver) : Receiver<T>(std::move(receiver)) {}
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> reply_channel() {
    auto [tx, rx] = bounded_channel<T>(1);
    return {ReplySender<T>(std::move(tx)), ReplyReceiver<T>(std::move(rx))};
}

}  // namespace qv::base
