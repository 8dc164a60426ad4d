// The terminals' font: the configured family, the list of monospace families, the theme's.

#include "tabs/terminal_font.h"
#include "qv-base/log_capture.h"
#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

namespace terminal_font_test {
namespace {

using qv::shell::choose_terminal_font;

TEST(TerminalFont, TheFirstInstalledCandidate) {
    struct Case {
        const char* name;
        std::string configured;
        std::vector<std::string> installed;
        std::string chosen;
    };
    const std::vector<Case> cases = {
        {"the configured family wins over the list", "Fira Code", {"Consolas", "Fira Code"}, "Fira Code"},
        {"a lower-case name is not the family", "cascadia mono", {"Cascadia Mono"}, "Cascadia Mono"},
        {"the list in its order", "", {"Noto Mono", "Courier New", "DejaVu Sans Mono"}, "Courier New"},
        {"the list starts at Cascadia Mono", "", {"Cascadia Code", "Cascadia Mono"}, "Cascadia Mono"},
        {"the last of the list", "Missing Mono", {"Arial", "Noto Mono"}, "Noto Mono"},
        {"none installed: the theme's", "Missing Mono", {"Arial", "Segoe UI"}, "theme mono"},
        {"nothing listed", "", {}, "theme mono"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_terminal_font(c.configured, c.installed, "theme mono"), c.chosen) << c.name;
}

TEST(TerminalFont, TheHeadlessTextSystemListsNoneSoTheThemesFamilyIsLogged) {
    vela::TestApp t;
    qv::base::capture_logs()->take();
    std::string font = qv::shell::pick_terminal_font(t.app(), "Cascadia Mono");
    EXPECT_EQ(font, "monospace");
    std::vector<std::string> lines;
    for (auto& record : qv::base::capture_logs()->take())
        if (record.target == "qv_shell") lines.push_back(record.message);
    EXPECT_EQ(lines, std::vector<std::string>{"terminal font: monospace"});
}

}  // namespace
}  // namespace terminal_font_test
