// The shortcuts' registration through the program's own maker: the Shell keeps the one
// made at start, so that the first re-registration stops it before registering again.
#include "program_launch.h"
#include "qv-testing/testing.h"

#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

namespace program_shortcuts_test {
namespace {

using namespace std::chrono_literals;
using namespace qv::shell;

TEST(ProgramShortcuts, TheStartUpRegistrationIsStoppedByTheFirstReregistration) {
    qv::testing::TempDir tmp;
    for (const char* sub : {"config", "data", "state", "run"})
        std::filesystem::create_directories(tmp / sub);
    const qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    auto made = qv::shell::testing::program_launch_inputs(dirs, qv::config::Settings{}, tmp / "bin/tolvane");
    ASSERT_TRUE(made);
    LaunchInputs in = std::move(*made);
    in.makers.apply_shortcuts = program_shell_makers(read_run_switches()).apply_shortcuts;
    // Which registrations the Shell stops, on their way to the program's own stop.
    auto stopped = std::make_shared<std::vector<const void*>>();
    in.effects.release_shortcuts =
        [stopped, stop = in.effects.release_shortcuts](const ShortcutRegistration& registration) {
            stopped->push_back(registration.shared().get());
            stop(registration);
        };
    AppSender commands = in.sender;
    vela::TestApp t{vela::TestApp::Options{.headless = true, .launch_mode = vela::WindowingMode::headless()}};
    vela::Entity<Shell> shell = t.update([&](vela::App& cx) { return launch_shell(std::move(in), cx); });
    // The registrations are held here too, so that a new one cannot take an old one's place.
    std::vector<ShortcutRegistration> seen;
    auto held = [&]() -> const void* {
        const Shell& state = shell.read(t.app());
        if (!state.shortcut_registration) return nullptr;
        seen.push_back(*state.shortcut_registration);
        return state.shortcut_registration->shared().get();
    };
    const void* start_up = held();
    ASSERT_NE(start_up, nullptr) << "the start-up registration was not kept";

    ASSERT_TRUE(post_app_command(commands, cmd::ReapplyShortcuts{}));
    t.run_until_idle();
    EXPECT_EQ(*stopped, std::vector<const void*>{start_up});
    const void* second = held();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, start_up);

    ASSERT_TRUE(post_app_command(commands, cmd::ReapplyShortcuts{}));
    t.run_until_idle();
    EXPECT_EQ(*stopped, (std::vector<const void*>{start_up, second}));

    ASSERT_TRUE(post_app_command(commands, cmd::Quit{}));
    EXPECT_TRUE(t.run_until([&] { return t.has_quit(); }, 5s));
}

}  // namespace
}  // namespace program_shortcuts_test
