// A Hub pane whose profile names a batch file by its bare name, found through PATH and
// PATHEXT the way npm installs agents, starts and its exit code reaches the Hub's state.
#include "tabs/hub.h"

#include "qv-agents/kit.h"
#include "qv-base/json.h"
#include "qv-base/json_writer.h"
#include "qv-base/path_text.h"
#include "qv-os/env.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"
#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace hub_batch_win_test {

using namespace qv;
using namespace std::chrono_literals;
using shell::Hub;

TEST(HubBatchProfile, ABatchFileFoundThroughPathextStartsAndItsExitCodeShows) {
    qv::testing::TempDir tmp;
    const std::filesystem::path bin = tmp / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(tmp / "run");
    std::filesystem::create_directories(tmp / "state");
    {
        // Binary mode keeps the line ends as written; text mode would turn each \r\n into \r\r\n.
        // The block closes the file before anything tries to run it.
        std::ofstream script(bin / "qv-hub-exit3.cmd", std::ios::binary);
        script << "@echo off\r\nexit 3\r\n";
    }
    const std::string old_path = os::env_var("PATH").value_or("");
    // The test's directory goes first, so its script wins over one of the same name elsewhere, and
    // the old entries stay for whatever else has to be found.
    qv::testing::ScopedEnv env("PATH", base::path_text(bin) + ";" + old_path);
    // Set here so the lookup does not depend on the machine's own list: qv-hub-exit3 has to match
    // through the last entry, .CMD.
    env.set("PATHEXT", ".COM;.EXE;.BAT;.CMD");

    config::Settings settings;
    config::Profile profile;
    profile.name = "batch";
    // Neither a directory nor an extension is given, so starting it depends on both variables set
    // above.
    profile.argv = {"qv-hub-exit3"};
    settings.profiles = {profile};

    config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    shell::HubSetup setup;
    setup.settings = settings;
    setup.layout_path = tmp / "state" / "layout.json";
    setup.font_family = "Test Mono";
    setup.kit = agents::new_agent_kit(dirs, settings, base::fail("no desktop helper"));
    setup.dark = true;
    setup.session_setup.reaper_grace = 50ms;

    vela::TestApp t;
    auto hub = t.update([&](vela::App& cx) {
        return cx.new_entity<Hub>([&](vela::Context<Hub>&) { return Hub(std::move(setup)); });
    });
    auto opened = t.update([&](vela::App& cx) {
        return hub.update(cx, [](Hub& h, vela::Context<Hub>& c) { return h.open_tab("batch", c); });
    });
    ASSERT_TRUE(opened.has_value()) << opened.error().message;

    // Takes a fresh dump on each call and returns a copy, since the dump dies with the call.
    // Anything but exactly one tab with exactly one pane gives null.
    auto first_pane = [&]() -> base::json::Value {
        base::json::Value state = hub.read(t.app()).dump_hub_state(t.app());
        const base::json::Value* tabs = state.find("tabs");
        if (!tabs || tabs->size() != 1) return nullptr;
        const base::json::Value* panes = (*tabs)[0].find("panes");
        if (!panes || panes->size() != 1) return nullptr;
        return (*panes)[0];
    };
    // Null stands both for a pane that is still running and for one that cannot be found, so the
    // wait below goes on in either case.
    auto exited = [&]() -> base::json::Value {
        base::json::Value pane = first_pane();
        const base::json::Value* value = pane.is_object() ? pane.find("exited") : nullptr;
        return value ? *value : base::json::Value(nullptr);
    };
    // The process is a real one, so this waits up to 20 s, and a timeout prints the whole Hub
    // state.
    EXPECT_TRUE(t.run_until([&] { return !exited().is_null(); }, 20s))
        << base::json::write(hub.read(t.app()).dump_hub_state(t.app())).value_or("");
    base::json::Value pane = first_pane();
    ASSERT_TRUE(pane.is_object());
    ASSERT_NE(pane["profile"].as_string(), nullptr);
    EXPECT_EQ(*pane["profile"].as_string(), "batch");
    // Compared as an optional: an exit value that is not an integer fails here instead of being
    // dereferenced. The 3 comes from the script's exit line.
    EXPECT_EQ(exited().as_i64(), std::optional<std::int64_t>(3));

    // Closes the terminals while the app and the temporary directory still exist.
    t.update([&](vela::App& cx) { hub.read(cx).close_all_terminals(cx); });
}

}  // namespace hub_batch_win_test
