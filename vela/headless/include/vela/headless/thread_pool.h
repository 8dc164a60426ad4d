#pragma once
// A thread pool that grows as the system pool on Windows does: a job that finds every
// thread busy gets a new thread, so jobs that block for a long time (a device test of
// minutes, a command that waits for a peer) never keep short jobs waiting. Threads that have
// been idle for the keep-alive time end. Queued jobs run highest priority first.

#include "vela/backend/runnable.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace vela {

class ElasticThreadPool {
  public:
    struct Options {
        // How long an idle thread waits for work before it ends.
        std::chrono::nanoseconds keep_alive = std::chrono::seconds(20);
        // Beyond this many threads, jobs wait in the queue.
        std::size_t max_threads = 512;
        // Called on the pool's thread after each job.
        std::function<void()> on_job_done{};
    };

    ElasticThreadPool();
    explicit ElasticThreadPool(Options options);
    // Queued jobs are dropped; idle threads end; running jobs finish on their threads.
    ~ElasticThreadPool();
    ElasticThreadPool(const ElasticThreadPool&) = delete;
    ElasticThreadPool& operator=(const ElasticThreadPool&) = delete;

    void submit(Runnable job, Priority priority);

    std::size_t thread_count() const;
    std::size_t idle_threads() const;
    // Jobs queued or running.
    std::size_t busy() const;

  private:
    struct State;
    static void work(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace vela
