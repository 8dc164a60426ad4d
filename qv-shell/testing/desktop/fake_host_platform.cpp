// The fake host platform: one queue under one mutex stands for the thread's message
// queue, with quit and barrier entries, so tests can send a message and wait for its
// answer or for everything before it. Every call is recorded by its Windows name; a
// hotkey refused by the test fails with its error code.

#include "desktop/fake_host_platform.h"

#include "qv-base/format.h"

#include <algorithm>
#include <utility>

namespace qv::shell {

namespace {
// Plays the host window's thread in memory. Tests put messages on a queue, the thread in
// run_message_loop takes them off, runs the window procedure and marks each reply done. One mutex
// guards the state, and one condition variable, changed_, wakes senders, the loop and a blocked
// window creation alike. The window procedure and the hooks run with the mutex released, because
// they may call back into the fake. The window must be created before a message is dispatched, as
// that is what stores the procedure.
constexpr NativeHandle fake_window = 0x1000;
}

struct FakeHostPlatform::Queued {
    enum class Kind { message, quit, barrier } kind = Kind::message;
    std::uint32_t message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
    struct Reply {
        bool done = false;
        std::intptr_t result = 0;
    };
    // Shared with the sender, which may give up waiting first; the loop can then still write into
    // it. Posted messages and quit entries have none.
    std::shared_ptr<Reply> reply;
};

// Starts an hour past the clock's epoch and moves only through advance_clock.
FakeHostPlatform::FakeHostPlatform()
    : clock_(std::chrono::steady_clock::time_point() + std::chrono::hours(1)) {}

FakeHostPlatform::~FakeHostPlatform() = default;

// The caller must hold mutex_. It is not recursive, so taking it again here would deadlock.
void FakeHostPlatform::record(std::string call) {
    trace_.push_back(std::move(call));
}

// The caller must hold mutex_. All waiters are woken because they wait on one variable for
// different conditions.
void FakeHostPlatform::push(Queued item) {
    queue_.push_back(std::move(item));
    changed_.notify_all();
}

void FakeHostPlatform::fail_window_creation() {
    std::lock_guard lock(mutex_);
    window_fails_ = true;
}

void FakeHostPlatform::block_window_creation() {
    std::lock_guard lock(mutex_);
    creation_blocked_ = true;
}

void FakeHostPlatform::release_window_creation() {
    std::lock_guard lock(mutex_);
    creation_blocked_ = false;
    changed_.notify_all();
}

void FakeHostPlatform::set_small_icon_size(int size) {
    std::lock_guard lock(mutex_);
    small_icon_size_ = size;
}

void FakeHostPlatform::set_notify_result(bool result) {
    std::lock_guard lock(mutex_);
    notify_result_ = result;
}

void FakeHostPlatform::fail_icon_creation(bool fail) {
    std::lock_guard lock(mutex_);
    icon_fails_ = fail;
}

// The refusal is tied to the exact pair of modifiers and key, and a later call for the same pair
// replaces the error.
void FakeHostPlatform::refuse_hotkey(std::uint32_t modifiers, std::uint32_t vk, std::uint32_t error) {
    std::lock_guard lock(mutex_);
    refusals_[{modifiers, vk}] = error;
}

void FakeHostPlatform::set_menu_choice(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    menu_choice_ = id;
}

void FakeHostPlatform::set_cursor(HostPoint point) {
    std::lock_guard lock(mutex_);
    cursor_ = point;
}

void FakeHostPlatform::advance_clock(std::chrono::nanoseconds by) {
    std::lock_guard lock(mutex_);
    // The step is converted to the steady clock's own tick, and anything finer is cut off.
    clock_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by);
}

void FakeHostPlatform::on_notify_icon(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    notify_hook_ = std::move(hook);
}

void FakeHostPlatform::on_track_popup_menu(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    menu_hook_ = std::move(hook);
}

// Waiting releases the mutex, which lets the loop run the message. Called on the host thread it
// would wait for itself until the time is up. After a timeout the message stays queued and may
// still be dispatched later.
std::optional<std::intptr_t> FakeHostPlatform::send(std::uint32_t message, std::uintptr_t wparam,
                                                    std::intptr_t lparam, std::chrono::milliseconds wait) {
    auto reply = std::make_shared<Queued::Reply>();
    std::unique_lock lock(mutex_);
    push(Queued{Queued::Kind::message, message, wparam, lparam, reply});
    if (!changed_.wait_for(lock, wait, [&] { return reply->done; })) return std::nullopt;
    return reply->result;
}

// The barrier goes to the back of the queue, so it is reached only after everything already there.
// It gives false after five seconds, for instance while the loop is held.
bool FakeHostPlatform::sync() {
    auto reply = std::make_shared<Queued::Reply>();
    std::unique_lock lock(mutex_);
    push(Queued{Queued::Kind::barrier, 0, 0, 0, reply});
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return reply->done; });
}

void FakeHostPlatform::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void FakeHostPlatform::release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
}

std::intptr_t FakeHostPlatform::window_proc(std::uint32_t message, std::uintptr_t wparam,
                                            std::intptr_t lparam) {
    HostWindowProc proc;
    {
        // Only the copy is made under the lock; the procedure itself may call methods that take
        // it.
        std::lock_guard lock(mutex_);
        proc = proc_;
    }
    return proc ? proc(message, wparam, lparam) : 0;
}

// Depends on the window procedure answering the destroy message with post_quit_message; otherwise
// the second wait runs out and the result is false. Each wait has the full time, so the default
// can take up to ten seconds.
bool FakeHostPlatform::destroy_window(std::chrono::milliseconds wait) {
    if (!send(host_msg::destroy, 0, 0, wait)) return false;
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait, [&] { return loop_ended_; });
}

bool FakeHostPlatform::loop_ended() const {
    std::lock_guard lock(mutex_);
    return loop_ended_;
}

NativeHandle FakeHostPlatform::window() const {
    std::lock_guard lock(mutex_);
    return window_;
}

std::uint32_t FakeHostPlatform::registered_message(std::u16string_view name) const {
    std::lock_guard lock(mutex_);
    auto it = messages_.find(name);
    // 0 cannot be mistaken for a registered number, since those start at 0xC000.
    return it == messages_.end() ? 0 : it->second;
}

std::vector<FakeHostPlatform::NotifyCall> FakeHostPlatform::notify_calls() const {
    std::lock_guard lock(mutex_);
    return notify_calls_;
}

std::vector<FakeHostPlatform::IconCall> FakeHostPlatform::created_icons() const {
    std::lock_guard lock(mutex_);
    return icons_;
}

std::vector<NativeHandle> FakeHostPlatform::destroyed_icons() const {
    std::lock_guard lock(mutex_);
    return destroyed_icons_;
}

std::vector<FakeHostPlatform::MenuCall> FakeHostPlatform::menus() const {
    std::lock_guard lock(mutex_);
    return menus_;
}

std::vector<FakeHostPlatform::HotkeyCall> FakeHostPlatform::registered_hotkeys() const {
    std::lock_guard lock(mutex_);
    return hotkeys_;
}

std::vector<std::int32_t> FakeHostPlatform::unregistered_hotkeys() const {
    std::lock_guard lock(mutex_);
    return unregistered_;
}

std::vector<std::int32_t> FakeHostPlatform::live_hotkeys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::int32_t> live;
    for (const HotkeyCall& h : hotkeys_) {
        // Refused attempts are recorded in hotkeys_ as well, so they are left out here.
        if (h.registered) live.push_back(h.id);
    }
    std::erase_if(live, [&](std::int32_t id) {
        return std::find(unregistered_.begin(), unregistered_.end(), id) != unregistered_.end();
    });
    return live;
}

std::vector<std::string> FakeHostPlatform::trace() const {
    std::lock_guard lock(mutex_);
    return trace_;
}

// Clears what was recorded but keeps the set-up, the queue, the window and the registered
// messages.
void FakeHostPlatform::clear_records() {
    std::lock_guard lock(mutex_);
    notify_calls_.clear();
    icons_.clear();
    destroyed_icons_.clear();
    menus_.clear();
    hotkeys_.clear();
    unregistered_.clear();
    trace_.clear();
}

NativeHandle FakeHostPlatform::create_host_window(HostWindowProc proc) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !creation_blocked_; });
    record("CreateWindowExW");
    // The attempt is already in the trace. window_ stays 0 after a failure, so post_message
    // refuses from then on.
    if (window_fails_) return 0;
    proc_ = std::move(proc);
    window_ = fake_window;
    return window_;
}

std::uint32_t FakeHostPlatform::register_window_message(std::u16string_view name) {
    std::lock_guard lock(mutex_);
    auto it = messages_.find(name);
    if (it != messages_.end()) return it->second;
    // The first name gets 0xC000 and the second 0xC001. Names are not removed, so the count gives
    // a fresh number each time.
    auto number = static_cast<std::uint32_t>(0xC000 + messages_.size());
    messages_.emplace(std::u16string(name), number);
    return number;
}

void FakeHostPlatform::run_message_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // A held loop stops here even with a quit entry queued, so a test must release it before
        // the loop can end.
        changed_.wait(lock, [&] { return !held_ && !queue_.empty(); });
        Queued item = std::move(queue_.front());
        queue_.pop_front();
        if (item.kind == Queued::Kind::quit) break;
        if (item.kind == Queued::Kind::barrier) {
            item.reply->done = true;
            changed_.notify_all();
            continue;
        }
        HostWindowProc proc = proc_;
        // The procedure calls back into methods that lock mutex_, and other threads may queue more
        // meanwhile; holding the lock would deadlock.
        lock.unlock();
        std::intptr_t result = proc(item.message, item.wparam, item.lparam);
        lock.lock();
        if (item.reply) {
            item.reply->done = true;
            item.reply->result = result;
            changed_.notify_all();
        }
    }
    loop_ended_ = true;
    // Nothing is dispatched any more; waiters learn it at once.
    for (Queued& left : queue_) {
        // The result stays 0, so a sender whose message was cut off by the quit gets 0 and not an
        // empty optional.
        if (left.reply) left.reply->done = true;
    }
    queue_.clear();
    changed_.notify_all();
}

bool FakeHostPlatform::post_message(NativeHandle window, std::uint32_t message, std::uintptr_t wparam,
                                    std::intptr_t lparam) {
    std::lock_guard lock(mutex_);
    // Recorded before the check, so a refused post shows in the trace too.
    record(base::format("PostMessageW {:#x}", message));
    if (window == 0 || window != window_ || loop_ended_) return false;
    push(Queued{Queued::Kind::message, message, wparam, lparam, nullptr});
    return true;
}

void FakeHostPlatform::post_quit_message(int) {
    std::lock_guard lock(mutex_);
    record("PostQuitMessage");
    // Queued behind what is already waiting, so earlier messages are dispatched before the loop
    // ends.
    push(Queued{Queued::Kind::quit, 0, 0, 0, nullptr});
}

std::intptr_t FakeHostPlatform::def_window_proc(NativeHandle, std::uint32_t message, std::uintptr_t,
                                                std::intptr_t) {
    std::lock_guard lock(mutex_);
    record(base::format("DefWindowProcW {:#x}", message));
    return 0;
}

bool FakeHostPlatform::notify_icon(NotifyIconOp op, const NotifyIconData& data) {
    std::function<void()> hook;
    bool result = false;
    {
        std::lock_guard lock(mutex_);
        // Indexed by the numeric value of NotifyIconOp, so the order here must follow the enum's.
        static constexpr const char* names[] = {"add", "modify", "delete"};
        record(base::format("Shell_NotifyIconW {}", names[static_cast<int>(op)]));
        result = notify_result_;
        notify_calls_.push_back(NotifyCall{op, data, result});
        // The result was fixed and the call recorded before the hook runs, so a hook that changes
        // the result affects only later calls.
        hook = notify_hook_;
    }
    if (hook) hook();
    return result;
}

int FakeHostPlatform::small_icon_size() {
    std::lock_guard lock(mutex_);
    return small_icon_size_;
}

NativeHandle FakeHostPlatform::create_icon(int size, std::span<const std::uint8_t> mask,
                                           std::span<const std::uint8_t> color) {
    std::lock_guard lock(mutex_);
    record("CreateIcon");
    // A failed creation uses up no handle, but it is still recorded, with handle 0.
    NativeHandle handle = icon_fails_ ? 0 : next_handle_++;
    icons_.push_back(IconCall{handle, size, {mask.begin(), mask.end()}, {color.begin(), color.end()}});
    return handle;
}

void FakeHostPlatform::destroy_icon(NativeHandle icon) {
    std::lock_guard lock(mutex_);
    record("DestroyIcon");
    destroyed_icons_.push_back(icon);
}

NativeHandle FakeHostPlatform::create_popup_menu() {
    std::lock_guard lock(mutex_);
    record("CreatePopupMenu");
    // Icons and menus draw from one counter, so their handles never coincide.
    NativeHandle handle = next_handle_++;
    open_menus_[handle] = MenuCall{};
    return handle;
}

void FakeHostPlatform::append_menu(NativeHandle menu, std::uint32_t flags, std::uintptr_t id,
                                   std::u16string_view text) {
    std::lock_guard lock(mutex_);
    record("AppendMenuW");
    auto it = open_menus_.find(menu);
    // Items for an unknown menu are dropped, though the call stays in the trace.
    if (it != open_menus_.end()) it->second.items.push_back(MenuItem{flags, id, std::u16string(text)});
}

HostPoint FakeHostPlatform::cursor_pos() {
    std::lock_guard lock(mutex_);
    record("GetCursorPos");
    return cursor_;
}

void FakeHostPlatform::set_foreground_window(NativeHandle window) {
    std::lock_guard lock(mutex_);
    record(window == window_ ? "SetForegroundWindow host" : "SetForegroundWindow other");
}

std::uint32_t FakeHostPlatform::track_popup_menu(NativeHandle menu, std::uint32_t flags, int x, int y,
                                                 NativeHandle window) {
    std::function<void()> hook;
    std::uint32_t choice = 0;
    {
        std::lock_guard lock(mutex_);
        record("TrackPopupMenu");
        auto it = open_menus_.find(menu);
        // The items are copied, so the record outlives destroy_menu; an unknown menu is recorded
        // without items.
        MenuCall call = it != open_menus_.end() ? it->second : MenuCall{};
        call.flags = flags;
        call.at = HostPoint{x, y};
        call.owner = window;
        menus_.push_back(std::move(call));
        hook = menu_hook_;
        // A choice serves one call: after set_menu_choice(7) the first menu returns 7 and the next
        // 0. It is taken before the hook runs, so a choice set inside the hook is for the
        // following menu.
        choice = std::exchange(menu_choice_, 0);
    }
    if (hook) hook();
    return choice;
}

void FakeHostPlatform::destroy_menu(NativeHandle menu) {
    std::lock_guard lock(mutex_);
    record("DestroyMenu");
    open_menus_.erase(menu);
}

bool FakeHostPlatform::register_hotkey(NativeHandle window, std::int32_t id, std::uint32_t modifiers,
                                       std::uint32_t vk) {
    std::lock_guard lock(mutex_);
    record("RegisterHotKey");
    auto refused = refusals_.find({modifiers, vk});
    bool ok = window == window_ && refused == refusals_.end();
    // A refusal set by the test gives its own code, even when the window is wrong as well; 1400 is
    // for a wrong window alone. Success resets the error to 0.
    last_error_ = ok ? 0 : (refused != refusals_.end() ? refused->second : 1400);
    hotkeys_.push_back(HotkeyCall{id, modifiers, vk, ok});
    return ok;
}

// Succeeds even for an id that was never registered, and records it all the same.
bool FakeHostPlatform::unregister_hotkey(NativeHandle, std::int32_t id) {
    std::lock_guard lock(mutex_);
    record("UnregisterHotKey");
    unregistered_.push_back(id);
    return true;
}

// Only register_hotkey sets this value; failures of the other calls leave it as it was.
std::uint32_t FakeHostPlatform::last_error() {
    std::lock_guard lock(mutex_);
    return last_error_;
}

std::chrono::steady_clock::time_point FakeHostPlatform::now() {
    std::lock_guard lock(mutex_);
    return clock_;
}

}  // namespace qv::shell
