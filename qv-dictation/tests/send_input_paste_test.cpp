// The SendInput paste over a scripted window system: keys straight into an ordinary window,
// the focus handed back from a shell window (thread inputs joined only when needed), no window
// to go back to, a focus that never comes, elevated windows refused, short key counts, and
// which class names are the shell's.

#include "fake_window_system.h"
#include "qv-dictation/deliver.h"
#include "qv-dictation/pipeline.h"

#include <gtest/gtest.h>

using namespace qv::dictation;
using qv::dictation::testing::FakeWindow;
using qv::dictation::testing::FakeWindowSystem;
using namespace std::chrono_literals;

namespace {

// The handles are keys into the fake's window map, and they come back in its recorded calls: "top
// 100" and "foreground 100" name this window. It is also the window PasteRig remembers by default.
constexpr WindowHandle editor = 100;          // the window the dictation started in
constexpr WindowHandle taskbar_window = 200;  // a shell window
constexpr WindowHandle other_window = 300;    // another program's window
constexpr std::uint32_t editor_process = 40;
constexpr std::uint32_t other_process = 50;

// The three messages are compared whole, so a change of wording in the paste must be made here
// too.
constexpr const char* not_known =
    "the window in front is the taskbar or a menu, and the window the dictation started in is not known any "
    "more";
constexpr const char* no_focus =
    "Windows would not give the focus back to the window the dictation started in";
constexpr const char* administrator_refusal =
    "the window in front runs as administrator, and Windows does not let a normal program type into it";

// The paste's window system, clock and SendInput, all scripted. Each paste() builds a new
// SendInputPaste, while the records stay in the rig, so a second paste appends to sleeps and
// key_batches. The callbacks hold this rig's address, so it must stay in place and outlive any
// backend made from it.
struct PasteRig {
    std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
    std::optional<WindowHandle> remembered = editor;
    std::vector<std::chrono::nanoseconds> sleeps;
    std::vector<std::size_t> key_batches;
    // Larger than the batches of 4 and 6 keys used here, so by default all keys are taken; a
    // smaller number makes SendInput fall short.
    std::uint32_t accept = 100;

    PasteRig() {
        // The last pair is the window's thread and process. The taskbar's thread 9 is the 9 in the
        // expected "attach 1 9", and the two program windows' processes need an entry in
        // elevations because the paste asks about the window that will get the keys.
        windows->windows[editor] = FakeWindow{u"Notepad", true, {7, editor_process}};
        windows->windows[taskbar_window] = FakeWindow{u"Shell_TrayWnd", true, {9, 4}};
        windows->windows[other_window] = FakeWindow{u"Chrome_WidgetWin_1", true, {11, other_process}};
        windows->elevations[editor_process] = ProcessElevation::not_elevated;
        windows->elevations[other_process] = ProcessElevation::not_elevated;
    }

    SendInputPaste backend() {
        SendInputRig rig;
        rig.windows = windows;
        // Read when the paste asks, not when the backend is made, so an empty or stale handle set
        // by a test is what the paste sees.
        rig.remembered_window = [this] { return remembered; };
        // A short count is returned as a success with a smaller number, not as an error, so the
        // paste has to compare the count itself.
        rig.send_input = [this](std::span<const KeyInput> keys) -> qv::base::Result<std::uint32_t> {
            key_batches.push_back(keys.size());
            return std::min<std::uint32_t>(accept, static_cast<std::uint32_t>(keys.size()));
        };
        // Records the length without waiting, so the tests can compare exact delays and take no
        // real time.
        rig.sleep = [this](std::chrono::nanoseconds length) { sleeps.push_back(length); };
        return SendInputPaste(rig);
    }
    qv::base::Status paste(bool with_shift = false) { return backend().paste(with_shift); }
};

// Turns success into "ok", so one comparison covers both outcomes and a failure prints its text.
std::string message_of(const qv::base::Status& status) {
    return status ? "ok" : status.error().message;
}

}  // namespace

// An ordinary window needs no hand-back: no call that changes windows and no sleep may happen,
// even though the remembered window is a different one.
TEST(SendInputPaste, AnOrdinaryWindowInFrontTakesTheKeysAsItIs) {
    PasteRig rig;
    rig.windows->front = other_window;  // not the window the dictation started in: the text goes there
    EXPECT_EQ(rig.backend().name(), "sendinput");
    ASSERT_TRUE(rig.paste(true));
    EXPECT_TRUE(rig.windows->calls.empty());
    EXPECT_TRUE(rig.sleeps.empty());
    EXPECT_EQ(rig.key_batches, (std::vector<std::size_t>{6}));
    ASSERT_TRUE(rig.paste(false));
    // Shift adds its own press and release, so 4 events become 6. The first batch is still listed
    // because both pastes share the rig.
    EXPECT_EQ(rig.key_batches, (std::vector<std::size_t>{6, 4}));
}

TEST(SendInputPaste, AShellWindowInFrontGivesTheFocusBackFirst) {
    PasteRig rig;
    rig.windows->front = taskbar_window;
    // The first two checks after the hand-back still miss the focus and the third finds it.
    rig.windows->focus_after_checks = 2;
    // The streamed message would paste a second time, but it is evaluated only when the assertion
    // fails, so the records below come from one paste.
    ASSERT_TRUE(rig.paste()) << message_of(rig.paste());
    // The order matters: the inputs are joined before the window is raised and brought forward,
    // and parted again afterwards, so the threads do not stay attached.
    EXPECT_EQ(rig.windows->calls,
              (std::vector<std::string>{"attach 1 9", "top 100", "foreground 100", "detach 1 9"}));
    // One 20 ms wait for each of the two missed checks, then 60 ms once the focus has arrived,
    // before the keys are sent.
    EXPECT_EQ(rig.sleeps, (std::vector<std::chrono::nanoseconds>{20ms, 20ms, 60ms}));
    EXPECT_EQ(rig.key_batches, (std::vector<std::size_t>{4}));
}

// The hand-back itself runs in all four cases; only the attach and detach around it depend on the
// front window's thread. A refused attach is not fatal, and it must not be followed by a detach.
TEST(SendInputPaste, TheInputIsAttachedOnlyToAnotherKnownThreadAndDetachedOnlyWhenAttached) {
    struct Case {
        const char* name;
        std::optional<WindowHandle> front;
        std::uint32_t front_thread;
        bool attach_works;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"nothing in front", std::nullopt, 9, true, {"top 100", "foreground 100"}},
        {"thread not known", taskbar_window, 0, true, {"top 100", "foreground 100"}},
        {"our own thread",
         taskbar_window,
         FakeWindowSystem::own_thread_id,
         true,
         {"top 100", "foreground 100"}},
        {"attach refused", taskbar_window, 9, false, {"attach 1 9", "top 100", "foreground 100"}},
    };
    for (const Case& c : cases) {
        PasteRig rig;
        rig.windows->front = c.front;
        // Overrides the rig's thread 9. Thread 0 stands for not known, and the fake's own thread
        // id has nothing to be joined to. In the first case no window is in front, so the value
        // plays no part.
        rig.windows->windows[taskbar_window].owner.thread = c.front_thread;
        rig.windows->attach_works = c.attach_works;
        EXPECT_TRUE(rig.paste()) << c.name;
        EXPECT_EQ(rig.windows->calls, c.calls) << c.name;
        // The focus is there at the first check, so no 20 ms wait comes before the final 60 ms.
        EXPECT_EQ(rig.sleeps, (std::vector<std::chrono::nanoseconds>{60ms})) << c.name;
    }
}

TEST(SendInputPaste, WithoutAWindowToGoBackToNothingIsSent) {
    // Two ways to have no target: nothing was remembered, or the remembered handle, 999, is not
    // among the fake's windows, as after the window was closed. Both give the same message.
    for (std::optional<WindowHandle> remembered :
         {std::optional<WindowHandle>(), std::optional<WindowHandle>(999)}) {
        PasteRig rig;
        rig.windows->front = taskbar_window;
        rig.remembered = remembered;
        EXPECT_EQ(message_of(rig.paste()), not_known);
        // The target is checked before anything is touched: no thread is attached, no window is
        // raised and no key is sent.
        EXPECT_TRUE(rig.windows->calls.empty());
        EXPECT_TRUE(rig.key_batches.empty());
    }
}

TEST(SendInputPaste, AWindowThatNeverComesForwardFailsAfterFifteenChecks) {
    PasteRig rig;
    rig.windows->front = taskbar_window;
    // A negative count means the focus never arrives, however often it is checked.
    rig.windows->focus_after_checks = -1;
    EXPECT_EQ(message_of(rig.paste()), no_focus);
    // One look to find the shell window in front, then fifteen checks after the hand-back.
    EXPECT_EQ(rig.windows->front_checks, 1 + 15);
    // Each missed check is followed by a 20 ms wait, the last one too, so giving up takes 300 ms.
    // The 60 ms wait is absent because it belongs to success.
    EXPECT_EQ(rig.sleeps, std::vector<std::chrono::nanoseconds>(15, 20ms));
    EXPECT_TRUE(rig.key_batches.empty());

    // The fifteenth check still counts.
    PasteRig last;
    last.windows->front = taskbar_window;
    // Fourteen misses give fourteen waits of 20 ms; the fifteenth check succeeds and adds the 60
    // ms wait, which makes fifteen sleeps again but with a different last one.
    last.windows->focus_after_checks = 14;
    EXPECT_TRUE(last.paste());
    EXPECT_EQ(last.sleeps.size(), 15u);
    EXPECT_EQ(last.sleeps.back(), 60ms);
}

// A process that cannot be opened counts as elevated, while an unknown answer lets the paste go
// ahead. If our own elevation is not known, we are treated as not elevated. Being elevated
// ourselves lifts the refusal.
TEST(SendInputPaste, AWindowOfAnElevatedProcessIsRefusedUnlessWeAreElevatedToo) {
    struct Case {
        std::optional<bool> own;
        ProcessElevation front;
        bool sent;
    };
    const std::vector<Case> cases = {
        {false, ProcessElevation::elevated, false},
        {false, ProcessElevation::cannot_open, false},
        {false, ProcessElevation::unknown, true},
        {false, ProcessElevation::not_elevated, true},
        {std::nullopt, ProcessElevation::elevated, false},
        {std::nullopt, ProcessElevation::cannot_open, false},
        {true, ProcessElevation::elevated, true},
        {true, ProcessElevation::cannot_open, true},
    };
    for (const Case& c : cases) {
        PasteRig rig;
        rig.windows->front = other_window;
        rig.windows->own_elevated = c.own;
        rig.windows->elevations[other_process] = c.front;
        // Gives -1 for an unknown own elevation, otherwise 0 or 1, then the number of the front
        // process's state, so a failing row can be told apart.
        const std::string label =
            std::to_string(c.own.has_value() ? int(*c.own) : -1) + "/" + std::to_string(int(c.front));
        EXPECT_EQ(message_of(rig.paste()), c.sent ? "ok" : administrator_refusal) << label;
        // A refusal has to come before SendInput is called, so the count is 0 and not one failed
        // batch.
        EXPECT_EQ(rig.key_batches.size(), c.sent ? 1u : 0u) << label;
    }
    // A window in front whose process is not known is not checked.
    PasteRig unknown;
    unknown.windows->front = other_window;
    // Process 0 means the owner is not known. The elevated entry under the old process number
    // stays in place to show that it is not used for this window.
    unknown.windows->windows[other_window].owner.process = 0;
    unknown.windows->elevations[other_process] = ProcessElevation::elevated;
    EXPECT_TRUE(unknown.paste());
    // The check looks at the window in front after the hand-back.
    PasteRig handed;
    handed.windows->front = taskbar_window;
    // The taskbar is in front at the start and the elevated editor only after the hand-back, so a
    // check made too early would miss it and send the keys.
    handed.windows->elevations[editor_process] = ProcessElevation::elevated;
    EXPECT_EQ(message_of(handed.paste()), administrator_refusal);
}

TEST(SendInputPaste, KeysThatSendInputDidNotTakeFailThePaste) {
    PasteRig rig;
    rig.windows->front = other_window;
    // Three of the six events are taken. A partial paste is a failure, and the message gives both
    // counts.
    rig.accept = 3;
    EXPECT_EQ(message_of(rig.paste(true)), "SendInput accepted 3 of 6 key events");
}

// Names must match whole and in the same case: a lower-case name or one extra character makes an
// ordinary window. A name that cannot be read is not taken for the shell's, even if it would have
// matched.
TEST(ShellWindows, ClassNamesOfTheDesktopShellAndOurHostWindow) {
    struct Case {
        std::u16string name;
        bool readable;
        bool shell;
    };
    // Put after the 13 units of "Shell_TrayWnd" it gives 113, more than the buffer holds. The cut
    // name still has 66 extra units, so cutting must not turn it into a match.
    const std::u16string long_name(100, u'x');
    const std::vector<Case> cases = {
        {u"#32768", true, true},
        {u"Shell_TrayWnd", true, true},
        {u"Shell_SecondaryTrayWnd", true, true},
        {u"TaskListThumbnailWnd", true, true},
        {u"NotifyIconOverflowWindow", true, true},
        {u"XamlExplorerHostIslandWindow", true, true},
        {u"TopLevelWindowForOverflowXamlIsland", true, true},
        {u"TolvaneHost", true, true},
        {u"shell_traywnd", true, false},
        {u"Shell_TrayWnd2", true, false},
        {u"Shell_TrayWnd" + long_name, true, false},
        {u"Notepad", true, false},
        {u"Shell_TrayWnd", false, false},  // a name that cannot be read
    };
    for (const Case& c : cases) {
        FakeWindowSystem windows;
        windows.windows[1] = FakeWindow{c.name, c.readable, {}};
        EXPECT_EQ(is_shell_window(windows, 1), c.shell) << std::string(c.name.begin(), c.name.end());
        // The name is read once, into 80 units: 79 for text and one for the terminator.
        EXPECT_EQ(windows.buffer_sizes, (std::vector<std::size_t>{80}));
    }
    FakeWindowSystem empty;
    EXPECT_FALSE(is_shell_window(empty, 5));  // no such window
}

TEST(ShellWindows, TheClassNameIsCutAt79UnitsAndReadLossily) {
    FakeWindowSystem windows;
    windows.windows[1] = FakeWindow{std::u16string(100, u'a'), true, {}};
    // A lone surrogate, which has no UTF-8 form. X is not a hex digit, so the escape ends at D800
    // and X stays a letter of its own.
    windows.windows[2] = FakeWindow{u"Host\xD800X", true, {}};
    windows.windows[3] = FakeWindow{u"Host", false, {}};
    EXPECT_EQ(window_class_name(windows, 1), std::string(79, 'a'));
    // The three bytes are U+FFFD, the replacement character. The bad unit is replaced and the text
    // after it is kept.
    EXPECT_EQ(window_class_name(windows, 2), "Host\xEF\xBF\xBDX");
    EXPECT_EQ(window_class_name(windows, 3), std::nullopt);
}

TEST(ShellWindows, TheWindowInFrontIsRememberedUnlessItIsAShellWindow) {
    auto windows = std::make_shared<FakeWindowSystem>();
    windows->windows[editor] = FakeWindow{u"Notepad", true, {}};
    windows->windows[taskbar_window] = FakeWindow{u"#32768", true, {}};
    auto in_front = foreground_windows(windows);
    // With nothing in front there is no window to remember, so the answer is empty rather than a
    // zero handle.
    EXPECT_EQ(in_front->window_in_front(), std::nullopt);
    windows->front = editor;
    EXPECT_EQ(in_front->window_in_front(), editor);
    // The same object asks again at each call. A menu in front gives no window, not the editor
    // that was seen just before.
    windows->front = taskbar_window;
    EXPECT_EQ(in_front->window_in_front(), std::nullopt);
}
