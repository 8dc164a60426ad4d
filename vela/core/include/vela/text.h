#pragma once
// The text element: text in the style its boxes pass on (colour, size, weight, family,
// line height, line clamp, wrapping). Lines break at spaces, and anywhere when a word
// is wider than the line; "\n" starts a new line. Parts of the text can be highlighted
// with their own colour, weight or decoration.

#include "vela/element.h"
#include "vela/text_layout.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vela {

// A byte range [start, end) of the text in a style of its own.
struct TextHighlight {
    std::size_t start = 0;
    std::size_t end = 0;
    std::optional<Hsla> color{};
    std::optional<float> font_weight{};
    std::optional<bool> italic{};
    std::optional<Hsla> background{};
    std::optional<UnderlineStyle> underline{};
    std::optional<StrikethroughStyle> strikethrough{};
};

class Text final : public Element {
  public:
    explicit Text(std::string content);
    ~Text() override;
    Text(Text&&) noexcept;
    Text& operator=(Text&&) noexcept;

    // Highlights in order of their start; overlapping ones are cut at the next start.
    Text&& highlights(std::vector<TextHighlight> highlights);
    const std::string& content() const { return content_; }

    LayoutId request_layout(detail::ElementContext& cx) override;
    void prepaint(Bounds<float> bounds, detail::ElementContext& cx) override;
    void paint(Bounds<float> bounds, detail::ElementContext& cx) override;

    struct Layout;

  private:
    friend class AnyElement;
    // Whether its destructor would free nothing: its content lies in the string itself
    // and it has no highlights.
    bool holds_nothing_else() const noexcept {
        const auto data = reinterpret_cast<std::uintptr_t>(content_.data());
        const auto self = reinterpret_cast<std::uintptr_t>(&content_);
        return data >= self && data < self + sizeof(content_) && highlights_.capacity() == 0;
    }

    // What every pass reads comes first, beside the vtable pointer: this frame's layout
    // (kept by the window from frame to frame), which the layout's request writes where
    // the call has just read, then whether there are highlights.
    Layout* layout_ = nullptr;
    LayoutId layout_id_ = 0;
    // Where the layout lies in its block of the window's layouts.
    std::uint32_t layout_slot_ = 0;
    std::vector<TextHighlight> highlights_;
    std::string content_;
};

inline Text text(std::string content) {
    return Text(std::move(content));
}

}  // namespace vela
