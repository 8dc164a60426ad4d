#pragma once
// A snapshot of the processes running on the machine.

#include "qv-base/result.h"

#include <cstdint>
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

}  // namespace qv::os
