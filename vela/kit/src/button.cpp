// Buttons and switches: their sizes, styles, tooltips and accessible names.

#include "vela/kit/button.h"

#include "vela/app_window.h"
#include "vela/kit/top_layer.h"

#include <algorithm>
#include <cctype>

namespace vela::kit {

// Turns the settings gathered by chained setters into styled, accessible divs for buttons and
// switches. The setters here store one value and hand the same object back as an rvalue, so a
// chain ends in build, which uses the object up by moving its text and handler out. Both builds
// add pointer cursor, focus and handler when the control is enabled, then wrap the box in
// with_tooltip if a tooltip was given. The tooltip is tied to the element id's text, so hover,
// leave and press have to name the same key.
Div with_tooltip(Div target, const ElementId& owner, std::string text) {
    std::string key = owner.debug_text();
    return std::move(target)
        .on_hover([key, text = std::move(text)](bool hovered, Window& window, App& cx) {
            hover_tooltip(window, cx, key, text, window.mouse_position(), hovered);
        })
        .capture_any_mouse_down(
            [key](const MouseDownEvent&, Window& window, App& cx) { dismiss_tooltip(window, cx, key); });
}

namespace {

// Arrows, geometric shapes, dingbats and the like: what a label draws as an icon.
bool is_icon(char32_t c) {
    return (c >= 0x2190 && c <= 0x2BFF) || (c >= 0x1F300 && c <= 0x1FAFF) || c == 0xD7 || c == 0x2026 ||
           c == 0x22EF;
}

// The ring a control the keys reach draws while it holds the focus: the text input's colour,
// inside the box so that nothing moves.
StyleChange focus_ring(const Theme& theme) {
    // The colour is captured by value because the style change can run after the theme reference
    // has gone.
    return [ring = theme.ring](StyleRefinement& s) { s.border(px(2)).border_color(ring); };
}

// Reads one UTF-8 character at i, which must be below s.size(), and moves i past it. The lead byte
// gives the length: "▾" is E2 96 BE, so n is 3 and the bits join to 0x25BE. If the text ends
// inside a character, i can land past the end, so callers must compare with < and not !=.
char32_t decode(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n && i + k < s.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    return c;
}

}  // namespace

// Drops the icons from the label and trims spaces: "▾ Sort" leaves " Sort", where first is 1 and
// last is 4, giving "Sort". A "+" is no icon but has no letter or digit either, so the tooltip
// becomes the name, or the raw label when there is none.
std::string button_name(std::string_view label, const std::optional<std::string>& tooltip) {
    std::string words;
    for (std::size_t i = 0; i < label.size();) {
        std::size_t from = i;
        char32_t c = decode(label, i);
        if (is_icon(c)) continue;
        words.append(label.substr(from, i - from));
    }
    // Only icons and signs ("+", "▾"): the tooltip says what the button does.
    const bool has_word = std::any_of(words.begin(), words.end(), [](char c) {
        // Bytes from 0x80 up belong to non-ASCII characters and count as words, so a label in
        // another script keeps its own name. The cast matters because isalnum is undefined for
        // negative char values.
        return static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c));
    });
    auto first = words.find_first_not_of(' ');
    // This return has to come before the trimming: once has_word holds, a non-space byte exists,
    // so first and last are real positions and not npos.
    if (!has_word) return tooltip ? *tooltip : std::string(label);
    auto last = words.find_last_not_of(' ');
    return words.substr(first, last - first + 1);
}

Button&& Button::label(std::string label) && {
    label_ = std::move(label);
    return std::move(*this);
}
Button&& Button::size(ButtonSize size) && {
    size_ = size;
    return std::move(*this);
}
Button&& Button::style(ButtonStyle style) && {
    style_ = style;
    return std::move(*this);
}
Button&& Button::disabled(bool disabled) && {
    disabled_ = disabled;
    return std::move(*this);
}
Button&& Button::tooltip(std::string text) && {
    tooltip_ = std::move(text);
    return std::move(*this);
}
Button&& Button::on_click(ClickHandler handler) && {
    on_click_ = std::move(handler);
    return std::move(*this);
}

Div Button::build(const Theme& theme) && {
    // These values are the standard style; the cases below override just what differs from it.
    // Ghost, for example, drops the fill and the border but keeps the text and hover colours.
    Hsla background = theme.card;
    Hsla foreground = theme.foreground;
    Hsla border = theme.border;
    bool bordered = true;
    Hsla hover = theme.accent.background;
    switch (style_) {
        case ButtonStyle::standard:
            break;
        case ButtonStyle::ghost:
            background = transparent();
            bordered = false;
            break;
        case ButtonStyle::primary:
            background = theme.primary.background;
            foreground = theme.primary.foreground;
            bordered = false;
            hover = theme.primary.background.opacity(0.85f);
            break;
        case ButtonStyle::danger_outline:
            foreground = theme.danger;
            border = theme.danger.opacity(0.6f);
            hover = theme.danger.opacity(0.12f);
            break;
        case ButtonStyle::danger:
            background = theme.danger;
            foreground = theme.danger_foreground;
            bordered = false;
            hover = theme.danger.opacity(0.85f);
            break;
    }
    // With the theme's default 16 px font a small button is 1.5 rem, or 24 px, high, and the other
    // size 32 px.
    const bool small = size_ == ButtonSize::small;
    Div out = div()
                  .id(id_)
                  .flex_row()
                  .flex_none()
                  .items_center()
                  .justify_center()
                  .height(rems(small ? 1.5f : 2.0f))
                  .padding_x(rems(small ? 0.5f : 0.75f))
                  .rounded(rems(0.375f))
                  .text_size(rems(small ? 0.75f : 0.875f))
                  .font_weight(font_weight_semibold)
                  .whitespace_nowrap()
                  .background(background)
                  .text_color(disabled_ ? foreground.opacity(0.5f) : foreground)
                  .disabled(disabled_)
                  .accessible([&] {
                      // The name is worked out before label_ and tooltip_ are moved out further
                      // down; a later call would see emptied strings.
                      Accessible a(AccessRole::button, button_name(label_, tooltip_));
                      a.selected = selected_;
                      // A tooltip that already serves as the name is not repeated: "+" with "Add"
                      // is named "Add" with no description, while "Save" with "Save now" gets
                      // both.
                      if (tooltip_ && *tooltip_ != a.name) a.description = *tooltip_;
                      return a;
                  }())
                  .child(std::move(label_));
    if (bordered) out.border(px(1)).border_color(border);
    if (!disabled_) {
        out.cursor_pointer()
            .hover([hover](StyleRefinement& s) { s.background(hover); })
            .focusable(KeyPress::space_or_enter)
            .focus_visible(focus_ring(theme));
        if (on_click_) out.on_click(std::move(on_click_));
    } else {
        // Replaces the fill set in the chain above with a half-opaque one, to match the dimmed
        // text.
        out.background(background.opacity(0.5f));
    }
    // Outside the disabled check, so a disabled button still explains itself on hover. It stays
    // last because it empties tooltip_.
    if (tooltip_) out = with_tooltip(std::move(out), id_, std::move(*tooltip_));
    return out;
}

Switch&& Switch::checked(bool checked) && {
    checked_ = checked;
    return std::move(*this);
}
Switch&& Switch::label(std::string label) && {
    label_ = std::move(label);
    return std::move(*this);
}
Switch&& Switch::disabled(bool disabled) && {
    disabled_ = disabled;
    return std::move(*this);
}
Switch&& Switch::tooltip(std::string text) && {
    tooltip_ = std::move(text);
    return std::move(*this);
}
Switch&& Switch::on_change(ChangeHandler handler) && {
    on_change_ = std::move(handler);
    return std::move(*this);
}

// Draws the state it was given and keeps none of its own: the label is not drawn but serves as the
// accessible name, with the tooltip as fallback.
Div Switch::build(const Theme& theme) && {
    const Hsla track = checked_ ? theme.primary.background : theme.border;
    Div thumb = div()
                    .id(ElementId(id_.debug_text() + "-thumb"))
                    .size(rems(1))
                    .rounded_full()
                    .background(theme.background);
    Accessible access(AccessRole::switch_, !label_.empty() ? label_ : tooltip_.value_or(std::string{}));
    access.toggle = checked_ ? ToggleState::on : ToggleState::off;
    // Inside the 0.125 rem padding the track leaves 2 rem for a 1 rem thumb, so switching moves
    // the thumb by 1 rem. Changing one of these sizes changes that travel.
    Div out = div()
                  .id(id_)
                  .accessible(std::move(access))
                  .flex_row()
                  .flex_none()
                  .items_center()
                  .width(rems(2.25f))
                  .height(rems(1.25f))
                  .padding_x(rems(0.125f))
                  .rounded_full()
                  .background(disabled_ ? track.opacity(0.5f) : track)
                  .disabled(disabled_)
                  .child(std::move(thumb));
    if (checked_)
        out.justify_end();
    else
        out.justify_start();
    if (!disabled_) {
        out.cursor_pointer().focusable(KeyPress::space).focus_visible(focus_ring(theme));
        // The handler receives the value the switch should take, fixed when this frame was built.
        // The owner has to store it and build again with checked(next); until then further clicks
        // report the same value.
        if (on_change_)
            out.on_click([next = !checked_, f = std::move(on_change_)](const ClickEvent&, Window& w,
                                                                       App& cx) mutable { f(next, w, cx); });
    }
    if (tooltip_) out = with_tooltip(std::move(out), id_, std::move(*tooltip_));
    return out;
}

}  // namespace vela::kit
