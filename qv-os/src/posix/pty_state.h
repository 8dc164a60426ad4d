#pragma once
// What a pseudo-console is on Linux, shared by its own code and spawn.

#include "fd.h"
#include "qv-os/pty.h"

namespace qv::os {

struct PseudoConsole::State {
    detail::Fd master;  // this program's side
    detail::Fd slave;   // the programs' side, until release_client_side
};

}  // namespace qv::os
