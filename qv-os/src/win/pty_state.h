#pragma once
// What a pseudo-console is on Windows, shared by its own code and spawn.

#include "handle.h"
#include "qv-os/pty.h"

#include <windows.h>

namespace qv::os {

struct PseudoConsole::State {
    void* console = nullptr;       // HPCON
    detail::Handle input_write;    // ours: the programs' keyboard
    detail::Handle output_read;    // ours: the programs' screen output
    detail::Handle console_input;  // the console's ends, until release_client_side
    detail::Handle console_output;
};

}  // namespace qv::os
