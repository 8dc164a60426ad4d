#pragma once
// What a crashing program can still say about itself: the stack of the calling thread,
// and a last word on a fatal signal before the process ends as it would have.

#include <string>

namespace qv::os {

// The calling thread's stack, one frame per line ("  #2 tolvane(+0x1f3a) [0x55d0...]" on
// Linux, "  #2 tolvane.exe+0x1f3a" on Windows), innermost first.
std::string capture_backtrace();

// Runs inside the signal handler on the crashing thread, so it may only use
// async-signal-safe calls: no allocation, no locks.
using FatalSignalHandler = void (*)(const char* signal_name) noexcept;

// Calls handler on SIGSEGV, SIGBUS, SIGFPE or SIGILL (on Windows the C runtime's
// SIGSEGV, SIGILL and SIGFPE), then restores the default action and raises the signal
// again. On Linux the calling thread gets an alternate signal stack, so that a stack
// overflow there still reaches the handler.
void install_fatal_signal_handler(FatalSignalHandler handler);

}  // namespace qv::os
