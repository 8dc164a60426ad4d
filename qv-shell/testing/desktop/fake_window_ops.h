#pragma once
// WindowOps for tests: a screen of numbers (pointer, monitor, DPI, windows and their
// styles), every call recorded with the thread that made it, and sleeps that either
// return at once or wait until the test steps them. As on Windows, a window is found by
// the low 32 bits of its handle, and the foreground window is reported by its own handle.

#include "desktop/window_ops.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::shell {

class FakeWindowOps : public WindowOps {
  public:
    struct Call {
        std::thread::id thread;
        std::string what;  // "SetWindowPos topmost 0x33", "MonitorFromPoint 3 4", "Sleep 60", ...
    };

    // --- the screen
    void set_cursor(std::optional<HostPoint> point);
    void set_monitor(PhysicalRect rect, std::optional<std::uint32_t> dpi);
    void fail_monitor_info();
    // The mouse buttons: swapped or not, and which virtual keys are held.
    void set_buttons(bool swapped, bool left_down, bool right_down);
    void set_window(NativeHandle window, PhysicalRect rect, std::uint32_t dpi, std::uint32_t ex_style = 0);
    void set_foreground(NativeHandle window, std::uint32_t thread_id);
    void set_current_thread_id(std::uint32_t id);
    // SetForegroundWindow succeeds from this attempt on (counting its calls from 1); 0:
    // never. A success makes the window the foreground one.
    void foreground_from_call(int n);
    // SetForegroundWindow answers success but the foreground stays where it is, as
    // Windows does when it only flashes the window's taskbar button.
    void keep_foreground(bool keep);
    void fail_attach_thread_input();
    void fail_set_window_pos(std::uint32_t error);

    // --- sleeps
    // Stepped: every sleep waits until step() lets it go.
    void step_sleeps(bool stepped);
    // Waits until `count` sleeps are waiting, at most `wait`.
    bool wait_sleeping(std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds(5));
    // Lets the oldest waiting sleep of that thread go (any thread when none given).
    void step(std::optional<std::thread::id> thread = std::nullopt);
    // The thread of the index-th sleep waiting now, oldest first.
    std::thread::id sleeper(std::size_t index) const;

    std::vector<Call> calls() const;
    std::vector<std::string> calls_of(std::thread::id thread) const;
    NativeHandle foreground() const;

    // --- WindowOps
    base::Status available() override { return {}; }
    std::optional<HostPoint> get_cursor_pos() override;
    NativeHandle monitor_from_point(HostPoint point) override;
    std::optional<std::uint32_t> get_dpi_for_monitor(NativeHandle monitor) override;
    std::optional<PhysicalRect> get_monitor_rect(NativeHandle monitor) override;
    std::optional<PhysicalRect> get_window_rect(NativeHandle window) override;
    std::uint32_t get_dpi_for_window(NativeHandle window) override;
    bool set_window_pos(NativeHandle window, InsertAfter after, std::int32_t x, std::int32_t y,
                        std::int32_t w, std::int32_t h, std::uint32_t flags) override;
    std::uint32_t last_error() override;
    NativeHandle get_foreground_window() override;
    std::uint32_t get_window_thread_id(NativeHandle window) override;
    std::uint32_t current_thread_id() override;
    bool attach_thread_input(std::uint32_t from, std::uint32_t to, bool attach) override;
    bool bring_window_to_top(NativeHandle window) override;
    bool set_foreground_window(NativeHandle window) override;
    std::uint32_t get_ex_style(NativeHandle window) override;
    void set_ex_style(NativeHandle window, std::uint32_t style) override;
    std::int32_t get_system_metrics(std::int32_t index) override;
    std::int16_t get_async_key_state(std::int32_t virtual_key) override;
    void sleep(std::chrono::milliseconds duration) override;

  private:
    struct Window {
        PhysicalRect rect;
        std::uint32_t dpi = 96;
        std::uint32_t ex_style = 0;
    };
    struct Sleeping {
        std::thread::id thread;
        bool released = false;
    };
    void record(std::string what);
    // The window the handle names, as Windows finds it: by the low 32 bits of the handle.
    std::map<NativeHandle, Window>::iterator find_window(NativeHandle window);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<HostPoint> cursor_ = HostPoint{0, 0};
    PhysicalRect monitor_{0, 0, 1920, 1080};
    std::optional<std::uint32_t> monitor_dpi_ = 96;
    bool monitor_info_fails_ = false;
    bool buttons_swapped_ = false;
    bool left_down_ = false;
    bool right_down_ = false;
    std::map<NativeHandle, Window> windows_;
    NativeHandle foreground_ = 0;
    std::uint32_t foreground_thread_ = 0;
    std::uint32_t current_thread_ = 1;
    int foreground_from_ = 1;
    int foreground_calls_ = 0;
    bool keep_foreground_ = false;
    bool attach_fails_ = false;
    std::optional<std::uint32_t> set_window_pos_error_;
    std::uint32_t last_error_ = 0;
    bool stepped_ = false;
    std::vector<std::shared_ptr<Sleeping>> sleeping_;
    std::vector<Call> calls_;
};

}  // namespace qv::shell
