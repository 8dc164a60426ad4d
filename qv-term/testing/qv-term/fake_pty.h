#pragma once
// A pseudo-console played by the test: it decides what the program writes, when it ends
// and what fails, and sees everything the session did.

#include "qv-term/pty.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv::term {

class FakePtyWorld {
  public:
    // Set up before the spawn.
    void fail_open(std::string cause);
    void fail_start(std::string cause);
    void fail_reader(std::string cause);
    void fail_wait(std::string cause);  // the wait for the program's end fails
    void set_pid(std::optional<std::uint32_t> pid);
    void set_job(bool present);

    // The program: its output (read in pieces of at most the reader's buffer), the end of
    // its output, and its end.
    void push_output(std::string bytes);
    void end_output();
    void exit_child(TerminalExit exit);
    // While held, a write waits: the program reads slowly.
    void hold_writes(bool held);
    bool a_write_waits() const;

    // What the session did.
    std::vector<PtySize> opened() const;
    std::vector<PtySize> resizes() const;
    std::vector<PtyCommand> started() const;
    std::vector<std::string> writes() const;
    std::string input() const;  // everything written, in order
    std::size_t flushes() const;
    std::vector<std::size_t> read_buffer_sizes() const;
    std::size_t job_terminations() const;
    std::size_t kills() const;
    bool closed() const;
    bool job_released() const;
    // Waits until the input holds `text`.
    bool wait_for_input(const std::string& text, std::chrono::milliseconds timeout) const;
    bool wait_for_writes(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    friend class FakePty;
    friend class FakePtyChild;
    friend class FakePtyJob;
    friend class FakePtyReader;
    friend class FakePtyWriter;
    friend class FakePtySpawner;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::optional<std::string> open_failure_, start_failure_, reader_failure_, wait_failure_;
    std::optional<std::uint32_t> pid_ = 4242;
    bool job_present_ = true;
    std::deque<char> output_;
    bool output_ended_ = false;
    std::optional<TerminalExit> exit_;
    bool writes_held_ = false;
    bool write_waiting_ = false;
    std::vector<PtySize> opened_, resizes_;
    std::vector<PtyCommand> started_;
    std::vector<std::string> writes_;
    std::size_t flushes_ = 0;
    std::vector<std::size_t> read_buffer_sizes_;
    std::size_t job_terminations_ = 0;
    std::size_t kills_ = 0;
    bool closed_ = false;
    bool job_released_ = false;
};

class FakePtySpawner final : public PtySpawner {
  public:
    explicit FakePtySpawner(std::shared_ptr<FakePtyWorld> world) : world_(std::move(world)) {}
    qv::base::Result<std::unique_ptr<Pty>> open(PtySize size) override;

  private:
    std::shared_ptr<FakePtyWorld> world_;
};

}  // namespace qv::term
