// The coroutines of the main thread: their registry, their steps and the waker that puts
// a suspended coroutine back on the main thread.

#include "vela/async.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace vela::detail {

void Waker::wake() const {
    // The coroutine goes on on the main thread; a main thread that takes no more work
    // leaves it waiting until the registry shuts down.
    (void)dispatcher_->dispatch_on_main_thread(Runnable([task = task_, epoch = epoch_] {
                                                   if (auto waiting = task.lock()) waiting->wake(epoch);
                                               }),
                                               Priority::medium);
}

struct CoroutineRegistry::Tasks {
    mutable std::mutex mutex;
    std::unordered_map<const CoroutineTask*, std::shared_ptr<CoroutineTask>> live;
    bool shut_down = false;
};

CoroutineRegistry::CoroutineRegistry(std::shared_ptr<Dispatcher> dispatcher)
    : dispatcher_(std::move(dispatcher)), tasks_(std::make_unique<Tasks>()) {}

// A registry nobody shut down lets its coroutines go with it; their frames are
// destroyed by their tasks.
CoroutineRegistry::~CoroutineRegistry() = default;

void CoroutineRegistry::start(std::shared_ptr<CoroutineTask> task) {
    {
        std::lock_guard lock(tasks_->mutex);
        if (!tasks_->shut_down) {
            tasks_->live.emplace(task.get(), task);
        } else {
            task->canceled_ = true;
        }
    }
    if (task->canceled_) {
        // Never started: only its arguments go with the frame.
        task->finished_ = true;
        if (auto root = std::exchange(task->root_, nullptr)) root.destroy();
        task->abandon();
        return;
    }
    // When the main thread takes no more work the coroutine never starts; it stays with
    // the registry until that shuts down.
    auto weak = std::weak_ptr<CoroutineTask>(task);
    (void)dispatcher_->dispatch_on_main_thread(Runnable([weak] {
                                                   if (auto first = weak.lock()) first->start();
                                               }),
                                               Priority::medium);
}

void CoroutineRegistry::remove(const CoroutineTask* task) {
    std::shared_ptr<CoroutineTask> gone;
    std::lock_guard lock(tasks_->mutex);
    auto it = tasks_->live.find(task);
    if (it == tasks_->live.end()) return;
    gone = std::move(it->second);
    tasks_->live.erase(it);
    // `gone` is released after the lock, by the caller's own reference at the latest.
    (void)gone;
}

void CoroutineRegistry::shut_down() {
    std::unordered_map<const CoroutineTask*, std::shared_ptr<CoroutineTask>> live;
    {
        std::lock_guard lock(tasks_->mutex);
        tasks_->shut_down = true;
        live.swap(tasks_->live);
    }
    std::vector<std::shared_ptr<CoroutineTask>> tasks;
    tasks.reserve(live.size());
    for (auto& [key, task] : live)
        tasks.push_back(std::move(task));
    live.clear();
    for (auto& task : tasks) {
        task->canceled_ = true;
        if (!task->running_) task->destroy();
    }
}

std::size_t CoroutineRegistry::live_tasks() const {
    std::lock_guard lock(tasks_->mutex);
    return tasks_->live.size();
}

void CoroutineRegistry::run_step(FunctionRef<void()> step) {
    if (scope_) {
        scope_->run_step(step);
    } else {
        step();
    }
}

CoroutineTask::CoroutineTask(std::shared_ptr<CoroutineRegistry> registry)
    : registry_(registry), dispatcher_(registry->dispatcher()) {}

CoroutineTask::~CoroutineTask() {
    if (root_) root_.destroy();
}

Waker CoroutineTask::waker() {
    return Waker(weak_from_this(), epoch_, dispatcher_);
}

bool CoroutineTask::suspend(std::coroutine_handle<> frame, Suspension& on) {
    ++epoch_;
    switch (on.poll()) {
        case Poll::ready:
            return false;
        case Poll::canceled:
            // What it waits for will never come: the coroutine ends here, once its step
            // is over.
            canceled_ = true;
            return true;
        case Poll::pending:
            break;
    }
    resume_at_ = frame;
    waiting_on_ = &on;
    on.arm(waker());
    return true;
}

void CoroutineTask::cancel() {
    canceled_ = true;
    if (dispatcher_->is_main_thread()) {
        if (!running_) destroy();
        return;
    }
    (void)dispatcher_->dispatch_on_main_thread(Runnable([weak = weak_from_this()] {
                                                   auto task = weak.lock();
                                                   if (task && !task->running_) task->destroy();
                                               }),
                                               Priority::medium);
}

void CoroutineTask::start() {
    if (finished_ || running_) return;
    if (canceled_) {
        destroy();
        return;
    }
    step(root_);
}

void CoroutineTask::wake(std::uint64_t epoch) {
    if (finished_ || running_ || waiting_on_ == nullptr || epoch != epoch_) return;
    if (canceled_) {
        destroy();
        return;
    }
    switch (waiting_on_->poll()) {
        case Poll::pending:
            waiting_on_->arm(waker());
            return;
        case Poll::canceled:
            canceled_ = true;
            destroy();
            return;
        case Poll::ready:
            break;
    }
    waiting_on_ = nullptr;
    step(resume_at_);
}

void CoroutineTask::step(std::coroutine_handle<> frame) {
    auto self = shared_from_this();
    auto registry = registry_.lock();
    auto run = [&] { frame.resume(); };
    // The step runs until the scope has flushed what it changed: a flush that releases
    // the owner of this task cancels it, and the frame goes below, not under our feet.
    running_ = true;
    if (registry) {
        registry->run_step(run);
    } else {
        run();
    }
    running_ = false;
    if (root_.done()) {
        finished_ = true;
        waiting_on_ = nullptr;
        deliver(std::exchange(root_, nullptr));
        if (registry) registry->remove(this);
    } else if (canceled_) {
        destroy();
    }
}

void CoroutineTask::destroy() {
    if (finished_) return;
    finished_ = true;
    waiting_on_ = nullptr;
    auto self = shared_from_this();
    // The frame's locals go now: their destructors may cancel other tasks, or this one.
    if (auto root = std::exchange(root_, nullptr)) root.destroy();
    abandon();
    if (auto registry = registry_.lock()) registry->remove(this);
}

}  // namespace vela::detail
