#pragma once
// A box's style as its builder set it, part by part: its layout, its look and the text
// style it passes on. A part the builder touched is the box's own, in a block of the
// box's (element_block.h); a part it left is its kind's default, shared by every box that
// left it. Most boxes of a large view set one part or none, and every pass over the
// tree reads only what they set.

#include "vela/element_block.h"
#include "vela/style.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace vela::detail {

// The layout part of a box that sets none: one object, so that a part of the default can
// be told by its address.
inline constexpr LayoutStyle default_layout_style{};

class StyleParts {
  public:
    StyleParts() = default;
    ~StyleParts() {
        if (layout_) free_block(layout_);
        if (look_) free_block(look_);
        if (text_) free_block(text_);
    }
    StyleParts(StyleParts&& other) noexcept
        : layout_(std::exchange(other.layout_, 0)),
          look_(std::exchange(other.look_, 0)),
          text_(std::exchange(other.text_, 0)) {}
    StyleParts& operator=(StyleParts&& other) noexcept {
        if (this != &other) {
            this->~StyleParts();
            layout_ = std::exchange(other.layout_, 0);
            look_ = std::exchange(other.look_, 0);
            text_ = std::exchange(other.text_, 0);
        }
        return *this;
    }

    // The default's when the builder set none of it.
    const LayoutStyle& layout() const { return layout_ ? *part<LayoutStyle>(layout_) : default_layout_style; }
    // Null when the builder set none of it.
    const LookStyle* look() const { return part<LookStyle>(look_); }
    const TextStyleRefinement* text() const { return part<TextStyleRefinement>(text_); }

    // The part to change: made the box's own (a copy of the default) the first time.
    LayoutStyle& writable_layout() {
        if (!layout_) layout_ = make<LayoutStyle>();
        return *part<LayoutStyle>(layout_);
    }
    LookStyle& writable_look() {
        if (!look_) look_ = make<LookStyle>();
        return *part<LookStyle>(look_);
    }
    TextStyleRefinement& writable_text() {
        if (!text_) text_ = make<TextStyleRefinement>();
        return *part<TextStyleRefinement>(text_);
    }

    // The whole style, for a look that input changes (hover, focus): the parts the box
    // set, the defaults for the others.
    Style whole() const;

  private:
    template <class T>
    static T* part(std::uintptr_t held) {
        return block_address<T>(held);
    }
    template <class T>
    static std::uintptr_t make() {
        static_assert(std::is_trivially_destructible_v<T> && alignof(T) <= 16);
        const std::uintptr_t held = allocate_block(sizeof(T));
        new (part<T>(held)) T();
        return held;
    }

    std::uintptr_t layout_ = 0;
    std::uintptr_t look_ = 0;
    std::uintptr_t text_ = 0;
};

}  // namespace vela::detail
