// The settings window drawn in the headless harness: widths of the frame, the page
// panel's scroll kept per page, the cards above the body, the copy to the clipboard and
// how long rows and facts wrap.

#include "settings/settings_draw.h"

#include "settings_bench.h"

#include "vela/clipboard.h"
#include "vela/element_debug.h"
#include "vela/input.h"
#include "vela/kit/root.h"

#include <gtest/gtest.h>

namespace settings_draw_test {
namespace {

using namespace std::chrono_literals;
using qv::config::Settings;
using qv::shell::SettingsPage;
using qv::shell::SettingsView;
using vela::ElementDebugNode;
using vela::ElementId;

// Puts the bench's view into a window and looks things up in that window's element tree. Tests
// call open_window() in place of open(), because the lookups need the window handle.
struct Drawn : settings_bench::Bench {
    vela::AnyWindowHandle window;

    // The width is relied on elsewhere: the tests compare right-hand edges and the root's width
    // with 780.
    void open_window(Settings form = qv::config::default_settings(), float width = 780, float height = 620) {
        auto in = init(std::move(form));
        t.update([&](vela::App& cx) {
            vela::WindowOptions options;
            options.bounds = vela::WindowBounds{vela::WindowBounds::State::windowed,
                                                vela::Bounds<float>{{0, 0}, {width, height}}};
            // The view is made inside the window's opening callback, which moves the init out and
            // so can run just once.
            auto opened =
                vela::kit::open_view_window(cx, std::move(options), [&](vela::Window&, vela::App& app) {
                    return qv::shell::new_settings_view(std::move(in), app);
                });
            // Returns from the lambda alone, leaving window and view unset for the caller.
            ASSERT_TRUE(opened);
            window = opened->window;
            // Storing the view in the bench's member makes with(), v() and the destructor work on
            // the view in the window.
            view = opened->view;
        });
    }
    void resize(float width, float height) {
        t.update([&](vela::App& cx) {
            (void)window.update(cx, [&](vela::Window& w, vela::App&) { w.resize({width, height}); });
        });
    }
    // A missing id is reported as a failure and answered with an empty node, so the test can go on
    // without a null pointer. The reference points into the current tree, so copy out numbers that
    // are to be compared after a click.
    const ElementDebugNode& node(const ElementId& id) {
        const vela::ElementDebugTree* tree = t.element_tree(window);
        static const ElementDebugNode none;
        if (!tree) return none;
        const ElementDebugNode* n = tree->find(id);
        EXPECT_NE(n, nullptr) << id.name;
        return n ? *n : none;
    }
    bool has(const ElementId& id) { return t.element_tree(window)->find(id) != nullptr; }
    // Clicks the middle of the element's bounds through simulated input, so the click takes the
    // window's own path to the control and not a direct call of its action.
    void click(const ElementId& id) {
        const auto& b = node(id).bounds;
        t.simulate_click(window, {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
    }
    std::vector<std::string> texts() { return t.element_tree(window)->all_texts(); }
    // Compares whole texts; a part of a longer text does not count.
    bool shows(std::string_view text) {
        for (const std::string& s : texts())
            if (s == text) return true;
        return false;
    }
    // The text node showing exactly `text`.
    const ElementDebugNode* text_node(std::string_view text) {
        // Gives the first match in tree order, or null when the text is not drawn.
        for (const ElementDebugNode& n : t.element_tree(window)->nodes)
            if (n.kind == "text" && n.text == text) return &n;
        return nullptr;
    }
    // Nodes lie in one flat list and name their parent by index. The root has no parent and must
    // not be passed here.
    const ElementDebugNode& parent_of(const ElementDebugNode& n) {
        return t.element_tree(window)->nodes.at(*n.parent);
    }
};

TEST(SettingsWindowDrawn, TheFrameKeepsItsWidths) {
    Drawn d;
    d.open_window();
    EXPECT_EQ(d.node("settings-root").bounds.size.width, 780);
    EXPECT_EQ(d.node("settings-pages").bounds.size.width, 190);
    EXPECT_TRUE(d.has(ElementId("settings-page", 0)));
    d.resize(420, 620);
    EXPECT_EQ(d.node("settings-pages").bounds.size.width, 190) << "the page list keeps its width";
    // A 420 px window less the 190 px page list leaves 230 px for the column.
    EXPECT_LE(d.node("settings-column").bounds.size.width, 230);
    d.resize(1400, 620);
    // At 1400 px the panel grows to 1210 px while the column inside it stops at 720 px.
    EXPECT_EQ(d.node("settings-column").bounds.size.width, 720) << "never wider than 720 px";
    EXPECT_EQ(d.node(ElementId("settings-page", 0)).bounds.size.width, 1400 - 190);
}

TEST(SettingsWindowDrawn, PagesAndTheirScrollPositions) {
    Drawn d;
    d.open_window();
    EXPECT_TRUE(d.shows("Dictation"));
    d.click(ElementId("page", 1));
    EXPECT_TRUE(d.shows("Speech"));
    EXPECT_TRUE(d.shows(std::string(qv::shell::settings_page_description(SettingsPage::speech))));
    // The panel's id carries the page's number, so a page change swaps one panel element for
    // another.
    EXPECT_TRUE(d.has(ElementId("settings-page", 1)));
    EXPECT_FALSE(d.has(ElementId("settings-page", 0)));

    d.click(ElementId("page", 0));
    // The column moves up within the window as the panel scrolls, so its top edge serves as the
    // scroll position. This is the unscrolled value.
    float top = d.node("settings-column").bounds.origin.y;
    const auto& panel = d.node(ElementId("settings-page", 0)).bounds;
    // The wheel event has to land inside the panel, hence a point 50 px in from its corner. The
    // negative delta moves the content up, which makes the column's y smaller.
    d.t.simulate_input(
        d.window, vela::PlatformInput(vela::ScrollWheelEvent{{panel.origin.x + 50, panel.origin.y + 50},
                                                             {vela::ScrollDelta::Unit::pixels, {0, -120}},
                                                             {},
                                                             {}}));
    float scrolled = d.node("settings-column").bounds.origin.y;
    // Stops the test if nothing moved, because the two position checks below would then compare
    // equal numbers and prove nothing.
    ASSERT_LT(scrolled, top) << "the Dictation page is longer than the window and scrolls";
    d.click(ElementId("page", 1));
    EXPECT_EQ(d.node("settings-column").bounds.origin.y, top) << "the Speech page has its own position";
    d.click(ElementId("page", 0));
    EXPECT_EQ(d.node("settings-column").bounds.origin.y, scrolled) << "page 0's position survived";
}

TEST(SettingsWindowDrawn, TheImportCardThenTheNoticeStandAboveTheBody) {
    Drawn d;
    // Set before the window opens, so that whenever the view's scan runs it finds the offer.
    d.answers->scan.import_offer = qv::shell::ImportOffer{12, true};
    d.open_window();
    d.with([](SettingsView& v) { v.notice = "a notice"; });
    // The card and the notice belong to the frame and not to a page, so the same order must hold
    // on all five pages.
    for (int page = 0; page < 5; ++page) {
        d.click(ElementId("page", static_cast<std::uint64_t>(page)));
        float card = d.node("import-card").bounds.origin.y;
        float notice = d.node("settings-notice").bounds.origin.y;
        EXPECT_LT(card, notice) << page;
        // The body's first section follows the notice.
        const ElementDebugNode& column = d.node("settings-column");
        // The body is found as the column's fourth child, so adding or removing an element above
        // it means changing this count and the index below.
        ASSERT_GE(column.children.size(), 4u);
        const ElementDebugNode& body = d.t.element_tree(d.window)->nodes.at(column.children[3]);
        EXPECT_GT(body.bounds.origin.y, notice) << page;
    }
    EXPECT_TRUE(
        d.shows("Import its settings, its 12 dictations and their audio and keep using its models in "
                "place. Vantrel is not changed."));
    // The button that also switches off the other program's hotkey, which is why the command must
    // carry switch_off.
    d.click("import-off");
    auto sent = d.posted();
    // A count of one also shows that the page clicks in the loop posted nothing.
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<qv::shell::cmd::RunImport>(sent[0]));
    EXPECT_TRUE(std::get<qv::shell::cmd::RunImport>(sent[0]).switch_off);
}

TEST(SettingsWindowDrawn, TheFixCommandGoesToTheClipboard) {
    Drawn d;
    d.open_window();
    // Writes the page and a finished speech status straight into the view, so no probe or real
    // driver is involved.
    d.with([](SettingsView& v) {
        v.page = SettingsPage::speech;
        qv::dictation::SpeechStatus s;
        s.kind = qv::dictation::SpeechStatusKind::cpu_no_driver;
        s.headline = "Speech runs on the CPU";
        s.hint = "A driver is missing.";
        s.fell_back = true;
        // The first text is the command that gets copied, the second the explanation shown once
        // the fix is opened.
        s.fix = qv::dictation::Fix{"sudo apt install the-driver", "Install the driver."};
        v.speech_status = s;
    });
    // The copy button appears after the fix has been clicked, so both states are checked.
    EXPECT_FALSE(d.has("speech-copy"));
    d.click("speech-fix");
    ASSERT_TRUE(d.has("speech-copy"));
    EXPECT_TRUE(d.shows("Install the driver."));
    d.click("speech-copy");
    auto item = d.t->read_from_clipboard();
    ASSERT_TRUE(item);
    ASSERT_EQ(item->entries.size(), 1u);
    // The clipboard gets the bare command, without the explanation around it.
    EXPECT_EQ(std::get<vela::ClipboardString>(item->entries[0]).text, "sudo apt install the-driver");
    const std::string copied =
        "Copied. Paste it into a terminal; it asks for your password, then restart the computer.";
    EXPECT_TRUE(d.shows(copied));
    EXPECT_LT(d.node("settings-notice").bounds.origin.y, d.text_node("Speech device")->bounds.origin.y)
        << "the notice stands above the body";
}

TEST(SettingsWindowDrawn, LongHintsAndPathsWrapInTheirColumns) {
    Drawn d;
    d.open_window();
    // Neither text has a space, so wrapping cannot rely on word breaks and has to cut inside the
    // run of letters.
    const std::string backend(400, 'h');
    const std::string path = "/" + std::string(199, 'p');
    d.with([&](SettingsView& v) {
        v.page = SettingsPage::shortcuts;
        v.facts.shortcut_backend = backend;
        v.facts.settings_file = path;
    });
    // The lookup needs the exact text: the backend's name followed directly by the fixed sentence.
    const ElementDebugNode* hint =
        d.text_node(backend + ". If a key is taken, change it in settings.toml or free it, then rebind.");
    ASSERT_NE(hint, nullptr);
    EXPECT_GT(hint->lines.size(), 1u) << "the hint wraps";
    const auto& rebind = d.node("rebind").bounds;
    // The button's parent is the control column, which may take at most 330 px however long the
    // hint beside it is.
    const auto& control = d.parent_of(d.node("rebind")).bounds;
    EXPECT_LE(control.size.width, 330);
    // Compares the hint's right edge with the button's left edge; an overlap would make the sum
    // larger.
    EXPECT_LE(hint->bounds.origin.x + hint->bounds.size.width, rebind.origin.x)
        << "the hint stays left of it";
    // The button must end inside the default window width, not be pushed out by the hint.
    EXPECT_LE(rebind.origin.x + rebind.size.width, 780);

    d.click(ElementId("page", 4));
    const ElementDebugNode* value = d.text_node(path);
    ASSERT_NE(value, nullptr);
    EXPECT_GT(value->lines.size(), 1u) << "the path wraps in its cell";
    const ElementDebugNode* caption = d.text_node("Settings file");
    ASSERT_NE(caption, nullptr);
    // The caption's cell keeps 150 px although the value next to it is 200 characters long.
    EXPECT_EQ(d.parent_of(*caption).bounds.size.width, 150);
}

}  // namespace
}  // namespace settings_draw_test
