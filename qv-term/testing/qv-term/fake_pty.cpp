// The fake pseudo-console's pieces (console, child, job, reader, writer) over one shared
// world under one mutex. They behave as the real ones do where sessions depend on it:
// closing the console ends the output and fails later writes, ending or releasing the job
// ends the child with code 1, and a write can be held until the test lets it through.

#include "qv-term/fake_pty.h"

#include <algorithm>

namespace qv::term {

using qv::base::fail;
using qv::base::Result;
using qv::base::Status;

// ---- the world -------------------------------------------------------------------------

void FakePtyWorld::fail_open(std::string cause) {
    std::lock_guard lock(mutex_);
    // The cause stays set, so each later open() fails with it until another call replaces the
    // text.
    open_failure_ = std::move(cause);
}

void FakePtyWorld::fail_start(std::string cause) {
    std::lock_guard lock(mutex_);
    start_failure_ = std::move(cause);
}

void FakePtyWorld::fail_reader(std::string cause) {
    std::lock_guard lock(mutex_);
    reader_failure_ = std::move(cause);
}

// Unlike the other fail_ setters this one wakes waiters, because a thread may already be blocked
// in FakePtyChild::wait(), whose condition tests this cause.
void FakePtyWorld::fail_wait(std::string cause) {
    std::lock_guard lock(mutex_);
    wait_failure_ = std::move(cause);
    changed_.notify_all();
}

void FakePtyWorld::set_pid(std::optional<std::uint32_t> pid) {
    std::lock_guard lock(mutex_);
    // start() copies the pid into the child it makes, so a change here reaches only children
    // started afterwards.
    pid_ = pid;
}

void FakePtyWorld::set_job(bool present) {
    std::lock_guard lock(mutex_);
    job_present_ = present;
}

void FakePtyWorld::push_output(std::string bytes) {
    std::lock_guard lock(mutex_);
    // Bytes join one queue and the push boundaries are lost: one read may return part of a push or
    // the bytes of several.
    output_.insert(output_.end(), bytes.begin(), bytes.end());
    changed_.notify_all();
}

void FakePtyWorld::end_output() {
    std::lock_guard lock(mutex_);
    // Bytes already queued stay readable; a read reports the end, as a count of 0, once the queue
    // is empty.
    output_ended_ = true;
    changed_.notify_all();
}

void FakePtyWorld::exit_child(TerminalExit exit) {
    std::lock_guard lock(mutex_);
    // The first recorded end wins. After exit_child with code 0, a later kill, job termination or
    // job release leaves the code at 0.
    if (!exit_) exit_ = std::move(exit);
    changed_.notify_all();
}

void FakePtyWorld::hold_writes(bool held) {
    std::lock_guard lock(mutex_);
    writes_held_ = held;
    changed_.notify_all();
}

// Each getter returns a copy made under the lock, so a test can inspect it while session threads
// go on changing the world.
#define QV_FAKE_GETTER(type, name, member) \
    type FakePtyWorld::name() const {      \
        std::lock_guard lock(mutex_);      \
        return member;                     \
    }
QV_FAKE_GETTER(std::vector<PtySize>, opened, opened_)
QV_FAKE_GETTER(std::vector<PtySize>, resizes, resizes_)
QV_FAKE_GETTER(std::vector<PtyCommand>, started, started_)
QV_FAKE_GETTER(std::vector<std::string>, writes, writes_)
QV_FAKE_GETTER(std::size_t, flushes, flushes_)
QV_FAKE_GETTER(std::vector<std::size_t>, read_buffer_sizes, read_buffer_sizes_)
QV_FAKE_GETTER(std::size_t, job_terminations, job_terminations_)
QV_FAKE_GETTER(std::size_t, kills, kills_)
QV_FAKE_GETTER(bool, closed, closed_)
QV_FAKE_GETTER(bool, job_released, job_released_)
QV_FAKE_GETTER(bool, a_write_waits, write_waiting_)
#undef QV_FAKE_GETTER

std::string FakePtyWorld::input() const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const std::string& w : writes_)
        all += w;
    return all;
}

bool FakePtyWorld::wait_for_input(const std::string& text, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        // The writes are joined before searching, so text split across them is found: "ab" then
        // "cd" contains "bc". The result is false if the timeout passes first.
        std::string all;
        for (const std::string& w : writes_)
            all += w;
        return all.find(text) != std::string::npos;
    });
}

bool FakePtyWorld::wait_for_writes(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // A held write is not counted yet, since it is recorded only once it gets through.
    return changed_.wait_for(lock, timeout, [&] { return writes_.size() >= count; });
}

// ---- the pieces ------------------------------------------------------------------------

class FakePtyChild final : public PtyChild {
  public:
    FakePtyChild(std::shared_ptr<FakePtyWorld> world, std::optional<std::uint32_t> pid)
        : world_(std::move(world)), pid_(pid) {}
    std::optional<std::uint32_t> pid() const override { return pid_; }
    Result<TerminalExit> wait() override {
        std::unique_lock lock(world_->mutex_);
        world_->changed_.wait(lock, [&] { return world_->exit_.has_value() || world_->wait_failure_; });
        // A scripted failure takes precedence over an exit that is also set. Neither is cleared,
        // so waiting again gives the same answer.
        if (world_->wait_failure_) return fail(*world_->wait_failure_);
        return *world_->exit_;
    }
    void kill() override {
        std::lock_guard lock(world_->mutex_);
        ++world_->kills_;
        // No reason and code 1, which exit_banner_text words as "exited with code 1". The call is
        // counted above even if the program had already ended.
        if (!world_->exit_) world_->exit_ = TerminalExit{std::nullopt, 1};
        world_->changed_.notify_all();
    }

  private:
    std::shared_ptr<FakePtyWorld> world_;
    std::optional<std::uint32_t> pid_;
};

class FakePtyJob final : public PtyJob {
  public:
    explicit FakePtyJob(std::shared_ptr<FakePtyWorld> world) : world_(std::move(world)) {}
    // Kill-on-close: releasing the last handle ends what still runs in it.
    ~FakePtyJob() override {
        // The guard unlocks at the end of this body, before the world_ member is released, so the
        // mutex still exists when it is unlocked.
        std::lock_guard lock(world_->mutex_);
        world_->job_released_ = true;
        if (!world_->exit_) world_->exit_ = TerminalExit{std::nullopt, 1};
        world_->changed_.notify_all();
    }
    // As a Windows job does: its processes end with code 1.
    void terminate() override {
        std::lock_guard lock(world_->mutex_);
        ++world_->job_terminations_;
        if (!world_->exit_) world_->exit_ = TerminalExit{std::nullopt, 1};
        world_->changed_.notify_all();
    }

  private:
    std::shared_ptr<FakePtyWorld> world_;
};

class FakePtyReader final : public PtyReader {
  public:
    explicit FakePtyReader(std::shared_ptr<FakePtyWorld> world) : world_(std::move(world)) {}
    Result<std::size_t> read(std::span<char> buffer) override {
        std::unique_lock lock(world_->mutex_);
        // Recorded before the wait, so the test sees the buffer size of a read that is still
        // blocked.
        world_->read_buffer_sizes_.push_back(buffer.size());
        world_->changed_.wait(lock, [&] { return !world_->output_.empty() || world_->output_ended_; });
        // With "hello" queued and a buffer of 4, the first read takes 4 bytes and the next takes
        // 1. Once the output has ended and the queue is empty, n is 0.
        std::size_t n = std::min(buffer.size(), world_->output_.size());
        std::copy_n(world_->output_.begin(), n, buffer.begin());
        world_->output_.erase(world_->output_.begin(),
                              world_->output_.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }

  private:
    std::shared_ptr<FakePtyWorld> world_;
};

class FakePtyWriter final : public PtyWriter {
  public:
    explicit FakePtyWriter(std::shared_ptr<FakePtyWorld> world) : world_(std::move(world)) {}
    Status write(std::string_view bytes) override {
        std::unique_lock lock(world_->mutex_);
        // Visible to a_write_waits() only while the wait below has released the mutex; a write
        // that is not held sets and clears it under one lock.
        world_->write_waiting_ = true;
        // Closing also ends the wait, otherwise a write still held when the console goes away
        // would block its thread forever.
        world_->changed_.wait(lock, [&] { return !world_->writes_held_ || world_->closed_; });
        world_->write_waiting_ = false;
        // Tested after the wait, so a write that was held when the console closed fails and is
        // never recorded.
        if (world_->closed_) return fail("the pseudo-console is closed");
        world_->writes_.emplace_back(bytes);
        // Wakes tests blocked in wait_for_input or wait_for_writes.
        world_->changed_.notify_all();
        return {};
    }
    Status flush() override {
        std::lock_guard lock(world_->mutex_);
        ++world_->flushes_;
        return {};
    }

  private:
    std::shared_ptr<FakePtyWorld> world_;
};

class FakePty final : public Pty {
  public:
    explicit FakePty(std::shared_ptr<FakePtyWorld> world) : world_(std::move(world)) {}
    // As a closed console does: the output ends and later writes fail.
    ~FakePty() override {
        std::lock_guard lock(world_->mutex_);
        // Setting both flags before the notify releases a blocked read and a held write together.
        // The child's end is not touched; that is left to the job, kill() or the test.
        world_->closed_ = true;
        world_->output_ended_ = true;
        world_->changed_.notify_all();
    }
    Result<PtyStarted> start(const PtyCommand& command) override {
        std::lock_guard lock(world_->mutex_);
        // Recorded before the failure check, so started() also lists commands whose start failed.
        world_->started_.push_back(command);
        if (world_->start_failure_) return fail(*world_->start_failure_);
        PtyStarted started;
        started.child = std::make_unique<FakePtyChild>(world_, world_->pid_);
        // The job is shared, and its destructor ends the child, so the program runs on until the
        // last owner lets go.
        if (world_->job_present_) started.job = std::make_shared<FakePtyJob>(world_);
        return started;
    }
    Result<std::unique_ptr<PtyReader>> reader() override {
        std::lock_guard lock(world_->mutex_);
        if (world_->reader_failure_) return fail(*world_->reader_failure_);
        return std::make_unique<FakePtyReader>(world_);
    }
    // Needs no lock: it only copies the pointer to the world and reads none of its state.
    Result<std::unique_ptr<PtyWriter>> writer() override { return std::make_unique<FakePtyWriter>(world_); }
    Status resize(PtySize size) override {
        std::lock_guard lock(world_->mutex_);
        world_->resizes_.push_back(size);
        return {};
    }

  private:
    std::shared_ptr<FakePtyWorld> world_;
};

Result<std::unique_ptr<Pty>> FakePtySpawner::open(PtySize size) {
    {
        // The lock covers the record and the failure check. The size is recorded first, so
        // opened() includes failed attempts.
        std::lock_guard lock(world_->mutex_);
        world_->opened_.push_back(size);
        if (world_->open_failure_) return fail(*world_->open_failure_);
    }
    return std::make_unique<FakePty>(world_);
}

}  // namespace qv::term
