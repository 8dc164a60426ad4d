// SIGINT, SIGHUP and SIGTERM are blocked and waited for by a thread of ours, which maps
// them to the console's control types (0 Ctrl+C, 2 close, 6 shut-down) and names the
// signal for the log; nothing runs in a signal handler.

#include "app/console_handler_detail.h"
#include "app/run_shell.h"
#include "qv-os/thread.h"

#include <pthread.h>
#include <csignal>

namespace qv::shell {

void register_console_handler() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    // Threads started from here on inherit the mask, so the signals reach sigwait only.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    auto started = os::start_thread("console-signals", [set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            std::uint32_t type = signal == SIGINT ? 0 : signal == SIGHUP ? 2 : 6;
            on_console_signal(type, signal == SIGINT ? "SIGINT" : signal == SIGHUP ? "SIGHUP" : "SIGTERM");
        }
    });
    if (started) started->detach();
}

}  // namespace qv::shell
