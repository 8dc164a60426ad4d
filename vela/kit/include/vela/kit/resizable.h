#pragma once
// The resizable panel group: panels side by side (horizontal) or stacked (vertical), with
// a drag handle between each two neighbours. Dragging a handle resizes the two panels
// next to it, never taking one below its minimum; panels have no maximum. The sizes live
// in a resize state that the caller keeps (one per group), so they survive re-renders
// and another window that renders the group with the same state shows the same sizes.
// A state with no sizes yet divides the room equally.
//
//   kit::resizable_group("split", kit::Axis::horizontal, state)
//       .child(kit::resizable_panel().min_size(80).child(left))
//       .child(kit::resizable_panel().min_size(80).child(right))
//       .build(cx)

#include "vela/div.h"
#include "vela/kit/theme.h"

#include <memory>
#include <optional>
#include <vector>

namespace vela::kit {

enum class Axis { horizontal, vertical };

// The sizes of a group's panels along its axis, in logical pixels, as the user left them.
class ResizeState {
  public:
    // Empty until the group was first laid out.
    const std::vector<float>& sizes() const { return sizes_; }
    // The sizes of the last frame, for each panel (what the layout gave them).
    const std::vector<float>& measured() const { return *measured_; }

    struct Drag {
        std::size_t handle = 0;
        float start = 0;
        float before = 0;
        float after = 0;
    };

  private:
    friend class ResizableGroup;
    std::vector<float> sizes_{};
    std::shared_ptr<std::vector<float>> measured_ = std::make_shared<std::vector<float>>();
    std::optional<Drag> drag_{};
};

using ResizeStateHandle = std::shared_ptr<ResizeState>;

// The kit's default state: no sizes, equal division.
inline ResizeStateHandle new_resize_state() {
    return std::make_shared<ResizeState>();
}

class ResizablePanel {
  public:
    ResizablePanel&& min_size(float px) && {
        min_size_ = px;
        return std::move(*this);
    }
    ResizablePanel&& child(AnyElement element) && {
        children_.push_back(std::move(element));
        return std::move(*this);
    }
    float min_size() const { return min_size_; }

  private:
    friend class ResizableGroup;
    float min_size_ = 0;
    std::vector<AnyElement> children_{};
};

inline ResizablePanel resizable_panel() {
    return ResizablePanel();
}

class ResizableGroup {
  public:
    ResizableGroup(ElementId id, Axis axis, ResizeStateHandle state)
        : id_(std::move(id)), axis_(axis), state_(std::move(state)) {}

    ResizableGroup&& child(ResizablePanel panel) && {
        panels_.push_back(std::move(panel));
        return std::move(*this);
    }

    // A box that fills its parent. Panel i has the id (group id's text + "-panel", i) and
    // the handle after it (group id's text + "-handle", i).
    Div build(const Theme& theme) &&;
    Div build(App& cx) && { return std::move(*this).build(Theme::global(cx)); }

  private:
    ElementId id_;
    Axis axis_;
    ResizeStateHandle state_;
    std::vector<ResizablePanel> panels_{};
};

inline ResizableGroup resizable_group(ElementId id, Axis axis, ResizeStateHandle state) {
    return ResizableGroup(std::move(id), axis, std::move(state));
}

}  // namespace vela::kit
