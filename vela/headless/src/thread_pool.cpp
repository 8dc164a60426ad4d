// The elastic thread pool: a thread for every job that finds all threads busy, jobs by
// priority, and idle threads ending after the keep-alive time.

#include "vela/headless/thread_pool.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace vela {

struct ElasticThreadPool::State {
    explicit State(Options o) : options(std::move(o)) {}

    Options options;
    mutable std::mutex mutex;
    std::condition_variable work_ready;
    // By priority: high, medium, low.
    std::array<std::deque<Runnable>, 3> queues;
    std::size_t threads = 0;
    // Threads waiting for work. A submit starts a thread when the queued jobs outnumber
    // them, so every queued job has a thread of its own coming, whichever thread takes
    // it in the end (a busy one that has just finished may).
    std::size_t idle = 0;
    std::size_t running = 0;
    bool stopping = false;

    std::size_t queued() const { return queues[0].size() + queues[1].size() + queues[2].size(); }
    bool has_jobs() const { return queued() != 0; }
    std::optional<Runnable> pop() {
        for (auto& queue : queues) {
            if (queue.empty()) continue;
            Runnable job = std::move(queue.front());
            queue.pop_front();
            return job;
        }
        return std::nullopt;
    }
};

ElasticThreadPool::ElasticThreadPool() : ElasticThreadPool(Options{}) {}

ElasticThreadPool::ElasticThreadPool(Options options) : state_(std::make_shared<State>(std::move(options))) {}

ElasticThreadPool::~ElasticThreadPool() {
    std::array<std::deque<Runnable>, 3> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->queues);
    }
    state_->work_ready.notify_all();
}

void ElasticThreadPool::submit(Runnable job, Priority priority) {
    std::size_t queue = priority == Priority::high ? 0 : priority == Priority::low ? 2 : 1;
    bool start_thread = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->queues[queue].push_back(std::move(job));
        if (state_->queued() > state_->idle && state_->threads < state_->options.max_threads) {
            ++state_->threads;
            start_thread = true;
        }
    }
    if (start_thread) {
        std::thread(work, state_).detach();
    } else {
        state_->work_ready.notify_one();
    }
}

void ElasticThreadPool::work(std::shared_ptr<State> state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (auto job = state->pop()) {
            ++state->running;
            lock.unlock();
            job->run();
            job.reset();
            lock.lock();
            --state->running;
            if (state->options.on_job_done) {
                lock.unlock();
                state->options.on_job_done();
                lock.lock();
            }
            continue;
        }
        if (state->stopping) break;
        ++state->idle;
        bool woken = state->work_ready.wait_for(lock, state->options.keep_alive,
                                                [&] { return state->has_jobs() || state->stopping; });
        --state->idle;
        // Idle for the keep-alive time with nothing queued: this thread ends. Woken, it
        // takes a job, or waits again when another thread took it first.
        if (!woken) break;
    }
    --state->threads;
}

std::size_t ElasticThreadPool::thread_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads;
}

std::size_t ElasticThreadPool::idle_threads() const {
    std::lock_guard lock(state_->mutex);
    return state_->idle;
}

std::size_t ElasticThreadPool::busy() const {
    std::lock_guard lock(state_->mutex);
    return state_->queued() + state_->running;
}

}  // namespace vela
