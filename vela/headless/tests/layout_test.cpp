// Tests of layout: a table of boxes and their bounds, and text that shrinks and wraps.

#include "element_support.h"
#include "vela/scene.h"
#include "vela/testing/test_text_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace vela;
using namespace vela::testing;

namespace {

// Expected bounds are written rounded, 94.6667 for 284 / 3 for example, so they are compared
// within this many pixels rather than for equality.
constexpr float near = 0.01f;

// Counts code points by skipping continuation bytes, those whose top two bits are 10. An ellipsis
// is E2 80 A6: its first byte counts and the other two do not, so it adds 1 where size() adds 3.
// An empty string gives 0.
std::size_t utf8_length(const std::string& text) {
    std::size_t n = 0;
    for (char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// Checks the four numbers one by one without stopping at the first that is off, so a single run
// shows every side that moved. The message carries the node's kind but not its id, so callers put
// the case or frame into a SCOPED_TRACE.
void expect_bounds(const ElementDebugNode& node, Bounds<float> expected) {
    EXPECT_NEAR(node.bounds.origin.x, expected.origin.x, near) << node.kind;
    EXPECT_NEAR(node.bounds.origin.y, expected.origin.y, near) << node.kind;
    EXPECT_NEAR(node.bounds.size.width, expected.size.width, near) << node.kind;
    EXPECT_NEAR(node.bounds.size.height, expected.size.height, near) << node.kind;
}

// One row of the table. The tree is a function because the window's body builds its elements when
// it renders. Expected bounds are measured from the window's origin, not from the parent: a 10 px
// box at the bottom of a second 40 px row stands at y = 40 + 30 = 70.
struct LayoutCase {
    const char* name;
    std::function<AnyElement()> tree;
    std::vector<std::pair<ElementId, Bounds<float>>> expected;
};

// Ids have to be unique within one tree, since the test finds a box again by its id. Two cases may
// use the same id, as the two "page" cases do, because each case gets a window of its own.
std::vector<LayoutCase> layout_cases() {
    return {
        {"three flex_1 children share a row with gaps",
         [] {
             // Two gaps take 16 of the 300 px, which leaves 284 / 3 = 94.6667 px for each child,
             // and the second starts at 94.6667 + 8 = 102.6667. The children set no height, so
             // they stretch to the row's 40 px.
             return div()
                 .flex_row()
                 .width(px(300))
                 .height(px(40))
                 .gap(px(8))
                 .child(div().id(ElementId("c", 0)).flex_1())
                 .child(div().id(ElementId("c", 1)).flex_1())
                 .child(div().id(ElementId("c", 2)).flex_1());
         },
         {{ElementId("c", 0), {{0, 0}, {94.6667f, 40}}},
          {ElementId("c", 1), {{102.6667f, 0}, {94.6667f, 40}}},
          {ElementId("c", 2), {{205.3333f, 0}, {94.6667f, 40}}}}},
        {"auto x-margins centre a column in a column",
         [] {
             // The free 1000 - 720 = 280 px are split evenly between the two auto margins, so the
             // page starts at 140.
             return div().flex_col().width(px(1000)).child(
                 div().id("page").width(px(720)).height(px(10)).margin_x_auto());
         },
         {{"page", {{140, 0}, {720, 10}}}}},
        {"auto x-margins centre a column in a block",
         [] {
             // Same numbers as in the column, but this parent is a plain block, so block layout
             // has to resolve the auto margins itself.
             return div().width(px(1000)).child(
                 div().id("page").width(px(720)).height(px(10)).margin_x_auto());
         },
         {{"page", {{140, 0}, {720, 10}}}}},
        {"insets place an absolute box inside the padding box and take no room",
         [] {
             // Without a border the padding box is the full 400 x 300. The badge's x is 400 - 20 -
             // 50 = 330. The stretched box has no size, so opposite insets give it one: 400 wide
             // and 300 - 100 - 100 = 100 high. The flow box sits at the padding's corner, 10, 10,
             // as if the other two were not there.
             return div()
                 .id("frame")
                 .flex_col()
                 .width(px(400))
                 .height(px(300))
                 .padding(px(10))
                 .child(div().id("badge").position_absolute().top(px(5)).right(px(20)).width(px(50)).height(
                     px(30)))
                 .child(div()
                            .id("stretched")
                            .position_absolute()
                            .top(px(100))
                            .bottom(px(100))
                            .left(px(0))
                            .right(px(0)))
                 .child(div().id("flow").height(px(20)));
         },
         {{"badge", {{330, 5}, {50, 30}}},
          {"stretched", {{0, 100}, {400, 100}}},
          {"flow", {{10, 10}, {380, 20}}}}},
        {"padding, margin and a percentage width",
         [] {
             // The percentage is taken of the content width, 200 - 2 * 10 = 180, which gives 90.
             // The margin is added outside it and does not reduce it: x is 10 + 5 = 15.
             return div().flex_row().width(px(200)).height(px(100)).padding_x(px(10)).child(
                 div().id("half").width(percent(50)).margin_left(px(5)).height_full());
         },
         {{"half", {{15, 0}, {90, 100}}}}},
        {"a box without children is as large as its padding and border, each side its own",
         [] {
             // Each side is a different power of two, so a side that is dropped, doubled or
             // swapped across the axes changes the sum in a way that names it: 170 wide and 85
             // high. The row aligns to the start because stretching could hide a wrong height.
             return div().flex_row().items_start().child(div()
                                                             .id("empty")
                                                             .padding_top(px(1))
                                                             .padding_right(px(2))
                                                             .padding_bottom(px(4))
                                                             .padding_left(px(8))
                                                             .border_top(px(16))
                                                             .border_right(px(32))
                                                             .border_bottom(px(64))
                                                             .border_left(px(128)));
         },
         {{"empty", {{0, 0}, {2 + 8 + 32 + 128, 1 + 4 + 16 + 64}}}}},
        {"rem counts the window's base font size",
         [] { return div().child(div().id("r").width(rems(2)).height(rems(0.5f))); },
         {{"r", {{0, 0}, {32, 8}}}}},
        {"space-between puts the free room between the items",
         [] {
             // The free room is 100 - 30 = 70 px in two equal parts of 35, so b starts at 10 + 35
             // = 45 and c ends flush with the row at 100.
             return div()
                 .flex_row()
                 .justify_between()
                 .width(px(100))
                 .height(px(10))
                 .child(div().id("a").width(px(10)))
                 .child(div().id("b").width(px(10)))
                 .child(div().id("c").width(px(10)));
         },
         {{"a", {{0, 0}, {10, 10}}}, {"b", {{45, 0}, {10, 10}}}, {"c", {{90, 0}, {10, 10}}}}},
        {"align-items centre and flex_none keep an item's size",
         [] {
             // The fixed item is wider than its row and must not shrink, so nothing is left for
             // the flexible one: it gets width 0 and starts at 150, outside the row. Centring
             // gives y = (50 - 10) / 2 = 20 and (50 - 20) / 2 = 15.
             return div()
                 .flex_row()
                 .items_center()
                 .width(px(100))
                 .height(px(50))
                 .child(div().id("fixed").flex_none().width(px(150)).height(px(10)))
                 .child(div().id("rest").flex_1().height(px(20)));
         },
         {{"fixed", {{0, 20}, {150, 10}}}, {"rest", {{150, 15}, {0, 20}}}}},
        {"min and max sizes bound grow and stretch",
         [] {
             // The minimum lifts the last box from 10 to 30 px, and the 270 px left would be 135
             // for each flexible box. The first stops at its maximum of 50, and what it cannot
             // take goes to the second: 300 - 50 - 30 = 220. The maximum height of 12 likewise
             // wins over the stretch to 40.
             return div()
                 .flex_row()
                 .width(px(300))
                 .height(px(40))
                 .child(div().id("capped").flex_1().max_width(px(50)))
                 .child(div().id("free").flex_1())
                 .child(div().id("floor").flex_none().width(px(10)).min_width(px(30)).max_height(px(12)));
         },
         {{"capped", {{0, 0}, {50, 40}}}, {"free", {{50, 0}, {220, 40}}}, {"floor", {{270, 0}, {30, 12}}}}},
        {"a wrapping row starts a new line where an item does not fit",
         [] {
             // a and b need 60 + 10 + 60 = 130 px, so b opens a second line at y = 10 + 10 = 20.
             // There b, the gap and c come to exactly 100 px: an item that just fits must stay on
             // its line.
             return div()
                 .flex_row()
                 .flex_wrap()
                 .width(px(100))
                 .gap(px(10))
                 .child(div().id("a").width(px(60)).height(px(10)))
                 .child(div().id("b").width(px(60)).height(px(20)))
                 .child(div().id("c").width(px(30)).height(px(10)));
         },
         {{"a", {{0, 0}, {60, 10}}}, {"b", {{0, 20}, {60, 20}}}, {"c", {{70, 20}, {30, 10}}}}},
        {"flex shrink takes the overflow in proportion to the basis",
         [] {
             // The bases add up to 150 px, 50 too many. They give way as 120 to 30, that is 40 and
             // 10 px, leaving 80 and 20; equal shares of 25 would leave 95 and 5.
             return div()
                 .flex_row()
                 .width(px(100))
                 .height(px(10))
                 .child(div().id("big").flex_basis(px(120)).min_width(px(0)))
                 .child(div().id("small").flex_basis(px(30)).min_width(px(0)));
         },
         {{"big", {{0, 0}, {80, 10}}}, {"small", {{80, 0}, {20, 10}}}}},
        {"an absolute box's margins keep it off its right and bottom insets",
         [] {
             // Inset and margin add up on the same side: x is 200 - 10 - 3 - 20 = 167 and y is 100
             // - 5 - 3 - 20 = 72.
             return div().width(px(200)).height(px(100)).child(
                 div().id("tip").position_absolute().right(px(10)).bottom(px(5)).size(px(20)).margin(px(3)));
         },
         {{"tip", {{167, 72}, {20, 20}}}}},
        {"a wrapping row counts the gap between items on a line",
         [] {
             // The widths alone, 50 + 45 = 95, would fit in 100 px. With the gap they come to 105,
             // so b has to wrap.
             return div()
                 .flex_row()
                 .flex_wrap()
                 .width(px(100))
                 .gap(px(10))
                 .child(div().id("a").width(px(50)).height(px(10)))
                 .child(div().id("b").width(px(45)).height(px(10)));
         },
         {{"a", {{0, 0}, {50, 10}}}, {"b", {{0, 20}, {45, 10}}}}},
        {"a relative box moves by its insets and keeps its place in the flow",
         [] {
             // The second box is placed after the first one's untouched 20 px slot and not after
             // where it was moved to. From x = 20 a right inset of 4 pulls it back to 16, and a
             // bottom inset of 2 lifts it to -2, above the row.
             return div()
                 .flex_row()
                 .width(px(100))
                 .height(px(30))
                 .child(div().id("moved").position_relative().left(px(5)).top(px(7)).width(px(20)).height(
                     px(10)))
                 .child(div().id("back").position_relative().right(px(4)).bottom(px(2)).width(px(10)).height(
                     px(10)));
         },
         {{"moved", {{5, 7}, {20, 10}}}, {"back", {{16, -2}, {10, 10}}}}},
        {"an item's own alignment across the row overrides the row's",
         [] {
             // Both rows are 40 px high. In the first, which aligns to the end, the boxes land at
             // 0, at (40 - 10) / 2 = 15, over the full 40, and at 30 for the one that sets
             // nothing. The second row starts at y = 40 and aligns to the start, so its
             // end-aligned box is at 40 + 30 = 70.
             return div()
                 .flex_col()
                 .width(px(200))
                 .child(div()
                            .flex_row()
                            .items_end()
                            .height(px(40))
                            .child(div().id("start").self_start().width(px(10)).height(px(10)))
                            .child(div().id("centre").self_center().width(px(10)).height(px(10)))
                            .child(div().id("stretched").self_stretch().width(px(10)))
                            .child(div().id("row's").width(px(10)).height(px(10))))
                 .child(div().flex_row().items_start().height(px(40)).child(
                     div().id("end").self_end().width(px(10)).height(px(10))));
         },
         {{"start", {{0, 0}, {10, 10}}},
          {"centre", {{10, 15}, {10, 10}}},
          {"stretched", {{20, 0}, {10, 40}}},
          {"row's", {{30, 30}, {10, 10}}},
          {"end", {{0, 70}, {10, 10}}}}},
        {"a hidden box takes no room in its row",
         [] {
             // If the hidden box kept its slot, the last one would start at 30 instead of 10.
             return div()
                 .flex_row()
                 .width(px(100))
                 .height(px(20))
                 .child(div().id("before").width(px(10)).height(px(10)))
                 .child(div().display_none().width(px(20)).height(px(10)))
                 .child(div().id("after").width(px(10)).height(px(10)));
         },
         {{"before", {{0, 0}, {10, 10}}}, {"after", {{10, 0}, {10, 10}}}}},
        // Measured first at max-content, the block has no width for the padding to take a
        // fraction of; placed, it has one.
        {"a padding that is a fraction of the width of a block measured before its width is known",
         [] {
             // The fraction is of the width of the box around the padded one, which ends up as
             // wide as the 60 px content: 6 px above and 6 below make 10 + 12 = 22. Taken of the
             // column's 400 px it would be 40 px a side, and with the first measure's missing
             // width it would be none.
             return div().flex_col().width(px(400)).child(div().flex_row().child(div().child(
                 div().id("padded").padding_y(relative(0.1f)).child(div().width(px(60)).height(px(10))))));
         },
         {{"padded", {{0, 0}, {60, 22}}}}},
        {"a box with nothing of its own but insets or margins is placed by them",
         [] {
             // None of these boxes sets a position, a size or a style besides insets or margins,
             // so a shortcut for plain boxes must not skip them. Insets move a box but leave its
             // slot and its stretched height of 30 alone. Margins take room: the third starts at
             // 10 + 12 + 4 = 26 and is 30 - 2 = 28 high.
             return div()
                 .flex_row()
                 .width(px(100))
                 .height(px(30))
                 .child(div().id("nudged").left(px(6)).top(px(3)).child(div().width(px(10)).height(px(10))))
                 .child(div().id("raised").bottom(px(4)).child(div().width(px(12)).height(px(10))))
                 .child(div().id("spaced").margin_left(px(4)).margin_top(px(2)).child(div().width(px(10)).height(px(10))));
         },
         {{"nudged", {{6, 3}, {10, 30}}}, {"raised", {{10, -4}, {12, 30}}}, {"spaced", {{26, 2}, {10, 28}}}}},
        {"justify-content end puts the free room first",
         [] {
             // The items take 20 of the 100 px, so the first starts at 80 and the last ends at the
             // row's edge.
             return div()
                 .flex_row()
                 .justify_end()
                 .width(px(100))
                 .height(px(10))
                 .child(div().id("a").width(px(10)))
                 .child(div().id("b").width(px(10)));
         },
         {{"a", {{80, 0}, {10, 10}}}, {"b", {{90, 0}, {10, 10}}}}},
        {"a border takes room inside the box",
         [] {
             // The outer size stays 50 and the content gets 50 - 2 * 4 = 42 px, starting at 4, 4.
             return div().id("boxed").width(px(50)).height(px(50)).border(px(4)).child(
                 div().id("inner").height(px(10)));
         },
         {{"boxed", {{0, 0}, {50, 50}}}, {"inner", {{4, 4}, {42, 10}}}}},
        {"an empty absolute box sizes itself within its minimum and maximum",
         [] {
             // The second box has a minimum above its maximum, and the minimum wins: it is 20 px
             // wide, not 8. Without a minimum height its height stays 0. The first has no insets
             // and so stays where the flow would put it.
             return div()
                 .width(px(100))
                 .height(px(100))
                 .child(div().id("floor").position_absolute().min_width(px(30)).min_height(px(12)))
                 .child(div().id("cap").position_absolute().top(px(50)).min_width(px(20)).max_width(px(8)));
         },
         {{"floor", {{0, 0}, {30, 12}}}, {"cap", {{0, 50}, {20, 0}}}}},
    };
}

}  // namespace

// Runs each case in an app and window of its own, so no layout or element state passes from one
// case to the next and the order of the table does not matter.
TEST(Layout, TableOfBoxes) {
    for (auto& c : layout_cases()) {
        SCOPED_TRACE(c.name);
        TestApp t;
        auto build = c.tree;
        auto window = open_scratch(t, [build](Window&, Context<Scratch>&) { return build(); });
        // These are non-fatal checks, so one wrong box does not keep the others of its case, or
        // later cases, from being compared.
        for (auto& [id, bounds] : c.expected)
            expect_bounds(node(t, window, id), bounds);
    }
}

// Boxes sized in rems along a row or a column take the window's rem size of each frame,
// as it changes from frame to frame.
TEST(Layout, BoxesSizedInRemsAlongALineFollowTheWindowsRemSize) {
    // One frame's rem size and the bounds that follow from it. At 20 px the wide box is 2 * 20 =
    // 40, the narrow one starts at 40 + 2 = 42 and is 10 wide with its border inside, and the tall
    // one is 1.5 * 20 = 30 high. The size goes up and then below where it began, so a length kept
    // from an earlier frame shows either way.
    struct Frame {
        float rem;
        Bounds<float> wide, narrow, tall;
    };
    // A row 10 px high with a gap of 2 px, and below it a column 10 px wide.
    const std::vector<Frame> frames{
        {16, {{0, 0}, {32, 10}}, {{34, 0}, {8, 10}}, {{0, 10}, {10, 24}}},
        {20, {{0, 0}, {40, 10}}, {{42, 0}, {10, 10}}, {{0, 10}, {10, 30}}},
        {10, {{0, 0}, {20, 10}}, {{22, 0}, {5, 10}}, {{0, 10}, {10, 15}}},
    };
    TestApp t;
    // The body is the same in every frame and captures nothing, so the rem size is all that can
    // change the bounds.
    auto window = open_scratch(t, [](Window&, Context<Scratch>&) -> AnyElement {
        return div()
            .child(div()
                       .flex_row()
                       .width(px(200))
                       .height(px(10))
                       .gap(px(2))
                       .child(div().id("wide").width(rems(2)))
                       .child(div().id("narrow").width(rems(0.5f)).border(rems(0.125f))))
            .child(div().flex_col().width(px(10)).height(px(100)).child(div().id("tall").height(rems(1.5f))));
    });
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.rem);
        t.update([&](App& cx) {
            (void)window.update_root(cx, [&](Scratch&, Window& w, Context<Scratch>& c) {
                w.set_rem_size(frame.rem);
                c.notify();
            });
        });
        t.run_until_idle();
        expect_bounds(node(t, window, "wide"), frame.wide);
        expect_bounds(node(t, window, "narrow"), frame.narrow);
        expect_bounds(node(t, window, "tall"), frame.tall);
    }
}

// A text of one word cannot break, so its narrowest width (and its cell's) is its width;
// the same text rendered again with words must break again, in the same kept layout.
TEST(Layout, ATextOfOneWordRenderedAgainWithWordsBreaksBetweenThem) {
    // A text, the lines it should break into, and its width. The single words are 10 * 6 = 60 px
    // and stick out of the 50 px row. With spaces, "aa aa aa" is 48 px and fits; the space after
    // it stays in the line's string but does not count against the room.
    struct Look {
        std::string content;
        std::vector<std::string> lines;
        float width;
    };
    // Glyphs of 6 px in a row of 50 px.
    const std::vector<Look> looks{
        {"aaaaaaaaaa", {"aaaaaaaaaa"}, 60},
        {"aa aa aa aa", {"aa aa aa ", "aa"}, 50},
        {"bbbbbbbbbb", {"bbbbbbbbbb"}, 60},
    };
    TestApp t;
    auto body = [](const Look& look) {
        // The look is captured by value because the returned function is kept as the window's body
        // after this call has ended.
        return [look](Window&, Context<Scratch>&) -> AnyElement {
            return div().flex_row().width(px(50)).text_size(px(10)).child(div().id("cell").child(text(look.content)));
        };
    };
    auto window = open_scratch(t, body(looks[0]));
    // Starts again at the look the window was opened with, so the first pass also renders an
    // unchanged text a second time.
    for (std::size_t i = 0; i < looks.size(); ++i) {
        SCOPED_TRACE(i);
        t.update([&](App& cx) {
            (void)window.update_root(cx, [&](Scratch& s, Window&, Context<Scratch>& c) {
                s.body = body(looks[i]);
                c.notify();
            });
        });
        t.run_until_idle();
        const ElementDebugTree* tree = t.element_tree(window);
        ASSERT_NE(tree, nullptr);
        // A node's children are indexes into the tree's flat list of nodes. The cell's first child
        // is the text itself, which carries the lines.
        const ElementDebugNode& shown = tree->nodes[tree->find("cell")->children.at(0)];
        EXPECT_EQ(shown.lines, looks[i].lines);
        EXPECT_NEAR(shown.bounds.size.width, looks[i].width, near);
    }
}

// Text whose boxes say not to wrap keeps each line whole in a box narrower than it,
// whether the box is a block of fixed width or a cell squeezed in a row.
TEST(Layout, TextThatMustNotWrapKeepsItsLineInANarrowerBox) {
    const std::string words = "aa aa aa aa";  // 66 px in glyphs of 6 px
    struct Case {
        const char* name;
        std::function<AnyElement()> body;
    };
    // The boxes that forbid wrapping are the outer ones, so the text has to inherit it through the
    // box in between. In the second case the clipping lets the cell shrink below its content,
    // which must still not break the line.
    const std::vector<Case> cases{
        {"a block of 30 px",
         [&] { return div().width(px(30)).whitespace_nowrap().child(div().id("box").child(text(words))); }},
        {"a clipped cell in a row of 30 px",
         [&] {
             return div().flex_row().width(px(30)).whitespace_nowrap().child(
                 div().id("box").overflow_x_hidden().child(text(words)));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t;
        auto window = open_scratch(t, [&](Window&, Context<Scratch>&) {
            return div().text_size(px(10)).line_height(px(14)).child(c.body());
        });
        const ElementDebugTree* tree = t.element_tree(window);
        ASSERT_NE(tree, nullptr);
        const ElementDebugNode& shown = tree->nodes[tree->find("box")->children.at(0)];
        EXPECT_EQ(shown.lines, (std::vector<std::string>{words}));
        // One line is 14 px high, and a text broken in two would be 28. The lines and the height
        // are checked apart, since either could be kept from another measure.
        EXPECT_NEAR(shown.bounds.size.height, 14, near);
    }
}

// A frame sizes a text in a row from its measure at max-content in the frame before: a text
// of more lines than 0xFFFF (one more than a count kept in two bytes) is as high in every
// frame as in the first.
TEST(Layout, ATextOfManyLinesInARowIsAsHighInEachFrame) {
    // This is 65537, which a two-byte count would turn into 1. The content holds one newline fewer
    // than that, because n newlines separate n + 1 lines.
    constexpr std::size_t lines = 0x10001;
    const std::string content(lines - 1, '\n');
    TestApp t;
    auto window = open_scratch(t, [&](Window&, Context<Scratch>&) -> AnyElement {
        return div().flex_row().text_size(px(10)).line_height(px(2)).child(
            div().id("cell").child(text(content)));
    });
    // Nothing but a notification separates these frames, so each one meets the measures the frame
    // before it left behind.
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        t.update([&](App& cx) {
            (void)window.update_root(cx, [](Scratch&, Window&, Context<Scratch>& c) { c.notify(); });
        });
        t.run_until_idle();
        // The height is 2 * 65537 = 131074 px. Floats of that size are 1/64 px apart, more than
        // the tolerance, so in effect this asks for the exact value.
        EXPECT_NEAR(node(t, window, "cell").bounds.size.height, 2.0f * static_cast<float>(lines), near);
    }
}

// An item's automatic minimum width is that of its content, so a label that may not wrap keeps all
// its 360 px and overflows the row. With the minimum set to zero the two flexible items share the
// 200 px as 100 each.
TEST(Layout, MinWidthZeroLetsAFlexItemWithTextShrinkBelowItsText) {
    const std::string long_name(60, 'x');
    for (bool min_zero : {false, true}) {
        SCOPED_TRACE(min_zero);
        TestApp t;
        auto window = open_scratch(t, [&](Window&, Context<Scratch>&) {
            auto title = div().id("title").flex_1().overflow_x_hidden().child(text(long_name));
            auto label = div().id("label").flex_1().whitespace_nowrap().child(text(long_name));
            // Changes the label in place, which has to happen before it is moved into the row
            // below.
            if (min_zero) label.min_width(px(0));
            return div()
                .flex_row()
                .width(px(200))
                .text_size(px(10))
                .child(std::move(title))
                .child(std::move(label));
        });
        // 60 glyphs of 6 px: 360 px of text in a row of 200.
        auto label = node(t, window, "label");
        auto title = node(t, window, "title");
        if (min_zero) {
            EXPECT_NEAR(label.bounds.size.width, 100, near);
        } else {
            EXPECT_NEAR(label.bounds.size.width, 360, near);
        }
        // A box that clips may shrink whatever its content.
        EXPECT_LE(title.bounds.size.width, 100 + near);
    }
}

TEST(Layout, TextWrapsAtSpacesAndBreaksALongWordAnywhere) {
    TestApp t;
    std::string path = "C:/";
    while (path.size() < 120)
        path += "abcdefghi/";
    // The loop adds whole pieces and ends at 3 + 12 * 10 = 123 characters, so the surplus is cut
    // to make the count exact. Breaking after slashes alone would give lines of 23, 20, 20, 20, 20
    // and 17, which is six; five lines need breaks inside the names.
    path.resize(120);
    auto window = open_scratch(t, [&](Window&, Context<Scratch>&) {
        return div()
            .flex_col()
            .text_size(px(10))
            .line_height(px(12))
            .child(div().id("path").width(px(150)).child(text(path)))
            .child(div().id("words").width(px(55)).child(text("one two three four")));
    });
    const ElementDebugTree* tree = t.element_tree(window);
    ASSERT_NE(tree, nullptr);
    const ElementDebugNode& path_box = *tree->find("path");
    const ElementDebugNode& path_text = tree->nodes[path_box.children.at(0)];
    // 25 glyphs of 6 px fit in 150 px: 120 characters make 5 lines.
    ASSERT_EQ(path_text.lines.size(), 5u);
    std::string joined;
    for (const auto& line : path_text.lines) {
        // The path is plain ASCII, so bytes, characters and glyphs are the same number here.
        EXPECT_LE(line.size(), 25u);
        joined += line;
    }
    // Put together again the lines must give the path back, so no character is lost or repeated at
    // a break and no hyphen is added.
    EXPECT_EQ(joined, path);
    EXPECT_LE(path_text.bounds.size.width, 150 + near);
    EXPECT_NEAR(path_box.bounds.size.height, 60, near);

    // 55 px hold 9 glyphs. "one two" fits but not with "three" after it, and "three four" is 10
    // glyphs or 60 px, so each of these words gets its own line. The trailing spaces stay with the
    // line they end.
    const ElementDebugNode& words_box = *tree->find("words");
    EXPECT_EQ(tree->nodes[words_box.children.at(0)].lines,
              (std::vector<std::string>{"one two ", "three ", "four"}));
}

TEST(Layout, LineClampShowsFiveLinesTheLastEndingInAnEllipsis) {
    TestApp t;
    std::string words;
    // Makes 270 characters, far more than five lines of 20 can show, so the clamp has something to
    // cut.
    for (int i = 0; i < 40; ++i)
        words += "word" + std::to_string(i) + " ";
    auto window = open_scratch(t, [&](Window&, Context<Scratch>&) {
        return div().id("card").width(px(120)).text_size(px(10)).line_height(px(14)).line_clamp(5).child(
            text(words));
    });
    const ElementDebugTree* tree = t.element_tree(window);
    ASSERT_NE(tree, nullptr);
    const ElementDebugNode& card = *tree->find("card");
    const ElementDebugNode& body = tree->nodes[card.children.at(0)];
    ASSERT_EQ(body.lines.size(), 5u);
    // The ellipsis is three bytes in UTF-8, so the last three bytes of the line are compared. A
    // line shorter than that would make substr throw.
    EXPECT_EQ(body.lines.back().substr(body.lines.back().size() - 3), "\xE2\x80\xA6");
    // The ellipsis fits in the line: 20 glyphs of 6 px.
    EXPECT_LE(utf8_length(body.lines.back()), 20u);
    EXPECT_NEAR(card.bounds.size.height, 70, near);
    // Without a clamp every line shows.
    t.update([&](App& cx) {
        (void)window.update_root(cx, [](Scratch& s, Window&, Context<Scratch>& c) {
            // The new body owns its text, as it is kept after this update. The 40 letters break
            // into two full lines of 20 and "short" goes on a third: 3 * 14 = 42 px.
            s.body = [words = std::string(40, 'x') + " short"](Window&, Context<Scratch>&) -> AnyElement {
                return div().id("card").width(px(120)).text_size(px(10)).line_height(px(14)).child(
                    text(words));
            };
            c.notify();
        });
    });
    // Looks the card up again by its id, since the reference taken above belongs to the frame
    // before the update.
    EXPECT_NEAR(node(t, window, "card").bounds.size.height, 42, near);
}

// The families the text system was asked for, in order.
class FamilyRecorder : public TestTextSystem {
  public:
    using TestTextSystem::TestTextSystem;
    // Notes the family and passes the request on, so shaping goes on just as with the base class.
    // Repeated requests are noted each time; the test turns them into a set.
    Result<FontId> font_id(const Font& font) override {
        asked.push_back(font.family);
        return TestTextSystem::font_id(font);
    }
    std::vector<std::string> asked;
};

TEST(Layout, EachTextIsShapedInTheFamilyItsBoxesGiveItFromFrameToFrame) {
    TestApp t;
    auto text_system = std::make_shared<FamilyRecorder>(std::vector<std::string>{"Consolas", "Arial"});
    // Set before the window opens, so that the requests of the very first frame are recorded too.
    t.set_text_system(text_system);
    // Shared with the body, which reads it at each render: writing to it changes the outer family
    // while the tree and the texts stay the same.
    auto family = std::make_shared<std::string>("Consolas");
    auto window = open_scratch(t, [family](Window&, Context<Scratch>&) -> AnyElement {
        return div()
            .font_family(*family)
            .child(text("outer"))
            .child(div().font_family("Arial").child(text("inner")))
            .child(div().text_color(rgb(0x336699)).child(text("coloured")));
    });
    auto families = [&] { return std::set<std::string>(text_system->asked.begin(), text_system->asked.end()); };
    EXPECT_EQ(families(), (std::set<std::string>{"Consolas", "Arial"}));
    // The same texts again, the outer family changed: what it reaches is shaped anew.
    text_system->asked.clear();
    t.update([&](App& cx) {
        (void)window.update_root(cx, [&](Scratch&, Window&, Context<Scratch>& c) {
            *family = std::string(default_font_family);
            c.notify();
        });
    });
    t.run_until_idle();
    // "outer" and "coloured" take the new family, the second through a box that sets a colour but
    // no family. Arial must be missing: "inner" did not change, so its shaping is kept and no font
    // is asked for.
    EXPECT_EQ(families(), std::set<std::string>{std::string(default_font_family)});
}

// A clamped text in a row that shrinks it is measured at its narrowest (cut, with "…")
// before it is laid out at a width where its lines fit the clamp: it shows whole there.
TEST(Layout, AClampedTextMeasuredNarrowShowsWholeWhereItFits) {
    TestApp t;
    auto window = open_scratch(t, [](Window&, Context<Scratch>&) {
        // The text is 8 * 6 = 48 px, 8 more than the room, which is what makes the row shrink it
        // and ask for its narrowest width.
        return div().width(px(40)).text_size(px(10)).line_height(px(14)).child(
            div().id("row").flex_row().line_clamp(2).child(text("aa bb cc")));
    });
    const ElementDebugTree* tree = t.element_tree(window);
    ASSERT_NE(tree, nullptr);
    const ElementDebugNode& shown = tree->nodes[tree->find("row")->children.at(0)];
    // Glyphs of 6 px: its narrowest is three lines (cut to two), at 40 px two lines.
    EXPECT_EQ(shown.lines, (std::vector<std::string>{"aa bb ", "cc"}));
    EXPECT_NEAR(shown.bounds.size.height, 28, near);
}

TEST(Layout, ATextRenderedAgainFollowsItsNewContentSizeFontAndColour) {
    // One look of the same text element and what it should show. The looks are rendered in turn in
    // one window, so each tests what is kept from the one before it; moving a row changes what is
    // tested. The fields with defaults let a row name just what it varies.
    struct Look {
        std::string content;
        float size;
        const char* family;
        std::uint32_t colour;
        std::vector<std::string> lines;
        float width;
        // What shapes nothing: the line height, the line clamp (0: none) and white space.
        float line_height = 30;
        std::size_t clamp = 0;
        bool nowrap = false;
        // The width of the block it is shown in.
        float room = 60;
    };
    // Glyphs of 0.6 em: "aaaa" at 10 px is 24 px wide; the box wraps at 60 px.
    const std::vector<Look> looks{
        {"aaaa", 10, "Consolas", 0x336699, {"aaaa"}, 24},
        {"bb bb bbbb", 10, "Consolas", 0x336699, {"bb bb bbbb"}, 60},
        // Shrunk to 60 px after a measure at its narrowest (three lines).
        {"bb bb bbbb", 20, "Consolas", 0x336699, {"bb bb ", "bbbb"}, 60},
        {"bb bb bbbb", 20, "Consolas", 0x00FF00, {"bb bb ", "bbbb"}, 60},
        {"bb bb bbbb", 10, "Arial", 0x00FF00, {"bb bb bbbb"}, 60},
        {"bb bb bbbb", 10, "Arial", 0x00FF00, {"bb bb bbbb"}, 60},
        // The same font, size and colour in another line height, clamp or white space.
        {"bb bb bbbb", 20, "Arial", 0x00FF00, {"bb bb ", "bbbb"}, 60, 30},
        {"bb bb bbbb", 20, "Arial", 0x00FF00, {"bb bb ", "bbbb"}, 60, 20},
        {"bb bb bbbb", 20, "Arial", 0x00FF00, {"bb b\xE2\x80\xA6"}, 60, 20, 1},
        {"bb bb bbbb", 20, "Arial", 0x00FF00, {"bb bb ", "bbbb"}, 60, 20},
        {"bb bb bbbb", 20, "Arial", 0x00FF00, {"bb bb bbbb"}, 60, 20, 0, true},
        {"bb bb bbbb", 20, "Arial", 0x00FF00, {"bb bb ", "bbbb"}, 60, 20},
        // The same look in a wider block, and back: its lines follow the width.
        {"bb bb bbbb", 20, "Arial", 0x00FF00, {"bb bb bbbb"}, 120, 20, 0, false, 120},
        {"bb bb bbbb", 20, "Arial", 0x00FF00, {"bb bb ", "bbbb"}, 60, 20},
        // Another content of the same length and first letter in the same look: its
        // spaces are elsewhere, so it breaks elsewhere.
        {"b bbbb bbb", 20, "Arial", 0x00FF00, {"b ", "bbbb ", "bbb"}, 60, 20},
    };
    TestApp t;
    auto text_system = std::make_shared<TestTextSystem>();
    // Has the glyphs drawn as monochrome sprites, which are counted and compared by colour at the
    // end of the loop.
    text_system->set_rendering_mode(TextRenderingMode::grayscale);
    t.set_text_system(text_system);
    auto body = [](const Look& look) {
        return [look](Window&, Context<Scratch>&) -> AnyElement {
            auto box = div().id("box").flex_row().text_color(rgb(look.colour)).child(text(look.content));
            // Zero and false leave the box without the style instead of setting it to nothing, so
            // going back to them tests that a clamp or nowrap of an earlier frame is gone.
            if (look.clamp) box.line_clamp(look.clamp);
            if (look.nowrap) box.whitespace_nowrap();
            // Size, line height and family are set on the outer block and reach the text by
            // inheritance; colour, clamp and white space are set one box nearer to it.
            return div()
                .width(px(look.room))
                .text_size(px(look.size))
                .line_height(px(look.line_height))
                .font_family(look.family)
                .child(std::move(box));
        };
    };
    auto window = open_scratch(t, body(looks[0]));
    for (std::size_t i = 0; i < looks.size(); ++i) {
        SCOPED_TRACE(i);
        const Look& look = looks[i];
        t.update([&](App& cx) {
            (void)window.update_root(cx, [&](Scratch& s, Window&, Context<Scratch>& c) {
                s.body = body(look);
                c.notify();
            });
        });
        t.run_until_idle();
        const ElementDebugTree* tree = t.element_tree(window);
        ASSERT_NE(tree, nullptr);
        const ElementDebugNode& shown = tree->nodes[tree->find("box")->children.at(0)];
        EXPECT_EQ(shown.text, look.content);
        EXPECT_EQ(shown.lines, look.lines);
        EXPECT_NEAR(shown.bounds.size.width, look.width, near);
        EXPECT_NEAR(shown.bounds.size.height, look.line_height * static_cast<float>(look.lines.size()), near);
        const Scene& scene = *t.window(window)->last_scene();
        // A clamped text draws the ellipsis in place of what it cuts: "bb b…" is 5 glyphs of 12 px
        // for a content of 10 characters. The count below would not hold for it.
        if (look.clamp) continue;
        // Spaces have a sprite too, so the count equals the length of the content, which is plain
        // ASCII in these looks.
        ASSERT_EQ(scene.monochrome_sprites.size(), look.content.size());
        for (const MonochromeSprite& sprite : scene.monochrome_sprites) {
            EXPECT_EQ(sprite.color, rgb(look.colour));
            // The sprite's height tells the two text sizes apart, so glyphs kept from a look of
            // the other size would be noticed even where the lines agree.
            EXPECT_EQ(sprite.bounds.size.height, look.size > 10 ? 27 : 14);
        }
    }
}
