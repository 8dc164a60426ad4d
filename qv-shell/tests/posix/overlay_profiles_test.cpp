// The new-tab entries of the overlay follow the profile catalogue, built off the UI thread:
// a profile added to the settings shows at once, a program put on PATH once the kept
// entries are a second old; a render itself looks at nothing on the machine.
#include "overlay_fixture.h"

#include "qv-testing/scoped_env.h"

namespace overlay_view_test {

namespace {

TEST_F(OverlayFixture, AProfileAddedWhileTheOverlayIsOpenShowsAtTheNextRender) {
    // A settings profile named "sh" whose program does not exist, and no claude on PATH.
    settings.profiles = {profile("sh", {"/nonexistent/sh"})};
    start();
    summon();
    ASSERT_EQ(state().profile_menu_items().size(), 1u) << "is claude on PATH?";
    ASSERT_FALSE(has_node(t, window, "profiles"));

    config::Settings changed = settings;
    changed.profiles.push_back(profile("echo", {echo_program()}));
    ASSERT_TRUE(shell::post_app_command(
        shell_->commands, shell::cmd::SettingsChanged{std::make_shared<const config::Settings>(changed)}));
    settle();
    render();
    EXPECT_EQ(children_ids("toolbar").at(2), "profiles");
}

TEST_F(OverlayFixture, AProgramPutOnPathShowsOnceTheKeptEntriesAreASecondOld) {
    const std::filesystem::path bin = tmp / "bin";
    std::filesystem::create_directories(bin);
    qv::testing::ScopedEnv path("PATH",
                                bin.string() + ":" + qv::os::env_var("PATH").value_or("/usr/bin:/bin"));
    settings.profiles = {profile("sh", {"/nonexistent/sh"})};
    start();
    summon();
    ASSERT_FALSE(has_node(t, window, "profiles")) << "is claude on PATH?";

    const std::filesystem::path claude = bin / "claude";
    std::ofstream(claude) << "#!/bin/sh\n";
    std::filesystem::permissions(claude, std::filesystem::perms::owner_all);
    render();
    EXPECT_FALSE(has_node(t, window, "profiles")) << "the render looked at PATH itself";

    t.advance(1100ms);
    render();  // asks for a new look; the entries it finds render by themselves
    EXPECT_TRUE(has_node(t, window, "profiles"));
}

}  // namespace

}  // namespace overlay_view_test
