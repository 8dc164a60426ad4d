#pragma once
// Whether a terminal's shell only waits for input, judged from a process snapshot.

#include "qv-os/process_list.h"

#include <cstdint>
#include <span>

namespace qv::term {

// Yes when nothing but further copies of the shell runs below the shell (process
// `shell_pid`): walking down from it, console hosts ("conhost.exe", "openconsole.exe")
// are passed over with everything below them, a process named like the shell (ASCII
// case ignored) is walked into, and any other process answers no. The walk takes at most
// as many steps as the snapshot has entries, so a loop of parents cannot hold it.
bool shell_is_idle_in(std::span<const qv::os::ProcessEntry> snapshot, std::uint32_t shell_pid);

}  // namespace qv::term
