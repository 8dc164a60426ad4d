// The banner shown when a pane's program has ended.

#include "qv-term/view_types.h"

namespace qv::term {

std::string exit_banner_text(const TerminalExit& exit) {
    std::string status;
    if (exit.reason)
        status = "terminated by " + *exit.reason;
    else if (exit.code == 0)
        status = "exited";
    else
        status = "exited with code " + std::to_string(exit.code);
    return "Process " + status + ". Enter closes this pane, R starts it again.";
}

}  // namespace qv::term
