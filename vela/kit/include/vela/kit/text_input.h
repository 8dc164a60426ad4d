#pragma once
// The single-line text input: an entity holding its text, placeholder, caret and
// selection. Typed text and input-method compositions arrive through the window's
// text-input handler (the input registers itself while it holds the focus); the editing
// keys, copy, cut and paste are its own. It tells its owner the whole text twice over:
// TextInputEnter when Enter is pressed, TextInputBlur when it loses the focus.
//
//   language = kit::TextInput::create(cx, "auto", "auto, or a code such as en");
//   subscribe<kit::TextInputBlur>(language, [](Settings& s, auto&, const kit::TextInputBlur& e, auto& cx) {
//       s.commit_language(e.text, cx);
//   });
//   ... .child(AnyView(language))

#include "vela/app.h"
#include "vela/app_window.h"
#include "vela/element.h"
#include "vela/focus.h"
#include "vela/input_handler.h"
#include "vela/subscription.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vela {
struct ClipboardItem;
struct KeyDownEvent;
}  // namespace vela

namespace vela::kit {

struct TextInputEnter {
    std::string text;
};
struct TextInputBlur {
    std::string text;
};

class TextInput {
  public:
    TextInput(std::string text, std::string placeholder);

    static Entity<TextInput> create(App& cx, std::string text = {}, std::string placeholder = {});

    const std::string& text() const { return text_; }
    // Replaces the text (the caret goes to its end); no event is emitted.
    void set_text(std::string text, Context<TextInput>& cx);
    const std::string& placeholder() const { return placeholder_; }
    void set_placeholder(std::string placeholder, Context<TextInput>& cx);
    void set_disabled(bool disabled, Context<TextInput>& cx);
    const FocusHandle& focus_handle() const { return focus_; }
    // The element id of the input's box.
    void set_id(ElementId id) { id_ = std::move(id); }
    // What a screen reader calls the input; the placeholder when none is given.
    void set_label(std::string label) { label_ = std::move(label); }

    // The selection as byte offsets into the text: from the anchor to the caret.
    std::size_t caret() const { return head_; }
    std::size_t anchor() const { return anchor_; }
    // The composition an input method is making, as byte offsets.
    std::optional<std::pair<std::size_t, std::size_t>> marked() const { return marked_; }
    std::string selected_text() const;

    AnyElement render(Window& window, Context<TextInput>& cx);

    // The window's text-input handler (ranges in UTF-16 code units).
    std::optional<Utf16Selection> selected_text_range(Window&, Context<TextInput>&);
    std::optional<Utf16Range> marked_text_range(Window&, Context<TextInput>&);
    std::optional<TextForRange> text_for_range(Utf16Range range, Window&, Context<TextInput>&);
    void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text, Window&,
                               Context<TextInput>& cx);
    void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                        std::optional<Utf16Range> selected, Window&, Context<TextInput>& cx);
    void unmark_text(Window&, Context<TextInput>& cx);
    std::optional<Bounds<float>> bounds_for_range(Utf16Range range, Window&, Context<TextInput>&);
    std::optional<std::size_t> character_index_for_point(Point<float> point, Window&, Context<TextInput>&);
    bool accepts_text_input(Window&, Context<TextInput>&) const { return !disabled_; }

    // The editing keys; answers whether the key was the input's.
    bool handle_key(const KeyDownEvent& event, Window& window, Context<TextInput>& cx);

    // Where the last frame drew the text: its origin and the x of each byte offset.
    struct Geometry;

  private:
    std::pair<std::size_t, std::size_t> selection() const;
    // Replaces [start, end) and puts the caret after what was inserted.
    void replace(std::size_t start, std::size_t end, std::string_view text);
    void move_to(std::size_t offset, bool extend);
    void watch_focus(Window& window, Context<TextInput>& cx);

    ElementId id_{"text-input"};
    std::string text_;
    std::string placeholder_;
    std::string label_;
    std::size_t anchor_ = 0;
    std::size_t head_ = 0;
    std::optional<std::pair<std::size_t, std::size_t>> marked_{};
    bool disabled_ = false;
    FocusHandle focus_ = FocusHandle::create();
    std::optional<WindowId> watched_window_{};
    Subscription focus_out_{};
    std::shared_ptr<Geometry> geometry_;
};

}  // namespace vela::kit
