// The parts of a box's style: where a part the builder set is kept, and the defaults
// shared by the boxes that set none.

#include "vela/style_parts.h"

namespace vela::detail {

Style StyleParts::whole() const {
    Style style;
    static_cast<LayoutStyle&>(style) = layout();
    if (const LookStyle* own = look()) static_cast<LookStyle&>(style) = *own;
    if (const TextStyleRefinement* own = text()) style.text = *own;
    return style;
}

}  // namespace vela::detail
