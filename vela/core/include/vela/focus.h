#pragma once
// Focus handles: what holds the keyboard focus of a window. A view makes one, tracks it
// on an element (Div::track_focus) and moves the window's focus to it; key events then
// travel from the window's root element down to that element and back up. A press of a
// mouse button moves the focus to the deepest element under the pointer that tracks a
// handle.

#include <cstdint>
#include <memory>

namespace vela {

class App;
class Window;

struct FocusId {
    std::uint64_t value = 0;
    friend bool operator==(const FocusId&, const FocusId&) = default;
};

class FocusHandle {
  public:
    // A new handle, focused nowhere. Copies are the same handle.
    static FocusHandle create();

    FocusId id() const { return id_; }
    // Gives the window's focus to this handle; focus-out and focus-in are reported after
    // the current update, and the window draws a new frame.
    void focus(Window& window) const;
    bool is_focused(const Window& window) const;
    // This handle or an element inside the one that tracks it holds the focus (as the
    // last frame laid the elements out).
    bool contains_focused(const Window& window) const;

    friend bool operator==(const FocusHandle& a, const FocusHandle& b) { return a.id_ == b.id_; }

  private:
    explicit FocusHandle(FocusId id) : id_(id) {}
    FocusId id_;
};

}  // namespace vela
