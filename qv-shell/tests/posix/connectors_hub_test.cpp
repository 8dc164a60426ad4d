// The program's connectors window over the real hub control: the program's makers build
// the agent desk and the window views, and the fake hub program (QV_HUB_BIN) stands in for
// qv-hub, logging every command line it gets.
#include "../connectors_fixture.h"
#include "app/run_shell.h"
#include "app/startup.h"
#include "program_launch.h"
#include "qv-config/settings_file.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

namespace connectors_hub_test {
namespace {

using namespace std::chrono_literals;
using namespace qv::shell;

// Drives the connectors window from simulated clicks through to the fake hub process, and checks
// the result in the window's texts, the hub's command log and the saved settings. The constructor
// lays out a private directory tree and points the environment at it, so it has to run before the
// launch. After that, open() fills the handles the other helpers work on. Clicks and posted
// commands take effect later, so the tests poll with run_until instead of checking straight after
// them.
struct ConnectorsHub : ::testing::Test {
    ConnectorsHub() {
        std::filesystem::create_directories(tmp / "run");
        std::filesystem::create_directories(tmp / "config/tolvane");
        // Only the version is written, so the hub switch starts from its default, which the tests
        // expect to be off.
        qv::testing::write_file(tmp / "config/tolvane/settings.toml", "version = 1\n");
        env.set("QV_RUNTIME_DIR", (tmp / "run").string());
        env.set("QV_HUB_BIN", (qv::testing::program_dir() / "qv-fake-hub").string());
        env.set("FAKE_HUB_LOG", (tmp / "hub.log").string());
        env.set("FAKE_HUB_SCENARIO", (tmp / "scenario.json").string());
        dirs = {tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    }
    ~ConnectorsHub() override {
        // desk is still null when a test ends before open() sets it. This body runs before the
        // members are destroyed, so the hub is stopped while its directory and environment still
        // exist.
        if (desk) desk->stop_hub();
    }

    // Launches the program's shell with the program's makers and opens the connectors window.
    void open() {
        auto made = qv::shell::testing::program_launch_inputs(dirs, {}, tmp / "bin/tolvane");
        ASSERT_TRUE(made);
        LaunchInputs in = std::move(*made);
        // The sender and the desk are copied out here because the launch below moves the whole
        // struct away.
        commands = in.sender;
        desk = in.agent_desk;
        // Posted before the shell is launched, so the request is already waiting when the shell
        // starts, and the wait below expects exactly one window.
        ASSERT_TRUE(post_app_command(commands, cmd::OpenConnectors{}));
        t.update([&](vela::App& cx) { launch_shell(std::move(in), cx); });
        ASSERT_TRUE(t.run_until([&] { return t->windows().size() == 1; }, 5s));
        window = t->windows()[0];
    }
    std::string text_of(const vela::ElementId& id) { return connectors_fixture::joined_texts(t, window, id); }
    bool wait_for_status(std::string_view line) {
        // The whole line has to match, client count included. The wait is long because a status
        // can depend on the separate hub process.
        return t.run_until([&] { return text_of("status-line") == line; }, 10s);
    }
    void click(const vela::ElementId& id) {
        const vela::ElementDebugNode* node = t.element_tree(window)->find(id);
        ASSERT_NE(node, nullptr) << id.debug_text();
        // Aims 4 units inside the element's origin: bounds starting at (100, 50) give a click at
        // (104, 54). The bounds are looked up again for each click, since the layout may have
        // moved.
        t.simulate_click(window, {node->bounds.origin.x + 4, node->bounds.origin.y + 4});
    }
    std::vector<std::string> hub_log() {
        // No log file yet counts as no commands, so hub_got can be polled before the hub has
        // written anything.
        if (!std::filesystem::exists(tmp / "hub.log")) return {};
        return qv::testing::split_lines(qv::testing::read_file(tmp / "hub.log"));
    }
    bool hub_got(std::string_view line) {
        auto log = hub_log();
        // Compares entire lines, so the key order and spacing of the expected JSON matter.
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    bool shows(std::string_view text) {
        const vela::ElementDebugTree* tree = t.element_tree(window);
        if (!tree) return false;
        for (const auto& shown : tree->all_texts())
            if (shown == text) return true;
        return false;
    }
    void scenario(const std::string& json) { qv::testing::write_file(tmp / "scenario.json", json); }
    bool enabled_on_disk() {
        auto loaded = qv::config::load_user_settings(dirs);
        EXPECT_TRUE(loaded);
        // A failed load returns false, but the expectation above has already marked the test as
        // failed, so it can't pass for a switch that is off.
        return loaded && loaded->settings.hub.enabled;
    }
    void quit() {
        ASSERT_TRUE(post_app_command(commands, cmd::Quit{}));
        EXPECT_TRUE(t.run_until([&] { return t.has_quit(); }, 5s));
    }

    // Members are destroyed in reverse order: the app goes first, then the environment is
    // restored, and the directory is removed last.
    qv::testing::TempDir tmp;
    qv::testing::ScopedEnv env;
    qv::config::Dirs dirs;
    std::shared_ptr<AgentDesk> desk;
    AppSender commands;
    vela::TestApp t{vela::TestApp::Options{.headless = true, .launch_mode = vela::WindowingMode::headless()}};
    vela::AnyWindowHandle window;
};

TEST_F(ConnectorsHub, PowerStartsTheHubAndSavesItThenPairingAsksIt) {
    open();
    ASSERT_TRUE(wait_for_status("Remote access is off. Nothing listens and nothing is connected."));
    EXPECT_TRUE(text_of("error-line").empty()) << text_of("error-line");
    EXPECT_FALSE(enabled_on_disk());

    click("power");
    ASSERT_TRUE(wait_for_status("Remote access is on. 0 clients connected now.")) << text_of("error-line");
    EXPECT_TRUE(enabled_on_disk());
    EXPECT_TRUE(hub_got(R"({"cmd":"status"})"));

    click("pair-device");
    // No scenario is written in this test, so it checks only the request that reaches the hub, not
    // a pairing code.
    ASSERT_TRUE(t.run_until(
        [&] { return hub_got(R"({"cmd":"pair-new","kind":"device","channel":null,"scope":null})"); }, 10s));
    quit();
}

// The hub's own replies reach the window: a device pairing shows its code, QR and minutes;
// the devices reply gives the rows; a revoke the hub refuses without a text shows "the hub
// refused" and stays armed.
TEST_F(ConnectorsHub, TheHubsPairingAndDevicesShowAndARefusedRevokeStaysArmed) {
    // An absolute time in seconds, 600 ahead. If the window draws 3 seconds later, 597 seconds
    // remain, or 9.95 minutes, and the text must still say 10.
    const long long expires = static_cast<long long>(std::time(nullptr)) + 600;
    scenario(
        R"({"commands": {)"
        R"("pair-new": {"reply": {"ok": true, "data": {"code": "K7Q", "link": "https://pair.example/K7Q",)"
        R"( "appPayload": "tv1:K7Q", "expires": )" +
        std::to_string(expires) +
        R"(}}},)"
        R"("devices": {"reply": {"ok": true, "data": {"devices": [{"id": "A", "name": "Phone A"},)"
        R"( {"id": "B", "name": "Phone B", "kind": "browser"}], "chats": []}}},)"
        R"("revoke": {"reply": {"ok": false}}}})");
    open();
    ASSERT_TRUE(wait_for_status("Remote access is off. Nothing listens and nothing is connected."));

    click("pair-device");  // starts the hub first
    ASSERT_TRUE(t.run_until([&] { return text_of("pairing-code") == "K7Q"; }, 10s)) << text_of("error-line");
    EXPECT_TRUE(shows("Works once, for 10 more minutes."));
    const vela::ElementDebugTree* tree = t.element_tree(window);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(std::any_of(tree->nodes.begin(), tree->nodes.end(), [](const vela::ElementDebugNode& node) {
        return node.kind == "canvas";
    })) << "the QR of the app payload";
    ASSERT_TRUE(wait_for_status("Remote access is on. 0 clients connected now."));
    // Index 1 is the second device in the reply. Only the start is compared, so the row may hold
    // more text after the name.
    ASSERT_TRUE(t.run_until([&] { return text_of(vela::ElementId("dev", 1)).starts_with("Phone B"); }, 10s));

    click(vela::ElementId("revoke", 0));
    click(vela::ElementId("revoke", 1));
    // Arming the second row has disarmed the first, so only one row at a time waits for its
    // confirming click.
    EXPECT_EQ(text_of(vela::ElementId("revoke", 0)), "Revoke");
    EXPECT_EQ(text_of(vela::ElementId("revoke", 1)), "Revoke for good?");
    click(vela::ElementId("revoke", 1));
    ASSERT_TRUE(t.run_until([&] { return text_of("error-line") == "the hub refused"; }, 10s));
    EXPECT_EQ(text_of(vela::ElementId("revoke", 1)), "Revoke for good?") << "a failure leaves it armed";
    const auto log = hub_log();
    // Three clicks on revoke buttons, but one command: the first two only arm a row, and the third
    // sends it.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.find("revoke") != std::string::npos; }),
              1);
    EXPECT_TRUE(hub_got(R"({"cmd":"revoke","id":"B"})"));
    quit();
}

// The settings window and the orb keep their own copy of the settings, taken before
// "power" saved the hub switch; their saves through the shell must leave it on.
TEST_F(ConnectorsHub, LaterSavesFromOlderCopiesKeepTheHubOn) {
    open();
    ASSERT_TRUE(wait_for_status("Remote access is off. Nothing listens and nothing is connected."));
    auto earlier = qv::config::load_user_settings(dirs);
    ASSERT_TRUE(earlier);
    // This copy still has the hub off, and posting it whole after the switch is saved is what
    // could undo it.
    qv::config::Settings form = earlier->settings;
    ASSERT_FALSE(form.hub.enabled);

    click("power");
    ASSERT_TRUE(wait_for_status("Remote access is on. 0 clients connected now.")) << text_of("error-line");
    ASSERT_TRUE(enabled_on_disk());

    // Flipped so that the disk shows whether this save arrived, whatever the default is.
    form.dictation.sound_cues = !form.dictation.sound_cues;
    ASSERT_TRUE(
        post_app_command(commands, cmd::SettingsChanged{std::make_shared<const qv::config::Settings>(form)}));
    ASSERT_TRUE(post_app_command(commands, cmd::SaveSettings{41, 57}));
    // Both saves are on disk once the orb's position is.
    ASSERT_TRUE(t.run_until(
        [&] {
            auto loaded = qv::config::load_user_settings(dirs);
            return loaded && loaded->settings.orb.x == 41 && loaded->settings.orb.y == 57;
        },
        5s));
    auto after = qv::config::load_user_settings(dirs);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->settings.dictation.sound_cues, form.dictation.sound_cues);
    // The form posted above said false here, so true means the save kept the switch from disk or
    // the shell, not from the sender's copy.
    EXPECT_TRUE(after->settings.hub.enabled);
    quit();
}

}  // namespace
}  // namespace connectors_hub_test
