#pragma once
// The scroll area: a vertical scroll container with the kit's thin scroll bar, which
// shows where the view is while the content is taller than the area. Its position is
// kept under its id for as long as the view that renders it lives (or in the handle the
// caller gives).
//
//   kit::scroll_area("history").child(...).children(rows).build(window, cx)

#include "vela/div.h"
#include "vela/kit/theme.h"
#include "vela/scroll.h"

#include <optional>
#include <vector>

namespace vela::kit {

class ScrollArea {
  public:
    explicit ScrollArea(ElementId id) : id_(std::move(id)) {}

    ScrollArea&& child(AnyElement element) &&;
    ScrollArea&& children(std::vector<AnyElement> elements) &&;
    // Reads and sets the position through the caller's handle instead.
    ScrollArea&& track(ScrollHandle handle) &&;

    // The outer box (the area); the content is inside a scrolled box of its own.
    Div build(Window& window, const Theme& theme) &&;
    Div build(Window& window, App& cx) && { return std::move(*this).build(window, Theme::global(cx)); }

  private:
    ElementId id_;
    std::vector<AnyElement> children_{};
    std::optional<ScrollHandle> handle_{};
};

inline ScrollArea scroll_area(ElementId id) {
    return ScrollArea(std::move(id));
}

}  // namespace vela::kit
