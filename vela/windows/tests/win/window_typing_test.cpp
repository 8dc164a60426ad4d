// Under Wine: keys typed through the system's input queue (SendInput, the US layout) reach
// the framework through the platform's own message loop, which offers each key-down to
// the window before it is translated into characters.

#include "win/windows_window.h"

#include "vela/log_capture.h"

#include "../recording_input_handler.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace vela;
using namespace vela::test_support;
using namespace std::chrono_literals;

namespace {

INPUT typed_key(WORD virtual_key, bool up = false) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// One UTF-16 unit typed as a character of its own (a touch keyboard's or an input tool's).
std::vector<INPUT> typed_unit(wchar_t code_unit) {
    INPUT down{};
    down.type = INPUT_KEYBOARD;
    down.ki.wScan = code_unit;
    down.ki.dwFlags = KEYEVENTF_UNICODE;
    INPUT up = down;
    up.ki.dwFlags |= KEYEVENTF_KEYUP;
    return {down, up};
}

// The condition the platform's loop runs until; checked by a thread timer, whose message
// the loop dispatches after the input before it.
std::function<bool()>* typing_loop_done = nullptr;

void CALLBACK check_typing_loop(HWND, UINT, UINT_PTR, DWORD) {
    if (typing_loop_done) (*typing_loop_done)();
}

std::string describe_input(const PlatformInput& input) {
    auto mods = [](const Modifiers& m) {
        std::string out;
        if (m.control) out += "ctrl-";
        if (m.alt) out += "alt-";
        if (m.shift) out += "shift-";
        if (m.platform) out += "win-";
        return out;
    };
    if (auto* changed = std::get_if<ModifiersChangedEvent>(&input))
        return "modifiers " + mods(changed->modifiers);
    if (auto* down = std::get_if<KeyDownEvent>(&input))
        return "down " + mods(down->keystroke.modifiers) + down->keystroke.key + " '" +
               down->keystroke.key_char.value_or("") + "'" + (down->is_held ? " held" : "") +
               (down->text_from_modifiers ? " from-modifiers" : "");
    if (auto* up = std::get_if<KeyUpEvent>(&input))
        return "up " + mods(up->keystroke.modifiers) + up->keystroke.key;
    return "other";
}

// What one attempt at typing saw.
struct Typed {
    bool foreground = false;  // the window became the foreground window
    bool finished = false;    // every key arrived
    bool disturbed = false;   // the window lost the foreground meanwhile
    std::vector<std::string> events;
    std::vector<std::string> inserted;
    std::vector<CapturedLogRecord> log;
};

// Opens a window, brings it to the foreground and types the keys into the system's input
// queue; the platform's own loop then runs until the last character arrived.
Typed type_into_a_window(const std::vector<INPUT>& inputs) {
    Typed typed;
    auto platform = window_test_platform();
    if (!platform) return typed;
    RecordingHandler* handler = nullptr;  // the window's, while it lives
    std::unique_ptr<PlatformWindow> window;
    HWND hwnd = nullptr;
    ScopedLogCapture log;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    UINT_PTR timer = 0;
    bool settled = false;  // closing the window deactivates it: no disturbance
    std::function<bool()> done = [&] {
        if (GetForegroundWindow() != hwnd) typed.disturbed = true;
        bool arrived = handler && !handler->calls.empty() && handler->calls.back() == "insert 'z'";
        if (!arrived && !typed.disturbed && std::chrono::steady_clock::now() < deadline) return false;
        settled = true;
        typed.finished = arrived;
        if (handler) typed.inserted = handler->calls;
        handler = nullptr;
        KillTimer(nullptr, timer);
        typing_loop_done = nullptr;
        window.reset();
        (void)pump_until([&] { return platform->window_list_handles().empty(); });
        platform->quit();
        return true;
    };
    platform->run([&] {
        auto opened = platform->open_window(WindowId{1}, shown());
        if (!opened) {
            ADD_FAILURE() << opened.error().to_string();
            platform->quit();
            return;
        }
        window = std::move(*opened);
        hwnd = hwnd_of(*window);
        SetForegroundWindow(hwnd);
        SetFocus(hwnd);
        typed.foreground = pump_until([&] { return GetForegroundWindow() == hwnd && GetFocus() == hwnd; });
        (void)pump_until([] { return false; }, 100ms);  // the messages of opening and activation
        if (!typed.foreground) {
            window.reset();
            (void)pump_until([&] { return platform->window_list_handles().empty(); });
            platform->quit();
            return;
        }
        auto recording = std::make_unique<RecordingHandler>();
        handler = recording.get();
        window->set_input_handler(std::move(recording));
        window->set_active_status_callback([&](bool active) {
            if (!active && !settled) typed.disturbed = true;
        });
        window->set_input_callback([&](PlatformInput input) {
            typed.events.push_back(describe_input(input));
            auto* down = std::get_if<KeyDownEvent>(&input);
            // The framework takes B as a key binding.
            return DispatchEventResult{.propagate = !(down && down->keystroke.key == "b")};
        });
        UINT sent = SendInput(UINT(inputs.size()), const_cast<INPUT*>(inputs.data()), sizeof(INPUT));
        EXPECT_EQ(sent, inputs.size());
        typing_loop_done = &done;
        timer = SetTimer(nullptr, 0, 10, check_typing_loop);
        EXPECT_NE(timer, 0u);
        // Returning leaves the rest to the platform's loop.
    });
    typing_loop_done = nullptr;
    typed.log = log.take();
    return typed;
}

}  // namespace

// Other programs of the test run share Wine's desktop and may take the foreground (and so
// the keys) meanwhile: such an attempt is repeated.
TEST(WindowTyping, SentKeysReachTheFrameworkThroughTheMessageLoop) {
    std::vector<INPUT> inputs = {
        typed_key(VK_SHIFT),  typed_key(VK_SHIFT),  // pressed, then its auto-repeat
        typed_key('1'),       typed_key('1', true),      typed_key('A'),
        typed_key('A', true), typed_key(VK_SHIFT, true), typed_key(VK_CONTROL),
        typed_key('A'),       typed_key('A', true),      typed_key(VK_CONTROL, true),
        typed_key('B'),       typed_key('B', true),
    };
    for (wchar_t u : {wchar_t(0xD83D), wchar_t(0xDE00), wchar_t(0xDC00), wchar_t('z')}) {
        auto one = typed_unit(u);
        inputs.insert(inputs.end(), one.begin(), one.end());
    }
    Typed typed;
    for (int attempt = 0; attempt < 3; ++attempt) {
        typed = type_into_a_window(inputs);
        if (!typed.disturbed) break;
    }
    ASSERT_TRUE(typed.foreground) << "the window never became the foreground window";
    // Lost in every attempt: more likely a fault of the window's own than other programs.
    ASSERT_FALSE(typed.disturbed) << "the window lost the foreground in every attempt";
    ASSERT_TRUE(typed.finished) << "not all keys arrived; events: " << ::testing::PrintToString(typed.events);

    EXPECT_EQ(typed.events, (std::vector<std::string>{
                                // Shift alone: one change, its auto-repeat nothing.
                                "modifiers shift-",
                                // Shift+1 is named by what it types, without Shift.
                                "down ! '!'",
                                "up !",
                                // Shift+A keeps Shift and types the capital.
                                "down shift-a 'A'",
                                "up shift-a",
                                "modifiers ",
                                // Control+A types no printable character: not text from modifiers.
                                "modifiers ctrl-",
                                "down ctrl-a ''",
                                "up ctrl-a",
                                "modifiers ",
                                "down b 'b'",
                                "up b",
                            }));
    // The consumed B typed nothing; the pair is one character; the lone low half nothing.
    EXPECT_EQ(typed.inserted,
              (std::vector<std::string>{"insert '!'", "insert 'A'", "insert '\U0001F600'", "insert 'z'"}));
    EXPECT_EQ(std::count_if(typed.log.begin(), typed.log.end(),
                            [](const CapturedLogRecord& r) {
                                return r.level == LogLevel::warn &&
                                       r.message ==
                                           "Received low surrogate without a preceding high surrogate: 56320";
                            }),
              1);
}
