// The debug commands through the real program: `tolvane --background` on the headless
// platform with its windows, driven with `tolvane --debug OP 'JSON'` as a test script
// would, and text sent into its tabs with `tolvane --tab send`. One running program per
// group; every wait is bounded.

#include "program_run.h"
#include "qv-base/json.h"
#include "qv-config/dirs.h"
#include "qv-dictation/history.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace debug_program_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::base::json::Value;
using qv::shell::testing::BackgroundApp;
using qv::shell::testing::Ran;

constexpr std::string_view debug_off_text =
    "tolvane: debug commands are off (start the app with QV_DEBUG=1)\n";
// How long a poll of the running program may take before the test gives up.
constexpr auto poll_limit = 10s;

std::map<std::string, std::string> base_env(const fs::path& runtime) {
    return {{"QV_NO_TRAY", "1"},           {"QV_SKIP_SHORTCUTS", "1"}, {"QV_SKIP_KELDA_HEALTH", "1"},
            {"QV_SKIP_SPEECH_CHECK", "1"}, {"QV_SKIP_SKILLS", "1"},    {"XDG_RUNTIME_DIR", runtime.string()}};
}

void write_settings(const fs::path& tmp, std::string_view toml) {
    fs::create_directories(tmp / "config" / "tolvane");
    qv::testing::write_file(tmp / "config" / "tolvane" / "settings.toml", std::string(toml));
}

std::vector<std::string> flood_files(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& file : fs::directory_iterator(folder, ignored))
        if (file.path().filename().string().starts_with("qv-flood-")) found.push_back(file.path().string());
    return found;
}

// A running program shared by the tests of one group.
struct Program {
    qv::testing::TempDir tmp;
    fs::path runtime = tmp / "run time";
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    BackgroundApp app{qv::testing::program_dir() / "tolvane", tmp.path()};

    Program() { fs::create_directories(runtime); }

    Ran debug(const std::string& op, const std::string& args = "") {
        std::vector<std::string> argv{"--debug", op};
        if (!args.empty()) argv.push_back(args);
        return app.run(std::move(argv));
    }
    // The answer's data; a failure when the operation was refused.
    Value data(const std::string& op, const std::string& args = "") {
        Ran ran = debug(op, args);
        EXPECT_EQ(ran.exit, 0) << op << " " << args << "\n" << ran;
        if (ran.out.empty()) return Value();  // a plain "done"
        auto value = qv::base::json::parse(ran.out);
        EXPECT_TRUE(value) << op << "\n" << ran;
        return value.value_or(Value());
    }
    // The refusal's text as the program prints it.
    std::string refusal(const std::string& op, const std::string& args = "") {
        Ran ran = debug(op, args);
        EXPECT_EQ(ran.exit, 1) << op << " " << args << "\n" << ran;
        return ran.err;
    }
    // Asks again until `done` holds for the answer's data, at most poll_limit.
    Value poll(const std::string& op, const std::function<bool(const Value&)>& done,
               const std::string& args = "") {
        Value last;
        for (auto end = std::chrono::steady_clock::now() + poll_limit;
             std::chrono::steady_clock::now() < end;) {
            Ran ran = debug(op, args);
            if (ran.exit == 0) {
                last = qv::base::json::parse(ran.out).value_or(Value());
                if (done(last)) return last;
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << op
                      << " never answered as wanted; last: " << qv::base::json::write(last).value_or("");
        return last;
    }
    // The status report as `tolvane --status --json` prints it; null when it is not JSON.
    Value status() {
        Ran ran = app.run({"--status", "--json"});
        return qv::base::json::parse(ran.out).value_or(Value());
    }
    std::string dictation_status() {
        Value report = status();
        const Value* dictation = report.find("dictation");
        return dictation && dictation->is_string() ? dictation->get_string()
                                                   : "(none) " + qv::base::json::write(report).value_or("");
    }
};

std::vector<std::string> keys(const Value& value) {
    std::vector<std::string> names;
    if (const auto* object = value.as_object())
        for (const auto& [key, member] : *object)
            names.push_back(key);
    return names;
}

std::size_t tabs_of(const Value& state) {
    const Value* tabs = state.find("tabs");
    return tabs && tabs->as_array() ? tabs->as_array()->size() : 0;
}

std::string written(const Value& value) {
    return qv::base::json::write(value).value_or("(not written)");
}

bool has_line(const std::string& text, std::string_view line) {
    std::string wanted = "\n" + std::string(line) + "\n";
    return ("\n" + text + "\n").find(wanted) != std::string::npos;
}

std::string screen_text(const Value& screen) {
    const Value* text = screen.find("text");
    return text && text->is_string() ? text->get_string() : "";
}

std::string mode_of(const Value& screen) {
    const Value* mode = screen.find("mode");
    return mode && mode->is_string() ? mode->get_string() : "";
}

// Without QV_DEBUG=1 and without the setting, whatever the operation.
TEST(DebugProgramSwitches, OffWithoutQvDebugOneOrTheSetting) {
    Program absent;
    Program other_value;  // QV_DEBUG=true is not QV_DEBUG=1
    auto env = base_env(absent.runtime);
    ASSERT_TRUE(absent.app.launch(env));
    auto true_env = base_env(other_value.runtime);
    true_env["QV_DEBUG"] = "true";
    ASSERT_TRUE(other_value.app.launch(true_env));
    ASSERT_TRUE(absent.app.wait_until_up()) << "the app did not answer";
    ASSERT_TRUE(other_value.app.wait_until_up()) << "the app did not answer";
    for (Program* program : {&absent, &other_value}) {
        EXPECT_EQ(program->refusal("rss"), debug_off_text);
        EXPECT_EQ(program->refusal("nosuch"), debug_off_text);
    }
}

// The setting on in settings.toml, QV_DEBUG unset; the profile "shell" names a program that
// does not exist, so no tab can start.
class DebugProgramWithoutTerminal : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        program = std::make_unique<Program>();
        write_settings(program->tmp.path(),
                       "[general]\ndebug_control = true\n\n[[profiles]]\nname = \"shell\"\n"
                       "argv = [\"/nonexistent/qv-no-shell\"]\n");
        started = program->app.start(base_env(program->runtime));
    }
    static void TearDownTestSuite() { program.reset(); }
    void SetUp() override { ASSERT_TRUE(started) << "the app did not answer"; }
    static inline std::unique_ptr<Program> program;
    static inline bool started = false;
};

TEST_F(DebugProgramWithoutTerminal, TheSettingSwitchesThemOn) {
    Value rss = program->data("rss");
    EXPECT_EQ(keys(rss), (std::vector<std::string>{"rss_kb", "pss_kb", "anon_kb", "swap_kb", "threads"}))
        << written(rss);
    EXPECT_EQ(rss["swap_kb"], Value(std::uint64_t{0})) << written(rss);
    EXPECT_EQ(rss["pss_kb"], rss["rss_kb"]) << written(rss);
    EXPECT_GE(rss["threads"].as_u64().value_or(0), 1u) << written(rss);
    EXPECT_EQ(program->refusal("RSS"), "tolvane: unknown debug operation RSS\n");
    EXPECT_EQ(program->refusal("nosuch", "{}"), "tolvane: unknown debug operation nosuch\n");
}

TEST_F(DebugProgramWithoutTerminal, TypeScreenAndFloodFindNoTerminal) {
    EXPECT_EQ(program->refusal("type", R"({"text":"echo hi\r"})"), "tolvane: no terminal\n");
    EXPECT_EQ(program->refusal("screen"), "tolvane: no terminal\n");
    EXPECT_EQ(program->refusal("flood", R"({"mb":1})"), "tolvane: no terminal\n");
    EXPECT_EQ(flood_files(program->runtime), std::vector<std::string>{});
}

TEST_F(DebugProgramWithoutTerminal, TheTrayStateReachesTheStatus) {
    EXPECT_EQ(program->dictation_status(), "idle");
    EXPECT_EQ(program->data("tray-state", R"({"state":"recording"})"), Value());
    for (auto end = std::chrono::steady_clock::now() + poll_limit;
         program->dictation_status() != "recording" && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(program->dictation_status(), "recording");
    (void)program->data("tray-state", R"({"state":"Recording"})");
    for (auto end = std::chrono::steady_clock::now() + poll_limit;
         program->dictation_status() != "idle" && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(program->dictation_status(), "idle");
}

TEST_F(DebugProgramWithoutTerminal, ClosingAWindowThatIsNotOpen) {
    for (std::string args :
         std::vector<std::string>{R"({"kind":"overlay"})", R"({"kind":"bogus"})", "{}", ""})
        EXPECT_EQ(program->refusal("close-window", args), "tolvane: no such window is open\n") << args;
}

// QV_DEBUG=1, sh as the shell, XDG_RUNTIME_DIR with a space and a history of 30 entries.
class DebugProgram : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        program = std::make_unique<Program>();
        write_settings(program->tmp.path(),
                       "[terminal]\nshell = \"/bin/sh\"\n\n[[profiles]]\nname = \"other\"\n"
                       "argv = [\"/bin/sh\"]\n");
        std::vector<qv::dictation::Entry> entries;
        for (std::uint64_t i = 0; i < 30; ++i) {
            qv::dictation::Entry entry;
            entry.at_ms = 1700000000000 + i * 60000;
            entry.id = std::to_string(entry.at_ms);
            entry.status = qv::dictation::Status::done;
            entry.seconds = 3;
            entry.text = "Entry number " + std::to_string(i) + " says a few words.";
            entries.push_back(std::move(entry));
        }
        const fs::path history = qv::config::history_path(program->dirs);
        fs::create_directories(history.parent_path());
        qv::testing::write_file(history, qv::dictation::render_history(entries));
        auto env = base_env(program->runtime);
        env["QV_DEBUG"] = "1";
        started = program->app.start(env);
    }
    static void TearDownTestSuite() { program.reset(); }
    void SetUp() override { ASSERT_TRUE(started) << "the app did not answer"; }
    static inline std::unique_ptr<Program> program;
    static inline bool started = false;
};

TEST_F(DebugProgram, TypingIntoANewTabAndReadingItsScreen) {
    Value restored = program->data("hub-start");
    const std::size_t before = tabs_of(restored);
    EXPECT_GE(before, 1u) << written(restored);
    Value opened = program->data("new-tab", R"({"profile":"shell"})");
    EXPECT_EQ(tabs_of(opened), before + 1) << written(opened);
    EXPECT_EQ(program->data("outline"), opened);

    // Typed before the shell's first prompt, the answer would land on the prompt's line.
    program->poll("screen", [](const Value& s) {
        return screen_text(s).find_first_not_of(" \n") != std::string::npos;
    });
    EXPECT_EQ(program->data("type", R"({"text":"echo hi\r"})"), Value());
    Value screen = program->poll("screen", [](const Value& s) { return has_line(screen_text(s), "hi"); });
    EXPECT_EQ(mode_of(screen).find("bracketed paste"), std::string::npos) << written(screen);
    // "size" is what the pane's own terminal says it is.
    const Value& size = screen["size"];
    const std::string rows_columns =
        std::to_string(size[0].as_u64().value_or(0)) + " " + std::to_string(size[1].as_u64().value_or(0));
    EXPECT_EQ(program->data("type", R"({"text":"stty size\r"})"), Value());
    Value sized =
        program->poll("screen", [&](const Value& s) { return has_line(screen_text(s), rows_columns); });
    EXPECT_TRUE(has_line(screen_text(sized), rows_columns)) << rows_columns << "\n" << written(sized);

    // Without a text nothing reaches the shell: its screen stays as it was.
    const std::string shown = screen_text(program->data("screen"));
    EXPECT_EQ(program->data("type", "{}"), Value());
    EXPECT_EQ(program->data("type"), Value());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(screen_text(program->data("screen")), shown);

    EXPECT_EQ(program->data("type", R"({"text":"printf '\\033[?2004h'\r"})"), Value());
    Value pasting = program->poll(
        "screen", [](const Value& s) { return mode_of(s).find("bracketed paste") != std::string::npos; });
    EXPECT_NE(mode_of(pasting).find("bracketed paste"), std::string::npos) << written(pasting);
}

TEST_F(DebugProgram, SplitSelectAndClose) {
    (void)program->data("hub-start");
    const fs::path layout = qv::config::layout_path(program->dirs);
    Value split = program->data("split", R"({"axis":"Vertical"})");
    ASSERT_TRUE(fs::exists(layout));
    const std::string saved = qv::testing::read_file(layout);
    EXPECT_NE(saved.find("\"horizontal\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("\"vertical\""), std::string::npos) << saved;

    // Past the last tab and at the active one: the same state, the file not written again.
    const auto saved_at = fs::last_write_time(layout);
    Value state = program->data("outline");
    const std::uint64_t active = state["active"].as_u64().value_or(99);
    EXPECT_EQ(program->data("select-tab", R"({"index":)" + std::to_string(tabs_of(state)) + "}"), state);
    EXPECT_EQ(program->data("select-tab", R"({"index":)" + std::to_string(active) + "}"), state);
    EXPECT_EQ(fs::last_write_time(layout), saved_at);
    EXPECT_EQ(qv::testing::read_file(layout), saved);

    // "vertical" exactly is a vertical split.
    (void)program->data("split", R"({"axis":"vertical"})");
    EXPECT_NE(qv::testing::read_file(layout).find("\"vertical\""), std::string::npos)
        << qv::testing::read_file(layout);

    // A new tab runs the profile asked for and has one pane: closing it closes the tab.
    Value opened = program->data("new-tab", R"({"profile":"other"})");
    const Value& tab = opened["tabs"][opened["active"].as_u64().value_or(99)];
    EXPECT_EQ(tab["panes"][0]["profile"], Value(std::string("other"))) << written(opened);
    Value closed = program->data("close-pane");
    EXPECT_EQ(tabs_of(closed) + 1, tabs_of(opened)) << written(opened) << "\n" << written(closed);
}

TEST_F(DebugProgram, AFloodThroughAFolderWithASpace) {
    (void)program->data("hub-start");
    Value flood = program->data("flood", R"({"mb":1})");
    EXPECT_EQ(keys(flood), (std::vector<std::string>{"finished", "ms", "bytes", "mb_per_s"}))
        << written(flood);
    EXPECT_EQ(flood["finished"], Value(true)) << written(flood);
    EXPECT_GE(flood["bytes"].as_u64().value_or(0), 1048576u) << written(flood);
    EXPECT_EQ(flood_files(program->runtime), std::vector<std::string>{});
}

TEST_F(DebugProgram, TheHistoryWindow) {
    Ran opened = program->app.run({"--history"});
    ASSERT_EQ(opened.exit, 0) << opened;
    auto listed = [](const Value& windows, std::string_view kind) {
        if (const auto* list = windows.as_array())
            for (const Value& window : *list)
                if (window["kind"] == Value(std::string(kind))) return true;
        return false;
    };
    (void)program->poll("windows", [&](const Value& w) { return listed(w, "history"); });
    // Its window connected the program to the (headless) display.
    EXPECT_EQ(written(program->data("windowing")), R"({"windowed":true,"overlay":false})");

    Value scrolled = program->data("history-scroll", R"({"to":7})");
    EXPECT_EQ(scrolled["cards"], Value(std::uint64_t{30})) << written(scrolled);
    // The range is built at the next frame.
    Value stats = program->poll("history-stats", [](const Value& s) {
        auto first = s["first"].as_u64();
        auto last = s["last"].as_u64();
        return first && last && *first <= 7 && *last >= 7;
    });
    EXPECT_LE(stats["first"].as_u64().value_or(99), 7u) << written(stats);
    (void)program->data("history-scroll", R"({"to":100})");
    Value end = program->poll("history-stats", [](const Value& s) { return s["last"].as_u64() == 29u; });
    EXPECT_EQ(end["last"], Value(std::uint64_t{29})) << written(end);

    EXPECT_EQ(program->data("close-window", R"({"kind":"history"})"), Value());
    EXPECT_FALSE(listed(program->data("windows"), "history")) << written(program->data("windows"));
    EXPECT_EQ(program->refusal("history-stats"), "tolvane: the history window is not open\n");
    EXPECT_EQ(program->refusal("history-scroll", R"({"to":7})"), "tolvane: the history window is not open\n");
}

// The status report reads the window side's own facts: the display it connected and the
// overlay's time to its window and to its first frame.
TEST_F(DebugProgram, TheStatusReportsWhatTheWindowSideSaw) {
    Ran shown = program->app.run({"--overlay", "show"});
    ASSERT_EQ(shown.exit, 0) << shown;
    (void)program->poll("windowing", [](const Value& w) { return w["overlay"] == Value(true); });
    Value report;
    for (auto end = std::chrono::steady_clock::now() + poll_limit; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(50ms)) {
        report = program->status();
        if (report["overlay_first_paint_ms"].is_number()) break;
    }
    EXPECT_EQ(report["windowed"], Value(true)) << written(report);
    EXPECT_EQ(report["overlay_open"], Value(true)) << written(report);
    EXPECT_TRUE(report["overlay_open_ms"].is_number()) << written(report);
    EXPECT_TRUE(report["overlay_first_paint_ms"].is_number()) << written(report);
    Ran hidden = program->app.run({"--overlay", "hide"});
    EXPECT_EQ(hidden.exit, 0) << hidden;
}


// A status asked right after a change whose answer came back reports that change, whether
// the UI thread answers it or the facts it left at the end of the last report do. Each
// change follows a report, so that such facts are there to be (wrongly) reused.
TEST_F(DebugProgram, AStatusRightAfterAChangeReportsIt) {
    (void)program->data("hub-start");
    const auto counts = [](const Value& report) {
        return std::pair{report["tabs"].as_u64().value_or(999), report["panes"].as_u64().value_or(999)};
    };
    for (int round = 0; round < 3; ++round) {
        const auto [tabs, panes] = counts(program->status());
        (void)program->data("new-tab", R"({"profile":"shell"})");
        EXPECT_EQ(counts(program->status()), std::pair(tabs + 1, panes + 1)) << round;
        (void)program->status();
        (void)program->data("split", R"({"axis":"vertical"})");
        EXPECT_EQ(counts(program->status()), std::pair(tabs + 1, panes + 2)) << round;
        (void)program->status();
        (void)program->data("close-pane");
        EXPECT_EQ(counts(program->status()), std::pair(tabs + 1, panes + 1)) << round;
        (void)program->status();
        (void)program->data("close-pane");
        EXPECT_EQ(counts(program->status()), std::pair(tabs, panes)) << round;

        (void)program->status();
        ASSERT_EQ(program->app.run({"--overlay", "show"}).exit, 0);
        EXPECT_EQ(program->status()["overlay_open"], Value(true)) << round;
        (void)program->status();
        ASSERT_EQ(program->app.run({"--overlay", "hide"}).exit, 0);
        EXPECT_EQ(program->status()["overlay_open"], Value(false)) << round;
    }
}

// Text sent into tabs through the control socket as a script sends it (`tolvane --tab send`),
// the agent gate in watch mode, which lets only a harmless read such as `ls -la` through:
// a line sent in pieces to an id that no tab has is judged whole, as long as no tab can
// ever get the id.
class TabSendProgram : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        program = std::make_unique<Program>();
        write_settings(program->tmp.path(), "[terminal]\nshell = \"/bin/sh\"\n\n[agents]\nmode = \"watch\"\n");
        auto env = base_env(program->runtime);
        env["QV_DEBUG"] = "1";
        started = program->app.start(env);
    }
    static void TearDownTestSuite() { program.reset(); }
    void SetUp() override { ASSERT_TRUE(started) << "the app did not answer"; }
    // What the program printed on its error output for the send, "sent" when it did.
    static std::string send(std::uint64_t tab, const std::string& text, bool enter) {
        std::vector<std::string> args{"--tab", "send", std::to_string(tab), text};
        if (enter) args.push_back("--enter");
        Ran ran = program->app.run(std::move(args));
        return ran.exit == 0 ? "sent" : ran.err;
    }
    static std::vector<std::uint64_t> tab_ids() {
        Ran ran = program->app.run({"--tab", "list", "--json"});
        std::vector<std::uint64_t> ids;
        auto list = qv::base::json::parse(ran.out);
        if (list && list->as_array())
            for (const Value& tab : *list->as_array())
                ids.push_back(tab["id"].as_u64().value_or(0));
        return ids;
    }
    static inline std::unique_ptr<Program> program;
    static inline bool started = false;
};

TEST_F(TabSendProgram, ALineSentInPiecesToAnIdNoTabHasIsJudgedWhole) {
    const std::string refused =
        "tolvane: not done: watch mode: the agent may only look. Switch the mode in the overlay (or tolvane "
        "--agent mode ask) to let it act\n";
    (void)program->data("hub-start");
    (void)program->data("new-tab", R"({"profile":"shell"})");
    const std::vector<std::uint64_t> before = tab_ids();
    ASSERT_EQ(before.size(), 2u);
    (void)program->data("close-pane");
    ASSERT_EQ(tab_ids(), std::vector<std::uint64_t>{before[0]});
    const std::uint64_t closed = before[1];
    const auto no_tab = [](std::uint64_t id) { return "tolvane: no tab " + std::to_string(id) + "\n"; };

    // A closed tab's id: the line is kept from one send to the next, until a send ends it.
    EXPECT_EQ(send(closed, "ls ", false), no_tab(closed));
    EXPECT_EQ(send(closed, "; rm -rf ~", true), refused);
    EXPECT_EQ(send(closed, "-la", true), no_tab(closed)) << "judged as ls -la";
    EXPECT_EQ(send(closed, "-la", true), refused) << "judged alone";

    // An open tab keeps only what was typed into it: a text it refused leaves no line.
    EXPECT_EQ(send(before[0], "ls\t", false), "tolvane: control characters cannot be sent to a tab\n");
    EXPECT_EQ(send(before[0], "-la", true), refused);

    // An id no tab has been given yet: a tab opened later could get it, so nothing is kept.
    const std::uint64_t later = closed + 1000;
    EXPECT_EQ(send(later, "ls ", false), no_tab(later));
    EXPECT_EQ(send(later, "-la", true), refused);
}

}  // namespace
}  // namespace debug_program_test
