// The shared end of a fatal signal: the installed handler hears the signal's name, then the
// signal is raised again with its default action, so the process ends as it would have.

#include "crash_signals.h"

#include <atomic>
#include <csignal>

namespace qv::os::detail {

namespace {

std::atomic<FatalSignalHandler> fatal_handler{nullptr};

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
#ifdef SIGBUS
        case SIGBUS:
            return "SIGBUS";
#endif
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        default:
            return "a fatal signal";
    }
}

}  // namespace

void set_fatal_handler(FatalSignalHandler handler) { fatal_handler.store(handler); }

void on_fatal_signal(int sig) {
    if (auto handler = fatal_handler.load()) handler(signal_name(sig));
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace qv::os::detail
