#pragma once
// A view as the window's text-input handler: the platform's text and input-method
// calls reach the view as updates of its entity, each with the window. A view that
// takes text input has these members (each also given Window& and Context<V>&, last):
//
//   std::optional<Utf16Selection> selected_text_range(...);
//   std::optional<Utf16Range> marked_text_range(...);
//   std::optional<TextForRange> text_for_range(Utf16Range, ...);
//   void replace_text_in_range(std::optional<Utf16Range>, std::string_view, ...);
//   void replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view,
//                                       std::optional<Utf16Range> selected, ...);
//   void unmark_text(...);
//   std::optional<Bounds<float>> bounds_for_range(Utf16Range, ...);
//
// and may have accepts_text_input(...) (true when absent), insert_clipboard_item(const
// ClipboardItem&, ...) (ignored when absent) and character_index_for_point(Point<float>,
// ...) (none when absent). A canvas registers it while the view's focus handle is
// focused: window.handle_input(focus, view_input_handler(entity, window)).

#include "vela/app.h"
#include "vela/input_handler.h"

#include <memory>
#include <optional>
#include <string_view>

namespace vela {

template <class V>
class ViewInputHandler final : public InputHandler {
  public:
    ViewInputHandler(WeakEntity<V> view, App& cx, WindowId window)
        : view_(std::move(view)), cx_(cx), window_(window) {}

    bool accepts_text_input() override {
        return call(true, [&](V& v, Window& w, Context<V>& c) {
            if constexpr (requires { v.accepts_text_input(w, c); }) {
                return static_cast<bool>(v.accepts_text_input(w, c));
            } else {
                return true;
            }
        });
    }
    std::optional<Utf16Selection> selected_text_range() override {
        return call(std::optional<Utf16Selection>(),
                    [&](V& v, Window& w, Context<V>& c) { return v.selected_text_range(w, c); });
    }
    std::optional<Utf16Range> marked_text_range() override {
        return call(std::optional<Utf16Range>(),
                    [&](V& v, Window& w, Context<V>& c) { return v.marked_text_range(w, c); });
    }
    std::optional<TextForRange> text_for_range(Utf16Range range) override {
        return call(std::optional<TextForRange>(),
                    [&](V& v, Window& w, Context<V>& c) { return v.text_for_range(range, w, c); });
    }
    void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) override {
        call(0, [&](V& v, Window& w, Context<V>& c) {
            v.replace_text_in_range(range, text, w, c);
            return 0;
        });
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                        std::optional<Utf16Range> selected) override {
        call(0, [&](V& v, Window& w, Context<V>& c) {
            v.replace_and_mark_text_in_range(range, text, selected, w, c);
            return 0;
        });
    }
    void unmark_text() override {
        call(0, [&](V& v, Window& w, Context<V>& c) {
            v.unmark_text(w, c);
            return 0;
        });
    }
    void insert_clipboard_item(const ClipboardItem& item) override {
        call(0, [&](V& v, Window& w, Context<V>& c) {
            if constexpr (requires { v.insert_clipboard_item(item, w, c); })
                v.insert_clipboard_item(item, w, c);
            return 0;
        });
    }
    std::optional<Bounds<float>> bounds_for_range(Utf16Range range) override {
        return call(std::optional<Bounds<float>>(),
                    [&](V& v, Window& w, Context<V>& c) { return v.bounds_for_range(range, w, c); });
    }
    std::optional<std::size_t> character_index_for_point(Point<float> point) override {
        return call(std::optional<std::size_t>(),
                    [&](V& v, Window& w, Context<V>& c) -> std::optional<std::size_t> {
                        if constexpr (requires { v.character_index_for_point(point, w, c); }) {
                            return v.character_index_for_point(point, w, c);
                        } else {
                            return std::nullopt;
                        }
                    });
    }

  private:
    // Runs f as an update of the view inside its window; `otherwise` when either is gone.
    template <class R, class F>
    R call(R otherwise, F&& f) {
        Window* window = detail::find_window(cx_, window_);
        if (!window) return otherwise;
        auto result = view_.update(cx_, [&](V& v, Context<V>& c) -> R { return f(v, *window, c); });
        return result ? std::move(*result) : std::move(otherwise);
    }

    WeakEntity<V> view_;
    App& cx_;
    WindowId window_;
};

template <class V>
std::shared_ptr<InputHandler> view_input_handler(const WeakEntity<V>& view, Window& window) {
    return std::make_shared<ViewInputHandler<V>>(view, window.app(), window.id());
}

}  // namespace vela
