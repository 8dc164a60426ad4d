// The Hub through the real program: a headless `tolvane --background` serves the tab
// requests of the command line with real sh sessions.
#include "program_run.h"

#include "qv-os/process.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qv::shell::testing::Ran;
using qv::shell::testing::run_program;

struct HubProgramTest : ::testing::Test {
    HubProgramTest() {
        for (const char* dir : {"home", "config/tolvane", "data", "state", "run"})
            std::filesystem::create_directories(tmp / dir);
        qv::testing::write_file(tmp / "config/tolvane/settings.toml",
                                "[terminal]\nshell = \"/bin/sh\"\n[agents]\napproval_timeout_secs = 2\n");
    }
    std::map<std::string, std::string> env() const {
        return {{"QV_WINDOWING", "headless"},  {"QV_NO_TRAY", "1"},     {"QV_SKIP_SHORTCUTS", "1"},
                {"QV_SKIP_KELDA_HEALTH", "1"}, {"QV_SKIP_SKILLS", "1"}, {"QV_LOG", "info"}};
    }
    Ran tolvane(std::vector<std::string> args) {
        return run_program(qv::testing::program_dir() / "tolvane", std::move(args), tmp.path(), env());
    }
    // The hub switched on in settings.toml, the fake hub in place of qv-hub, logging every
    // command line it gets to hub.log.
    std::map<std::string, std::string> hub_env() {
        qv::testing::write_file(tmp / "config/tolvane/settings.toml", "version = 1\n[hub]\nenabled = true\n");
        std::map<std::string, std::string> with_hub = env();
        with_hub["QV_HUB_BIN"] = (qv::testing::program_dir() / "qv-fake-hub").string();
        with_hub["FAKE_HUB_LOG"] = (tmp / "hub.log").string();
        return with_hub;
    }
    std::vector<std::string> hub_log() const {
        return qv::testing::split_lines(qv::testing::read_file(tmp / "hub.log"));
    }
    qv::testing::TempDir tmp;
    Ran background;
};

TEST_F(HubProgramTest, TabRequestsReachTheHubOfTheRunningProgram) {
    std::thread app([&] { background = tolvane({"--background"}); });
    // Runs tolvane with args until done holds for what it printed, for at most 10 s; the last run.
    auto until = [&](const std::vector<std::string>& args, const std::function<bool(const Ran&)>& done) {
        Ran ran;
        for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
            ran = tolvane(args);
            if (done(ran)) break;
            std::this_thread::sleep_for(50ms);
        }
        return ran;
    };
    Ran list = until({"--tab", "list"}, [](const Ran& r) { return r.exit == 0; });
    EXPECT_EQ(list.exit, 0) << list;
    EXPECT_TRUE(list.out.starts_with("  2  shell")) << list;

    Ran opened = tolvane({"--tab", "open"});
    EXPECT_EQ(opened.exit, 0) << opened;
    EXPECT_EQ(opened.out, "{\"tab\":4}\n") << opened;
    Ran read = tolvane({"--tab", "read", "2"});
    EXPECT_EQ(read.exit, 0) << read;
    Ran gone = tolvane({"--tab", "read", "9"});
    EXPECT_EQ(gone.exit, 1) << gone;
    EXPECT_NE(gone.err.find("no tab 9"), std::string::npos) << gone;

    // Sent before the shell's first prompt, the answer would land on the prompt's line.
    Ran prompted = until({"--tab", "read", "2"},
                         [](const Ran& r) { return r.out.find_first_not_of(" \n") != std::string::npos; });
    // Not an ASSERT: the app's thread is joined at the end of the test.
    EXPECT_NE(prompted.out.find_first_not_of(" \n"), std::string::npos) << prompted;
    Ran sent = tolvane({"--tab", "send", "2", "echo hub-ok", "--enter"});
    EXPECT_EQ(sent.exit, 0) << sent;
    Ran shown = until({"--tab", "read", "2"},
                      [](const Ran& r) { return r.out.find("\nhub-ok\n") != std::string::npos; });
    EXPECT_NE(shown.out.find("\nhub-ok\n"), std::string::npos) << shown;
    Ran escape = tolvane({"--tab", "send", "2", "a\x1b[201~b"});
    EXPECT_EQ(escape.exit, 1) << escape;
    EXPECT_EQ(escape.err, "tolvane: not done: control characters cannot be sent to a tab\n") << escape;
    Ran answer = tolvane({"--agent", "answer", "yes"});
    EXPECT_EQ(answer.exit, 1) << answer;
    EXPECT_NE(answer.err.find("refused: cannot tell who is asking."), std::string::npos) << answer;
    Ran hub = tolvane({"--hub", "status"});
    EXPECT_EQ(hub.exit, 0) << hub;
    EXPECT_TRUE(hub.out.starts_with("the connector hub is off\ntolvane --hub pair")) << hub;
    Ran status = tolvane({"--status", "--json"});
    EXPECT_NE(status.out.find("\"agent\":{\"mode\":\"ask\""), std::string::npos) << status;
    EXPECT_NE(status.out.find("\"kelda\":\"KELDA off\""), std::string::npos) << status;
    // Tab 2 and the opened tab 4, one pane each.
    EXPECT_NE(status.out.find("\"tabs\":2,\"panes\":2,"), std::string::npos) << status;

    Ran quit = tolvane({"--quit"});
    EXPECT_EQ(quit.exit, 0) << quit;
    app.join();
    EXPECT_EQ(background.exit, 0) << background;
    const std::string layout = qv::testing::read_file(tmp / "state/tolvane/layout.json");
    EXPECT_NE(layout.find("\"active\": 1"), std::string::npos) << layout;
}

TEST_F(HubProgramTest, AnEnabledHubStartsWithTheProgramAndStopsWhenItQuits) {
    const std::map<std::string, std::string> with_hub = hub_env();
    auto run = [&](std::vector<std::string> args) {
        return run_program(qv::testing::program_dir() / "tolvane", std::move(args), tmp.path(), with_hub);
    };
    std::thread app([&] { background = run({"--background"}); });
    Ran hub;
    // The program answers before it has started the hub (the start runs beside the launch),
    // so the status is asked again until it names a running hub.
    for (auto end = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < end;) {
        hub = run({"--hub", "status"});
        if (hub.exit == 0 && hub.out.starts_with("the connector hub is running")) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(hub.exit, 0) << hub;
    EXPECT_TRUE(hub.out.starts_with("the connector hub is running")) << hub;
    Ran devices = run({"--hub", "devices"});
    EXPECT_EQ(devices.exit, 0) << devices;
    Ran enable = run({"--hub", "on"});
    EXPECT_EQ(enable.exit, 1) << enable;
    EXPECT_NE(enable.err.find("remote access: refused: cannot tell who is asking."), std::string::npos)
        << enable;

    Ran quit = run({"--quit"});
    EXPECT_EQ(quit.exit, 0) << quit;
    app.join();
    EXPECT_EQ(background.exit, 0) << background;
    const auto log = hub_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), R"({"cmd":"ping"})");
    EXPECT_EQ(log.back(), R"({"cmd":"shutdown"})");
    EXPECT_NE(std::find(log.begin(), log.end(), R"({"cmd":"devices"})"), log.end());
}

TEST_F(HubProgramTest, TheConnectorsPanelReadsTheHubAtOnceAndEveryFourSeconds) {
    qv::shell::testing::BackgroundApp app(qv::testing::program_dir() / "tolvane", tmp.path());
    // Up means it answers --status on its UI thread, which runs only once the hub's start
    // (pinging it until it answers) is over.
    ASSERT_TRUE(app.start(hub_env())) << "the app did not answer";
    const std::vector<std::string> start = hub_log();
    ASSERT_FALSE(start.empty()) << "the enabled hub was started";
    for (const std::string& line : start)
        EXPECT_EQ(line, R"({"cmd":"ping"})");

    const std::vector<std::string> read = {R"({"cmd":"ping"})", R"({"cmd":"status"})", R"({"cmd":"devices"})",
                                           R"({"cmd":"approvals"})"};
    auto since_start = [&] {
        std::vector<std::string> log = hub_log();
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(start.size(), log.size())));
        return log;
    };
    // The refresh period is the program's own 4 s in real time: this test waits for it
    // (bounded at 15 s). The first read comes at once, before the period has passed, and
    // the second no sooner than 4 s after the window was asked for.
    const auto opened = std::chrono::steady_clock::now();
    Ran panel = app.run({"--hub", "panel"});
    EXPECT_EQ(panel.exit, 0) << panel;
    std::vector<std::string> reads;
    std::optional<std::chrono::steady_clock::duration> first;
    for (auto end = opened + 15s; std::chrono::steady_clock::now() < end;) {
        reads = since_start();
        if (!first && reads.size() >= read.size()) first = std::chrono::steady_clock::now() - opened;
        if (reads.size() >= 2 * read.size()) break;
        std::this_thread::sleep_for(20ms);
    }
    const auto second = std::chrono::steady_clock::now() - opened;
    ASSERT_GE(reads.size(), 2 * read.size()) << "two status reads";
    EXPECT_TRUE(first && *first < 4s) << "the first read comes at once, not with the refresh";
    EXPECT_GE(second, 4s) << "the second read waits 4 s";
    EXPECT_EQ(std::vector<std::string>(reads.begin(), reads.begin() + 4), read);
    EXPECT_EQ(std::vector<std::string>(reads.begin() + 4, reads.begin() + 8), read);

    app.quit();
    // Nothing but whole status reads between the panel's opening and the shutdown.
    const std::vector<std::string> last = since_start();
    ASSERT_GE(last.size(), 9u);
    EXPECT_EQ(last.back(), R"({"cmd":"shutdown"})");
    EXPECT_EQ((last.size() - 1) % read.size(), 0u);
    for (std::size_t i = 0; i + 1 < last.size(); ++i)
        EXPECT_EQ(last[i], read[i % read.size()]) << i;
}

}  // namespace
