#pragma once
// A handle on a scroll container's position, for code that reads or sets it (a scroll
// bar, "scroll to the end"). Without one a scroll container keeps its position under
// its element id.

#include "vela/geometry.h"

#include <memory>

namespace vela {

class ScrollHandle {
  public:
    ScrollHandle();

    // How far the content is scrolled, as a positive distance from its start.
    Point<float> offset() const;
    void set_offset(Point<float> offset);
    // The furthest the content can scroll (as of the last frame).
    Point<float> max_offset() const;
    // The visible size of the container (as of the last frame).
    Size<float> viewport() const;

    struct State {
        Point<float> offset{};
        Size<float> content{};
        Size<float> viewport{};
    };
    const std::shared_ptr<State>& state() const { return state_; }

  private:
    std::shared_ptr<State> state_;
};

}  // namespace vela
