// Resizable panel groups: panels divided by handles the user drags.

#include "vela/kit/resizable.h"

#include "vela/app.h"
#include "vela/app_window.h"
#include "vela/canvas.h"

#include <algorithm>

namespace vela::kit {
namespace {

// How far the handle's grip reaches on each side of its 1 px line.
constexpr float grip_reach = 3;

}  // namespace

// Lays the panels out along one flex axis with a draggable line between neighbours. Lengths go
// round through the shared state: canvases record what was drawn in measured_, a press copies that
// into sizes_, a drag shifts length between the two neighbours, and the refresh makes the next
// build read sizes_ as flex shares. The closures hold copies of the state pointer, since this
// object is used up by build.
Div ResizableGroup::build(const Theme& theme) && {
    const std::size_t n = panels_.size();
    const bool horizontal = axis_ == Axis::horizontal;
    ResizeState& state = *state_;
    // A group that gained or lost panels starts again from an equal division.
    if (state.sizes_.size() != n) {
        state.sizes_.clear();
        // A drag names its handle by index and holds lengths of the old panels, so it cannot
        // outlive them.
        state.drag_.reset();
    }
    // Resized in place because canvases of an earlier frame may hold the same vector; that is also
    // why they check their index before writing.
    state.measured_->resize(n, 0);
    const bool sized = !state.sizes_.empty();
    std::vector<float> mins;
    mins.reserve(n);
    for (const auto& panel : panels_)
        mins.push_back(std::max(0.0f, panel.min_size_));

    const std::string name = id_.debug_text();
    Div group = div().id(id_).flex().size_full();
    if (horizontal)
        group.flex_row();
    else
        group.flex_col();

    for (std::size_t i = 0; i < n; ++i) {
        Div panel = div().id(ElementId(name + "-panel", i)).position_relative().overflow_hidden();
        // The sizes are shares of the room: with the room the user dragged in they are
        // exact, and a group that grows or shrinks keeps their proportions.
        if (sized) {
            // With a zero basis the shares divide the whole room: sizes 300 and 100 in 800 px of
            // room give 600 and 200. The floor keeps the factor above zero for a panel dragged
            // down to nothing.
            const float share = std::max(state.sizes_[i], 0.001f);
            panel.flex_grow(share).flex_shrink(share).flex_basis(px(0));
        } else {
            panel.flex_1();
        }
        if (horizontal)
            panel.min_width(px(mins[i]));
        else
            panel.min_height(px(mins[i]));
        panel.children(std::move(panels_[i].children_));
        panel.child(canvas(
                        [measured = state.measured_, i, horizontal](Bounds<float> bounds, Window&, App&) {
                            if (i < measured->size())
                                (*measured)[i] = horizontal ? bounds.size.width : bounds.size.height;
                        },
                        [](Bounds<float>, Window&, App&) {})
                        .position_absolute()
                        .inset(px(0)));
        group.child(std::move(panel));
        if (i + 1 == n) break;

        auto coordinate = [horizontal](Point<float> p) { return horizontal ? p.x : p.y; };
        Div grip =
            div()
                .id(ElementId(name + "-handle", i))
                .position_absolute()
                .cursor(horizontal ? CursorStyle::resize_left_right : CursorStyle::resize_up_down)
                .on_mouse_down(
                    MouseButton::left,
                    [state_handle = state_, i, coordinate](const MouseDownEvent& e, Window& w, App&) {
                        ResizeState& s = *state_handle;
                        const auto& m = *s.measured_;
                        if (i + 1 >= m.size()) return;
                        // Takes over all drawn lengths, not just the two neighbours', so the
                        // shares are in pixels and the layout does not jump when the drag starts.
                        s.sizes_ = m;
                        // Moves are reckoned from this starting point and not from the previous
                        // move, so clamping at a limit does not make the handle drift from the
                        // pointer.
                        s.drag_ = ResizeState::Drag{i, coordinate(e.position), m[i], m[i + 1]};
                        w.stop_propagation();
                        w.prevent_default();
                    })
                .on_mouse_move([state_handle = state_, mins, coordinate](const MouseMoveEvent& e, Window& w,
                                                                         App&) {
                    ResizeState& s = *state_handle;
                    if (!s.drag_ || e.pressed_button != MouseButton::left) return;
                    const auto& d = *s.drag_;
                    if (d.handle + 1 >= s.sizes_.size()) return;
                    const float total = d.before + d.after;
                    const float low = mins[d.handle];
                    const float high = total - mins[d.handle + 1];
                    // Too little room for both minimums: the division stays.
                    if (high < low) return;
                    // With 300 and 100 at the press, minimums 50 and 80, and the pointer moved by
                    // 50, the range is 50 to 320, so 350 becomes 320 and the other panel gets 80.
                    // The sum stays 400, which leaves the remaining panels alone.
                    const float before = std::clamp(d.before + coordinate(e.position) - d.start, low, high);
                    s.sizes_[d.handle] = before;
                    s.sizes_[d.handle + 1] = total - before;
                    w.refresh();
                    w.stop_propagation();
                })
                .on_mouse_up(MouseButton::left, [state_handle = state_](const MouseUpEvent&, Window&, App&) {
                    state_handle->drag_.reset();
                });
        // The grip is 3 + 1 + 3 = 7 px across and positioned absolutely, so it overlaps both
        // panels without taking room from them.
        if (horizontal)
            grip.top(px(0)).bottom(px(0)).left(px(-grip_reach)).width(px(1 + 2 * grip_reach));
        else
            grip.left(px(0)).right(px(0)).top(px(-grip_reach)).height(px(1 + 2 * grip_reach));

        Div line = div().position_relative().flex_none().background(theme.border).child(std::move(grip));
        if (horizontal)
            line.width(px(1));
        else
            line.height(px(1));
        group.child(std::move(line));
    }
    return group;
}

}  // namespace vela::kit
