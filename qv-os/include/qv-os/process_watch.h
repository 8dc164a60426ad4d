#pragma once
// Another process, not necessarily a child of this one, watched for its end: the speech
// helper watches the program that started it, and the program asks whether the process
// a leftover file names still runs.

#include "qv-base/result.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace qv::os {

class ProcessWatch {
  public:
    // A watch on the process with this id (a pidfd on Linux, a process handle on Windows;
    // where the system has no pidfd, a poll of the process every 200 ms). None when no
    // such process runs, also when one has ended but is still held (a zombie, a handle
    // another program keeps); fails with the system's words when it runs but cannot be
    // watched (another user's process on Windows).
    static qv::base::Result<std::optional<ProcessWatch>> open(std::uint32_t pid);

    ProcessWatch(ProcessWatch&& other) noexcept
        : pid_(other.pid_), handle_(std::exchange(other.handle_, no_handle_value)) {}
    ProcessWatch& operator=(ProcessWatch&& other) noexcept;
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;
    ~ProcessWatch();

    // Waits at most `timeout` for the process to end; true once it has ended (also when
    // it ended before the call).
    bool wait_for_end(std::chrono::nanoseconds timeout);

  private:
    static constexpr std::intptr_t no_handle_value = -1;
    ProcessWatch(std::uint32_t pid, std::intptr_t handle) : pid_(pid), handle_(handle) {}
    void close();

    std::uint32_t pid_ = 0;
    std::intptr_t handle_ = no_handle_value;  // fd or HANDLE; no_handle_value when polling
};

// Whether a process with this id runs now. One that has ended but was not yet waited for
// (a zombie on Linux) does not; on Windows one that this user may not open does. Id 0 is
// never a process here.
bool process_running(std::uint32_t pid);

}  // namespace qv::os
