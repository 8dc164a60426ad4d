#pragma once
// An asynchronous lock: a coroutine awaits it instead of blocking its thread. Waiters
// get the lock in the order they asked; a waiter whose task is dropped before its turn
// is skipped. The lock is held as long as its guard lives.
//
//   auto guard = co_await owner.dialog_lock.lock();

#include "vela/oneshot.h"
#include "vela/task.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vela {

namespace detail {
struct AsyncMutexState;
}

class AsyncMutex {
  public:
    class Guard {
      public:
        Guard(Guard&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept;
        ~Guard() { unlock(); }
        // Lets the lock go before the guard does.
        void unlock();

      private:
        friend class AsyncMutex;
        friend struct detail::AsyncMutexState;
        explicit Guard(std::shared_ptr<detail::AsyncMutexState> state) : state_(std::move(state)) {}
        std::shared_ptr<detail::AsyncMutexState> state_;
    };

    AsyncMutex();

    // Completes with the guard once the lock is the caller's.
    Task<Guard> lock();
    // The guard when the lock is free now.
    std::optional<Guard> try_lock();
    bool is_locked() const;

  private:
    std::shared_ptr<detail::AsyncMutexState> state_;
};

}  // namespace vela
