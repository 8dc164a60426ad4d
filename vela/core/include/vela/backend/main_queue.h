#pragma once
// The main-thread priority queue: any number of threads send runnables through copies of
// the one sender, the main thread takes them from the one receiver, highest priority
// first and first in, first out within a priority.

#include "vela/backend/runnable.h"

#include <expected>
#include <memory>
#include <optional>
#include <utility>

namespace vela {

namespace detail {
class MainQueue;
}

class MainThreadReceiver;

class MainThreadSender {
  public:
    // Queues the runnable. It is refused and handed back when the receiver is gone, and
    // when its priority is the real-time one, which no queue serves.
    std::expected<void, Runnable> send(Runnable runnable, Priority priority) const;

    // Whether the receiver is gone, so that every send would be refused.
    bool is_closed() const;

  private:
    friend std::pair<MainThreadSender, MainThreadReceiver> main_thread_queue();
    explicit MainThreadSender(std::shared_ptr<detail::MainQueue> queue) : queue_(std::move(queue)) {}
    std::shared_ptr<detail::MainQueue> queue_;
};

class MainThreadReceiver {
  public:
    MainThreadReceiver(MainThreadReceiver&&) noexcept = default;
    MainThreadReceiver& operator=(MainThreadReceiver&& other) noexcept;
    // Closes the queue; what it still holds is dropped without running.
    ~MainThreadReceiver();

    // The next runnable, or none when the queue is empty.
    std::optional<Runnable> try_recv();

  private:
    friend std::pair<MainThreadSender, MainThreadReceiver> main_thread_queue();
    explicit MainThreadReceiver(std::shared_ptr<detail::MainQueue> queue) : queue_(std::move(queue)) {}
    void close();
    std::shared_ptr<detail::MainQueue> queue_;
};

std::pair<MainThreadSender, MainThreadReceiver> main_thread_queue();

}  // namespace vela
