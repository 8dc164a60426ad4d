#pragma once
// The box element: a style, children, an id, and what it does with input.
//
//   div().id("new-tab").flex_row().items_center().padding_x(rems(0.75f))
//       .hover([](StyleRefinement& s) { s.background(muted); })
//       .on_click(cx.listener([](TabBar& bar, const ClickEvent&, Window&, Context<TabBar>& c) { ... }))
//       .child("New tab")
//
// Mouse handlers run for the box under the pointer (the topmost boxes that claim the
// point, and everything they lie in); a box that took a button's press also gets the
// moves and the release until the button is released, wherever the pointer goes. Every
// event travels twice: a capture phase from the window's root element down to the
// deepest box, then a bubble phase back up; a handler that calls
// Window::stop_propagation ends the travel. Handlers here are bubble-phase unless their
// name says capture.
//
// Key events travel the same way along the path from the root element to the element
// that holds the focus; between the two phases the key bindings of the key contexts on
// that path get their chance (actions.h).

#include "vela/accessibility.h"
#include "vela/element.h"
#include "vela/element_block.h"
#include "vela/element_list.h"
#include "vela/entity.h"
#include "vela/focus.h"
#include "vela/geometry.h"
#include "vela/input.h"
#include "vela/keystroke.h"
#include "vela/style.h"
#include "vela/style_parts.h"
#include "vela/styled.h"
#include "vela/view.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vela {

class App;
class Window;
class KeyContext;
class ScrollHandle;
struct ExternalPaths;

// A press and release of the left button on the same box, without a drag between.
struct ClickEvent {
    Point<float> down_position{};
    Point<float> up_position{};
    Modifiers modifiers{};
    std::uint32_t click_count = 1;
};

using MouseDownHandler = std::move_only_function<void(const MouseDownEvent&, Window&, App&)>;
using MouseUpHandler = std::move_only_function<void(const MouseUpEvent&, Window&, App&)>;
using MouseMoveHandler = std::move_only_function<void(const MouseMoveEvent&, Window&, App&)>;
using ScrollWheelHandler = std::move_only_function<void(const ScrollWheelEvent&, Window&, App&)>;
using ClickHandler = std::move_only_function<void(const ClickEvent&, Window&, App&)>;
// True when the pointer came onto the box, false when it left.
using HoverHandler = std::move_only_function<void(bool, Window&, App&)>;
using KeyDownHandler = std::move_only_function<void(const KeyDownEvent&, Window&, App&)>;
using KeyUpHandler = std::move_only_function<void(const KeyUpEvent&, Window&, App&)>;
using FileDropHandler = std::move_only_function<void(std::shared_ptr<const ExternalPaths>, Window&, App&)>;
using StyleChange = std::move_only_function<void(StyleRefinement&)>;

// The keys that press a box the Tab key reaches, while it holds the focus.
enum class KeyPress {
    // Space, on its release (a switch, a check box).
    space,
    // Space on its release, or Enter (a push button).
    space_or_enter,
};

class Div final : public Element, public Styled<Div> {
  public:
    Div();
    ~Div() override;
    Div(Div&&) noexcept;
    Div& operator=(Div&&) noexcept;

    Div&& id(ElementId id);
    Div&& child(AnyElement element);
    Div&& children(std::vector<AnyElement> elements);
    // Marks the box disabled in the tree's dumps (the box's handlers decide what
    // disabled means).
    Div&& disabled(bool disabled = true);
    // Boxes painted before this one, under it, do not see the pointer where it lies.
    Div&& occlude();
    // What the box is to a screen reader: its role, name and state (accessibility.h).
    Div&& accessible(Accessible accessible);

    Div&& key_context(KeyContext context);
    // The box holds the focus when the handle has it; a press inside focuses it.
    Div&& track_focus(const FocusHandle& handle);
    // The box scrolls with the handle's position.
    Div&& track_scroll(const ScrollHandle& handle);
    // The box is a stop of the Tab key, as a dialog's control is: the window keeps its focus
    // under the box's id (which it needs), Tab and Shift+Tab reach it in paint order, and
    // while it holds the focus the keys `press` names run its click handlers. A press of a
    // mouse button does not move the focus to it: the keys stay where they were going.
    Div&& focusable(KeyPress press = KeyPress::space_or_enter);

    // Colours, border and cursor while the pointer is over the box.
    Div&& hover(StyleChange change);
    // Colours and border while the box holds the focus and the window shows keyboard cues
    // (from the first key pressed in it): the focus ring of a control the keys reach.
    Div&& focus_visible(StyleChange change);

    Div&& on_mouse_down(MouseButton button, MouseDownHandler handler);
    Div&& on_any_mouse_down(MouseDownHandler handler);
    Div&& capture_any_mouse_down(MouseDownHandler handler);
    Div&& on_mouse_up(MouseButton button, MouseUpHandler handler);
    Div&& on_mouse_move(MouseMoveHandler handler);
    Div&& on_scroll_wheel(ScrollWheelHandler handler);
    Div&& on_click(ClickHandler handler);
    Div&& on_hover(HoverHandler handler);
    Div&& on_key_down(KeyDownHandler handler);
    Div&& capture_key_down(KeyDownHandler handler);
    Div&& on_key_up(KeyUpHandler handler);
    Div&& on_file_drop(FileDropHandler handler);

    // f(const A&, Window&, App&) runs when the action is dispatched with the focus in
    // this box (bubble phase). The action counts as handled unless f calls
    // Window::propagate.
    template <class A, class F>
    Div&& on_action(F f) {
        return add_action_listener(A::name, false, [f = std::move(f)](Window& window, App& cx) mutable {
            const A action{};
            f(action, window, cx);
        });
    }
    template <class A, class F>
    Div&& capture_action(F f) {
        return add_action_listener(A::name, true, [f = std::move(f)](Window& window, App& cx) mutable {
            const A action{};
            f(action, window, cx);
        });
    }

    // Pressing the left button on the box and moving drags `value`; preview(value,
    // window, app) answers the view that follows the pointer (an entity or AnyView).
    template <class T, class F>
    Div&& on_drag(T value, F preview) {
        auto payload = std::make_shared<const T>(std::move(value));
        return add_drag(detail::type_key<T>(), payload,
                        [payload, preview = std::move(preview)](Window& window, App& cx) mutable -> AnyView {
                            return AnyView(preview(*payload, window, cx));
                        });
    }
    // f(const T&, Window&, App&) runs when a dragged T is dropped on the box.
    template <class T, class F>
    Div&& on_drop(F f) {
        return add_drop(detail::type_key<T>(),
                        [f = std::move(f)](const void* value, Window& window, App& cx) mutable {
                            f(*static_cast<const T*>(value), window, cx);
                        });
    }
    // The box's look while a dragged T is over it.
    template <class T>
    Div&& drag_over(StyleChange change) {
        return add_drag_over(detail::type_key<T>(), std::move(change));
    }

    Div&& add_action_listener(std::string_view name, bool capture,
                              std::move_only_function<void(Window&, App&)> f);
    Div&& add_drag(const void* type, std::shared_ptr<const void> payload,
                   std::move_only_function<AnyView(Window&, App&)> preview);
    Div&& add_drop(const void* type, std::move_only_function<void(const void*, Window&, App&)> f);
    Div&& add_drag_over(const void* type, StyleChange change);

    LayoutId request_layout(detail::ElementContext& cx) override;
    void prepaint(Bounds<float> bounds, detail::ElementContext& cx) override;
    void paint(Bounds<float> bounds, detail::ElementContext& cx) override;

    // What the box does with input: its handlers, focus, scrolling and the like.
    struct Interactivity;
    // What names it: its id, a disabled mark.
    struct Naming;

  private:
    friend class Styled<Div>;
    LayoutStyle& writable_layout() { return style_.writable_layout(); }
    LookStyle& writable_look() { return style_.writable_look(); }
    TextStyleRefinement& writable_text() { return style_.writable_text(); }

    // Made the first time they are asked for.
    Interactivity& interactivity();
    Naming& naming();
    Point<float> scroll_offset(detail::ElementContext& cx);
    // Paints the box in this look (its own, or a copy of its style that the pointer or the
    // focus changed): its border's widths, its colours and corners (null: none), and the
    // text style it passes on (null: nothing of its own).
    void paint_as(const Edges<Length>& border_widths, const LookStyle* look, const TextStyleRefinement* text,
                  Bounds<float> bounds, detail::ElementContext& cx);

    // What every pass over the tree reads comes first, beside the vtable pointer.
    detail::ElementList children_;
    detail::OwnedBlock<Interactivity> interactivity_;
    detail::OwnedBlock<Naming> naming_;
    // This frame's: the box in the layout and where its children's nodes lie among all,
    // and its key (what identifies the box from frame to frame).
    LayoutId layout_ = 0;
    std::uint32_t first_child_ = 0;
    // Found by prepaint: the box and everything in it paint nothing but primitives, all
    // within `reach_` (window coordinates), so its paint may be left out where none shows.
    bool quiet_ = false;
    std::uint64_t key_ = 0;
    Bounds<float> reach_{};
    detail::StyleParts style_;
};

inline Div div() {
    return Div();
}

}  // namespace vela
