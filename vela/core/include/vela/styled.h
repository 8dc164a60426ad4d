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
        return set([](Style& s) { s.display = Display::block; });
    }
    D&& flex() {
        return set([](Style& s) { s.display = Display::flex; });
    }
    D&& flex_row() {
        return set([](Style& s) {
            s.display = Display::flex;
            s.direction = FlexDirection::row;
        });
    }
    D&& flex_col() {
        return set([](Style& s) {
            s.display = Display::flex;
            s.direction = FlexDirection::column;
        });
    }
    D&& display_none() {
        return set([](Style& s) { s.display = Display::none; });
    }
    D&& flex_wrap() {
        return set([](Style& s) { s.wrap = FlexWrap::wrap; });
    }
    D&& items_stretch() {
        return set([](Style& s) { s.align_items = AlignItems::stretch; });
    }
    D&& items_start() {
        return set([](Style& s) { s.align_items = AlignItems::start; });
    }
    D&& items_end() {
        return set([](Style& s) { s.align_items = AlignItems::end; });
    }
    D&& items_center() {
        return set([](Style& s) { s.align_items = AlignItems::center; });
    }
    D&& self_start() {
        return set([](Style& s) { s.align_self = AlignItems::start; });
    }
    D&& self_end() {
        return set([](Style& s) { s.align_self = AlignItems::end; });
    }
    D&& self_center() {
        return set([](Style& s) { s.align_self = AlignItems::center; });
    }
    D&& self_stretch() {
        return set([](Style& s) { s.align_self = AlignItems::stretch; });
    }
    D&& justify_start() {
        return set([](Style& s) { s.justify_content = JustifyContent::start; });
    }
    D&& justify_end() {
        return set([](Style& s) { s.justify_content = JustifyContent::end; });
    }
    D&& justify_center() {
        return set([](Style& s) { s.justify_content = JustifyContent::center; });
    }
    D&& justify_between() {
        return set([](Style& s) { s.justify_content = JustifyContent::space_between; });
    }
    D&& justify_around() {
        return set([](Style& s) { s.justify_content = JustifyContent::space_around; });
    }
    D&& gap(Length v) {
        return set([v](Style& s) { s.gap = {v, v}; });
    }
    D&& gap_x(Length v) {
        return set([v](Style& s) { s.gap.width = v; });
    }
    D&& gap_y(Length v) {
        return set([v](Style& s) { s.gap.height = v; });
    }
    D&& flex_grow(float v = 1) {
        return set([v](Style& s) { s.flex_grow = v; });
    }
    D&& flex_shrink(float v = 1) {
        return set([v](Style& s) { s.flex_shrink = v; });
    }
    D&& flex_basis(Length v) {
        return set([v](Style& s) { s.flex_basis = v; });
    }
    // Grows and shrinks from nothing: shares the free room with its siblings.
    D&& flex_1() {
        return set([](Style& s) {
            s.flex_grow = 1;
            s.flex_shrink = 1;
            s.flex_basis = relative(0);
        });
    }
    // Keeps its own size.
    D&& flex_none() {
        return set([](Style& s) {
            s.flex_grow = 0;
            s.flex_shrink = 0;
            s.flex_basis = auto_length();
        });
    }

    // --- Spacing ---
    D&& padding(Length v) {
        return set([v](Style& s) { s.padding = {v, v, v, v}; });
    }
    D&& padding_x(Length v) {
        return set([v](Style& s) {
            s.padding.left = v;
            s.padding.right = v;
        });
    }
    D&& padding_y(Length v) {
        return set([v](Style& s) {
            s.padding.top = v;
            s.padding.bottom = v;
        });
    }
    D&& padding_top(Length v) {
        return set([v](Style& s) { s.padding.top = v; });
    }
    D&& padding_right(Length v) {
        return set([v](Style& s) { s.padding.right = v; });
    }
    D&& padding_bottom(Length v) {
        return set([v](Style& s) { s.padding.bottom = v; });
    }
    D&& padding_left(Length v) {
        return set([v](Style& s) { s.padding.left = v; });
    }
    D&& margin(Length v) {
        return set([v](Style& s) { s.margin = {v, v, v, v}; });
    }
    D&& margin_x(Length v) {
        return set([v](Style& s) {
            s.margin.left = v;
            s.margin.right = v;
        });
    }
    D&& margin_y(Length v) {
        return set([v](Style& s) {
            s.margin.top = v;
            s.margin.bottom = v;
        });
    }
    D&& margin_top(Length v) {
        return set([v](Style& s) { s.margin.top = v; });
    }
    D&& margin_right(Length v) {
        return set([v](Style& s) { s.margin.right = v; });
    }
    D&& margin_bottom(Length v) {
        return set([v](Style& s) { s.margin.bottom = v; });
    }
    D&& margin_left(Length v) {
        return set([v](Style& s) { s.margin.left = v; });
    }
    // Centres the box across its parent.
    D&& margin_x_auto() { return margin_x(auto_length()); }

    // --- Size ---
    D&& width(Length v) {
        return set([v](Style& s) { s.size.width = v; });
    }
    D&& height(Length v) {
        return set([v](Style& s) { s.size.height = v; });
    }
    D&& size(Length v) {
        return set([v](Style& s) { s.size = {v, v}; });
    }
    D&& width_full() { return width(relative(1)); }
    D&& height_full() { return height(relative(1)); }
    D&& size_full() { return size(relative(1)); }
    D&& min_width(Length v) {
        return set([v](Style& s) { s.min_size.width = v; });
    }
    D&& min_height(Length v) {
        return set([v](Style& s) { s.min_size.height = v; });
    }
    D&& max_width(Length v) {
        return set([v](Style& s) { s.max_size.width = v; });
    }
    D&& max_height(Length v) {
        return set([v](Style& s) { s.max_size.height = v; });
    }

    // --- Position ---
    D&& position_relative() {
        return set([](Style& s) { s.position = Position::relative; });
    }
    D&& position_absolute() {
        return set([](Style& s) { s.position = Position::absolute; });
    }
    D&& top(Length v) {
        return set([v](Style& s) { s.inset.top = v; });
    }
    D&& right(Length v) {
        return set([v](Style& s) { s.inset.right = v; });
    }
    D&& bottom(Length v) {
        return set([v](Style& s) { s.inset.bottom = v; });
    }
    D&& left(Length v) {
        return set([v](Style& s) { s.inset.left = v; });
    }
    D&& inset(Length v) {
        return set([v](Style& s) { s.inset = {v, v, v, v}; });
    }

    // --- Overflow ---
    D&& overflow_hidden() {
        return set([](Style& s) { s.overflow = {Overflow::hidden, Overflow::hidden}; });
    }
    D&& overflow_x_hidden() {
        return set([](Style& s) { s.overflow.x = Overflow::hidden; });
    }
    D&& overflow_y_hidden() {
        return set([](Style& s) { s.overflow.y = Overflow::hidden; });
    }
    // Scrolls its content vertically; the position is kept under the box's id.
    D&& overflow_y_scroll() {
        return set([](Style& s) { s.overflow.y = Overflow::scroll; });
    }

    // --- Border, corners, background ---
    D&& border(Length v) {
        return set([v](Style& s) { s.border_widths = {v, v, v, v}; });
    }
    D&& border_top(Length v) {
        return set([v](Style& s) { s.border_widths.top = v; });
    }
    D&& border_right(Length v) {
        return set([v](Style& s) { s.border_widths.right = v; });
    }
    D&& border_bottom(Length v) {
        return set([v](Style& s) { s.border_widths.bottom = v; });
    }
    D&& border_left(Length v) {
        return set([v](Style& s) { s.border_widths.left = v; });
    }
    D&& border_color(Hsla c) {
        return set([c](Style& s) { s.border_color = c; });
    }
    D&& rounded(Length v) {
        return set([v](Style& s) { s.corner_radii = {v, v, v, v}; });
    }
    // A radius larger than the box: its short side becomes a half circle.
    D&& rounded_full() { return rounded(px(9999)); }
    D&& rounded_top_left(Length v) {
        return set([v](Style& s) { s.corner_radii.top_left = v; });
    }
    D&& rounded_top_right(Length v) {
        return set([v](Style& s) { s.corner_radii.top_right = v; });
    }
    D&& rounded_bottom_right(Length v) {
        return set([v](Style& s) { s.corner_radii.bottom_right = v; });
    }
    D&& rounded_bottom_left(Length v) {
        return set([v](Style& s) { s.corner_radii.bottom_left = v; });
    }
    D&& background(Hsla c) {
        return set([c](Style& s) { s.background = c; });
    }

    // --- Text ---
    D&& text_color(Hsla c) {
        return set([c](Style& s) { s.text.color = c; });
    }
    D&& text_size(Length v) {
        return set([v](Style& s) { s.text.font_size = v; });
    }
    D&& font_weight(float w) {
        return set([w](Style& s) { s.text.font_weight = w; });
    }
    D&& font_family(std::string_view family) {
        return set([family](Style& s) { s.text.font_family = detail::font_family_named(family); });
    }
    D&& italic() {
        return set([](Style& s) { s.text.italic = true; });
    }
    D&& line_height(Length v) {
        return set([v](Style& s) { s.text.line_height = v; });
    }
    D&& line_clamp(std::size_t lines) {
        return set([lines](Style& s) {
            s.text.line_clamp = static_cast<std::uint32_t>(std::min<std::size_t>(lines, UINT32_MAX));
        });
    }
    D&& whitespace_nowrap() {
        return set([](Style& s) { s.text.white_space = WhiteSpace::nowrap; });
    }

    D&& cursor(CursorStyle c) {
        return set([c](Style& s) { s.cursor = c; });
    }
    D&& cursor_pointer() { return cursor(CursorStyle::pointing_hand); }

  protected:
    template <class F>
    D&& set(F&& f) {
        auto& self = static_cast<D&>(*this);
        f(self.style());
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
    Style& style_;
};

}  // namespace vela
