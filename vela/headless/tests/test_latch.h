#pragma once
// A latch for the tests that block pool threads.

#include <condition_variable>
#include <cstddef>
#include <mutex>

// std::latch's shape on a mutex and a condition variable. MinGW's library waits on a
// std::latch without futexes, and under Wine a waiter there now and then slept on after
// the last count_down, so that a pool test failed or hung; this one wakes its waiters.
class TestLatch {
  public:
    explicit TestLatch(std::ptrdiff_t count) : count_(count) {}
    void count_down() {
        std::lock_guard lock(mutex_);
        if (--count_ == 0) reached_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        reached_.wait(lock, [&] { return count_ <= 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable reached_;
    std::ptrdiff_t count_;
};
