// The layout answers a box's width from another size it measured in the frame when the
// box's width cannot depend on its height, its height at a known width from its
// max-content size when no width from there on can change it, and its min-content size
// from its max-content size when nothing in it can break, and boxes of some shapes take
// short roads of the general road's sums. These views are laid out by every road, without
// the reuse, and by the general road alone, and every element must land on exactly the
// same box with the same lines, and every box must find the same extent of its content
// (what it scrolls over).

#include "kit_support.h"
#include "vela/canvas.h"
#include "vela/kit/button.h"
#include "vela/kit/menu.h"
#include "vela/kit/resizable.h"
#include "vela/kit/scroll_area.h"
#include "vela/kit/text_input.h"
#include "vela/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace vela;
using namespace vela::kit;
using namespace vela::kit::testing;

namespace {

const char* const words[] = {"ls", "-la", "src/", "build", "main.cpp", "ok", "error:", "42"};

// A terminal's screen of styled cells, wider than the window.
AnyElement cell_grid(int rows, int columns) {
    auto root = div().flex_col().size_full().text_size(px(12)).line_height(px(16)).font_family("Consolas");
    for (int r = 0; r < rows; ++r) {
        auto row = div().flex_row().whitespace_nowrap();
        for (int c = 0; c < columns; ++c)
            row.child(div()
                          .text_color(rgb(0x808080 + static_cast<std::uint32_t>((r * 7 + c) % 64)))
                          .child(text(words[(r + c) % 8])));
        root.child(std::move(row));
    }
    return root;
}

// Rows of small bordered boxes with gaps.
AnyElement box_rows(int rows, int columns) {
    auto root = div().flex_col().size_full().gap(px(1));
    for (int r = 0; r < rows; ++r) {
        auto row = div().flex_row().gap(px(2)).height(px(12));
        for (int c = 0; c < columns; ++c)
            row.child(div()
                          .id(ElementId("cell", static_cast<std::uint64_t>(r * columns + c)))
                          .width(px(14))
                          .rounded(px(2))
                          .border(px(1)));
        root.child(std::move(row));
    }
    return root;
}

const std::string sentence = "The quick brown fox jumps over the lazy dog and keeps on running far away";

// A row measures `box` at its max-content width, then asks its height at the width the
// row gives it (that width, or less in a narrow row).
AnyElement in_a_row(AnyElement box, float text_size = 12, std::optional<float> row_width = std::nullopt) {
    auto row = div().flex_row();
    if (row_width) row.width(px(*row_width));
    return div().flex_col().size_full().text_size(px(text_size)).child(std::move(row).child(std::move(box)));
}

// Boxes of every kind the layout knows, with text that wraps, shrinks and grows.
std::vector<std::pair<const char*, std::function<AnyElement()>>> flex_views() {
    return {
        {"text wraps in a narrow column beside a growing row",
         [] {
             return div()
                 .flex_col()
                 .width(px(140))
                 .padding(px(6))
                 .child(text(sentence))
                 .child(div().flex_row().gap(px(4)).child(text("left")).child(
                     div().flex_1().child(text("grow me past the edge"))));
         }},
        {"flexible items with text shrink to their content or below it",
         [] {
             return div()
                 .flex_row()
                 .width(px(260))
                 .child(div().flex_1().child(text(sentence)))
                 .child(div().flex_1().min_width(px(0)).child(text("a-very-long-unbreakable-word-here")))
                 .child(div().flex_1().overflow_hidden().child(text("clipped words that do not fit")))
                 .child(div().flex_none().padding_x(px(3)).child(text("fixed")));
         }},
        {"a wrapping row of chips",
         [] {
             auto row = div().flex_row().flex_wrap().gap(px(4)).width(px(230)).padding(px(5));
             for (int i = 0; i < 14; ++i)
                 row.child(div().padding(px(3)).border(px(1)).child(text(words[i % 8])));
             return row;
         }},
        {"a wrapping column, whose width follows its height",
         [] {
             // Measured before the row knows its height, the column is one column; the
             // row's maximum then stretches it to 90 px, where it wraps into three.
             auto column = div().flex_col().flex_wrap().gap(px(2));
             for (int i = 0; i < 9; ++i)
                 column.child(div().height(px(20)).child(text(words[i % 8])));
             return div().flex_col().size_full().child(
                 div().flex_row().max_height(px(90)).child(std::move(column)).child(text("after")));
         }},
        {"fractions of the parent: sizes, paddings, minimums and maximums",
         [] {
             return div()
                 .flex_row()
                 .width(px(500))
                 .height(px(200))
                 .child(div().width(relative(0.3f)).padding(relative(0.05f)).child(text(sentence)))
                 .child(div().flex_1().min_width(relative(0.2f)).max_width(relative(0.4f)).child(text(sentence)))
                 .child(div().flex_col().height(relative(0.5f)).child(text("half high")).child(
                     div().max_height(relative(0.3f)).child(text(sentence))));
         }},
        {"a clamped text ends in an ellipsis",
         [] {
             return div().flex_col().width(px(120)).child(div().line_clamp(2).child(text(sentence))).child(
                 div().whitespace_nowrap().overflow_hidden().child(text(sentence)));
         }},
        {"blocks, auto margins, alignment and absolute boxes",
         [] {
             return div()
                 .width(px(400))
                 .padding(px(10))
                 .child(div().width(px(200)).margin_x_auto().child(text("centred block")))
                 .child(div()
                            .flex_row()
                            .items_center()
                            .justify_between()
                            .height(px(40))
                            .child(div().self_end().child(text("end")))
                            .child(div().margin_left(auto_length()).child(text("pushed")))
                            .child(div().position_absolute().top(px(2)).right(px(2)).child(text("badge"))))
                 .child(div().flex_col().items_center().child(text("centre")).child(text(sentence)));
         }},
        // A block of one item takes a short road only for an item in the flow that stretches.
        {"blocks of one item: aligned, placed absolutely, hidden",
         [] {
             return div()
                 .flex_col()
                 .width(px(240))
                 .padding(px(4))
                 .child(div().items_center().child(div().child(text("centred in a block"))))
                 .child(div().child(div().self_end().child(text("at the end"))))
                 .child(div().border(px(2)).child(div().position_absolute().child(text("placed"))))
                 .child(div().child(div().display_none().child(text("hidden"))))
                 .child(text("after them"));
         }},
        {"bare blocks of one item: placed absolutely, hidden",
         [] {
             return div()
                 .flex_col()
                 .width(px(240))
                 .child(div().child(div().position_absolute().child(text("placed"))))
                 .child(div().child(div().display_none().child(text("hidden"))))
                 .child(text("after them"));
         }},
        // A wrapping column's width follows its height: an item as high as the column
        // wraps the next one into a second column once the column's height is known.
        {"a block around a wrapping column, at its own width",
         [] {
             return in_a_row(div().child(
                 div().flex_col().flex_wrap().child(div().height_full().child(text("tall item"))).child(text("next"))));
         }},
        {"nested rows and columns of text, some hidden",
         [] {
             auto outer = div().flex_col().gap(px(3)).width(px(320));
             for (int r = 0; r < 5; ++r) {
                 auto row = div().flex_row().gap(px(6)).items_start();
                 row.child(div().flex_col().child(text(words[r])).child(text(words[r + 1])));
                 row.child(div().flex_1().child(text(sentence.substr(0, 10 + static_cast<std::size_t>(r) * 12))));
                 if (r % 2 == 0) row.child(div().display_none().child(text("hidden")));
                 outer.child(std::move(row));
             }
             return outer;
         }},
        {"a terminal's grid of cells", [] { return cell_grid(12, 40); }},
        // Given back its own max-content width, a row of several texts shares it out again
        // with float sums that may come out a hair short, and a text breaks.
        {"a block around a row of texts, at the row's own width",
         [] {
             return in_a_row(div().child(div().flex_row().child(text("a b")).child(text("c d")).child(text("ef ghi"))));
         }},
        // Its padding taken off the width it was given leaves a hair less than the text.
        {"a padded block at its own width",
         [] { return in_a_row(div().padding_x(px(3)).child(text("abc defg")), 13); }},
        {"a block with a maximum width narrower than its text",
         [] { return in_a_row(div().max_width(px(30)).child(text("two words here"))); }},
        {"a block narrower than its text in a narrow row",
         [] { return in_a_row(div().child(text("two words here")), 12, 40); }},
        {"an item half its block's width",
         [] { return in_a_row(div().child(div().width(relative(0.5f)).child(text("two words here")))); }},
        {"an item padded above and below by a fraction of its block's width",
         [] { return in_a_row(div().child(div().padding_y(relative(0.1f)).child(text("two words here")))); }},
        // Grown past its max-content width, the block is higher: the padding follows its width.
        {"a canvas padded by a fraction of its growing block's width",
         [] {
             return in_a_row(
                 div().flex_grow().child(canvas([](Bounds<float>, Window&, App&) {}).padding_y(relative(0.1f))), 12, 200);
         }},
        // A box is as wide at min-content as at max-content only when no text in it breaks.
        {"a narrow row of one-word cells and a cell of two words",
         [] {
             return in_a_row(div()
                                 .flex_row()
                                 .child(div().child(text("one")))
                                 .child(div().child(text("two words")))
                                 .child(div().child(text("three"))),
                             12, 50);
         }},
        {"a narrow row of one-word cells",
         [] {
             return in_a_row(div().flex_row().child(div().child(text("one"))).child(div().child(text("two"))), 12, 30);
         }},
        // A row too narrow for the boxes that do not shrink: the others, from nothing, are
        // held at their automatic minimums (nothing for one that clips).
        {"a narrow row of boxes that shrink from nothing beside boxes that do not",
         [] {
             return div().flex_col().size_full().text_size(px(12)).child(
                 div()
                     .flex_row()
                     .width(px(40))
                     .child(div().flex_1().child(text("one two")))
                     .child(div().flex_1().overflow_hidden().child(text("clipped")))
                     .child(div().flex_none().child(text("a-long-unbreakable-word")))
                     .child(div().flex_none().overflow_hidden().child(text("clipped too")))
                     .child(div().flex_1().child(text("three"))));
         }},
        // A row a little too narrow for items whose minimums lie a hair below their bases:
        // they shrink from their bases by their shares of the lack, short of their minimums.
        {"a row a hair too narrow for items that may shrink a little",
         [] {
             auto item = [](const char* content) {
                 return div().flex_basis(px(60)).min_width(px(59.6f)).child(text(content));
             };
             return div().flex_col().size_full().text_size(px(12)).child(
                 div().flex_row().width(px(119.6f)).child(item("one")).child(item("two")));
         }},
        // Measured at the width of its column, before its height is known (as a grid's
        // rows are), a row shrinks its cells to their automatic minimums: a box that
        // clips may shrink below its text, one with a maximum width to that.
        {"a narrow column's row of one-word cells that clip or have a maximum width",
         [] {
             return div().flex_col().size_full().text_size(px(12)).child(
                 div().flex_col().width(px(30)).child(div()
                                                          .flex_row()
                                                          .child(div().overflow_hidden().child(text("clipped")))
                                                          .child(div().max_width(px(12)).child(text("limited")))
                                                          .child(div().child(text("two")))));
         }},
        // A grid's row wider than the window shrinks its cells to their automatic
        // minimums: a cell that clips may shrink below its text, one with a maximum width
        // no further than that.
        {"a row of a grid wider than the window, with cells that clip or have a maximum width",
         [] {
             auto row = div().flex_row().whitespace_nowrap();
             for (int c = 0; c < 40; ++c) {
                 auto cell = div();
                 if (c % 3 == 1) cell.overflow_hidden();
                 if (c % 3 == 2) cell.max_width(px(12));
                 row.child(std::move(cell).child(text(words[c % 8])));
             }
             return div().flex_col().size_full().text_size(px(12)).child(std::move(row));
         }},
        {"a block of texts and a row of one text, at their own widths",
         [] {
             return in_a_row(div()
                                 .flex_col()
                                 .child(text("first line of it"))
                                 .child(div().flex_row().child(div().flex_1().child(text("a b c"))))
                                 .child(div().line_clamp(1).child(text("clamped\nto one line"))));
         }},
        // Laid out at a height other than its own: the row stretches it to its tallest item.
        {"texts stretched in a row beside a taller box",
         [] {
             return in_a_row(div()
                                 .flex_row()
                                 .child(text("short"))
                                 .child(div().height(px(40)).child(text("a taller box")))
                                 .child(text("a text that may wrap")));
         }},
        {"rows of boxes", [] { return box_rows(10, 30); }},
        // Rows and columns of boxes of a size of their own along them, placed without item
        // records, and such lines that are not such: filled exactly, too short, wrapping
        // (with room to spare, or none by the sums of its lines), or with a box that has a margin, a minimum,
        // a height too, a basis, an inset, that grows or shrinks not, aligns itself, is hidden or placed
        // absolutely. Their empty boxes are sized without being measured: with padding (of px, rem or a
        // fraction of the row, across and down) and borders of their own (of px, rem, or a fraction, which
        // counts for nothing), clipping, beside an auto margin or a maximum.
        // And rows of empty boxes measured in their column first, placed at the sizes found there.
        {"rows and columns of boxes sized along them, and lines with a box of another kind",
         [] {
             auto box = [](float along) { return div().width(px(along)).border(px(1)); };
             auto tall = [](float along) { return div().height(px(along)).padding(px(1)); };
             auto row = [] { return div().flex_row().height(px(14)).gap(px(2)); };
             auto rows = div().flex_col().width(px(120)).gap(px(1)).padding(px(3)).border(px(1));
             rows.child(row().child(box(10)).child(box(20)).child(box(7.5f)));
             rows.child(row().justify_center().padding(px(2)).child(box(10)).child(box(20)));
             rows.child(row().justify_between().child(box(10)).child(box(20)).child(box(5)));
             rows.child(row().justify_around().child(box(10)).child(box(20)).child(box(5)));
             rows.child(row().justify_end().child(div().width(relative(0.25f))).child(div().width(rems(1.5f)))
                            .child(box(4).child(text("ab"))));
             rows.child(row().child(box(38)).child(box(38)).child(box(38)));
             rows.child(row().child(box(60)).child(box(60)).child(box(30)));
             // Boxes that fit the row by their sizes alone but not with the gaps between them.
             rows.child(row().child(box(37)).child(box(37)).child(box(37)));
             rows.child(row().flex_wrap().child(box(50)).child(box(50)).child(box(50)));
             // Summed with their gaps, 59.1999969 px, a hair less than the row; summed a box
             // at a time as a wrapping row breaks its lines, the last one goes past it.
             rows.child(row().flex_wrap().gap(px(0.7f)).width(px(59.2000008f)).child(box(23)).child(box(15.7f))
                            .child(box(19.1f)));
             rows.child(row().child(box(10)).child(box(10).margin_left(px(3))).child(box(10)));
             rows.child(row().child(box(10)).child(box(10).min_width(px(15))).child(box(10)));
             rows.child(row().child(box(10)).child(box(10).max_height(px(5))).child(box(10)));
             rows.child(row().child(box(10)).child(box(10).height(px(6))).child(box(10)));
             rows.child(row().child(box(10)).child(box(10).flex_basis(px(30))).child(box(10)));
             rows.child(row().child(box(10)).child(box(10).top(px(3))).child(box(10)));
             rows.child(row().child(box(10)).child(box(10).flex_grow()).child(box(10)));
             rows.child(row().child(box(10)).child(box(10).flex_shrink(0)).child(box(10)));
             rows.child(row().child(box(10)).child(box(10).self_center()).child(box(10)));
             rows.child(row().items_end().child(box(10)).child(box(10)));
             rows.child(row().child(box(10)).child(box(10).display_none()).child(box(10)));
             rows.child(row().child(box(10)).child(box(10).position_absolute()).child(box(10)));
             rows.child(row()
                            .child(box(10).padding_x(relative(0.05f)))
                            .child(box(12).padding(px(2)).border(px(3)))
                            .child(box(9).padding_y(rems(0.25f)).border(px(0))));
             rows.child(row()
                            .child(box(10).padding_y(relative(0.05f)))
                            .child(box(9).border(rems(0.125f)))
                            .child(box(8).padding_x(relative(0.05f)).border(relative(0.1f))));
             rows.child(row().child(box(10).overflow_hidden()).child(box(10).margin_left(auto_length())));
             rows.child(row().child(box(10)).child(box(10).max_width(px(6))).child(box(10)));
             rows.child(
                 row().child(box(60).overflow_hidden()).child(box(60)).child(box(30).overflow_hidden()));
             rows.child(row().child(box(30).padding(relative(0.1f))).child(box(60)).child(box(60)));
             auto measured = div().flex_col().width(px(90)).gap(px(1));
             measured.child(div()
                                .flex_row()
                                .gap(px(2))
                                .child(div().border(px(1)))
                                .child(div().flex_grow().padding(px(2)).border(px(1)))
                                .child(text("ab"))
                                .child(div().padding_x(relative(0.1f))));
             measured.child(div().flex_row().child(div().padding(px(3))).child(div().flex_1().border(px(2))));
             rows.child(std::move(measured));
             auto column = div().flex_col().height(px(90)).gap(px(3)).justify_end().padding(px(2));
             column.child(tall(12)).child(tall(20).child(text("a text across"))).child(tall(6));
             auto full = div().flex_col().height(px(30)).child(tall(15)).child(tall(15));
             return div().flex_row().size_full().text_size(px(10)).child(std::move(rows)).child(
                 div().flex_col().width(px(80)).child(std::move(column)).child(std::move(full)));
         }},
        // Rows of cells of one text each, measured without item records, and rows that
        // look alike but are not such: too narrow, with a cell of two words, one that
        // clips, one that does not shrink, one with a margin or a width, a hidden or an
        // absolutely placed one, or wrapping into lines; wide, with a cell that grows and
        // one around a padded canvas; of a height of their own; with gaps, at their own
        // width; and as wide as its cells, where the sums of the flexing leave them a hair
        // of room to grow.
        {"rows of cells of one text each, and rows of such cells and one of another kind",
         [] {
             auto row = [] { return div().flex_row(); };
             auto cell = [](const char* content) { return div().child(text(content)); };
             auto narrow = div().flex_col().width(px(60));
             narrow.child(row().child(cell("one")).child(cell("two")).child(cell("three")));
             narrow.child(row().child(cell("one")).child(cell("two words")).child(cell("three")));
             narrow.child(
                 row().child(cell("one")).child(cell("clipped").overflow_hidden()).child(cell("three")));
             narrow.child(row().child(cell("one")).child(cell("fixed").flex_shrink(0)).child(cell("three")));
             narrow.child(
                 row().child(cell("one")).child(cell("margin").margin_left(px(4))).child(cell("three")));
             narrow.child(row().child(cell("one")).child(cell("sized").width(px(20))).child(cell("three")));
             narrow.child(row().child(cell("one")).child(cell("hidden").display_none()).child(cell("three")));
             narrow.child(
                 row().child(cell("one")).child(cell("placed").position_absolute()).child(cell("three")));
             narrow.child(row().height(px(30)).child(cell("one")).child(cell("two")).child(cell("three")));
             narrow.child(row().flex_wrap().child(cell("one")).child(cell("two")).child(cell("three")));
             auto wide = div().flex_col().width(px(300));
             wide.child(row().child(cell("one")).child(cell("two")));
             wide.child(row().child(cell("one")).child(cell("grows").flex_grow()).child(cell("three")));
             wide.child(row().child(cell("one")).child(div().child(canvas([](Bounds<float>, Window&, App&) {
                                                                   }).padding(px(3)))));
             return div()
                 .flex_col()
                 .size_full()
                 .text_size(px(12))
                 .child(std::move(narrow))
                 .child(std::move(wide))
                 // Four cells 12.6 px wide (as floats are), summed: 50.39999771 px; cells of
                 // 3, 8 and 1 letters with gaps of 0.3 px, summed: 51.0000038 px.
                 .child(div()
                            .flex_col()
                            .width(px(50.39999771f))
                            .text_size(px(7))
                            .child(row()
                                       .child(cell("abc"))
                                       .child(cell("def"))
                                       .child(cell("ghi"))
                                       .child(cell("jkl"))))
                 .child(
                     div()
                         .flex_col()
                         .width(px(51.0000038f))
                         .text_size(px(7))
                         .child(
                             row().gap(px(0.3f)).child(cell("abc")).child(cell("abcdefgh")).child(cell("a"))))
                 .child(row().child(
                     row().gap(px(3)).child(cell("one")).child(cell("two")).child(cell("three"))));
         }},
        // Rows of cells measured in their column and placed at the sizes found there:
        // along the row by each justify rule, with gaps and padding, across it stretched
        // to the cell of two lines or, for a cell that aligns itself, not.
        {"padded rows of cells by each justify rule, one with a cell aligned to its start",
         [] {
             auto column = div().flex_col().size_full().text_size(px(12));
             for (int r = 0; r < 6; ++r) {
                 auto row = div().flex_row().gap(px(3)).padding(px(2)).child(div().child(text("two\nlines")));
                 if (r == 1) row.justify_end();
                 if (r == 2) row.justify_center();
                 if (r == 3) row.justify_between();
                 if (r == 4) row.justify_around();
                 for (int c = 0; c < 4; ++c) {
                     auto cell = div();
                     if (r == 5 && c == 2) cell.self_start();
                     row.child(std::move(cell).child(text(words[(r + c) % 8])));
                 }
                 column.child(std::move(row));
             }
             return column;
         }},
        // Rows of one-word cells measured in their column and placed at the sizes found
        // there, one cell of a larger text making each row taller than the others: a cell
        // that aligns itself, or every cell of a row that aligns its items, keeps its own
        // height where the rest stretch.
        {"rows of one-word cells with a taller one, some aligned otherwise than stretched",
         [] {
             auto column = div().flex_col().size_full().text_size(px(12));
             for (int r = 0; r < 3; ++r) {
                 auto row = div().flex_row().gap(px(2));
                 if (r == 1) row.items_center();
                 for (int c = 0; c < 4; ++c) {
                     auto cell = div();
                     if (c == 1) cell.text_size(px(20));
                     if (r == 2 && c == 2) cell.self_end();
                     row.child(std::move(cell).child(text(words[(r + c) % 8])));
                 }
                 column.child(std::move(row));
             }
             return column;
         }},
    };
}

TEST(LayoutAgreement, BoxesOfEveryKindLayOutAlikeWithSizesReusedOrMeasured) {
    for (auto& [name, view] : flex_views()) {
        for (Size<float> size : {Size<float>{800, 600}, Size<float>{300, 200}}) {
            TestApp t;
            auto page = open_page(t, [view](Window&, Context<Page>&) { return view(); }, size);
            EXPECT_EQ(t.layout_difference(page.window), "") << name << " in " << size.width;
            EXPECT_GT(t.element_tree(page.window)->nodes.size(), 5u) << name;
        }
    }
}

TEST(LayoutAgreement, TheKitsComponentsLayOutAlikeWithSizesReusedOrMeasured) {
    TestApp t;
    auto input = TextInput::create(t.app(), "some text typed in", "Name");
    auto empty = TextInput::create(t.app(), "", "A placeholder that is long enough to wrap");
    auto state = new_resize_state();
    auto page = open_page(t, [=](Window& window, Context<Page>& cx) -> AnyElement {
        auto buttons = div().flex_row().flex_wrap().gap(px(6));
        buttons.child(button("save").label("Save").primary().build(cx));
        buttons.child(button("cancel").label("Cancel").small().build(cx));
        buttons.child(button("ghost").label("A ghost with a longer label").ghost().build(cx));
        buttons.child(button("delete").label("Delete").danger_outline().tooltip("Deletes it").build(cx));
        buttons.child(switch_("wrap").checked(true).build(cx));
        buttons.child(dropdown_button("more", [](Window&, App&) { return std::vector<vela::kit::MenuItem>{}; }).label("More").build(cx));
        auto list = scroll_area("list");
        for (int i = 0; i < 30; ++i)
            std::move(list).child(div().flex_row().gap(px(4)).child(text(words[i % 8])).child(text(sentence)));
        auto panels = resizable_group("split", Axis::horizontal, state)
                          .child(resizable_panel().min_size(80).child(text(sentence)))
                          .child(resizable_panel().min_size(80).child(std::move(list).build(window, cx)))
                          .child(resizable_panel().min_size(80).child(div().flex_col().child(AnyView(input)).child(
                              AnyView(empty))));
        return div()
            .flex_col()
            .size_full()
            .gap(px(8))
            .child(std::move(buttons))
            .child(div().flex_1().child(std::move(panels).build(cx)));
    });
    EXPECT_EQ(t.layout_difference(page.window), "");
    EXPECT_GT(t.element_tree(page.window)->nodes.size(), 100u);
}

}  // namespace
