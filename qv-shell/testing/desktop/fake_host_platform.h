#pragma once
// A HostPlatform for tests: it runs the host window's message loop on a queue of its
// own, records every call, and lets a test click the icon, choose menu items, refuse
// hotkeys, fail calls, move the clock and hold the host thread.

#include "desktop/host_platform.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv::shell {

class FakeHostPlatform : public HostPlatform {
  public:
    struct NotifyCall {
        NotifyIconOp op;
        NotifyIconData data;
        bool result;
    };
    struct IconCall {
        NativeHandle handle;
        int size;
        std::vector<std::uint8_t> mask;
        std::vector<std::uint8_t> color;
    };
    struct MenuItem {
        std::uint32_t flags;
        std::uintptr_t id;
        std::u16string text;
        friend bool operator==(const MenuItem&, const MenuItem&) = default;
    };
    struct MenuCall {
        std::vector<MenuItem> items;
        std::uint32_t flags = 0;
        HostPoint at;
        NativeHandle owner = 0;
    };
    struct HotkeyCall {
        std::int32_t id;
        std::uint32_t modifiers;
        std::uint32_t vk;
        bool registered;
    };

    FakeHostPlatform();
    ~FakeHostPlatform() override;

    // --- set-up (before the host starts, or at any time under the fake's lock)
    void fail_window_creation();
    // Window creation waits until release_window_creation.
    void block_window_creation();
    void release_window_creation();
    void set_small_icon_size(int size);
    void set_notify_result(bool result);
    // CreateIcon fails (returns 0) while this is set.
    void fail_icon_creation(bool fail);
    // RegisterHotKey of this combination fails with the error.
    void refuse_hotkey(std::uint32_t modifiers, std::uint32_t vk, std::uint32_t error);
    // What TrackPopupMenu returns next (0: dismissed).
    void set_menu_choice(std::uint32_t id);
    void set_cursor(HostPoint point);
    void advance_clock(std::chrono::nanoseconds by);
    // Run on the host thread inside the call, without the fake's lock, so that they may
    // call back into the window procedure (with window_proc) as the system can.
    void on_notify_icon(std::function<void()> hook);
    void on_track_popup_menu(std::function<void()> hook);

    // --- driving the window from the test thread
    // Posts the message and waits until the host thread has dispatched it; its result,
    // or none when the loop did not run it in time.
    std::optional<std::intptr_t> send(std::uint32_t message, std::uintptr_t wparam = 0,
                                      std::intptr_t lparam = 0,
                                      std::chrono::milliseconds wait = std::chrono::seconds(5));
    // Waits until everything posted so far has been dispatched.
    bool sync();
    // The host thread stops at its next message until release: commands pile up.
    void hold();
    void release();
    // Calls the window procedure directly, on the calling thread (from a hook: a message
    // the system sends into the window while a call runs).
    std::intptr_t window_proc(std::uint32_t message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0);
    // Ends the loop as the window's destruction would, and waits for the loop to return.
    bool destroy_window(std::chrono::milliseconds wait = std::chrono::seconds(5));
    bool loop_ended() const;

    // --- what happened
    NativeHandle window() const;
    std::uint32_t registered_message(std::u16string_view name) const;
    std::vector<NotifyCall> notify_calls() const;
    std::vector<IconCall> created_icons() const;
    std::vector<NativeHandle> destroyed_icons() const;
    std::vector<MenuCall> menus() const;
    std::vector<HotkeyCall> registered_hotkeys() const;
    std::vector<std::int32_t> unregistered_hotkeys() const;
    // Hotkey ids registered and not unregistered since.
    std::vector<std::int32_t> live_hotkeys() const;
    // Every call by name, in order ("SetForegroundWindow", "TrackPopupMenu", ...).
    std::vector<std::string> trace() const;
    void clear_records();

    // --- HostPlatform
    NativeHandle create_host_window(HostWindowProc proc) override;
    std::uint32_t register_window_message(std::u16string_view name) override;
    void run_message_loop() override;
    bool post_message(NativeHandle window, std::uint32_t message, std::uintptr_t wparam,
                      std::intptr_t lparam) override;
    void post_quit_message(int code) override;
    std::intptr_t def_window_proc(NativeHandle window, std::uint32_t message, std::uintptr_t wparam,
                                  std::intptr_t lparam) override;
    bool notify_icon(NotifyIconOp op, const NotifyIconData& data) override;
    int small_icon_size() override;
    NativeHandle create_icon(int size, std::span<const std::uint8_t> mask,
                             std::span<const std::uint8_t> color) override;
    void destroy_icon(NativeHandle icon) override;
    NativeHandle create_popup_menu() override;
    void append_menu(NativeHandle menu, std::uint32_t flags, std::uintptr_t id,
                     std::u16string_view text) override;
    HostPoint cursor_pos() override;
    void set_foreground_window(NativeHandle window) override;
    std::uint32_t track_popup_menu(NativeHandle menu, std::uint32_t flags, int x, int y,
                                   NativeHandle window) override;
    void destroy_menu(NativeHandle menu) override;
    bool register_hotkey(NativeHandle window, std::int32_t id, std::uint32_t modifiers,
                         std::uint32_t vk) override;
    bool unregister_hotkey(NativeHandle window, std::int32_t id) override;
    std::uint32_t last_error() override;
    std::chrono::steady_clock::time_point now() override;

  private:
    struct Queued;
    void record(std::string call);
    void push(Queued item);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Queued> queue_;
    HostWindowProc proc_;
    NativeHandle window_ = 0;
    bool window_fails_ = false;
    bool creation_blocked_ = false;
    bool loop_ended_ = false;
    bool held_ = false;
    int small_icon_size_ = 16;
    bool notify_result_ = true;
    bool icon_fails_ = false;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> refusals_;
    std::uint32_t last_error_ = 0;
    std::uint32_t menu_choice_ = 0;
    HostPoint cursor_;
    std::chrono::steady_clock::time_point clock_;
    std::function<void()> notify_hook_;
    std::function<void()> menu_hook_;
    std::map<std::u16string, std::uint32_t, std::less<>> messages_;
    std::vector<NotifyCall> notify_calls_;
    std::vector<IconCall> icons_;
    std::vector<NativeHandle> destroyed_icons_;
    std::map<NativeHandle, MenuCall> open_menus_;
    std::vector<MenuCall> menus_;
    std::vector<HotkeyCall> hotkeys_;
    std::vector<std::int32_t> unregistered_;
    std::vector<std::string> trace_;
    NativeHandle next_handle_ = 0x100;
};

}  // namespace qv::shell
