#pragma once
// A one-shot channel: one value, sent at most once from any thread to one receiver.
// Either end can tell when the other is gone: a receiver whose sender went without
// sending is canceled, and a sender whose receiver went knows that nobody listens any
// more (a dialog stops, a task need not run).
//
// Waiting is done by wakers, not by blocking: the receiver's waker runs once, on the
// thread that sends or drops the sender; the sender's waker runs once when the receiver
// is dropped. The framework's tasks await a receiver through its waker.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vela {

enum class OneshotError : std::uint8_t {
    // Nothing yet; a value may still come.
    empty,
    // Nothing will come: the sender went without sending, or the value was taken.
    canceled,
};

namespace detail {

// What both ends share apart from the value. The value itself is touched only through
// the callbacks, under the lock.
class OneshotCore {
  public:
    using Access = void (*)(void* context);

    // Runs `store` and wakes the receiver, unless the receiver is gone.
    bool send(Access store, void* context);
    // Runs `take` when a value is there.
    std::expected<void, OneshotError> recv(Access take, void* context);
    bool has_value();
    // No value is there and none will come.
    bool is_canceled();
    bool receiver_alive();
    void set_receiver_waker(std::move_only_function<void()> waker);
    void set_sender_waker(std::move_only_function<void()> waker);
    void drop_sender();
    // Runs `take` on a value nobody will receive, so that the caller drops it outside
    // the lock.
    void drop_receiver(Access take, void* context);

  private:
    std::mutex mutex_;
    bool has_value_ = false;
    bool taken_ = false;
    bool sender_alive_ = true;
    bool receiver_alive_ = true;
    std::move_only_function<void()> receiver_waker_;
    std::move_only_function<void()> sender_waker_;
};

template <class T>
struct OneshotState {
    OneshotCore core;
    std::optional<T> value;
};

}  // namespace detail

template <class T>
class OneshotReceiver;

template <class T>
class OneshotSender {
  public:
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneshotSender() { release(); }

    // Sends the value, which uses the sender up. When the receiver is gone the value is
    // handed back.
    std::expected<void, T> send(T value) && {
        auto state = std::exchange(state_, nullptr);
        struct Store {
            detail::OneshotState<T>* state;
            T* value;
        } store{state.get(), &value};
        bool sent = state->core.send(
            [](void* p) {
                auto* s = static_cast<Store*>(p);
                s->state->value.emplace(std::move(*s->value));
            },
            &store);
        state->core.drop_sender();
        if (!sent) return std::unexpected(std::move(value));
        return {};
    }

    // Whether the receiver is gone.
    bool is_canceled() const { return !state_->core.receiver_alive(); }
    // Runs the waker once the receiver is gone (at once when it already is).
    void set_cancel_waker(std::move_only_function<void()> waker) {
        state_->core.set_sender_waker(std::move(waker));
    }

  private:
    template <class U>
    friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot();
    explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
    void release() {
        if (state_) std::exchange(state_, nullptr)->core.drop_sender();
    }
    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
  public:
    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneshotReceiver() { release(); }

    // The value once it has come; the receiver is spent afterwards.
    std::expected<T, OneshotError> try_recv() {
        std::optional<T> out;
        Take take{state_.get(), &out};
        auto got = state_->core.recv(&Take::run, &take);
        if (!got) return std::unexpected(got.error());
        return std::move(*out);
    }

    // Whether try_recv would answer a value now.
    bool is_ready() const { return state_->core.has_value(); }
    // Whether try_recv would answer canceled: no value is there and none will come.
    bool is_canceled() const { return state_->core.is_canceled(); }

    // Runs the waker once, when the value arrives or the sender goes without sending (at
    // once when either has happened already). A later waker replaces an earlier one
    // that has not run.
    void set_waker(std::move_only_function<void()> waker) {
        state_->core.set_receiver_waker(std::move(waker));
    }

  private:
    // Moves the value out of the shared state; the core runs it under its lock.
    struct Take {
        detail::OneshotState<T>* state;
        std::optional<T>* out;
        static void run(void* context) {
            auto* take = static_cast<Take*>(context);
            take->out->emplace(std::move(*take->state->value));
            take->state->value.reset();
        }
    };

    template <class U>
    friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot();
    explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
    void release() {
        if (!state_) return;
        auto state = std::exchange(state_, nullptr);
        // A value nobody took is dropped here, outside the core's lock.
        std::optional<T> leftover;
        Take take{state.get(), &leftover};
        state->core.drop_receiver(&Take::run, &take);
    }
    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
    auto state = std::make_shared<detail::OneshotState<T>>();
    return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

// A receiver that already holds its value.
template <class T>
OneshotReceiver<T> ready_receiver(T value) {
    auto [tx, rx] = oneshot<T>();
    (void)std::move(tx).send(std::move(value));
    return std::move(rx);
}

}  // namespace vela
