#pragma once
// A runnable is one scheduled piece of work: move-only, run at most once. Its priority
// travels beside it, as the dispatcher and the main-thread queue take it.

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace vela {

enum class Priority : std::uint8_t {
    // Work that must never wait behind other work; only a thread of its own serves it.
    realtime_audio = 0,
    high = 1,
    medium = 2,
    low = 3,
};

class Runnable {
  public:
    Runnable() = default;
    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, Runnable> &&
             std::is_invocable_v<std::decay_t<F>&>) explicit Runnable(F&& body)
        : body_(std::forward<F>(body)) {}

    Runnable(Runnable&&) noexcept = default;
    Runnable& operator=(Runnable&&) noexcept = default;

    // Runs the work; afterwards the runnable is empty, so it never runs twice.
    void run() {
        auto body = std::move(body_);
        body_ = nullptr;
        if (body) body();
    }

    explicit operator bool() const { return static_cast<bool>(body_); }

  private:
    std::move_only_function<void()> body_;
};

}  // namespace vela
