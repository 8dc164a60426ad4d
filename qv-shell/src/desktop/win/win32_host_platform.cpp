// The host window's Windows calls.

#include "desktop/host_platform.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace qv::shell {

namespace {

// Carries out the HostPlatform operations with Win32 calls: the host window and its message loop,
// the tray icon, the popup menu and the hotkeys. Windows calls host_proc_thunk, which finds the
// HostWindowProc stored in the window's user data and hands the message on. The hotkey calls leave
// their error code in a thread-local that last_error reads, so it has to be asked on the thread
// that made the call. The assertions pin the portable constants to the SDK's values, because the
// methods pass them on without translating them.
static_assert(host_msg::destroy == WM_DESTROY && host_msg::query_end_session == WM_QUERYENDSESSION &&
              host_msg::end_session == WM_ENDSESSION && host_msg::hotkey == WM_HOTKEY &&
              host_msg::lbutton_up == WM_LBUTTONUP && host_msg::rbutton_up == WM_RBUTTONUP &&
              host_msg::balloon_user_click == NIN_BALLOONUSERCLICK && host_msg::host_wake == WM_APP + 1 &&
              host_msg::tray_notify == WM_APP + 2 && host_msg::null == WM_NULL);
// notify_icon casts the enumerator straight to the DWORD that Shell_NotifyIconW expects, so a
// renumbered enum would ask for a different operation.
static_assert(static_cast<DWORD>(NotifyIconOp::add) == NIM_ADD &&
              static_cast<DWORD>(NotifyIconOp::modify) == NIM_MODIFY &&
              static_cast<DWORD>(NotifyIconOp::remove) == NIM_DELETE);
static_assert(nif::message == NIF_MESSAGE && nif::icon == NIF_ICON && nif::tip == NIF_TIP &&
              nif::info == NIF_INFO);
// TPM_RETURNCMD makes TrackPopupMenu return the chosen id instead of sending a command message;
// track_popup_menu depends on that.
static_assert(mf_grayed == MF_GRAYED && mf_separator == MF_SEPARATOR &&
              tray_menu_flags == (TPM_RETURNCMD | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON));
// The identity of the icon is the whole structure, balloon icon included.
static_assert(sizeof(NOTIFYICONDATAW) == 976);
// wide and copy_units copy unit by unit with no conversion, which is right only while both
// character types hold one UTF-16 unit.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

constexpr wchar_t class_name[] = L"TolvaneHost";

// GetLastError of the last failed call of this thread, taken before anything else runs.
thread_local DWORD host_failed_with = 0;

// A view need not end in a NUL, and the Win32 calls need one, hence the owned copy.
std::wstring wide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

// Fills a fixed-size field of the notification structure. N is deduced from the array, and the
// text is cut to N - 1 units so that the terminator has room: a 128-unit field takes at most 127
// units of text. Empty text leaves just the terminator.
template <std::size_t N>
void copy_units(wchar_t (&out)[N], std::u16string_view text) {
    std::size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.begin(), n, out);
    out[n] = L'\0';
}

// The procedure lives with the window and goes with it.
LRESULT CALLBACK host_proc_thunk(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The slot is still 0 while CreateWindowExW runs, so the messages sent during creation go to
    // the default procedure.
    auto* proc = reinterpret_cast<HostWindowProc*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (proc == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    LRESULT result = (*proc)(message, wparam, lparam);
    // WM_NCDESTROY is the last message a window receives, so the procedure can be freed here. The
    // slot is cleared first, so that a later lookup finds null and not a dangling pointer.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        delete proc;
    }
    return result;
}

// Has no data members, so one instance can serve several threads: the host thread uses it for the
// window while other threads call post_message through WinHost::post.
class Win32HostPlatform final : public HostPlatform {
  public:
    // Must run on the thread that will call run_message_loop, because Windows delivers a window's
    // messages to the thread that created it. Returns 0 on failure, and the procedure is then
    // dropped.
    NativeHandle create_host_window(HostWindowProc proc) override {
        HINSTANCE module = GetModuleHandleW(nullptr);
        WNDCLASSW wc{};
        wc.lpfnWndProc = host_proc_thunk;
        wc.hInstance = module;
        // The result of RegisterClassW is ignored: a second window finds the class already
        // registered, and if the class is really missing CreateWindowExW fails and is checked.
        wc.lpszClassName = class_name;
        (void)RegisterClassW(&wc);
        // A top-level window without WS_VISIBLE and of zero size. It is not a message-only window
        // because those receive no broadcasts, and Explorer announces its restart by a broadcast.
        HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, class_name, L"Tolvane", WS_POPUP, 0, 0, 0, 0, nullptr,
                                      nullptr, module, nullptr);
        if (window == nullptr) return 0;
        // From here the window owns this heap copy, which host_proc_thunk deletes.
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(new HostWindowProc(std::move(proc))));
        return reinterpret_cast<NativeHandle>(window);
    }

    std::uint32_t register_window_message(std::u16string_view name) override {
        return RegisterWindowMessageW(wide(name).c_str());
    }

    void run_message_loop() override {
        MSG msg;
        // GetMessageW gives 0 for WM_QUIT and -1 for an error; comparing with > 0 ends the loop on
        // both.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    // Only queues the message and does not wait for it to be handled, so other threads can use it
    // to wake the host thread.
    bool post_message(NativeHandle window, std::uint32_t message, std::uintptr_t wparam,
                      std::intptr_t lparam) override {
        return PostMessageW(reinterpret_cast<HWND>(window), message, wparam, lparam) != FALSE;
    }

    void post_quit_message(int code) override { PostQuitMessage(code); }

    std::intptr_t def_window_proc(NativeHandle window, std::uint32_t message, std::uintptr_t wparam,
                                  std::intptr_t lparam) override {
        return DefWindowProcW(reinterpret_cast<HWND>(window), message, wparam, lparam);
    }

    bool notify_icon(NotifyIconOp op, const NotifyIconData& data) override {
        NOTIFYICONDATAW nid{};
        // The shell tells the version of the structure by this size.
        nid.cbSize = sizeof(nid);
        nid.hWnd = reinterpret_cast<HWND>(data.window);
        nid.uID = data.id;
        nid.uFlags = data.flags;
        nid.uCallbackMessage = data.callback_message;
        nid.hIcon = reinterpret_cast<HICON>(data.icon);
        copy_units(nid.szTip, data.tip);
        copy_units(nid.szInfoTitle, data.info_title);
        copy_units(nid.szInfo, data.info);
        nid.dwInfoFlags = data.info_flags;
        return Shell_NotifyIconW(static_cast<DWORD>(op), &nid) != FALSE;
    }

    int small_icon_size() override { return GetSystemMetricsForDpi(SM_CXSMICON, GetDpiForSystem()); }

    // One plane of 32 bits per pixel, with a mask of one bit per pixel. For size 16 that is 32
    // bytes of mask and 1024 bytes of colour. The span lengths are not passed on, so the caller
    // must supply full buffers, and must release the icon with destroy_icon.
    NativeHandle create_icon(int size, std::span<const std::uint8_t> mask,
                             std::span<const std::uint8_t> color) override {
        HICON icon = CreateIcon(GetModuleHandleW(nullptr), size, size, 1, 32, mask.data(), color.data());
        return reinterpret_cast<NativeHandle>(icon);
    }

    void destroy_icon(NativeHandle icon) override { DestroyIcon(reinterpret_cast<HICON>(icon)); }

    NativeHandle create_popup_menu() override { return reinterpret_cast<NativeHandle>(CreatePopupMenu()); }

    void append_menu(NativeHandle menu, std::uint32_t flags, std::uintptr_t id,
                     std::u16string_view text) override {
        std::wstring item = wide(text);
        AppendMenuW(reinterpret_cast<HMENU>(menu), flags, id,
                    (flags & MF_SEPARATOR) ? nullptr : item.c_str());
    }

    HostPoint cursor_pos() override {
        POINT pt{};
        if (!GetCursorPos(&pt)) return HostPoint{};
        return HostPoint{pt.x, pt.y};
    }

    void set_foreground_window(NativeHandle window) override {
        SetForegroundWindow(reinterpret_cast<HWND>(window));
    }

    std::uint32_t track_popup_menu(NativeHandle menu, std::uint32_t flags, int x, int y,
                                   NativeHandle window) override {
        // The BOOL carries the item's id here, and 0 means dismissed or failed, so no selectable
        // item may have the id 0.
        BOOL chosen = TrackPopupMenu(reinterpret_cast<HMENU>(menu), flags, x, y, 0,
                                     reinterpret_cast<HWND>(window), nullptr);
        return chosen > 0 ? static_cast<std::uint32_t>(chosen) : 0;
    }

    void destroy_menu(NativeHandle menu) override { DestroyMenu(reinterpret_cast<HMENU>(menu)); }

    // WM_HOTKEY will arrive at the window with this id. Windows refuses a window that belongs to
    // another thread, so this is for the host thread.
    bool register_hotkey(NativeHandle window, std::int32_t id, std::uint32_t modifiers,
                         std::uint32_t vk) override {
        if (RegisterHotKey(reinterpret_cast<HWND>(window), id, modifiers, vk)) return true;
        host_failed_with = GetLastError();
        return false;
    }

    bool unregister_hotkey(NativeHandle window, std::int32_t id) override {
        if (UnregisterHotKey(reinterpret_cast<HWND>(window), id)) return true;
        host_failed_with = GetLastError();
        return false;
    }

    // Success does not reset the value, so it means something only right after a hotkey call on
    // this thread returned false.
    std::uint32_t last_error() override { return host_failed_with; }

    // A steady clock, so that setting the system time cannot disturb the gap measured between tray
    // clicks.
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
};

}  // namespace

// The static is built once, on the first call, even when several threads come together; all
// callers share it.
std::shared_ptr<HostPlatform> system_host_platform() {
    static const auto platform = std::make_shared<Win32HostPlatform>();
    return platform;
}

}  // namespace qv::shell
