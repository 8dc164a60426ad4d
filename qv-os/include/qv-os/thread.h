#pragma once
// Threads with names that the operating system shows (debuggers, ps, /proc, Process
// Explorer). No exception leaves a thread started here: it is caught and logged on the
// target "qv_os::thread", and the thread ends.

#include "qv-base/result.h"

#include <functional>
#include <string>
#include <thread>

namespace qv::os {

// Starts `body` on a new thread named `name`, named before the body runs. Linux keeps
// at most 15 bytes of a name: a longer one is cut there, between UTF-8 sequences
// ("clipboard-restore" shows as "clipboard-resto"). Windows keeps the whole name where
// the system can name threads (SetThreadDescription, missing in Wine and before Windows
// 10 1607); elsewhere the thread runs unnamed. Fails with the system's error text when
// no thread can be started.
qv::base::Result<std::thread> start_thread(std::string name, std::function<void()> body);

}  // namespace qv::os
