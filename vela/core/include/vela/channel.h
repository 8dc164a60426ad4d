#pragma once
// Multi-producer channels of the framework: any number of senders on any thread, one
// receiver that awaits (async.h) or looks. Unbounded channels never make a sender wait;
// a bounded one holds at most its capacity (1 or more) and makes send() wait for room,
// while try_send() fails at once when it is full.
//
// The channel is disconnected when the last sender goes (the receiver takes what is
// queued, then learns that nothing more will come) or when the receiver goes (sends
// fail and hand their value back; what was queued is dropped at once).

#include "vela/async.h"
#include "vela/oneshot.h"
#include "vela/task.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vela {

enum class TryRecvError : std::uint8_t {
    // Nothing queued yet.
    empty,
    // Nothing queued and nothing will come.
    disconnected,
};

template <class T>
struct TrySendError {
    enum class Kind : std::uint8_t { full, disconnected };
    Kind kind = Kind::full;
    // The value that was not sent.
    T value;
};

namespace detail {

template <class T>
class ChannelState {
  public:
    using SendResult = std::expected<void, T>;

    explicit ChannelState(std::size_t capacity) : capacity_(capacity) {}

    void add_sender() {
        std::lock_guard lock(mutex_);
        ++senders_;
    }

    void drop_sender() {
        std::move_only_function<void()> waker;
        {
            std::lock_guard lock(mutex_);
            if (--senders_ == 0) waker = std::exchange(waker_, nullptr);
        }
        if (waker) waker();
    }

    std::expected<void, TrySendError<T>> try_send(T&& value) {
        std::move_only_function<void()> waker;
        {
            std::lock_guard lock(mutex_);
            if (!receiver_alive_)
                return std::unexpected(
                    TrySendError<T>{TrySendError<T>::Kind::disconnected, std::move(value)});
            if (!has_room())
                return std::unexpected(TrySendError<T>{TrySendError<T>::Kind::full, std::move(value)});
            queue_.push_back(std::move(value));
            waker = std::exchange(waker_, nullptr);
        }
        if (waker) waker();
        return {};
    }

    Task<SendResult> send(T&& value) {
        std::move_only_function<void()> waker;
        {
            std::lock_guard lock(mutex_);
            if (!receiver_alive_) return Task<SendResult>::ready(std::unexpected(std::move(value)));
            if (!has_room()) {
                auto [tx, rx] = oneshot<SendResult>();
                pending_.push_back(Pending{std::move(value), std::move(tx)});
                return Task<SendResult>(std::move(rx), DeferredAction());
            }
            queue_.push_back(std::move(value));
            waker = std::exchange(waker_, nullptr);
        }
        if (waker) waker();
        return Task<SendResult>::ready(SendResult{});
    }

    std::expected<T, TryRecvError> try_recv() {
        std::vector<OneshotSender<SendResult>> admitted;
        std::optional<T> out;
        bool disconnected = false;
        {
            std::lock_guard lock(mutex_);
            admit(admitted);
            if (!queue_.empty()) {
                out.emplace(std::move(queue_.front()));
                queue_.pop_front();
                admit(admitted);
            } else {
                disconnected = senders_ == 0;
            }
        }
        // A waiting send whose value went into the queue learns it outside the lock.
        for (auto& done : admitted)
            (void)std::move(done).send(SendResult{});
        if (out) return std::move(*out);
        return std::unexpected(disconnected ? TryRecvError::disconnected : TryRecvError::empty);
    }

    // Whether try_recv would answer anything but empty.
    bool ready() {
        std::vector<OneshotSender<SendResult>> admitted;
        bool answer = false;
        {
            std::lock_guard lock(mutex_);
            admit(admitted);
            answer = !queue_.empty() || senders_ == 0;
        }
        for (auto& done : admitted)
            (void)std::move(done).send(SendResult{});
        return answer;
    }

    void set_waker(std::move_only_function<void()> waker) {
        std::vector<OneshotSender<SendResult>> admitted;
        bool now = true;
        {
            std::lock_guard lock(mutex_);
            admit(admitted);
            if (queue_.empty() && senders_ != 0) {
                std::swap(waker_, waker);
                now = false;
            }
        }
        for (auto& done : admitted)
            (void)std::move(done).send(SendResult{});
        if (now) waker();
    }

    void drop_receiver() {
        std::deque<T> dropped;
        std::deque<Pending> refused;
        std::move_only_function<void()> unused;
        {
            std::lock_guard lock(mutex_);
            receiver_alive_ = false;
            dropped.swap(queue_);
            refused.swap(pending_);
            unused = std::exchange(waker_, nullptr);
        }
        for (auto& send : refused)
            (void)std::move(send.done).send(std::unexpected(std::move(send.value)));
    }

    bool receiver_alive() {
        std::lock_guard lock(mutex_);
        return receiver_alive_;
    }

  private:
    struct Pending {
        T value;
        OneshotSender<SendResult> done;
    };

    bool has_room() const { return pending_.empty() && queue_.size() < capacity_; }

    // Moves waiting sends into the queue while there is room, in the order they came;
    // a send whose task was dropped meanwhile is withdrawn.
    void admit(std::vector<OneshotSender<SendResult>>& admitted) {
        while (!pending_.empty() && queue_.size() < capacity_) {
            Pending next = std::move(pending_.front());
            pending_.pop_front();
            if (next.done.is_canceled()) continue;
            queue_.push_back(std::move(next.value));
            admitted.push_back(std::move(next.done));
        }
    }

    const std::size_t capacity_;
    std::mutex mutex_;
    std::deque<T> queue_;
    std::deque<Pending> pending_;
    std::size_t senders_ = 1;
    bool receiver_alive_ = true;
    std::move_only_function<void()> waker_;
};

// Awaits the next value of a channel; none once it is disconnected and empty.
template <class T>
class RecvAwaiter : public Suspension {
  public:
    explicit RecvAwaiter(ChannelState<T>* state) : state_(state) {}
    Poll poll() override { return state_->ready() ? Poll::ready : Poll::pending; }
    void arm(const Waker& waker) override {
        state_->set_waker([waker] { waker.wake(); });
    }
    bool await_ready() { return state_->ready(); }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> frame) {
        return frame.promise().task->suspend(frame, *this);
    }
    std::optional<T> await_resume() {
        auto value = state_->try_recv();
        if (!value) return std::nullopt;
        return std::move(*value);
    }

  private:
    ChannelState<T>* state_;
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
  public:
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) state_->add_sender();
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() {
        if (state_) state_->drop_sender();
    }

    // Queues the value now: fails when the channel is full (bounded) or the receiver is
    // gone, and hands the value back.
    std::expected<void, TrySendError<T>> try_send(T value) const {
        return state_->try_send(std::move(value));
    }

    // Queues the value, waiting for room in a bounded channel. The task completes once
    // the value is queued, or hands it back when the receiver goes first. Dropping the
    // task while it waits withdraws the value.
    Task<std::expected<void, T>> send(T value) const { return state_->send(std::move(value)); }

    // Whether the receiver is gone.
    bool is_closed() const { return !state_->receiver_alive(); }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> bounded_channel(std::size_t capacity);
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
  public:
    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    std::expected<T, TryRecvError> try_recv() { return state_->try_recv(); }

    // Awaited in a coroutine: the next value, or none once the channel is disconnected
    // and empty.
    auto recv() { return detail::RecvAwaiter<T>(state_.get()); }

    // Runs the waker once, from the thread that changes the channel, when a value is
    // there or the channel is disconnected (at once when it already is). A later waker
    // replaces an earlier one that has not run.
    void set_waker(std::move_only_function<void()> waker) { state_->set_waker(std::move(waker)); }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> bounded_channel(std::size_t capacity);
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    void release() {
        if (state_) std::exchange(state_, nullptr)->drop_receiver();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel that holds at most `capacity` values (at least 1).
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
    return bounded_channel<T>(std::numeric_limits<std::size_t>::max());
}

}  // namespace vela
