#pragma once
// The part of the fatal-signal handling that both systems share: the installed handler
// and the handler function that the system-specific installers register.

#include "qv-os/crash.h"

namespace qv::os::detail {

// Stores the program's handler; called before any signal is routed to it.
void set_fatal_handler(FatalSignalHandler handler);

// The signal handler: tells the program's handler which signal came, then ends the
// process the way the signal would have.
void on_fatal_signal(int sig);

}  // namespace qv::os::detail
