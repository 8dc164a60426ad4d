#pragma once
// Child processes for the tests: the test program starts a copy of itself that plays one
// role (taking a lock, replacing a file, connecting to a socket) and exits with a code.
// The role and its arguments travel in an environment variable, so the copy never runs
// a test.

#include <cstdint>
#include <string>
#include <vector>

namespace qv::os::testing {

// Exit codes of the roles.
inline constexpr int kChildOk = 0;
inline constexpr int kChildFailed = 1;
inline constexpr int kChildLockHeld = 3;

class Child {
  public:
    Child(std::uint32_t pid, std::intptr_t handle) : pid_(pid), handle_(handle) {}
    Child(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child& operator=(Child&&) = delete;
    ~Child();

    std::uint32_t pid() const { return pid_; }
    // The exit code; -1 when the child did not end normally.
    int wait();
    void kill();

  private:
    std::uint32_t pid_;
    std::intptr_t handle_;  // unused on Linux
    bool reaped_ = false;
};

std::uint32_t current_process_id();

// Starts a copy of this program in the given role. With inherit_handles the child gets
// every handle the system lets it inherit (on Windows, bInheritHandles), which is what
// the tests of non-inheritable handles need.
Child spawn_child(const std::vector<std::string>& role_and_args, bool inherit_handles = true);

}  // namespace qv::os::testing
