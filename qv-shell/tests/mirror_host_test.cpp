// The HTTP mirror's host: windows opened only by their exact names, refusals worded as
// the control answer has them, a closed command loop, and the orb's expected visibility
// for each mode.

#include "app/mirror_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qv::shell;

struct Mirror {
    std::shared_ptr<std::atomic<bool>> orb_shown = std::make_shared<std::atomic<bool>>(false);
    AppReceiver posted;
    std::optional<MirrorHost> host;
    Mirror() {
        auto [tx, rx] = app_command_channel();
        posted = std::move(rx);
        host.emplace(std::move(tx), orb_shown);
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        while (auto command = posted.try_recv())
            out.emplace_back(app_command_name(*command));
        return out;
    }
};

TEST(MirrorHost, WindowsByTheirExactName) {
    Mirror m;
    for (const char* name : {"history", "settings", "connectors"})
        EXPECT_TRUE(m.host->post_open_window(name));
    EXPECT_EQ(m.names(), (std::vector<std::string>{"OpenHistory", "OpenSettings", "OpenConnectors"}));

    auto refused = m.host->post_open_window("History");
    ASSERT_FALSE(refused);
    // Quoted with escapes: the name is a path segment of an HTTP request, any bytes.
    EXPECT_EQ(refused.error().message, R"(no window "History"; use history, settings or connectors)");
    EXPECT_EQ(m.host->post_open_window("a\"b\\c\x01\n").error().message,
              R"(no window "a\"b\\c\u{1}\n"; use history, settings or connectors)");
    EXPECT_FALSE(m.host->post_open_window("historyx"));
    EXPECT_TRUE(m.names().empty());

    { AppReceiver gone = std::move(m.posted); }
    EXPECT_EQ(m.host->post_open_window("history").error().message, "the app is shutting down");
}

TEST(MirrorHost, TheOrbsExpectedVisibility) {
    Mirror m;
    EXPECT_TRUE(m.host->post_show_orb(2));  // closed: a toggle shows it
    EXPECT_TRUE(m.host->post_show_orb(2));  // the flag changes only once the window is there
    m.orb_shown->store(true);
    EXPECT_FALSE(m.host->post_show_orb(2));
    EXPECT_TRUE(m.host->post_show_orb(1));
    EXPECT_FALSE(m.host->post_show_orb(0));
    std::vector<std::uint8_t> modes;
    while (auto command = m.posted.try_recv())
        modes.push_back(std::get<cmd::ShowOrb>(*command).mode);
    EXPECT_EQ(modes, (std::vector<std::uint8_t>{2, 2, 2, 1, 0}));
    { AppReceiver gone = std::move(m.posted); }
    EXPECT_TRUE(m.host->post_show_orb(1));  // a failed post changes nothing of the answer
}

}  // namespace
