// The window system over the Windows calls: window handles as HWNDs, and a process's
// elevation read from its token after opening it for a limited query (a process that cannot
// be opened is reported so, and the paste treats it as elevated).

#include "qv-dictation/paste_windows.h"

#include <windows.h>

namespace qv::dictation {

namespace {

// The cast keeps the handle's value, so it undoes the one in foreground_window; whether the window
// still exists is not checked here.
HWND hwnd_of(WindowHandle window) {
    return reinterpret_cast<HWND>(window);
}

// Closes a handle when it goes.
struct OwnedHandle {
    HANDLE handle = nullptr;
    // Closing here covers each early return in token_elevated and process_elevation.
    ~OwnedHandle() {
        if (handle != nullptr) CloseHandle(handle);
    }
};

// An empty result means the token could not be opened or read, which is not the same as false:
// process_elevation turns it into unknown, not into not_elevated.
std::optional<bool> token_elevated(HANDLE process) {
    OwnedHandle token;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token.handle)) return std::nullopt;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token.handle, TokenElevation, &elevation, sizeof elevation, &size))
        return std::nullopt;
    return elevation.TokenIsElevated != 0;
}

class Win32WindowSystem final : public WindowSystem {
  public:
    std::optional<WindowHandle> foreground_window() override {
        HWND front = GetForegroundWindow();
        // Windows can have no foreground window for a moment, for example while one is losing
        // activation.
        if (front == nullptr) return std::nullopt;
        return reinterpret_cast<WindowHandle>(front);
    }
    bool is_window(WindowHandle window) override { return IsWindow(hwnd_of(window)) != FALSE; }
    WindowOwner window_owner(WindowHandle window) override {
        DWORD process = 0;
        const DWORD thread = GetWindowThreadProcessId(hwnd_of(window), &process);
        // Thread 0 means the call failed, and the process is then given as 0 too, so a caller
        // never sees a process without its thread.
        return {thread, thread == 0 ? 0 : process};
    }
    std::uint32_t current_thread_id() override { return GetCurrentThreadId(); }
    bool attach_thread_input(std::uint32_t from, std::uint32_t to, bool attach) override {
        return AttachThreadInput(from, to, attach ? TRUE : FALSE) != FALSE;
    }
    void bring_window_to_top(WindowHandle window) override { BringWindowToTop(hwnd_of(window)); }
    // Windows may refuse to change the foreground window and the result is dropped here, so only a
    // later foreground_window call shows whether it worked.
    void set_foreground_window(WindowHandle window) override { SetForegroundWindow(hwnd_of(window)); }
    std::size_t class_name(WindowHandle window, std::span<char16_t> buffer) override {
        // GetClassNameW counts the terminator in the buffer's size but not in its result: a buffer
        // of 16 units yields at most 15, and a longer name is cut.
        if (buffer.empty()) return 0;
        const int units = GetClassNameW(hwnd_of(window), reinterpret_cast<wchar_t*>(buffer.data()),
                                        static_cast<int>(buffer.size()));
        return units > 0 ? static_cast<std::size_t>(units) : 0;
    }
    // GetCurrentProcess gives a pseudo handle that needs no closing, so no OwnedHandle holds it.
    std::optional<bool> own_process_elevated() override { return token_elevated(GetCurrentProcess()); }
    ProcessElevation process_elevation(std::uint32_t process) override {
        OwnedHandle opened{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process)};
        if (opened.handle == nullptr) return ProcessElevation::cannot_open;
        std::optional<bool> elevated = token_elevated(opened.handle);
        if (!elevated) return ProcessElevation::unknown;
        return *elevated ? ProcessElevation::elevated : ProcessElevation::not_elevated;
    }
};

}  // namespace

std::shared_ptr<WindowSystem> system_window_system() {
    return std::make_shared<Win32WindowSystem>();
}

}  // namespace qv::dictation
