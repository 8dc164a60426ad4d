// Resolving the shortcut section: the defaults bind without warnings, and texts that do not
// parse or repeat an earlier trigger fall back to their defaults with the warnings they give.

#include "qv-config/shortcuts.h"

#include <gtest/gtest.h>

using namespace qv::config;
namespace m = qv::config::modifier;

namespace {

std::vector<std::string> bound(const ResolvedShortcuts& r) {
    std::vector<std::string> out;
    for (const auto& b : r.bindings)
        out.push_back(std::string(to_text(b.action)) + "=" + fmt_trigger(b.trigger));
    return out;
}

const std::vector<std::string> defaults = {
    "dictate=Ctrl+Space", "overlay=Super+Return", "dictate-to-terminal=Ctrl+Shift+Space",
    "dictate-and-send=Ctrl+Shift+Return", "agent-stop=Ctrl+Super+Escape"};

}  // namespace

TEST(Shortcuts, DefaultsResolveWithoutWarnings) {
    ResolvedShortcuts r = resolve_shortcuts(default_shortcuts());
    EXPECT_EQ(bound(r), defaults);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(r.bindings[4].trigger, (Trigger{"Escape", m::ctrl | m::super}));
}

TEST(Shortcuts, BadAndRepeatedTextsFallBackToTheirDefaults) {
    struct Case {
        Shortcuts section;
        std::vector<std::string> bindings;
        std::vector<std::string> warnings;
    };
    auto with = [](auto change) {
        Shortcuts s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {with([](Shortcuts& s) { s.overlay = "ctrl+space"; }),
         defaults,
         {"overlay and dictate both use Ctrl+Space; using the default Super+Return for overlay"}},
        {with([](Shortcuts& s) { s.dictate = ""; }),
         defaults,
         {"shortcut for dictate: empty shortcut; using the default Ctrl+Space"}},
        {with([](Shortcuts& s) { s.dictate = "Hyper+A"; }),
         defaults,
         {"shortcut for dictate: unknown modifier \"Hyper\"; using the default Ctrl+Space"}},
        // The earlier action keeps the trigger; the default of the later one is not
        // compared again, so both end up on Super+Return.
        {with([](Shortcuts& s) { s.dictate = "Meta+Enter"; }),
         {"dictate=Super+Return", "overlay=Super+Return", "dictate-to-terminal=Ctrl+Shift+Space",
          "dictate-and-send=Ctrl+Shift+Return", "agent-stop=Ctrl+Super+Escape"},
         {"overlay and dictate both use Super+Return; using the default Super+Return for overlay"}},
        // A repeat of a default that an earlier action fell back to.
        {with([](Shortcuts& s) {
             s.dictate = "Hyper+A";
             s.overlay = "Ctrl+Space";
         }),
         defaults,
         {"shortcut for dictate: unknown modifier \"Hyper\"; using the default Ctrl+Space",
          "overlay and dictate both use Ctrl+Space; using the default Super+Return for overlay"}},
        {with([](Shortcuts& s) {
             s.dictate_to_terminal = "F9";
             s.agent_stop = "<Control><Super>F9";
             s.dictate_and_send = "f9";
         }),
         {"dictate=Ctrl+Space", "overlay=Super+Return", "dictate-to-terminal=F9",
          "dictate-and-send=Ctrl+Shift+Return", "agent-stop=Ctrl+Super+F9"},
         {"dictate-and-send and dictate-to-terminal both use F9; using the default Ctrl+Shift+Return for "
          "dictate-and-send"}},
    };
    for (const auto& c : cases) {
        ResolvedShortcuts r = resolve_shortcuts(c.section);
        EXPECT_EQ(bound(r), c.bindings);
        EXPECT_EQ(r.warnings, c.warnings);
    }
}
