#pragma once
// The fluent style setters every styled element offers. Each returns the element as an
// rvalue, so a tree reads as one expression and an element kept in a variable can still
// be changed step by step:
//
//   div().flex_col().gap(rems(0.5f)).padding(px(8)).background(rgb(0x1F2329)).child(...)

#include "vela/style.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vela {

template <class D>
class Styled {
  public:
    // --- Display and flex ---
    D&& block() {
        return set_layout([](LayoutStyle& s) { s.display = Display::block; });
    }
    D&& flex() {
        return set_layout([](LayoutStyle& s) { s.display = Display::flex; });
    }
    D&& flex_row() {
        return set_layout([](LayoutStyle& s) {
            s.display = Display::flex;
            s.direction = FlexDirection::row;
        });
    }
    D&& flex_col() {
        return set_layout([](LayoutStyle& s) {
            s.display = Display::flex;
            s.direction = FlexDirection::column;
        });
    }
    D&& display_none() {
        return set_layout([](LayoutStyle& s) { s.display = Display::none; });
    }
    D&& flex_wrap() {
        return set_layout([](LayoutStyle& s) { s.wrap = FlexWrap::wrap; });
    }
    D&& items_stretch() {
        return set_layout([](LayoutStyle& s) { s.align_items = AlignItems::stretch; });
    }
    D&& items_start() {
        return set_layout([](LayoutStyle& s) { s.align_items = AlignItems::start; });
    }
    D&& items_end() {
        return set_layout([](LayoutStyle& s) { s.align_items = AlignItems::end; });
    }
    D&& items_center() {
        return set_layout([](LayoutStyle& s) { s.align_items = AlignItems::center; });
    }
    D&& self_start() {
        return set_layout([](LayoutStyle& s) { s.align_self = AlignItems::start; });
    }
    D&& self_end() {
        return set_layout([](LayoutStyle& s) { s.align_self = AlignItems::end; });
    }
    D&& self_center() {
        return set_layout([](LayoutStyle& s) { s.align_self = AlignItems::center; });
    }
    D&& self_stretch() {
        return set_layout([](LayoutStyle& s) { s.align_self = AlignItems::stretch; });
    }
    D&& justify_start() {
        return set_layout([](LayoutStyle& s) { s.justify_content = JustifyContent::start; });
    }
    D&& justify_end() {
        return set_layout([](LayoutStyle& s) { s.justify_content = JustifyContent::end; });
    }
    D&& justify_center() {
        return set_layout([](LayoutStyle& s) { s.justify_content = JustifyContent::center; });
    }
    D&& justify_between() {
        return set_layout([](LayoutStyle& s) { s.justify_content = JustifyContent::space_between; });
    }
    D&& justify_around() {
        return set_layout([](LayoutStyle& s) { s.justify_content = JustifyContent::space_around; });
    }
    D&& gap(Length v) {
        return set_layout([v](LayoutStyle& s) { s.gap = {v, v}; });
    }
    D&& gap_x(Length v) {
        return set_layout([v](LayoutStyle& s) { s.gap.width = v; });
    }
    D&& gap_y(Length v) {
        return set_layout([v](LayoutStyle& s) { s.gap.height = v; });
    }
    D&& flex_grow(float v = 1) {
        return set_layout([v](LayoutStyle& s) { s.flex_grow = v; });
    }
    D&& flex_shrink(float v = 1) {
        return set_layout([v](LayoutStyle& s) { s.flex_shrink = v; });
    }
    D&& flex_basis(Length v) {
        return set_layout([v](LayoutStyle& s) { s.flex_basis = v; });
    }
    // Grows and shrinks from nothing: shares the free room with its siblings.
    D&& flex_1() {
        return set_layout([](LayoutStyle& s) {
            s.flex_grow = 1;
            s.flex_shrink = 1;
            s.flex_basis = relative(0);
        });
    }
    // Keeps its own size.
    D&& flex_none() {
        return set_layout([](LayoutStyle& s) {
            s.flex_grow = 0;
            s.flex_shrink = 0;
            s.flex_basis = auto_length();
        });
    }

    // --- Spacing ---
    D&& padding(Length v) {
        return set_layout([v](LayoutStyle& s) { s.padding = {v, v, v, v}; });
    }
    D&& padding_x(Length v) {
        return set_layout([v](LayoutStyle& s) {
            s.padding.left = v;
            s.padding.right = v;
        });
    }
    D&& padding_y(Length v) {
        return set_layout([v](LayoutStyle& s) {
            s.padding.top = v;
            s.padding.bottom = v;
        });
    }
    D&& padding_top(Length v) {
        return set_layout([v](LayoutStyle& s) { s.padding.top = v; });
    }
    D&& padding_right(Length v) {
        return set_layout([v](LayoutStyle& s) { s.padding.right = v; });
    }
    D&& padding_bottom(Length v) {
        return set_layout([v](LayoutStyle& s) { s.padding.bottom = v; });
    }
    D&& padding_left(Length v) {
        return set_layout([v](LayoutStyle& s) { s.padding.left = v; });
    }
    D&& margin(Length v) {
        return set_layout([v](LayoutStyle& s) { s.margin = {v, v, v, v}; });
    }
    D&& margin_x(Length v) {
        return set_layout([v](LayoutStyle& s) {
            s.margin.left = v;
            s.margin.right = v;
        });
    }
    D&& margin_y(Length v) {
        return set_layout([v](LayoutStyle& s) {
            s.margin.top = v;
            s.margin.bottom = v;
        });
    }
    D&& margin_top(Length v) {
        return set_layout([v](LayoutStyle& s) { s.margin.top = v; });
    }
    D&& margin_right(Length v) {
        return set_layout([v](LayoutStyle& s) { s.margin.right = v; });
    }
    D&& margin_bottom(Length v) {
        return set_layout([v](LayoutStyle& s) { s.margin.bottom = v; });
    }
    D&& margin_left(Length v) {
        return set_layout([v](LayoutStyle& s) { s.margin.left = v; });
    }
    // Centres the box across its parent.
    D&& margin_x_auto() { return margin_x(auto_length()); }

    // --- Size ---
    D&& width(Length v) {
        return set_layout([v](LayoutStyle& s) { s.size.width = v; });
    }
    D&& height(Length v) {
        return set_layout([v](LayoutStyle& s) { s.size.height = v; });
    }
    D&& size(Length v) {
        return set_layout([v](LayoutStyle& s) { s.size = {v, v}; });
    }
    D&& width_full() { return width(relative(1)); }
    D&& height_full() { return height(relative(1)); }
    D&& size_full() { return size(relative(1)); }
    D&& min_width(Length v) {
        return set_layout([v](LayoutStyle& s) { s.min_size.width = v; });
    }
    D&& min_height(Length v) {
        return set_layout([v](LayoutStyle& s) { s.min_size.height = v; });
    }
    D&& max_width(Length v) {
        return set_layout([v](LayoutStyle& s) { s.max_size.width = v; });
    }
    D&& max_height(Length v) {
        return set_layout([v](LayoutStyle& s) { s.max_size.height = v; });
    }

    // --- Position ---
    D&& position_relative() {
        return set_layout([](LayoutStyle& s) { s.position = Position::relative; });
    }
    D&& position_absolute() {
        return set_layout([](LayoutStyle& s) { s.position = Position::absolute; });
    }
    D&& top(Length v) {
        return set_layout([v](LayoutStyle& s) { s.inset.top = v; });
    }
    D&& right(Length v) {
        return set_layout([v](LayoutStyle& s) { s.inset.right = v; });
    }
    D&& bottom(Length v) {
        return set_layout([v](LayoutStyle& s) { s.inset.bottom = v; });
    }
    D&& left(Length v) {
        return set_layout([v](LayoutStyle& s) { s.inset.left = v; });
    }
    D&& inset(Length v) {
        return set_layout([v](LayoutStyle& s) { s.inset = {v, v, v, v}; });
    }

    // --- Overflow ---
    D&& overflow_hidden() {
        return set_layout([](LayoutStyle& s) { s.overflow = {Overflow::hidden, Overflow::hidden}; });
    }
    D&& overflow_x_hidden() {
        return set_layout([](LayoutStyle& s) { s.overflow.x = Overflow::hidden; });
    }
    D&& overflow_y_hidden() {
        return set_layout([](LayoutStyle& s) { s.overflow.y = Overflow::hidden; });
    }
    // Scrolls its content vertically; the position is kept under the box's id.
    D&& overflow_y_scroll() {
        return set_layout([](LayoutStyle& s) { s.overflow.y = Overflow::scroll; });
    }

    // --- Border, corners, background ---
    D&& border(Length v) {
        return set_layout([v](LayoutStyle& s) { s.border_widths = {v, v, v, v}; });
    }
    D&& border_top(Length v) {
        return set_layout([v](LayoutStyle& s) { s.border_widths.top = v; });
    }
    D&& border_right(Length v) {
        return set_layout([v](LayoutStyle& s) { s.border_widths.right = v; });
    }
    D&& border_bottom(Length v) {
        return set_layout([v](LayoutStyle& s) { s.border_widths.bottom = v; });
    }
    D&& border_left(Length v) {
        return set_layout([v](LayoutStyle& s) { s.border_widths.left = v; });
    }
    D&& border_color(Hsla c) {
        return set_look([c](LookStyle& s) { s.border_color = c; });
    }
    D&& rounded(Length v) {
        return set_look([v](LookStyle& s) { s.corner_radii = {v, v, v, v}; });
    }
    // A radius larger than the box: its short side becomes a half circle.
    D&& rounded_full() { return rounded(px(9999)); }
    D&& rounded_top_left(Length v) {
        return set_look([v](LookStyle& s) { s.corner_radii.top_left = v; });
    }
    D&& rounded_top_right(Length v) {
        return set_look([v](LookStyle& s) { s.corner_radii.top_right = v; });
    }
    D&& rounded_bottom_right(Length v) {
        return set_look([v](LookStyle& s) { s.corner_radii.bottom_right = v; });
    }
    D&& rounded_bottom_left(Length v) {
        return set_look([v](LookStyle& s) { s.corner_radii.bottom_left = v; });
    }
    D&& background(Hsla c) {
        return set_look([c](LookStyle& s) { s.background = c; });
    }

    // --- Text ---
    D&& text_color(Hsla c) {
        return set_text([c](TextStyleRefinement& t) { t.color = c; });
    }
    D&& text_size(Length v) {
        return set_text([v](TextStyleRefinement& t) { t.font_size = v; });
    }
    D&& font_weight(float w) {
        return set_text([w](TextStyleRefinement& t) { t.font_weight = w; });
    }
    D&& font_family(std::string_view family) {
        return set_text(
            [family](TextStyleRefinement& t) { t.font_family = detail::font_family_named(family); });
    }
    D&& italic() {
        return set_text([](TextStyleRefinement& t) { t.italic = true; });
    }
    D&& line_height(Length v) {
        return set_text([v](TextStyleRefinement& t) { t.line_height = v; });
    }
    D&& line_clamp(std::size_t lines) {
        return set_text([lines](TextStyleRefinement& t) {
            t.line_clamp = static_cast<std::uint32_t>(std::min<std::size_t>(lines, UINT32_MAX));
        });
    }
    D&& whitespace_nowrap() {
        return set_text([](TextStyleRefinement& t) { t.white_space = WhiteSpace::nowrap; });
    }

    D&& cursor(CursorStyle c) {
        return set_look([c](LookStyle& s) { s.cursor = c; });
    }
    D&& cursor_pointer() { return cursor(CursorStyle::pointing_hand); }

  protected:
    // D gives the part of its style a setter changes: writable_layout(), writable_look()
    // and writable_text().
    template <class F>
    D&& set_layout(F&& f) {
        auto& self = static_cast<D&>(*this);
        f(self.writable_layout());
        return std::move(self);
    }
    template <class F>
    D&& set_look(F&& f) {
        auto& self = static_cast<D&>(*this);
        f(self.writable_look());
        return std::move(self);
    }
    template <class F>
    D&& set_text(F&& f) {
        auto& self = static_cast<D&>(*this);
        f(self.writable_text());
        return std::move(self);
    }
};

// A style change as a hover or drag-over style states it; changes of colour, border and
// cursor take effect (the layout stays as it was).
class StyleRefinement : public Styled<StyleRefinement> {
  public:
    explicit StyleRefinement(Style& style) : style_(style) {}
    Style& style() { return style_; }

  private:
    friend class Styled<StyleRefinement>;
    LayoutStyle& writable_layout() { return style_; }
    LookStyle& writable_look() { return style_; }
    TextStyleRefinement& writable_text() { return style_.text; }

    Style& style_;
};

}  // namespace vela
