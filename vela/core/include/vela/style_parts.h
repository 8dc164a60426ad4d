#pragma once
// A box's style as its builder set it, part by part: its layout, its look and the text
// style it passes on. A part the builder touched is the box's own, in a block of the
// box's (element_block.h); a part it left is its kind's default, shared by every box that
// left it. Most boxes of a large view set one part or none, and every pass over the
// tree reads only what they set.

#include "vela/element_block.h"
#include "vela/style.h"

namespace vela::detail {

// The layout part of a box that sets none: one object, so that a part of the default can
// be told by its address.
inline constexpr LayoutStyle default_layout_style{};

class StyleParts {
  public:
    // The default's when the builder set none of it.
    const LayoutStyle& layout() const { return layout_ ? *layout_ : default_layout_style; }
    // Null when the builder set none of it.
    const LookStyle* look() const { return look_ ? look_.get() : nullptr; }
    const TextStyleRefinement* text() const { return text_ ? text_.get() : nullptr; }

    // The part to change: made the box's own (a copy of the default) the first time.
    LayoutStyle& writable_layout() { return layout_.emplace(); }
    LookStyle& writable_look() { return look_.emplace(); }
    TextStyleRefinement& writable_text() { return text_.emplace(); }

    // The whole style, for a look that input changes (hover, focus): the parts the box
    // set, the defaults for the others.
    Style whole() const;

  private:
    OwnedBlock<LayoutStyle> layout_;
    OwnedBlock<LookStyle> look_;
    OwnedBlock<TextStyleRefinement> text_;
};

}  // namespace vela::detail
