// The "debug" control request through the Shell's command handler, on the framework's
// headless test app with real sh sessions: the switches, the operations' answers and the
// ones that answer later on the virtual clock.

#include "debug/debug_commands.h"
#include "../vela_host_fixture.h"
#include "desktop/window_ops.h"
#include "qv-base/format.h"
#include "qv-base/json.h"
#include "qv-os/machine.h"
#include "qv-testing/testing.h"
#include "tabs/hub.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace debug_commands_test {
namespace {

using namespace std::chrono_literals;
using namespace vela_host_fixture;
using qv::base::json::Value;
namespace cmd = qv::shell::cmd;
namespace proto = qv::proto;

Value parsed(std::string_view text) {
    auto value = qv::base::json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(Value());
}

std::string text(const Value& value) {
    return qv::base::json::write(value).value_or("(not written)");
}

qv::config::Profile profile(std::string name, std::vector<std::string> argv) {
    qv::config::Profile made;
    made.name = std::move(name);
    made.argv = std::move(argv);
    return made;
}

struct DebugCommands : ::testing::Test {
    DebugCommands() {
        h.shell->dirs = qv::config::Dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
        std::filesystem::create_directories(tmp / "state");
        std::filesystem::create_directories(tmp / "run");
        h.shell->settings.terminal.shell = "/bin/sh";
        h.shell->debug = true;
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) runtime_before = old;
        std::filesystem::create_directories(runtime);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    ~DebugCommands() override {
        // As the quit step does it: inside an update of the app.
        h.t.update([&](vela::App&) { h.side->close_all_terminals(); });
        if (runtime_before)
            ::setenv("XDG_RUNTIME_DIR", runtime_before->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    // A flood whose limit is 300 ms: nothing before it, an unfinished answer at it.
    void expect_unfinished_at_the_limit(qv::base::ReplyReceiver<proto::Response>& waiter) {
        h.advance(295ms);
        EXPECT_FALSE(waiter.try_recv());
        h.advance(15ms);
        auto answer = waiter.try_recv();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->data.find("finished")->as_bool(), false);
    }

    // Sends the request through the command handler; the answer, once one came.
    struct Asked {
        qv::base::ReplyReceiver<proto::Response> waiter;
        std::optional<proto::Response> answer() {
            auto got = waiter.try_recv();
            if (!got) return std::nullopt;
            return std::move(*got);
        }
    };
    Asked start(std::string op, std::string_view args = "null") {
        auto [call, waiter] = qv::shell::control_call(proto::Request::Debug{std::move(op), parsed(args)});
        h.handle(cmd::Control{std::move(call)});
        return Asked{std::move(waiter)};
    }
    proto::Response ask(std::string op, std::string_view args = "null") {
        auto asked = start(op, args);
        auto answer = asked.answer();
        EXPECT_TRUE(answer.has_value()) << op << " did not answer at once";
        return answer.value_or(proto::Response{false, "no answer", {}});
    }
    std::string error_of(std::string op, std::string_view args = "null") {
        auto response = ask(std::move(op), args);
        EXPECT_FALSE(response.ok);
        return response.error.value_or("");
    }
    // The object's keys in order.
    static std::vector<std::string> keys(const Value& value) {
        std::vector<std::string> names;
        if (const auto* object = value.as_object())
            for (const auto& [key, member] : *object)
                names.push_back(key);
        return names;
    }
    static std::size_t tab_count(const proto::Response& state) {
        const Value* tabs = state.data.find("tabs");
        return tabs && tabs->as_array() ? tabs->as_array()->size() : 0;
    }
    // The operation called straight, without running the command loop (for the waits of
    // run_until, which runs the main thread itself).
    proto::Response direct(const std::string& op, std::string_view args = "null") {
        qv::shell::DebugContext context{*h.shell, *h.side, h.t.app(), qv::shell::system_window_ops()};
        auto [tx, waiter] = qv::base::reply_channel<proto::Response>();
        qv::shell::run_debug_command(context, op, parsed(args),
                                     qv::shell::ReplyTo<proto::Response>(std::move(tx)));
        auto got = waiter.try_recv();
        return got ? std::move(*got) : proto::Response{false, "no answer", {}};
    }
    std::string screen_text() {
        auto response = direct("screen");
        const Value* text = response.data.find("text");
        return text && text->is_string() ? text->get_string() : "";
    }
    std::string mode_text() {
        auto response = direct("screen");
        const Value* mode = response.data.find("mode");
        return mode && mode->is_string() ? mode->get_string() : "";
    }
    void open_overlay() {
        h.side->summon_overlay(std::nullopt);
        h.settle();
        ASSERT_TRUE(h.side->overlay_slot().has_value());
    }

    qv::testing::TempDir tmp;
    std::filesystem::path runtime = tmp / "run time";
    std::optional<std::string> runtime_before;
    Harness h{fake_views()};
};

TEST_F(DebugCommands, TheSwitchesAndTheOperationNames) {
    h.shell->debug = false;
    for (std::string op : {"rss", "nosuch"})
        EXPECT_EQ(error_of(op), "debug commands are off (start the app with QV_DEBUG=1)");
    h.shell->settings.general.debug_control = true;
    EXPECT_EQ(error_of("RSS"), "unknown debug operation RSS");
    EXPECT_EQ(error_of(" rss"), "unknown debug operation  rss");

    auto rss = ask("rss");
    ASSERT_TRUE(rss.ok);
    EXPECT_EQ(keys(rss.data),
              (std::vector<std::string>{"rss_kb", "pss_kb", "anon_kb", "swap_kb", "threads"}));
    EXPECT_EQ(rss.data.find("swap_kb")->as_u64(), 0u);
    EXPECT_EQ(rss.data.find("pss_kb")->as_u64(), rss.data.find("rss_kb")->as_u64());
    EXPECT_GE(rss.data.find("threads")->as_u64().value_or(0), 1u);
}

TEST_F(DebugCommands, WithoutATerminalTheTerminalOperationsSaySoAndWriteNoFile) {
    h.shell->settings.profiles = {profile("shell", {"/nonexistent/program"})};
    for (std::string op : {"type", "screen", "flood"})
        EXPECT_EQ(error_of(op, R"({"text":"x","mb":0})"), "no terminal") << op;
    EXPECT_TRUE(std::filesystem::is_empty(runtime));
}

TEST_F(DebugCommands, TabsPanesTypingAndTheScreen) {
    auto started = ask("hub-start");
    ASSERT_TRUE(started.ok);
    EXPECT_EQ(tab_count(started), 1u);
    auto opened = ask("new-tab", R"({"profile":"shell"})");
    EXPECT_EQ(tab_count(opened), 2u);
    EXPECT_EQ(opened.data, ask("outline").data);

    // Typed before the shell's first prompt, the line is echoed before it and the answer
    // lands after it ("# hi"): type once the shell is ready for it.
    auto prompted = [&] { return screen_text().find_first_not_of(" \n") != std::string::npos; };
    ASSERT_TRUE(h.t.run_until(prompted, 10s)) << "no prompt";
    ASSERT_TRUE(ask("type", R"({"text":"echo h''i\r"})").ok);
    auto has_hi_line = [&] { return screen_text().find("\nhi\n") != std::string::npos; };
    EXPECT_TRUE(h.t.run_until(has_hi_line, 10s)) << screen_text();
    auto screen = ask("screen");
    EXPECT_EQ(keys(screen.data), (std::vector<std::string>{"text", "mode", "size"}));
    EXPECT_EQ(text(*screen.data.find("size")), "[24,80]");
    const std::string mode = screen.data.find("mode")->get_string();
    EXPECT_EQ(mode.find("bracketed paste"), std::string::npos) << mode;
    ASSERT_TRUE(ask("type", R"({"text":"printf '\\033[?2004h'\r"})").ok);
    EXPECT_TRUE(h.t.run_until(
        [&] {
            return mode_text().find("bracketed paste") != std::string::npos &&
                   screen_text().find("2004h'\n#") != std::string::npos;
        },
        10s))
        << screen_text() << "mode: " << mode_text();
    // No text: nothing typed.
    const std::string before = screen_text();
    ASSERT_TRUE(ask("type", "{}").ok);
    h.t.run_until([] { return false; }, 200ms);
    EXPECT_EQ(screen_text(), before);

    // A split with "Vertical" is horizontal and saved so.
    auto split = ask("split", R"({"axis":"Vertical"})");
    ASSERT_TRUE(split.ok);
    std::ifstream layout(tmp / "state" / "tolvane" / "layout.json");
    std::string saved((std::istreambuf_iterator<char>(layout)), {});
    EXPECT_NE(saved.find("\"horizontal\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("\"vertical\""), std::string::npos) << saved;

    // Selecting past the last tab or the active one changes nothing, the layout untouched.
    auto layout_time = std::filesystem::last_write_time(tmp / "state" / "tolvane" / "layout.json");
    auto state = ask("outline").data;
    const std::uint64_t active = state.find("active")->as_u64().value_or(99);
    EXPECT_EQ(ask("select-tab", R"({"index":2})").data, state);
    EXPECT_EQ(ask("select-tab", qv::base::format(R"({{"index":{}}})", active)).data, state);
    EXPECT_EQ(std::filesystem::last_write_time(tmp / "state" / "tolvane" / "layout.json"), layout_time);
    auto selected = ask("select-tab", R"({"index":"0"})");  // a text: index 0
    EXPECT_EQ(selected.data.find("active")->as_u64(), 0u);

    // Closing the focused pane of a one-pane tab closes the tab.
    auto closed = ask("close-pane");
    EXPECT_EQ(tab_count(closed), 1u);
}

TEST_F(DebugCommands, WindowsAndTheirReports) {
    EXPECT_EQ(error_of("window"), "the overlay is not open");
    EXPECT_EQ(text(ask("windows").data), "[]");
    open_overlay();
    h.handle(cmd::OpenHistory{});
    ASSERT_TRUE(h.side->slot(qv::shell::WindowKind::history).has_value());

    auto window = ask("window");
    ASSERT_TRUE(window.ok);
    EXPECT_EQ(keys(window.data), (std::vector<std::string>{"xid", "active", "bounds", "scale"}));
    EXPECT_TRUE(window.data.find("xid")->is_null());
    auto windows = ask("windows").data;
    ASSERT_TRUE(windows.is_array());
    ASSERT_EQ(windows.get_array().size(), 2u);
    EXPECT_EQ(windows.get_array()[0].find("kind")->get_string(), "overlay");
    EXPECT_EQ(windows.get_array()[1].find("kind")->get_string(), "history");
    for (const Value& each : windows.get_array()) {
        EXPECT_EQ(keys(each), (std::vector<std::string>{"kind", "xid", "geometry", "vela"}));
        EXPECT_TRUE(each.find("xid")->is_null());
        EXPECT_TRUE(each.find("geometry")->is_null());
        EXPECT_EQ(keys(*each.find("vela")), (std::vector<std::string>{"w", "h", "scale"}));
    }
    EXPECT_EQ(text(ask("windowing").data), R"({"windowed":true,"overlay":true})");
    EXPECT_EQ(error_of("above"), "the overlay is not open");  // no native handle here

    // close-window
    EXPECT_EQ(error_of("close-window", R"({"kind":"bogus"})"), "no such window is open");
    EXPECT_EQ(error_of("close-window"), "no such window is open");
    EXPECT_EQ(error_of("close-window", R"({"kind":"settings"})"), "no such window is open");
    EXPECT_FALSE(h.side->slot(qv::shell::WindowKind::orb).has_value());
    EXPECT_EQ(error_of("close-window", R"({"kind":"orb"})"), "no such window is open");
    EXPECT_TRUE(ask("close-window", R"({"kind":"history"})").ok);
    EXPECT_FALSE(h.side->slot(qv::shell::WindowKind::history).has_value());
    EXPECT_EQ(ask("windows").data.get_array().size(), 1u);
    EXPECT_TRUE(ask("close-window", R"({"kind":"overlay"})").ok);
    EXPECT_EQ(error_of("close-window", R"({"kind":"overlay"})"), "no such window is open");
    EXPECT_EQ(ask("windowing").data.find("overlay")->as_bool(), false);

    // The history list is reached through the views, which have no history view here.
    EXPECT_EQ(error_of("history-stats"), "the history window is not open");
    h.handle(cmd::OpenHistory{});
    EXPECT_EQ(error_of("history-scroll", R"({"to":7})"), "the history window is not open");

    // With every window gone the display can be let go at once.
    EXPECT_TRUE(ask("close-window", R"({"kind":"history"})").ok);
    ASSERT_TRUE(ask("release").ok);
    h.settle();
    EXPECT_FALSE(h.side->display_connected());
}

TEST_F(DebugCommands, TrayStateIsPostedAsACommand) {
    ASSERT_TRUE(ask("tray-state", R"({"state":"recording"})").ok);
    EXPECT_EQ(h.shell->tray_phase, qv::shell::TrayPhase::Recording);
    ASSERT_TRUE(ask("tray-state", R"({"state":"Recording"})").ok);
    EXPECT_EQ(h.shell->tray_phase, qv::shell::TrayPhase::Ready);
}

TEST_F(DebugCommands, KeysAndMouseIntoTheOverlay) {
    const std::string bad = error_of("press", R"({"keystroke":"ctrl-"})");
    EXPECT_TRUE(bad.starts_with("bad keystroke: ")) << bad;
    EXPECT_GT(bad.size(), std::string_view("bad keystroke: ").size());
    EXPECT_EQ(error_of("press", R"({"keystroke":"ctrl-shift-t"})"), "the overlay is not open");
    EXPECT_EQ(error_of("mouse", R"({"events":[]})"), "the overlay is not open");

    open_overlay();
    EXPECT_TRUE(ask("press", R"({"keystroke":"ctrl-shift-t"})").ok);
    EXPECT_TRUE(ask("mouse", R"({"events":"none"})").ok);  // not a list: at once

    // Two events (the one without a type is skipped), 40 ms apart; the answer after the
    // pause that follows the last.
    auto mouse = start("mouse", R"({"events":[{"x":1,"y":1,"type":"down"},{"x":2,"y":2},
                                              {"x":3,"y":3,"type":"up"}]})");
    EXPECT_FALSE(mouse.answer());
    h.advance(79ms);
    EXPECT_FALSE(mouse.answer());
    h.advance(1ms);
    auto answered = mouse.answer();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answered->ok);
}

TEST_F(DebugCommands, AFloodReachesItsMarkerAndRemovesItsFile) {
    ASSERT_TRUE(ask("hub-start").ok);
    auto flood = start("flood", R"({"mb":1})");
    std::optional<proto::Response> answer;
    EXPECT_TRUE(h.t.run_until([&] { return (answer = flood.answer()).has_value(); }, 60s));
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->ok) << answer->error.value_or("");
    EXPECT_EQ(keys(answer->data), (std::vector<std::string>{"finished", "ms", "bytes", "mb_per_s"}));
    EXPECT_EQ(answer->data.find("finished")->as_bool(), true);
    EXPECT_GE(answer->data.find("bytes")->as_u64().value_or(0), 1048576u);
    EXPECT_TRUE(std::filesystem::is_empty(runtime));
}

TEST_F(DebugCommands, AFloodWhoseMarkerNeverComesEndsAtTheLimit) {
    // cat repeats the typed line, which only contains the marker.
    h.shell->settings.profiles = {profile("shell", {"/bin/cat"})};
    qv::shell::DebugContext context{*h.shell, *h.side, h.t.app(), qv::shell::system_window_ops(), 300ms};
    auto [tx, waiter] = qv::base::reply_channel<proto::Response>();
    qv::shell::run_debug_command(context, "flood", parsed(R"({"mb":0})"),
                                 qv::shell::ReplyTo<proto::Response>(std::move(tx)));
    EXPECT_FALSE(waiter.try_recv());
    expect_unfinished_at_the_limit(waiter);
    EXPECT_TRUE(std::filesystem::is_empty(runtime));
}

// The terminal is as wide as the typed command before its marker, so the marker wraps
// onto a row of its own, twice (the echo of the typed line and cat's copy of it): such a
// row is part of the command, not the marker's line.
TEST_F(DebugCommands, ATypedCommandWrappedBeforeItsMarkerIsNotTheMarkersLine) {
    h.shell->settings.profiles = {profile("shell", {"/bin/cat"})};
    qv::shell::DebugContext context{*h.shell, *h.side, h.t.app(), qv::shell::system_window_ops(), 300ms};
    auto session = qv::shell::focused_terminal_session(context);
    ASSERT_TRUE(session);
    const std::uint32_t pid = qv::os::current_process_id();
    const std::string marker = qv::base::format("FLOOD-DONE-{}", pid);
    const std::string typed =
        qv::shell::flood_command(runtime / qv::base::format("qv-flood-{}.txt", pid), marker, "/bin/cat");
    ASSERT_TRUE(typed.ends_with(marker + "\r"));
    const std::size_t columns = typed.size() - marker.size() - 1;
    ASSERT_GE(columns, marker.size());
    ASSERT_LE(columns, 1000u);
    session->resize(qv::term::GridSize{static_cast<std::uint16_t>(columns), 24, 0, 0});
    ASSERT_EQ(session->pty_size().columns, columns);

    auto [tx, waiter] = qv::base::reply_channel<proto::Response>();
    qv::shell::run_debug_command(context, "flood", parsed(R"({"mb":0})"),
                                 qv::shell::ReplyTo<proto::Response>(std::move(tx)));
    // Both copies of the typed line on the screen before the clock moves, each with its
    // marker on a row of its own.
    auto rows_of_marker = [&] {
        std::size_t n = 0;
        const std::string screen = session->read_screen_text();
        for (std::size_t at = 0; (at = screen.find("\n" + marker + "\n", at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    for (int i = 0; i < 5000 && rows_of_marker() < 2; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(rows_of_marker(), 2u) << session->read_screen_text();

    expect_unfinished_at_the_limit(waiter);
}

}  // namespace
}  // namespace debug_commands_test
