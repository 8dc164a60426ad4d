#pragma once
// The window, focus and token calls that the paste needs: which window is in front, who
// owns it, moving the focus, a window's class name and a process's elevation. The system's
// calls on Windows; on Linux there are no windows of other programs, so none is ever in
// front. Tests give a scripted window system instead.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace qv::dictation {

class ForegroundWindows;

using WindowHandle = std::uintptr_t;

// The thread and the process that made a window; 0 where the system does not say.
struct WindowOwner {
    std::uint32_t thread = 0;
    std::uint32_t process = 0;
};

// What opening a process for a limited query and reading its token's elevation found.
enum class ProcessElevation : std::uint8_t { cannot_open, unknown, not_elevated, elevated };

class WindowSystem {
  public:
    virtual ~WindowSystem() = default;
    virtual std::optional<WindowHandle> foreground_window() = 0;
    virtual bool is_window(WindowHandle window) = 0;
    virtual WindowOwner window_owner(WindowHandle window) = 0;
    virtual std::uint32_t current_thread_id() = 0;
    // Attaches (or detaches) the input of thread `from` to that of thread `to`.
    virtual bool attach_thread_input(std::uint32_t from, std::uint32_t to, bool attach) = 0;
    virtual void bring_window_to_top(WindowHandle window) = 0;
    virtual void set_foreground_window(WindowHandle window) = 0;
    // Writes the class name into the buffer as the system does: cut to fit, terminated;
    // answers the units written without the terminator, 0 when the name cannot be read.
    virtual std::size_t class_name(WindowHandle window, std::span<char16_t> buffer) = 0;
    // Whether this process's token is elevated; none when it cannot be read.
    virtual std::optional<bool> own_process_elevated() = 0;
    virtual ProcessElevation process_elevation(std::uint32_t process) = 0;
};

// The system's window calls (a fresh handle on the one set of them).
std::shared_ptr<WindowSystem> system_window_system();

// The window's class name as read into a buffer of 80 UTF-16 units (so at most 79 of
// them), unpaired surrogates as U+FFFD; none when it cannot be read.
std::optional<std::string> window_class_name(WindowSystem& windows, WindowHandle window);

// Whether the window belongs to the desktop shell (taskbar, tray overflow, thumbnails,
// menus) or is this program's hidden host window: focus is never left there for a paste.
bool is_shell_window(WindowSystem& windows, WindowHandle window);
bool is_shell_window(WindowHandle window);

// The window in front for the dictation to remember: none when there is none or it is a
// shell window. The system's windows when `windows` is null.
std::shared_ptr<ForegroundWindows> foreground_windows(std::shared_ptr<WindowSystem> windows = nullptr);

}  // namespace qv::dictation
