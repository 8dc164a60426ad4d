// The fake WindowOps: monitors, windows and their styles as numbers, with SetWindowPos
// honouring its no-move and no-size flags, the foreground given only from a chosen call
// on, GetAsyncKeyState setting the low bit as Windows often does, and sleeps that block
// until the test steps them when it asks to.

#include "desktop/fake_window_ops.h"

#include "qv-base/format.h"

#include <algorithm>

namespace qv::shell {

namespace {
// Answers the window calls from plain numbers kept under one mutex, so a test can arrange the
// screen on its own thread while the code it tests calls in from others. The setters and fail
// methods change what later calls answer, and calls that move, style or raise a window change that
// same state for the next query. Sleeps add a condition variable: sleep queues an entry and waits,
// wait_sleeping watches the queue grow, and step releases one entry. A test turns stepping on
// before the sleeps it wants to hold, since an earlier sleep returns at once.
constexpr NativeHandle fake_monitor = 0x6000;

// Windows tells windows apart by the low 32 bits of their handles.
bool same_window(NativeHandle a, NativeHandle b) {
    // The casts drop the bits above 32, so 0x100006000 and 0x6000 name the same window.
    return static_cast<std::uint32_t>(a) == static_cast<std::uint32_t>(b);
}
}  // namespace

// The caller holds mutex_. The full handle is tried first, so when two entries share their low 32
// bits the exact one wins; otherwise the first match in key order is taken.
std::map<NativeHandle, FakeWindowOps::Window>::iterator FakeWindowOps::find_window(NativeHandle window) {
    auto exact = windows_.find(window);
    if (exact != windows_.end()) return exact;
    return std::find_if(windows_.begin(), windows_.end(),
                        [&](const auto& entry) { return same_window(entry.first, window); });
}

// Takes no lock: the callers already hold mutex_, which is not recursive, so locking again here
// would hang or worse. The id stored is that of the thread making the window call.
void FakeWindowOps::record(std::string what) {
    calls_.push_back(Call{std::this_thread::get_id(), std::move(what)});
}

void FakeWindowOps::set_cursor(std::optional<HostPoint> point) {
    std::lock_guard lock(mutex_);
    cursor_ = point;
}

void FakeWindowOps::set_monitor(PhysicalRect rect, std::optional<std::uint32_t> dpi) {
    std::lock_guard lock(mutex_);
    monitor_ = rect;
    monitor_dpi_ = dpi;
}

void FakeWindowOps::fail_monitor_info() {
    std::lock_guard lock(mutex_);
    monitor_info_fails_ = true;
}

void FakeWindowOps::set_buttons(bool swapped, bool left_down, bool right_down) {
    std::lock_guard lock(mutex_);
    buttons_swapped_ = swapped;
    left_down_ = left_down;
    right_down_ = right_down;
}

void FakeWindowOps::set_window(NativeHandle window, PhysicalRect rect, std::uint32_t dpi,
                               std::uint32_t ex_style) {
    std::lock_guard lock(mutex_);
    // Replaces the whole entry and is keyed by the full handle, so a handle that differs only in
    // its high bits adds a second window.
    windows_[window] = Window{rect, dpi, ex_style};
}

void FakeWindowOps::set_foreground(NativeHandle window, std::uint32_t thread_id) {
    std::lock_guard lock(mutex_);
    // The window need not be in windows_; its thread id is kept apart because Window holds none.
    foreground_ = window;
    foreground_thread_ = thread_id;
}

void FakeWindowOps::set_current_thread_id(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    current_thread_ = id;
}

void FakeWindowOps::foreground_from_call(int n) {
    std::lock_guard lock(mutex_);
    // Attempts already made still count. With n = 3 the first two attempts fail and the third
    // succeeds; set after two attempts, the very next one succeeds.
    foreground_from_ = n;
}

void FakeWindowOps::keep_foreground(bool keep) {
    std::lock_guard lock(mutex_);
    keep_foreground_ = keep;
}

void FakeWindowOps::fail_attach_thread_input() {
    std::lock_guard lock(mutex_);
    attach_fails_ = true;
}

void FakeWindowOps::fail_set_window_pos(std::uint32_t error) {
    std::lock_guard lock(mutex_);
    set_window_pos_error_ = error;
}

void FakeWindowOps::step_sleeps(bool stepped) {
    std::lock_guard lock(mutex_);
    // Turning stepping off does not free sleeps already waiting; each still needs its own step().
    stepped_ = stepped;
}

bool FakeWindowOps::wait_sleeping(std::size_t count, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // The queue is checked before waiting, so sleeps that began earlier count too. False means the
    // time ran out with fewer than count waiting.
    return changed_.wait_for(lock, wait, [&] { return sleeping_.size() >= count; });
}

// With no matching sleeper this does nothing and is not remembered, so a step made before its
// sleep is lost. Call wait_sleeping first.
void FakeWindowOps::step(std::optional<std::thread::id> thread) {
    std::lock_guard lock(mutex_);
    for (auto it = sleeping_.begin(); it != sleeping_.end(); ++it) {
        if (!thread || (*it)->thread == *thread) {
            (*it)->released = true;
            // The sleeper holds its own shared_ptr, so the entry outlives this erase. Erasing at
            // once, not when the thread wakes, keeps released sleeps out of wait_sleeping's count
            // and lets a second step reach the next one.
            sleeping_.erase(it);
            // Sleepers and wait_sleeping share one condition variable, so waking a single waiter
            // could pick the wrong one and leave the released sleep blocked.
            changed_.notify_all();
            return;
        }
    }
}

std::thread::id FakeWindowOps::sleeper(std::size_t index) const {
    std::lock_guard lock(mutex_);
    // Past the end the answer is a default id, which names no running thread.
    return index < sleeping_.size() ? sleeping_[index]->thread : std::thread::id();
}

std::vector<FakeWindowOps::Call> FakeWindowOps::calls() const {
    std::lock_guard lock(mutex_);
    // A copy made under the lock, so the test can read it while other threads go on recording.
    return calls_;
}

std::vector<std::string> FakeWindowOps::calls_of(std::thread::id thread) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Call& c : calls_) {
        if (c.thread == thread) out.push_back(c.what);
    }
    return out;
}

NativeHandle FakeWindowOps::foreground() const {
    std::lock_guard lock(mutex_);
    return foreground_;
}

std::optional<HostPoint> FakeWindowOps::get_cursor_pos() {
    std::lock_guard lock(mutex_);
    record("GetCursorPos");
    return cursor_;
}

NativeHandle FakeWindowOps::monitor_from_point(HostPoint point) {
    std::lock_guard lock(mutex_);
    record(base::format("MonitorFromPoint {} {}", point.x, point.y));
    return fake_monitor;
}

std::optional<std::uint32_t> FakeWindowOps::get_dpi_for_monitor(NativeHandle monitor) {
    std::lock_guard lock(mutex_);
    record("GetDpiForMonitor");
    if (monitor != fake_monitor) return std::nullopt;
    return monitor_dpi_;
}

std::optional<PhysicalRect> FakeWindowOps::get_monitor_rect(NativeHandle monitor) {
    std::lock_guard lock(mutex_);
    record("GetMonitorInfoW");
    if (monitor != fake_monitor || monitor_info_fails_) return std::nullopt;
    return monitor_;
}

std::optional<PhysicalRect> FakeWindowOps::get_window_rect(NativeHandle window) {
    std::lock_guard lock(mutex_);
    record("GetWindowRect");
    auto it = find_window(window);
    if (it == windows_.end()) return std::nullopt;
    return it->second.rect;
}

std::uint32_t FakeWindowOps::get_dpi_for_window(NativeHandle window) {
    std::lock_guard lock(mutex_);
    record("GetDpiForWindow");
    auto it = find_window(window);
    return it == windows_.end() ? 0 : it->second.dpi;
}

bool FakeWindowOps::set_window_pos(NativeHandle window, InsertAfter after, std::int32_t x, std::int32_t y,
                                   std::int32_t w, std::int32_t h, std::uint32_t flags) {
    std::lock_guard lock(mutex_);
    // Recorded before the window is looked up, so refused calls show in the list too.
    record(base::format("SetWindowPos {} {} {} {} {} {:#x}",
                        after == InsertAfter::topmost ? "topmost" : "none", x, y, w, h, flags));
    auto it = find_window(window);
    if (it == windows_.end() || set_window_pos_error_) {
        // An error set by the test wins over the 1400 given for an unknown window. A successful
        // call leaves the last error as it was.
        last_error_ = set_window_pos_error_.value_or(1400);
        return false;
    }
    if (!(flags & swp::nomove)) {
        // The far edges come first because they need the old left and top. Moving 10..110 to x =
        // 50 gives right = 50 + 100 = 150; with left set first it would be 50 + 60 = 110 and the
        // window would shrink.
        it->second.rect.right = x + (it->second.rect.right - it->second.rect.left);
        it->second.rect.bottom = y + (it->second.rect.bottom - it->second.rect.top);
        it->second.rect.left = x;
        it->second.rect.top = y;
    }
    if (!(flags & swp::nosize)) {
        // Measured from the left and top after any move: x = 50 and w = 200 with neither flag set
        // give 50..250.
        it->second.rect.right = it->second.rect.left + w;
        it->second.rect.bottom = it->second.rect.top + h;
    }
    // Only adds the bit; a call without topmost leaves the style alone.
    if (after == InsertAfter::topmost) it->second.ex_style |= ex_style::topmost;
    return true;
}

std::uint32_t FakeWindowOps::last_error() {
    std::lock_guard lock(mutex_);
    return last_error_;
}

NativeHandle FakeWindowOps::get_foreground_window() {
    std::lock_guard lock(mutex_);
    record("GetForegroundWindow");
    return foreground_;
}

std::uint32_t FakeWindowOps::get_window_thread_id(NativeHandle window) {
    std::lock_guard lock(mutex_);
    record("GetWindowThreadProcessId");
    // Only the foreground window's thread is known; other windows answer 0.
    return same_window(window, foreground_) ? foreground_thread_ : 0;
}

std::uint32_t FakeWindowOps::current_thread_id() {
    std::lock_guard lock(mutex_);
    return current_thread_;
}

bool FakeWindowOps::attach_thread_input(std::uint32_t from, std::uint32_t to, bool attach) {
    std::lock_guard lock(mutex_);
    record(base::format("AttachThreadInput {} {} {}", from, to, attach ? "TRUE" : "FALSE"));
    // No attachment is remembered, so a test checks that attach and detach pair up from the
    // recorded calls.
    return !attach_fails_;
}

bool FakeWindowOps::bring_window_to_top(NativeHandle) {
    std::lock_guard lock(mutex_);
    record("BringWindowToTop");
    return true;
}

bool FakeWindowOps::set_foreground_window(NativeHandle window) {
    std::lock_guard lock(mutex_);
    record("SetForegroundWindow");
    // Refused attempts count too, otherwise the chosen call would never be reached.
    ++foreground_calls_;
    // Zero needs its own test: the count is at least 1 here, so comparing it with 0 would let
    // every attempt through.
    if (foreground_from_ == 0 || foreground_calls_ < foreground_from_) return false;
    if (keep_foreground_) return true;
    // The foreground window is then known by the handle the window has, whatever bits
    // above the low 32 the caller's copy had.
    auto known = find_window(window);
    foreground_ = known == windows_.end() ? window : known->first;
    // The window taken forward is treated as belonging to the current thread, so a later
    // get_window_thread_id for it answers current_thread_.
    foreground_thread_ = current_thread_;
    return true;
}

std::uint32_t FakeWindowOps::get_ex_style(NativeHandle window) {
    std::lock_guard lock(mutex_);
    record("GetWindowLongPtrW");
    auto it = find_window(window);
    return it == windows_.end() ? 0 : it->second.ex_style;
}

void FakeWindowOps::set_ex_style(NativeHandle window, std::uint32_t style) {
    std::lock_guard lock(mutex_);
    record(base::format("SetWindowLongPtrW {:#x}", style));
    auto it = find_window(window);
    // Replaces the whole style, the topmost bit included. An unknown window is ignored, though the
    // call is still recorded.
    if (it != windows_.end()) it->second.ex_style = style;
}

std::int32_t FakeWindowOps::get_system_metrics(std::int32_t index) {
    std::lock_guard lock(mutex_);
    record(base::format("GetSystemMetrics {}", index));
    return index == sm_swapbutton && buttons_swapped_ ? 1 : 0;
}

// The result is negative exactly when the key is held: 0x8001 becomes -32767 in 16 bits, while
// 0x0001 stays 1.
std::int16_t FakeWindowOps::get_async_key_state(std::int32_t virtual_key) {
    std::lock_guard lock(mutex_);
    record(base::format("GetAsyncKeyState {}", virtual_key));
    // The swapped setting plays no part here: left_down_ answers for vk_lbutton even when the
    // buttons are swapped, so the caller must choose the key itself.
    const bool down = (virtual_key == vk_lbutton && left_down_) || (virtual_key == vk_rbutton && right_down_);
    // The high bit says the key is held; the low bit (pressed since the last call) is
    // set too, as Windows often does, and must not count.
    return static_cast<std::int16_t>(down ? 0x8001 : 0x0001);
}

void FakeWindowOps::sleep(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    record(base::format("Sleep {}", duration.count()));
    // Without stepping the duration is only recorded and no time passes.
    if (!stepped_) return;
    auto me = std::make_shared<Sleeping>(Sleeping{std::this_thread::get_id(), false});
    sleeping_.push_back(me);
    // Wakes wait_sleeping, which may be waiting for this entry.
    changed_.notify_all();
    // Waiting gives up the mutex, so other calls go on. The flag is checked on each wake because
    // every step and every new sleep notifies all waiters. There is no time limit: without a step
    // this thread stays here.
    changed_.wait(lock, [&] { return me->released; });
}

}  // namespace qv::shell
