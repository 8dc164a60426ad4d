// The scroll area: children in a box the wheel scrolls, with its scroll handle.

#include "vela/kit/scroll_area.h"

#include "vela/app.h"
#include "vela/app_window.h"
#include "vela/canvas.h"
#include "vela/paint.h"

#include <algorithm>

namespace vela::kit {

// Builds a clipped box with two layers: a scrolled column of the collected children, and a 6 px
// canvas along the right edge that paints the thumb. Both share one ScrollHandle, which the column
// tracks and the canvas reads while painting. That handle is the caller's if track was used,
// otherwise one kept in the window's element state under the area's id. Children keep the order
// they were added in, and build moves them out.
ScrollArea&& ScrollArea::child(AnyElement element) && {
    children_.push_back(std::move(element));
    return std::move(*this);
}

ScrollArea&& ScrollArea::children(std::vector<AnyElement> elements) && {
    for (auto& e : elements)
        children_.push_back(std::move(e));
    return std::move(*this);
}

ScrollArea&& ScrollArea::track(ScrollHandle handle) && {
    handle_ = std::move(handle);
    return std::move(*this);
}

Div ScrollArea::build(Window& window, const Theme& theme) && {
    ScrollHandle handle =
        handle_ ? *handle_ : *window.element_state<ScrollHandle>(id_, [] { return ScrollHandle(); });
    const Hsla thumb = theme.muted.foreground.opacity(0.45f);
    // The bar is painted from the position the container reached in this frame's
    // prepaint, over the content's right edge.
    auto bar = canvas([handle, thumb](Bounds<float> bounds, Window& w, App&) {
                   const float viewport = handle.viewport().height;
                   const float content = std::max(viewport, viewport + handle.max_offset().y);
                   // Paints nothing until the container has a height, or when the overflow is half
                   // a pixel or less. It also keeps the division below away from zero.
                   if (viewport <= 0 || content <= viewport + 0.5f) return;
                   // For a 200 px bar and viewport over 800 px of content the thumb is 50 px long
                   // and can travel 150; at offset 300 of 600 it starts at 75. The 16 px floor
                   // keeps it visible for very long content.
                   const float length = std::max(bounds.size.height * viewport / content, 16.0f);
                   const float travel = bounds.size.height - length;
                   const float max = handle.max_offset().y;
                   const float at = max > 0 ? std::clamp(handle.offset().y / max, 0.0f, 1.0f) : 0;
                   PaintQuad q = fill(Bounds<float>{{bounds.origin.x + 1, bounds.origin.y + travel * at},
                                                    {bounds.size.width - 2, length}},
                                      thumb);
                   q.corner_radii = {2, 2, 2, 2};
                   w.paint_quad(q);
               })
                   .position_absolute()
                   .top(px(0))
                   .bottom(px(0))
                   .right(px(0))
                   .width(px(6));
    Div content = div()
                      .id(ElementId(id_.debug_text() + "-content"))
                      .track_scroll(handle)
                      .accessible(Accessible(AccessRole::pane))
                      .overflow_y_scroll()
                      .size_full()
                      .flex_col();
    content.children(std::move(children_));
    return div()
        .id(id_)
        .position_relative()
        .overflow_hidden()
        .flex_col()
        .child(std::move(content))
        .child(std::move(bar));
}

}  // namespace vela::kit
