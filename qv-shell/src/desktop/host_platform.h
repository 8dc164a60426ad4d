#pragma once
// The Windows calls of the hidden host window, as a table of operations: the window and
// its message loop, the notification-area icon, icons, the popup menu, hotkeys and a
// clock. The Win32 implementation serves the program; a recording fake
// (fake_host_platform.h) serves the tests. Handles are numbers, 0 meaning none.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace qv::shell {

using NativeHandle = std::uintptr_t;  // HWND, HICON, HMENU

// Message numbers the host window deals with (the Win32 values).
namespace host_msg {
inline constexpr std::uint32_t null = 0x0000;
inline constexpr std::uint32_t destroy = 0x0002;
inline constexpr std::uint32_t query_end_session = 0x0011;
inline constexpr std::uint32_t end_session = 0x0016;
inline constexpr std::uint32_t hotkey = 0x0312;
inline constexpr std::uint32_t lbutton_up = 0x0202;
inline constexpr std::uint32_t rbutton_up = 0x0205;
inline constexpr std::uint32_t balloon_user_click = 0x0405;  // WM_USER + 5
inline constexpr std::uint32_t host_wake = 0x8001;           // WM_APP + 1: drain the command queue
inline constexpr std::uint32_t tray_notify = 0x8002;         // WM_APP + 2: the tray icon's callback
}  // namespace host_msg

// Shell_NotifyIconW's messages and flags.
enum class NotifyIconOp : std::uint32_t { add = 0, modify = 1, remove = 2 };
namespace nif {
inline constexpr std::uint32_t message = 0x01;
inline constexpr std::uint32_t icon = 0x02;
inline constexpr std::uint32_t tip = 0x04;
inline constexpr std::uint32_t info = 0x10;
}  // namespace nif

// The tray icon's identity in every call: the host window, uID 1 and the callback
// message; the Win32 side fills cbSize with the full structure size (976 bytes).
inline constexpr std::uint32_t tray_icon_id = 1;

struct NotifyIconData {
    NativeHandle window = 0;
    std::uint32_t id = tray_icon_id;
    std::uint32_t flags = 0;
    std::uint32_t callback_message = host_msg::tray_notify;
    NativeHandle icon = 0;
    std::u16string tip;         // at most 127 units
    std::u16string info_title;  // at most 63 units
    std::u16string info;        // at most 255 units
    std::uint32_t info_flags = 0;

    friend bool operator==(const NotifyIconData&, const NotifyIconData&) = default;
};

inline constexpr std::size_t tip_units = 127;
inline constexpr std::size_t info_title_units = 63;
inline constexpr std::size_t info_units = 255;

// Popup menu flags.
inline constexpr std::uint32_t mf_grayed = 0x0001;
inline constexpr std::uint32_t mf_separator = 0x0800;
// TPM_RETURNCMD | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON.
inline constexpr std::uint32_t tray_menu_flags = 0x122;

struct HostPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const HostPoint&, const HostPoint&) = default;
};

// The window procedure the platform calls for the host window, on the host thread.
using HostWindowProc =
    std::function<std::intptr_t(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)>;

class HostPlatform {
  public:
    virtual ~HostPlatform() = default;

    // Registers the window class "TolvaneHost" (its result ignored) and creates the
    // hidden tool window "Tolvane" that is never shown; 0 when that fails. Its messages
    // go to proc from then on.
    virtual NativeHandle create_host_window(HostWindowProc proc) = 0;
    virtual std::uint32_t register_window_message(std::u16string_view name) = 0;
    // Gets, translates and dispatches messages until WM_QUIT (or an error).
    virtual void run_message_loop() = 0;
    // Any thread.
    virtual bool post_message(NativeHandle window, std::uint32_t message, std::uintptr_t wparam,
                              std::intptr_t lparam) = 0;
    virtual void post_quit_message(int code) = 0;
    virtual std::intptr_t def_window_proc(NativeHandle window, std::uint32_t message, std::uintptr_t wparam,
                                          std::intptr_t lparam) = 0;

    virtual bool notify_icon(NotifyIconOp op, const NotifyIconData& data) = 0;

    // SM_CXSMICON at the system's DPI.
    virtual int small_icon_size() = 0;
    // A 32-bit icon of size x size pixels from its AND mask (rows of whole 16-bit words)
    // and its BGRA colour bitmap; 0 on failure.
    virtual NativeHandle create_icon(int size, std::span<const std::uint8_t> mask,
                                     std::span<const std::uint8_t> color) = 0;
    virtual void destroy_icon(NativeHandle icon) = 0;

    virtual NativeHandle create_popup_menu() = 0;
    virtual void append_menu(NativeHandle menu, std::uint32_t flags, std::uintptr_t id,
                             std::u16string_view text) = 0;
    virtual HostPoint cursor_pos() = 0;
    virtual void set_foreground_window(NativeHandle window) = 0;
    // The chosen item, 0 when the menu was dismissed.
    virtual std::uint32_t track_popup_menu(NativeHandle menu, std::uint32_t flags, int x, int y,
                                           NativeHandle window) = 0;
    virtual void destroy_menu(NativeHandle menu) = 0;

    virtual bool register_hotkey(NativeHandle window, std::int32_t id, std::uint32_t modifiers,
                                 std::uint32_t vk) = 0;
    virtual bool unregister_hotkey(NativeHandle window, std::int32_t id) = 0;
    // GetLastError of the host thread's last failed call.
    virtual std::uint32_t last_error() = 0;

    virtual std::chrono::steady_clock::time_point now() = 0;
};

// The Win32 platform on Windows; none on Linux, which has no host window.
std::shared_ptr<HostPlatform> system_host_platform();

}  // namespace qv::shell
