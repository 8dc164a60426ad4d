// Crashes on Windows: the stack from CaptureStackBackTrace, each frame as its module's file
// name and offset, and the signal handler for SIGSEGV, SIGFPE and SIGILL.

#include "qv-os/crash.h"

#include "qv-base/format.h"
#include "crash_signals.h"
#include "wide.h"

#include <windows.h>
#include <csignal>

namespace qv::os {

std::string capture_backtrace() {
    void* frames[62];
    // No frames are skipped, so the list starts inside this function; a stack deeper than 62
    // frames loses its outermost callers.
    USHORT n = CaptureStackBackTrace(0, 62, frames, nullptr);
    std::string out;
    for (USHORT i = 0; i < n; ++i) {
        HMODULE module = nullptr;
        std::string where = "?";
        auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        // Finds the module that holds the address without raising its reference count, so there is
        // nothing to release. A module loaded at 0x10000000 with a frame at 0x10001a2b gives
        // name+0x1a2b, an offset that stays the same wherever the module is loaded.
        if (GetModuleHandleExW(
                GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                reinterpret_cast<LPCWSTR>(frames[i]), &module)) {
            wchar_t name[MAX_PATH];
            DWORD len = GetModuleFileNameW(module, name, MAX_PATH);
            // Built from the returned length, so a name cut off at MAX_PATH is still bounded.
            std::wstring_view path(name, len);
            auto slash = path.find_last_of(L"\\/");
            if (slash != std::wstring_view::npos) path.remove_prefix(slash + 1);
            where = base::format("{}+{:#x}", detail::from_wide_lossy(path),
                                 address - reinterpret_cast<std::uintptr_t>(module));
        } else {
            where = base::format("{:#x}", address);
        }
        if (!out.empty()) out += '\n';
        out += base::format("  #{} {}", i, where);
    }
    return out;
}

void install_fatal_signal_handler(FatalSignalHandler handler) {
    // Stored before the signals are hooked, so that a crash in between does not reach
    // on_fatal_signal with no handler set.
    detail::set_fatal_handler(handler);
    for (int sig : {SIGSEGV, SIGFPE, SIGILL})
        std::signal(sig, detail::on_fatal_signal);
}

}  // namespace qv::os
