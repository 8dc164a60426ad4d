// The Windows console handler: every console control event goes to on_console_signal,
// with its name for the log.

#include "app/console_handler_detail.h"
#include "app/run_shell.h"

#include <windows.h>

namespace qv::shell {

namespace {

BOOL WINAPI console_control(DWORD type) {
    const auto control_type = static_cast<std::uint32_t>(type);
    return on_console_signal(control_type, console_event_name(control_type)) ? TRUE : FALSE;
}

}  // namespace

void register_console_handler() {
    SetConsoleCtrlHandler(console_control, TRUE);
}

}  // namespace qv::shell
