#pragma once
// A snapshot of the processes running on the machine.

#include "qv-base/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv::os {

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::uint32_t parent_pid = 0;
    // The executable's file name without its folder ("cmd.exe", "bash"), UTF-8. On Linux
    // the name of the file the process runs, or its 15-byte command name where that file
    // cannot be read (another user's process, a kernel thread).
    std::string name;

    friend bool operator==(const ProcessEntry&, const ProcessEntry&) = default;
};

// Every process, in the order the system lists them (the Tool Help snapshot on Windows,
// /proc on Linux). A process that ends while the list is read may be missing. Fails with
// "cannot list the processes: {}".
qv::base::Result<std::vector<ProcessEntry>> list_processes();

// The process that started `pid`, while both run: on Linux the parent of /proc/<pid>/stat
// unless that is init (id 1), which adopts a process whose parent has ended; on Windows
// the parent id of the process's Tool Help entry, only when a process of that id runs and
// was created no later than `pid` (an ended parent's id may pass to a later process).
// None when either cannot be read.
std::optional<std::uint32_t> running_parent(std::uint32_t pid);

// When a running process was created, in the system's own units; none when it has ended
// or cannot be asked.
using StartTimeLookup = std::function<std::optional<std::uint64_t>(std::uint32_t pid)>;

// The parent id recorded for `pid` at its creation, as its running parent: only while both
// run and the process of that id was created no later than `pid`. Windows keeps that id
// after the parent ends and may give it to a later process, which is nobody's parent here.
// Never 0 nor `pid` itself.
std::optional<std::uint32_t> recorded_parent(std::uint32_t pid, std::uint32_t recorded,
                                             const StartTimeLookup& started);

// The parent of a process, as running_parent tells it or as a test makes it up.
using ParentLookup = std::function<std::optional<std::uint32_t>(std::uint32_t pid)>;

// Whether `process` is `ancestor` or was started by it, directly or through processes in
// between, each the running parent of the next: a wrapper script and the program it
// started count as started by whoever started the script. False when a step cannot be
// read, and after 64 steps; id 0 is no process.
bool descends_from(std::uint32_t process, std::uint32_t ancestor);
bool descends_from(std::uint32_t process, std::uint32_t ancestor, const ParentLookup& parent_of);

}  // namespace qv::os
