#pragma once
// Coroutines on the main thread. A function returning Async<T> is a coroutine; spawned
// on the foreground executor (or through the app) it runs on the main thread, step by
// step, and its task handle receives what it returns:
//
//   Async<void> tick(WeakEntity<Clock> clock, App& cx) {
//       for (;;) {
//           co_await cx.timer(std::chrono::milliseconds(500));
//           if (!clock.update(cx, [](Clock&, Context<Clock>& c) { c.notify(); })) co_return;
//       }
//   }
//
// Inside a coroutine, co_await takes a task (task.h: timers, background work, other
// coroutines; the task's value is the result), a channel receive (channel.h), another
// Async (run in place), or race() below. A coroutine is woken from any thread and always
// goes on on the main thread.
//
// Dropping the task handle cancels the coroutine where it waits: its frame is destroyed
// and nothing after that await runs. A detached coroutine runs to its end. When a task
// it awaits is canceled (nothing will come), the awaiting coroutine is canceled too.

#include "vela/executor.h"
#include "vela/function_ref.h"
#include "vela/task.h"

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vela {

namespace detail {

class CoroutineTask;

// What an await answers when the task looks at it: go on, keep waiting, or give up
// (what it waits for will never come).
enum class Poll : std::uint8_t { ready, pending, canceled };

// Wakes a waiting coroutine from any thread: the coroutine looks at what it waits for
// again, on the main thread. Waking a coroutine that has moved on does nothing.
class Waker {
  public:
    void wake() const;
    void operator()() const { wake(); }

  private:
    friend class CoroutineTask;
    Waker(std::weak_ptr<CoroutineTask> task, std::uint64_t epoch, std::shared_ptr<Dispatcher> dispatcher)
        : task_(std::move(task)), epoch_(epoch), dispatcher_(std::move(dispatcher)) {}
    std::weak_ptr<CoroutineTask> task_;
    std::uint64_t epoch_ = 0;
    std::shared_ptr<Dispatcher> dispatcher_;
};

// What a suspended coroutine waits for.
class Suspension {
  public:
    virtual Poll poll() = 0;
    // Wakes the coroutine (once is enough) when poll may answer otherwise; at once when
    // it already would.
    virtual void arm(const Waker& waker) = 0;

  protected:
    ~Suspension() = default;
};

// Runs each step of a coroutine; the app wraps the steps so that its effects are
// flushed after each.
class StepScope {
  public:
    virtual void run_step(FunctionRef<void()> step) = 0;

  protected:
    ~StepScope() = default;
};

// The coroutines of one foreground executor (and its copies): every coroutine that has
// not ended is held here, so that its frame lives until it ends, is canceled, or the
// registry shuts down. Frames are destroyed on the main thread only.
class CoroutineRegistry {
  public:
    explicit CoroutineRegistry(std::shared_ptr<Dispatcher> dispatcher);
    ~CoroutineRegistry();

    const std::shared_ptr<Dispatcher>& dispatcher() const { return dispatcher_; }

    // Holds the task and schedules its first step on the main thread.
    void start(std::shared_ptr<CoroutineTask> task);
    void remove(const CoroutineTask* task);
    // Destroys every waiting coroutine; later starts are dropped at once.
    void shut_down();
    // The coroutines that have not ended.
    std::size_t live_tasks() const;

    void set_step_scope(StepScope* scope) { scope_ = scope; }
    void run_step(FunctionRef<void()> step);

  private:
    struct Tasks;
    std::shared_ptr<Dispatcher> dispatcher_;
    std::unique_ptr<Tasks> tasks_;
    StepScope* scope_ = nullptr;
};

// One coroutine run as a task: its root frame, where it waits, and how it ends.
class CoroutineTask : public std::enable_shared_from_this<CoroutineTask> {
  public:
    virtual ~CoroutineTask();
    CoroutineTask(const CoroutineTask&) = delete;
    CoroutineTask& operator=(const CoroutineTask&) = delete;

    // From an awaiter's await_suspend: the coroutine waits at `frame` until `on` is
    // ready. False: it is ready now and the coroutine goes on at once.
    bool suspend(std::coroutine_handle<> frame, Suspension& on);
    // From the task handle, on any thread: the coroutine ends where it waits.
    void cancel();

    // Main thread: the first step, and a step after a wake of the given suspension.
    void start();
    void wake(std::uint64_t epoch);

  protected:
    explicit CoroutineTask(std::shared_ptr<CoroutineRegistry> registry);
    void adopt(std::coroutine_handle<> root) { root_ = root; }
    // The root frame has finished: take its result, destroy the frame, hand it on.
    virtual void deliver(std::coroutine_handle<> root) = 0;
    // The coroutine ended without a result.
    virtual void abandon() = 0;

  private:
    friend class CoroutineRegistry;
    void step(std::coroutine_handle<> frame);
    // Ends the coroutine without a result; main thread, never while it runs.
    void destroy();
    Waker waker();

    std::weak_ptr<CoroutineRegistry> registry_;
    std::shared_ptr<Dispatcher> dispatcher_;
    std::coroutine_handle<> root_;
    std::coroutine_handle<> resume_at_;
    Suspension* waiting_on_ = nullptr;
    std::uint64_t epoch_ = 0;
    bool running_ = false;
    bool finished_ = false;
    std::atomic<bool> canceled_{false};
};

struct PromiseBase {
    CoroutineTask* task = nullptr;
    // The coroutine that awaits this one; none at the root.
    std::coroutine_handle<> continuation;

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> frame) noexcept {
            auto next = frame.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    // The framework reports failures as values; an exception out of a coroutine is a
    // programming error.
    void unhandled_exception() noexcept { std::terminate(); }
};

template <class T>
struct PromiseValue : PromiseBase {
    std::optional<T> value;
    template <class U>
    requires std::is_convertible_v<U&&, T>
    void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
};

template <>
struct PromiseValue<void> : PromiseBase {
    std::optional<Unit> value;
    void return_void() { value.emplace(); }
};

// Runs a child coroutine in place: it becomes part of the awaiting coroutine's task and
// hands control back when it ends.
template <class Promise, class T>
struct ChildAwaiter {
    std::coroutine_handle<Promise> child;
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
        child.promise().task = parent.promise().task;
        child.promise().continuation = parent;
        return child;
    }
    T await_resume() {
        if constexpr (!std::is_void_v<T>) return std::move(*child.promise().value);
    }
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Async {
  public:
    struct promise_type : detail::PromiseValue<T> {
        Async get_return_object() { return Async(std::coroutine_handle<promise_type>::from_promise(*this)); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Async(Async&& other) noexcept : frame_(std::exchange(other.frame_, nullptr)) {}
    Async& operator=(Async&& other) noexcept {
        if (this != &other) {
            if (frame_) frame_.destroy();
            frame_ = std::exchange(other.frame_, nullptr);
        }
        return *this;
    }
    ~Async() {
        if (frame_) frame_.destroy();
    }

    // Awaited by another coroutine: runs in place, as part of the awaiting task.
    auto operator co_await() && noexcept { return detail::ChildAwaiter<promise_type, T>{frame_}; }

    // The frame, no longer owned by this object.
    Handle release() { return std::exchange(frame_, nullptr); }

  private:
    explicit Async(Handle frame) : frame_(frame) {}
    Handle frame_;
};

namespace detail {

template <class T>
class RootTask : public CoroutineTask {
  public:
    using Value = typename Task<T>::Value;
    RootTask(std::shared_ptr<CoroutineRegistry> registry, OneshotSender<Value> result)
        : CoroutineTask(std::move(registry)), result_(std::move(result)) {}

    void adopt_async(Async<T> coroutine) {
        auto frame = coroutine.release();
        frame.promise().task = this;
        adopt(frame);
    }

  protected:
    void deliver(std::coroutine_handle<> root) override {
        auto frame = Async<T>::Handle::from_address(root.address());
        Value value = std::move(*frame.promise().value);
        frame.destroy();
        if (result_) (void)std::move(*result_).send(std::move(value));
        result_.reset();
    }
    void abandon() override { result_.reset(); }

  private:
    std::optional<OneshotSender<Value>> result_;
};

// A root task that also keeps the factory its coroutine came from.
template <class T, class F>
class FactoryTask final : public RootTask<T> {
  public:
    FactoryTask(std::shared_ptr<CoroutineRegistry> registry,
                OneshotSender<typename RootTask<T>::Value> result, F factory)
        : RootTask<T>(std::move(registry), std::move(result)), factory_(std::move(factory)) {}
    void make() { this->adopt_async(factory_()); }

  private:
    F factory_;
};

template <class T>
Task<T> task_of(const std::shared_ptr<CoroutineTask>& task, OneshotReceiver<typename Task<T>::Value> result) {
    return Task<T>(std::move(result), DeferredAction([weak = std::weak_ptr<CoroutineTask>(task)] {
                       if (auto running = weak.lock()) running->cancel();
                   }));
}

template <class A>
struct AsyncValue;
template <class T>
struct AsyncValue<Async<T>> {
    using type = T;
};

template <class F>
auto spawn_coroutine(const std::shared_ptr<CoroutineRegistry>& registry, F&& factory) {
    using R = typename AsyncValue<std::invoke_result_t<std::decay_t<F>&>>::type;
    auto [tx, rx] = oneshot<typename Task<R>::Value>();
    auto task =
        std::make_shared<FactoryTask<R, std::decay_t<F>>>(registry, std::move(tx), std::forward<F>(factory));
    task->make();
    auto handle = task_of<R>(task, std::move(rx));
    registry->start(std::move(task));
    return handle;
}

// Awaits a task: ready once its value is there, canceled when none will come.
template <class T, class Holder>
class TaskAwaiter : public Suspension {
  public:
    explicit TaskAwaiter(Holder task) : task_(std::forward<Holder>(task)) {}

    Poll poll() override {
        if (task_.is_ready()) return Poll::ready;
        return task_.is_canceled() ? Poll::canceled : Poll::pending;
    }
    void arm(const Waker& waker) override {
        task_.set_waker([waker] { waker.wake(); });
    }

    bool await_ready() { return task_.is_ready(); }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> frame) {
        return frame.promise().task->suspend(frame, *this);
    }
    T await_resume() {
        auto value = task_.try_take();
        if constexpr (!std::is_void_v<T>) return std::move(*value);
    }

  private:
    Holder task_;
};

// Waits until the first of two tasks is ready; canceled when either never will be.
template <class A, class B>
class FirstOf : public Suspension {
  public:
    FirstOf(Task<A>& first, Task<B>& second) : first_(first), second_(second) {}
    Poll poll() override {
        if (first_.is_ready() || second_.is_ready()) return Poll::ready;
        if (first_.is_canceled() || second_.is_canceled()) return Poll::canceled;
        return Poll::pending;
    }
    void arm(const Waker& waker) override {
        first_.set_waker([waker] { waker.wake(); });
        second_.set_waker([waker] { waker.wake(); });
    }
    bool await_ready() { return first_.is_ready() || second_.is_ready(); }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> frame) {
        return frame.promise().task->suspend(frame, *this);
    }
    void await_resume() {}

  private:
    Task<A>& first_;
    Task<B>& second_;
};

}  // namespace detail

template <class T>
Task<T> ForegroundExecutor::spawn(Async<T> coroutine) const {
    auto [tx, rx] = oneshot<typename Task<T>::Value>();
    auto task = std::make_shared<detail::RootTask<T>>(registry_, std::move(tx));
    task->adopt_async(std::move(coroutine));
    auto handle = detail::task_of<T>(task, std::move(rx));
    registry_->start(std::move(task));
    return handle;
}

template <class T>
auto operator co_await(Task<T>& task) {
    return detail::TaskAwaiter<T, Task<T>&>(task);
}

template <class T>
auto operator co_await(Task<T>&& task) {
    return detail::TaskAwaiter<T, Task<T>>(std::move(task));
}

// The job's value, or none when the timer ends first. The job is looked at first, so
// a job and a timer that are both ready by the time the coroutine looks give the job.
// The loser is dropped: a job that has not started never runs, one that runs has its
// result dropped.
template <class T>
Async<std::optional<typename Task<T>::Value>> race(Task<T> job, Task<void> timer) {
    co_await detail::FirstOf<T, void>(job, timer);
    if (job.is_ready()) co_return std::move(*job.try_take());
    co_return std::nullopt;
}

}  // namespace vela
