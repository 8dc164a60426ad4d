// The one-line text input: editing keys, selection, the clipboard, input-method
// composition and its painting.

#include "vela/kit/text_input.h"

#include "vela/canvas.h"
#include "vela/clipboard.h"
#include "vela/div.h"
#include "vela/input.h"
#include "vela/kit/theme.h"
#include "vela/kit/utf16.h"
#include "vela/paint.h"
#include "vela/text.h"
#include "vela/text_layout.h"
#include "vela/view_input_handler.h"

#include <algorithm>
#include <cmath>

namespace vela::kit {

// Edits one line of UTF-8 text, draws it, and serves the platform's input method. Key presses,
// mouse presses and input-method calls change the same state: text_, the selection ends anchor_
// and head_, and the composition range marked_, which are byte offsets meant to fall between
// characters. render copies that state into a canvas overlay, which shapes the line and stores it
// with its position in the shared Geometry. Mouse presses and the input-method queries by position
// read that Geometry back, so they measure against the line last laid out. The input-method
// interface counts in UTF-16 units, converted at its edge.
struct TextInput::Geometry {
    Point<float> origin{};
    float height = 0;
    ShapedLine line{};
};

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so the top two bits tell them from the first
// byte of a character. The cast keeps the test independent of whether char is signed.
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Steps back one byte, then on over continuation bytes to the first byte of the character. With
// "é" stored as C3 A9, offset 2 goes to 1, which is a continuation byte, and then to 0.
std::size_t previous_boundary(const std::string& s, std::size_t at) {
    if (at == 0) return 0;
    --at;
    while (at > 0 && is_continuation(s[at]))
        --at;
    return at;
}

// The forward twin of previous_boundary: it passes the current byte and the continuation bytes
// after it. An offset at or past the end gives the size, so callers need no check of their own.
std::size_t next_boundary(const std::string& s, std::size_t at) {
    if (at >= s.size()) return s.size();
    ++at;
    while (at < s.size() && is_continuation(s[at]))
        ++at;
    return at;
}

// Only these two bytes separate words, so punctuation counts as part of a word. Both are
// single-byte characters, which lets the word functions step over them one byte at a time.
bool is_space(char c) {
    return c == ' ' || c == '\t';
}

// The start of the word before the offset (spaces before it skipped).
std::size_t previous_word(const std::string& s, std::size_t at) {
    // From the end of "foo bar " (offset 8) this loop goes to 7, and the next one walks back over
    // "bar" to 4.
    while (at > 0 && is_space(s[at - 1]))
        --at;
    while (at > 0 && !is_space(s[at - 1]))
        at = previous_boundary(s, at);
    return at;
}

// The end of the word after the offset (spaces before it skipped).
std::size_t next_word(const std::string& s, std::size_t at) {
    // From offset 3 in "foo bar" this loop goes to 4, and the next one runs to the end of "bar" at
    // 7.
    while (at < s.size() && is_space(s[at]))
        ++at;
    while (at < s.size() && !is_space(s[at]))
        at = next_boundary(s, at);
    return at;
}

// A single line takes no line breaks or other control characters: a break becomes a
// space, the rest is dropped.
std::string single_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            // Of a CR LF pair the CR is skipped and the LF gives the space, so "a\r\nb" becomes "a
            // b" with one space; a lone CR gives its own.
            if (i + 1 < text.size() && text[i + 1] == '\n') continue;
            out.push_back(' ');
        } else if (c == '\n' || c == '\t') {
            // A tab becomes a space too, rather than being dropped with the other control
            // characters.
            out.push_back(' ');
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            // The unsigned comparison in the condition lets the bytes of multi-byte characters,
            // 0x80 and up, through; as negative signed chars they would fall below 0x20 and be
            // lost.
            out.push_back(c);
        }
    }
    return out;
}

// Takes the first text entry and passes over entries of other kinds. No item, or an item without
// text, gives nullopt, which handle_key treats as nothing to paste.
std::optional<std::string> clipboard_text(App& cx) {
    auto item = cx.read_from_clipboard();
    if (!item) return std::nullopt;
    for (const auto& entry : item->entries)
        if (auto* s = std::get_if<ClipboardString>(&entry)) return s->text;
    return std::nullopt;
}

// Used both for the text element and for shaping in the overlay. The two must agree, or the caret
// and selection would drift from the drawn glyphs. With a rem of 16 it gives 14.
constexpr float text_size_rems = 0.875f;

}  // namespace

TextInput::TextInput(std::string text, std::string placeholder)
    : text_(single_line(text)),
      placeholder_(std::move(placeholder)),
      geometry_(std::make_shared<Geometry>()) {
    // The caret starts after the last character, measured on the filtered text_ and not on the
    // argument.
    anchor_ = head_ = text_.size();
}

Entity<TextInput> TextInput::create(App& cx, std::string text, std::string placeholder) {
    return cx.new_entity<TextInput>(
        [&](Context<TextInput>&) { return TextInput(std::move(text), std::move(placeholder)); });
}

// Replaces the whole content without looking at disabled_, so a disabled field can still be set
// from code; the accessibility callback makes that check itself.
void TextInput::set_text(std::string text, Context<TextInput>& cx) {
    text_ = single_line(text);
    anchor_ = head_ = text_.size();
    // The marked range held offsets into the old text and would point at unrelated or missing
    // bytes in the new one.
    marked_.reset();
    cx.notify();
}

void TextInput::set_placeholder(std::string placeholder, Context<TextInput>& cx) {
    placeholder_ = std::move(placeholder);
    cx.notify();
}

void TextInput::set_disabled(bool disabled, Context<TextInput>& cx) {
    disabled_ = disabled;
    cx.notify();
}

// Orders the two ends. anchor_ stays where the selection began and head_ moves, so head_ may come
// first; equal values mean a bare caret.
std::pair<std::size_t, std::size_t> TextInput::selection() const {
    return {std::min(anchor_, head_), std::max(anchor_, head_)};
}

std::string TextInput::selected_text() const {
    auto [start, end] = selection();
    return text_.substr(start, end - start);
}

// The shared edit step: it clamps the range to the text, swaps in the new bytes and leaves a bare
// caret after them. An end before start becomes an empty range at start. It neither filters the
// text nor touches marked_ nor notifies, so callers do that.
void TextInput::replace(std::size_t start, std::size_t end, std::string_view text) {
    start = std::min(start, text_.size());
    end = std::clamp(end, start, text_.size());
    text_.replace(start, end - start, text);
    anchor_ = head_ = start + text.size();
}

// Moves the head and, unless extending, brings the anchor along, which drops the selection. The
// offset is clamped to the end but not aligned to a character, so callers pass a boundary.
void TextInput::move_to(std::size_t offset, bool extend) {
    head_ = std::min(offset, text_.size());
    if (!extend) anchor_ = head_;
}

void TextInput::watch_focus(Window& window, Context<TextInput>& cx) {
    // render calls this each time, so the check keeps one subscription per window instead of one
    // per frame. Rendering in another window subscribes there.
    if (watched_window_ == window.id()) return;
    watched_window_ = window.id();
    focus_out_ = window.on_focus_out(focus_, [weak = cx.weak_entity()](Window&, App& app) {
        (void)weak.update(app, [](TextInput& input, Context<TextInput>& c) {
            // Leaving the field ends a composition but keeps its text, so the blur event carries
            // the composed characters too.
            input.marked_.reset();
            c.emit(TextInputBlur{input.text_});
            c.notify();
        });
    });
}

// Returns true when the key was used, which makes the caller stop its propagation. Plain
// characters are not handled here and return false; text is inserted through
// replace_text_in_range.
bool TextInput::handle_key(const KeyDownEvent& event, Window& window, Context<TextInput>& cx) {
    if (disabled_) return false;
    const Keystroke& k = event.keystroke;
    const Modifiers& m = k.modifiers;
    const bool word = m.control;
    const bool extend = m.shift;
    auto [start, end] = selection();
    // Shared ending for moves and edits. A composition ends here because its range may no longer
    // match the text or the caret.
    auto changed = [&] {
        marked_.reset();
        cx.notify();
        return true;
    };
    // Combinations with Alt or the platform key are left for other handlers, even on the arrow
    // keys.
    if (m.alt || m.platform) return false;
    // Enter reports the text and leaves it in place. With Control held it matches nothing further
    // down either, so it goes on to other handlers.
    if (k.key == "enter" && !m.control) {
        marked_.reset();
        cx.emit(TextInputEnter{text_});
        cx.notify();
        return true;
    }
    if (k.key == "left") {
        // Without Shift, a selection collapses to its left end instead of moving a step, even when
        // Control is held. In "abcd" with 1 to 3 selected, Left gives 1, not 2.
        if (start != end && !extend)
            move_to(start, false);
        else
            move_to(word ? previous_word(text_, head_) : previous_boundary(text_, head_), extend);
        return changed();
    }
    if (k.key == "right") {
        // The mirror case: the same selection collapses to its right end, 3.
        if (start != end && !extend)
            move_to(end, false);
        else
            move_to(word ? next_word(text_, head_) : next_boundary(text_, head_), extend);
        return changed();
    }
    if (k.key == "home") {
        move_to(0, extend);
        return changed();
    }
    if (k.key == "end") {
        move_to(text_.size(), extend);
        return changed();
    }
    if (k.key == "backspace") {
        // With no selection, the range is stretched back by one character or, with Control, one
        // word. At offset 0 it stays empty, so nothing is removed, but the key still counts as
        // used.
        if (start == end) start = word ? previous_word(text_, head_) : previous_boundary(text_, head_);
        replace(start, end, "");
        return changed();
    }
    if (k.key == "delete") {
        // Stretches the other end forward; at the end of the text the range stays empty.
        if (start == end) end = word ? next_word(text_, head_) : next_boundary(text_, head_);
        replace(start, end, "");
        return changed();
    }
    // What follows are shortcuts with Control and without Shift. The navigation and deletion keys
    // above had to come first, since they accept Shift.
    if (!m.control || extend) return false;
    if (k.key == "a") {
        // Sets both ends directly, because move_to could only place the head at one of them.
        anchor_ = 0;
        head_ = text_.size();
        return changed();
    }
    if (k.key == "c" || k.key == "x") {
        // With nothing selected the key is still consumed, and the clipboard keeps what it had.
        if (start == end) return true;
        cx.app().write_to_clipboard(ClipboardItem{{ClipboardString{selected_text(), std::nullopt}}});
        if (k.key == "x") {
            replace(start, end, "");
            return changed();
        }
        return true;
    }
    if (k.key == "v") {
        if (auto pasted = clipboard_text(cx.app())) {
            // Pasted text goes through the same filter as typed text, so several lines arrive as
            // one, joined by spaces. It replaces the selection, or is inserted at the caret when
            // the range is empty.
            replace(start, end, single_line(*pasted));
            return changed();
        }
        return true;
    }
    (void)window;
    return false;
}

AnyElement TextInput::render(Window& window, Context<TextInput>& cx) {
    watch_focus(window, cx);
    // A copy, because the global theme can be overwritten in place by a later change of mode.
    const Theme theme = Theme::global(cx);
    const bool focused = focus_.is_focused(window);
    const bool empty = text_.empty();
    auto weak = cx.weak_entity();
    // The canvas callbacks and the mouse handler hold the same Geometry: the first canvas callback
    // fills it, and the others read it.
    auto geometry = geometry_;
    FocusHandle focus = focus_;

    // What the canvas paints: the selection or the caret, and the composition's underline.
    struct Marks {
        std::size_t anchor, head;
        std::optional<std::pair<std::size_t, std::size_t>> marked;
        bool focused;
        Hsla caret, selection, underline;
        std::string text;
        std::string family;
    };
    // A snapshot by value, so that the caret, selection and underline are drawn for the text this
    // render showed, even if the input changes before painting.
    Marks marks{anchor_,          head_, marked_,          focused, theme.ring, theme.selection,
                theme.foreground, text_, theme.font_family};

    auto overlay =
        canvas(
            [geometry, marks, weak, focus](Bounds<float> bounds, Window& w, App&) {
                const float size = text_size_rems * w.rem_size();
                TextRun run{marks.text.size(), Font{marks.family}, marks.underline};
                // Shaped even without focus, since the mouse press that first enters the field
                // already needs the line to find its character.
                geometry->line = w.text_shaper().shape_line(marks.text, size, std::span(&run, 1));
                geometry->origin = bounds.origin;
                geometry->height = bounds.size.height;
                // Only the focused field offers itself to the input method, and it does so anew
                // each time the canvas is laid out.
                if (marks.focused) w.handle_input(focus, view_input_handler(weak, w));
            },
            [geometry, marks](Bounds<float> bounds, Window& w, App&) {
                if (!marks.focused) return;
                const ShapedLine& line = geometry->line;
                // The caret and selection are 1.3 times the font size high, but no higher than the
                // field, and centred. For a size of 14 in bounds 30 high, h is 18.2 and top lies
                // 5.9 below the upper edge.
                const float h = std::min(bounds.size.height, line.font_size() * 1.3f);
                const float top = bounds.origin.y + (bounds.size.height - h) / 2;
                auto x_at = [&](std::size_t i) { return bounds.origin.x + line.x_for_index(i); };
                const std::size_t lo = std::min(marks.anchor, marks.head);
                const std::size_t hi = std::max(marks.anchor, marks.head);
                // In right-to-left text a range's end stands left of its start.
                auto span = [&](std::size_t from, std::size_t to, float y, float height) {
                    const float a = x_at(from);
                    const float b = x_at(to);
                    return Bounds<float>{{std::min(a, b), y}, {std::abs(b - a), height}};
                };
                if (lo != hi) {
                    w.paint_quad(fill(span(lo, hi, top, h), marks.selection));
                } else {
                    w.paint_quad(fill(Bounds<float>{{x_at(marks.head), top}, {1, h}}, marks.caret));
                }
                // The underline takes the lowest unit of the marks' height and is drawn beside the
                // caret or selection, not instead of them.
                if (marks.marked)
                    w.paint_quad(fill(span(marks.marked->first, marks.marked->second, top + h - 1, 1), marks.underline));
            })
            .position_absolute()
            .inset(px(0));

    // To a screen reader an edit; a value set from there replaces the text as typing over
    // all of it would.
    Accessible access(AccessRole::edit, label_.empty() ? placeholder_ : label_);
    access.value = text_;
    access.set_value = std::make_shared<std::move_only_function<void(std::string_view, Window&, App&)>>(
        [weak](std::string_view text, Window&, App& app) {
            (void)weak.update(app, [&](TextInput& input, Context<TextInput>& c) {
                // The check runs when the value arrives, not when the field was rendered, so a
                // field disabled in between refuses it.
                if (!input.disabled_) input.set_text(std::string(text), c);
            });
        });

    Div field = div()
                    .id(id_)
                    .accessible(std::move(access))
                    .track_focus(focus_)
                    .flex_row()
                    .items_center()
                    .height(rems(2))
                    .padding_x(rems(0.5f))
                    .rounded(rems(0.375f))
                    .border(px(1))
                    .border_color(focused ? theme.ring : theme.border)
                    .background(theme.background)
                    .text_size(rems(text_size_rems))
                    .overflow_hidden()
                    .disabled(disabled_)
                    .cursor(CursorStyle::ibeam)
                    .on_key_down([weak](const KeyDownEvent& event, Window& w, App& app) {
                        auto taken = weak.update(app, [&](TextInput& input, Context<TextInput>& c) {
                            return input.handle_key(event, w, c);
                        });
                        // The update gives no result when the input is gone; in that case, and for
                        // keys handle_key declined, the event travels on.
                        if (taken && *taken) w.stop_propagation();
                    })
                    .on_mouse_down(MouseButton::left,
                                   [weak, geometry](const MouseDownEvent& event, Window&, App& app) {
                                       (void)weak.update(app, [&](TextInput& input, Context<TextInput>& c) {
                                           // Window coordinates become an offset from the start of
                                           // the line as last laid out.
                                           const float x = event.position.x - geometry->origin.x;
                                           const std::size_t at =
                                               std::min(geometry->line.index_for_x(x), input.text_.size());
                                           // A press ends the composition; its text stays in the
                                           // field as ordinary text.
                                           input.marked_.reset();
                                           input.move_to(at, event.modifiers.shift);
                                           c.notify();
                                       });
                                   })
                    .child(div()
                               .position_relative()
                               .flex_1()
                               .height_full()
                               .flex_row()
                               .items_center()
                               .whitespace_nowrap()
                               .child(div()
                                          .text_color(empty ? theme.muted.foreground
                                                            : (disabled_ ? theme.foreground.opacity(0.5f)
                                                                         : theme.foreground))
                                          .child(empty ? placeholder_ : text_))
                               .child(std::move(overlay)));
    return field;
}

// The flag after the range tells which end moves. For "éa" with anchor_ 3 and head_ 2, the range
// is 1 to 2 in UTF-16 units, since "é" takes two bytes but one unit, and the flag is true.
std::optional<Utf16Selection> TextInput::selected_text_range(Window&, Context<TextInput>&) {
    return Utf16Selection{
        {utf16_offset(text_, std::min(anchor_, head_)), utf16_offset(text_, std::max(anchor_, head_))},
        head_ < anchor_};
}

std::optional<Utf16Range> TextInput::marked_text_range(Window&, Context<TextInput>&) {
    if (!marked_) return std::nullopt;
    return Utf16Range{utf16_offset(text_, marked_->first), utf16_offset(text_, marked_->second)};
}

// Returns the text with the range it covers, computed back from the byte offsets, so the caller
// learns of an adjustment to what it asked for.
std::optional<TextForRange> TextInput::text_for_range(Utf16Range range, Window&, Context<TextInput>&) {
    const std::size_t start = byte_offset(text_, range.start);
    // Keeps a reversed range from making end - start wrap around, which would return the rest of
    // the text.
    const std::size_t end = std::max(start, byte_offset(text_, range.end));
    return TextForRange{text_.substr(start, end - start),
                        {utf16_offset(text_, start), utf16_offset(text_, end)}};
}

// Inserts final text. An explicit range wins, then the running composition, then the selection;
// that order lets the finished word replace its preview instead of standing beside it.
void TextInput::replace_text_in_range(std::optional<Utf16Range> range, std::string_view text, Window&,
                                      Context<TextInput>& cx) {
    if (disabled_) return;
    std::pair<std::size_t, std::size_t> target = selection();
    if (range)
        target = {byte_offset(text_, range->start), byte_offset(text_, range->end)};
    else if (marked_)
        target = *marked_;
    replace(target.first, target.second, single_line(text));
    marked_.reset();
    cx.notify();
}

// Inserts provisional text and marks it, so that the next call without a range replaces it. The
// target is chosen as in replace_text_in_range.
void TextInput::replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                               std::optional<Utf16Range> selected, Window&,
                                               Context<TextInput>& cx) {
    if (disabled_) return;
    std::pair<std::size_t, std::size_t> target = selection();
    if (range)
        target = {byte_offset(text_, range->start), byte_offset(text_, range->end)};
    else if (marked_)
        target = *marked_;
    const std::string inserted = single_line(text);
    replace(target.first, target.second, inserted);
    const std::size_t start = std::min(target.first, text_.size());
    // An empty composition means the preview was removed; an empty marked range would otherwise
    // keep directing later input to that spot.
    if (inserted.empty()) {
        marked_.reset();
    } else {
        marked_ = std::pair{start, start + inserted.size()};
    }
    // The wanted selection counts from the start of the inserted text. Putting "né" at offset 1 of
    // "ab" marks bytes 1 to 4; a selection of 2 to 2 is 3 bytes in, so the caret lands at 4.
    // Without one, replace has left the caret after the insertion.
    if (selected) {
        anchor_ = start + byte_offset(inserted, selected->start);
        head_ = start + byte_offset(inserted, selected->end);
    }
    cx.notify();
}

// Accepts the composition as it stands: only the mark goes, the text and the selection stay.
void TextInput::unmark_text(Window&, Context<TextInput>& cx) {
    marked_.reset();
    cx.notify();
}

// Tells the input method where a range stands, for example to place its candidate list. An empty
// range still gets a width of 1, and min and abs handle right-to-left text, where the end lies
// left of the start.
std::optional<Bounds<float>> TextInput::bounds_for_range(Utf16Range range, Window&, Context<TextInput>&) {
    const ShapedLine& line = geometry_->line;
    const float start = line.x_for_index(byte_offset(text_, range.start));
    const float end = line.x_for_index(byte_offset(text_, range.end));
    return Bounds<float>{{geometry_->origin.x + std::min(start, end), geometry_->origin.y},
                         {std::max(std::abs(end - start), 1.0f), geometry_->height}};
}

// Only the horizontal position counts, as there is one line. The index is clamped because the
// stored line may have been shaped from a longer text than text_ holds now.
std::optional<std::size_t> TextInput::character_index_for_point(Point<float> point, Window&,
                                                                Context<TextInput>&) {
    const std::size_t at = std::min(geometry_->line.index_for_x(point.x - geometry_->origin.x), text_.size());
    return utf16_offset(text_, at);
}

}  // namespace vela::kit
