// Crashes on POSIX: the stack from backtrace(3), and a handler of SIGSEGV, SIGBUS, SIGFPE and
// SIGILL on an alternate stack, installed after a first backtrace has loaded the unwinder so
// that a crash need not load it.

#include "qv-os/crash.h"

#include "qv-base/format.h"
#include "crash_signals.h"

#include <execinfo.h>
#include <csignal>
#include <cstdlib>

namespace qv::os {

std::string capture_backtrace() {
    void* frames[64];
    int n = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, n);
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (!out.empty()) out += '\n';
        out += base::format("  #{} {}", i, symbols != nullptr ? symbols[i] : "?");
    }
    std::free(symbols);
    return out;
}

void install_fatal_signal_handler(FatalSignalHandler handler) {
    // The first backtrace() loads the unwinder; do that now, not in a crash.
    void* prime[1];
    ::backtrace(prime, 1);

    static char alternate_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alternate_stack;
    ss.ss_size = sizeof alternate_stack;
    ::sigaltstack(&ss, nullptr);

    detail::set_fatal_handler(handler);
    struct sigaction sa {};
    sa.sa_handler = detail::on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        ::sigaction(sig, &sa, nullptr);
}

}  // namespace qv::os
