// The new-tab entries of the overlay follow the profile catalogue of the moment: a profile
// that becomes available while the overlay is open shows at its next render.
#include "overlay_fixture.h"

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

}  // namespace

}  // namespace overlay_view_test
