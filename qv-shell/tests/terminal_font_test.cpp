// The terminals' font: the configured family, the list of monospace families, the theme's.

#include "tabs/terminal_font.h"
#include "qv-base/log_capture.h"
#include "qv-term/paint_terminal.h"
#include "vela/testing/test_app.h"
#include "recording_text_system.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <utility>
#include <vector>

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

// At start a worker reads the installed families and opens the faces the terminals will
// ask for, in the grid's four styles, each with a character laid out at the terminal's
// size, and rasterises the space and every printable ASCII character of the upright faces
// and one character of the italic ones; the choice made when the Hub is made then takes
// its list and asks the text system for none of its own. Before the worker is done, the
// choice reads the list itself.
TEST(TerminalFont, AWarmUpReadsTheFamiliesAndOpensTheGridsFacesOnAWorker) {
    vela::TestApp t;
    auto text = std::make_shared<qv::shell::testing::RecordingTextSystem>(std::vector<std::string>{"Arial", "Consolas"});
    t.set_text_system(text);

    qv::shell::TerminalFontWarmup pending;
    EXPECT_EQ(qv::shell::pick_terminal_font(t.app(), "", &pending), "Consolas");
    EXPECT_EQ(text->font_name_queries(), 1);

    auto warmed = qv::shell::warm_terminal_font(t.app(), "Missing Mono", 15.0f);
    t.run_until_idle();
    EXPECT_EQ(warmed->installed(), (std::vector<std::string>{"Arial", "Consolas"}));
    EXPECT_EQ(text->font_name_queries(), 2);
    std::vector<vela::Font> expected;
    for (bool bold : {false, true})
        for (bool italic : {false, true})
            expected.push_back(qv::term::terminal_grid_font("Consolas", bold, italic));
    EXPECT_EQ(text->faces(), expected);
    const std::vector<std::thread::id> lists = text->list_threads();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_NE(lists[1], std::this_thread::get_id());
    for (std::thread::id face : text->face_threads())
        EXPECT_NE(face, std::this_thread::get_id());
    const auto layouts = text->layouts();
    ASSERT_EQ(layouts.size(), 4u);
    for (const auto& laid : layouts) {
        EXPECT_EQ(laid.text, "M");
        EXPECT_EQ(laid.font_size, 15.0f);
        EXPECT_NE(laid.thread, std::this_thread::get_id());
    }
    // The space and every printable ASCII character of the upright faces, one character of
    // the italic ones.
    std::vector<vela::FontId> face_ids;
    for (const vela::Font& face : expected)
        face_ids.push_back(*text->font_id(face));
    std::set<std::pair<std::uint32_t, vela::GlyphId>> wanted, got;
    for (std::size_t face = 0; face < face_ids.size(); ++face) {
        const bool italic = face % 2 == 1;
        for (char32_t c = italic ? U'M' : U' '; c <= (italic ? U'M' : U'~'); ++c)
            wanted.insert({face_ids[face].value, static_cast<vela::GlyphId>(c)});
    }
    const auto rasterised = text->rasterised();
    for (const auto& glyph : rasterised) {
        got.insert({glyph.params.font_id.value, glyph.params.glyph_id});
        EXPECT_EQ(glyph.params.font_size, 15.0f);
        EXPECT_NE(glyph.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(rasterised.size(), 2 * 95u + 2);
    EXPECT_EQ(got, wanted);

    EXPECT_EQ(qv::shell::pick_terminal_font(t.app(), "Missing Mono", warmed.get()), "Consolas");
    EXPECT_EQ(text->font_name_queries(), 2);
}

// A face the worker cannot open costs the warm-up nothing but that face: it still tries
// the other styles, lays out and rasterises nothing in a face it has not got, and hands
// on the families it read.
TEST(TerminalFont, AFaceTheWarmUpCannotOpenLeavesItsListInPlace) {
    vela::TestApp t;
    auto text = std::make_shared<qv::shell::testing::RecordingTextSystem>(std::vector<std::string>{"Consolas"});
    text->fail_family("Consolas");
    t.set_text_system(text);
    auto warmed = qv::shell::warm_terminal_font(t.app(), "", 13.0f);
    t.run_until_idle();
    EXPECT_EQ(warmed->installed(), std::vector<std::string>{"Consolas"});
    EXPECT_EQ(text->faces().size(), 4u);
    EXPECT_TRUE(text->layouts().empty());
    EXPECT_TRUE(text->rasterised().empty());
    EXPECT_EQ(qv::shell::pick_terminal_font(t.app(), "", warmed.get()), "Consolas");
    EXPECT_EQ(text->font_name_queries(), 1);
}

}  // namespace
}  // namespace terminal_font_test
