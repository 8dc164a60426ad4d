// The box element: its builder, its listeners, and its layout, prepaint and paint (with
// scrolling, hover styles and the accessibility node it stands for).

#include "vela/div.h"

#include "access_builder.h"
#include "element_context.h"
#include "focus_order.h"
#include "scroll_move.h"
#include "vela/actions.h"
#include "vela/scroll.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vela {

// Kept apart from Interactivity, so that an id or a disabled flag alone leaves interactivity_ null
// and the short road in paint_as open.
struct Div::Naming {
    std::optional<ElementId> id;
    bool disabled = false;
};

// What a box does beyond its look. Builders fill it before layout, request_layout may add the
// focus, and paint moves most handlers out of it into the frame's lists, so one filling serves one
// paint.
struct Div::Interactivity {
    std::optional<Accessible> access;
    bool occlude = false;
    std::optional<KeyContext> key_context;
    // Either the handle given to track_focus or, for a box made with focusable(), the one
    // request_layout finds in the window under the box's id.
    std::optional<FocusHandle> focus;
    // Set for a stop of the Tab key (focusable()): its focus is the window's, kept by id.
    std::optional<KeyPress> key_press;
    // When set, it is used ahead of the scroll position the window keeps under the box's id, and
    // it matters only if an axis has Overflow::scroll.
    std::optional<ScrollHandle> scroll;
    StyleChange hover_style;
    StyleChange focus_style;
    // One press listener; an unset button matches a press of any button, and capture picks the one
    // phase in which the handler runs.
    struct ButtonDown {
        std::optional<MouseButton> button;
        bool capture = false;
        MouseDownHandler handler;
    };
    std::vector<ButtonDown> mouse_down;
    std::vector<std::pair<MouseButton, MouseUpHandler>> mouse_up;
    std::vector<MouseMoveHandler> mouse_move;
    std::vector<ScrollWheelHandler> scroll_wheel;
    std::vector<ClickHandler> click;
    std::vector<HoverHandler> hover;
    std::vector<KeyDownHandler> key_down;
    std::vector<KeyDownHandler> capture_key_down;
    std::vector<KeyUpHandler> key_up;
    std::vector<FileDropHandler> file_drop;
    struct Action {
        std::string name;
        bool capture = false;
        std::move_only_function<void(Window&, App&)> handler;
    };
    std::vector<Action> actions;
    // A box has at most one drag. The type pointer is compared by address with those of drops and
    // drag-over styles, so both sides must use the same pointer for a kind of payload.
    struct Drag {
        const void* type = nullptr;
        std::shared_ptr<const void> payload;
        std::move_only_function<AnyView(Window&, App&)> preview;
    };
    std::optional<Drag> drag;
    struct Drop {
        const void* type = nullptr;
        std::move_only_function<void(const void*, Window&, App&)> handler;
    };
    std::vector<Drop> drops;
    struct DragOver {
        const void* type = nullptr;
        StyleChange change;
    };
    std::vector<DragOver> drag_over;

    // True when something here is tested against the hovered key, which takes a hitbox. A cursor
    // and Overflow::scroll need one too, but they live in the style, so prepaint adds them itself.
    // A new pointer listener must be listed here, or its box may get no hitbox.
    bool claims_pointer() const {
        return occlude || focus || scroll || hover_style || !mouse_down.empty() || !mouse_up.empty() ||
               !mouse_move.empty() || !scroll_wheel.empty() || !click.empty() || !hover.empty() ||
               !file_drop.empty() || drag || !drops.empty() || !drag_over.empty();
    }
    // Must cover whatever push_dispatch_node moves into the node; a kind left out here would be
    // dropped for a box that has nothing else for the keyboard.
    bool needs_dispatch_node() const {
        return key_context || focus || !key_down.empty() || !capture_key_down.empty() || !key_up.empty() ||
               !actions.empty();
    }
    // Besides the pointer, nothing of it takes part in a frame beyond the look.
    bool looks_only_but_pointer() const {
        // Prepaint uses this with the pointer test to decide whether the box may be skipped when
        // out of sight. A new member that registers something in paint must make one of the two
        // tests fail.
        return !access && !key_press && !focus_style && !needs_dispatch_node();
    }
};

// These are defaulted here and not in the class because Naming and Interactivity are complete
// types only from this point on.
Div::Div() = default;
Div::~Div() = default;
Div::Div(Div&&) noexcept = default;
Div& Div::operator=(Div&&) noexcept = default;

Div::Naming& Div::naming() {
    return naming_.emplace();
}

Div::Interactivity& Div::interactivity() {
    return interactivity_.emplace();
}

// Like the other builders, this changes the box in place and returns an rvalue reference to that
// same box, not a new one, so a chain begun on a temporary must be moved into its owner before the
// full expression ends.
Div&& Div::id(ElementId id) {
    naming().id = std::move(id);
    return std::move(*this);
}

// Empty elements are dropped, so children_ holds no null entry and the later passes dereference
// each child unchecked. Indexes count the kept children: adding A, an empty element and B gives A
// index 0 and B index 1.
Div&& Div::child(AnyElement element) {
    if (element) children_.push_back(std::move(element));
    return std::move(*this);
}

Div&& Div::children(std::vector<AnyElement> elements) {
    // Reserves for the case that no element is empty; dropped ones merely leave spare capacity.
    children_.reserve(children_.size() + elements.size());
    for (auto& element : elements)
        if (element) children_.push_back(std::move(element));
    return std::move(*this);
}

// Recorded for the accessibility facts and the debug node; the paint below registers the box's
// listeners whatever this flag says.
Div&& Div::disabled(bool disabled) {
    naming().disabled = disabled;
    return std::move(*this);
}

Div&& Div::accessible(Accessible accessible) {
    interactivity().access = std::move(accessible);
    return std::move(*this);
}

// Makes the box claim a hitbox even with no listener, and prepaint passes the flag on to
// insert_hitbox.
Div&& Div::occlude() {
    interactivity().occlude = true;
    return std::move(*this);
}

Div&& Div::key_context(KeyContext context) {
    interactivity().key_context = std::move(context);
    return std::move(*this);
}

// A handle set here wins over the one request_layout would fetch for a box made with focusable().
// A second call replaces the first.
Div&& Div::track_focus(const FocusHandle& handle) {
    interactivity().focus = handle;
    return std::move(*this);
}

Div&& Div::track_scroll(const ScrollHandle& handle) {
    interactivity().scroll = handle;
    return std::move(*this);
}

// Only the kind of press is stored here. If track_focus gave no handle, request_layout fetches one
// under the box's id, which lets the focus outlast this frame's element.
Div&& Div::focusable(KeyPress press) {
    interactivity().key_press = press;
    return std::move(*this);
}

// Applied in paint only while the box's own focus handle is the focused one and the window shows
// keyboard cues.
Div&& Div::focus_visible(StyleChange change) {
    interactivity().focus_style = std::move(change);
    return std::move(*this);
}

// Holds one change, so a second call replaces the first, unlike the listener builders below, which
// append.
Div&& Div::hover(StyleChange change) {
    interactivity().hover_style = std::move(change);
    return std::move(*this);
}

Div&& Div::on_mouse_down(MouseButton button, MouseDownHandler handler) {
    interactivity().mouse_down.push_back({button, false, std::move(handler)});
    return std::move(*this);
}

Div&& Div::on_any_mouse_down(MouseDownHandler handler) {
    interactivity().mouse_down.push_back({std::nullopt, false, std::move(handler)});
    return std::move(*this);
}

// Runs in the capture phase, whereas the two builders above listen in the bubble phase.
Div&& Div::capture_any_mouse_down(MouseDownHandler handler) {
    interactivity().mouse_down.push_back({std::nullopt, true, std::move(handler)});
    return std::move(*this);
}

Div&& Div::on_mouse_up(MouseButton button, MouseUpHandler handler) {
    interactivity().mouse_up.emplace_back(button, std::move(handler));
    return std::move(*this);
}

Div&& Div::on_mouse_move(MouseMoveHandler handler) {
    interactivity().mouse_move.push_back(std::move(handler));
    return std::move(*this);
}

Div&& Div::on_scroll_wheel(ScrollWheelHandler handler) {
    interactivity().scroll_wheel.push_back(std::move(handler));
    return std::move(*this);
}

Div&& Div::on_click(ClickHandler handler) {
    interactivity().click.push_back(std::move(handler));
    return std::move(*this);
}

Div&& Div::on_hover(HoverHandler handler) {
    interactivity().hover.push_back(std::move(handler));
    return std::move(*this);
}

Div&& Div::on_key_down(KeyDownHandler handler) {
    interactivity().key_down.push_back(std::move(handler));
    return std::move(*this);
}

Div&& Div::capture_key_down(KeyDownHandler handler) {
    interactivity().capture_key_down.push_back(std::move(handler));
    return std::move(*this);
}

Div&& Div::on_key_up(KeyUpHandler handler) {
    interactivity().key_up.push_back(std::move(handler));
    return std::move(*this);
}

Div&& Div::on_file_drop(FileDropHandler handler) {
    interactivity().file_drop.push_back(std::move(handler));
    return std::move(*this);
}

// The name is copied into a string, so the caller's view need not outlive this call.
Div&& Div::add_action_listener(std::string_view name, bool capture,
                               std::move_only_function<void(Window&, App&)> f) {
    interactivity().actions.push_back({std::string(name), capture, std::move(f)});
    return std::move(*this);
}

// A later call replaces the earlier drag, since a box can start only one. The payload is shared,
// so it can outlive this element while the drag goes on.
Div&& Div::add_drag(const void* type, std::shared_ptr<const void> payload,
                    std::move_only_function<AnyView(Window&, App&)> preview) {
    interactivity().drag = Interactivity::Drag{type, std::move(payload), std::move(preview)};
    return std::move(*this);
}

// A box may take several types; each entry gets its own release listener, which compares the type
// before it calls the handler.
Div&& Div::add_drop(const void* type, std::move_only_function<void(const void*, Window&, App&)> f) {
    interactivity().drops.push_back({type, std::move(f)});
    return std::move(*this);
}

Div&& Div::add_drag_over(const void* type, StyleChange change) {
    interactivity().drag_over.push_back({type, std::move(change)});
    return std::move(*this);
}

namespace {

// At a rem size of 16, 1.5 rems gives 24 and 10 px stays 10. Any other unit, a fraction among
// them, gives 0, so a caller that has a size to take the fraction of must handle that case first.
float resolve_length(Length length, float rem_size) {
    switch (length.unit) {
        case Length::Unit::px:
            return length.value;
        case Length::Unit::rems:
            return length.value * rem_size;
        default:
            return 0;
    }
}

Edges<float> resolve_edges(const Edges<Length>& edges, float rem_size) {
    return {resolve_length(edges.top, rem_size), resolve_length(edges.right, rem_size),
            resolve_length(edges.bottom, rem_size), resolve_length(edges.left, rem_size)};
}

// The box inside the border.
Bounds<float> padding_box(Bounds<float> bounds, Edges<float> border) {
    // The origin moves by the left and top border even when nothing is left inside, while the size
    // stops at 0: a width of 10 with borders of 6 and 6 gives 0, not -2.
    return Bounds<float>{{bounds.origin.x + border.left, bounds.origin.y + border.top},
                         {std::max(0.0f, bounds.size.width - border.left - border.right),
                          std::max(0.0f, bounds.size.height - border.top - border.bottom)}};
}

// How far a wheel event scrolls, in logical pixels (a line is 1.25 rem).
Point<float> wheel_pixels(const ScrollDelta& delta, float rem_size) {
    if (delta.unit == ScrollDelta::Unit::pixels) return delta.amount;
    // At a rem size of 16 a line is 20 pixels, so a delta of 3 lines scrolls 60. Deltas already in
    // pixels are returned above unscaled.
    float line = 1.25f * rem_size;
    return Point<float>{delta.amount.x * line, delta.amount.y * line};
}

}  // namespace

LayoutId Div::request_layout(detail::ElementContext& cx) {
    const ElementId* id = naming_ && naming_->id ? &*naming_->id : nullptr;
    // The key made here names the box in the later passes: its hitbox, hover tests, cursor and
    // listeners all use it. Children ask for their layout between enter and leave, so those two
    // calls must stay paired around them.
    key_ = cx.enter(id);
    // A stop of the Tab key is built anew every frame: its focus lives in the window.
    if (id && interactivity_ && interactivity_->key_press && !interactivity_->focus)
        interactivity_->focus =
            *cx.window.element_state<FocusHandle>(*id, [] { return FocusHandle::create(); });
    const TextStyleRefinement* text = style_.text();
    // Pushed before the children are asked, so that they measure with the inherited text style.
    // The flag is kept because only a push that took effect may be popped.
    const bool pushed = text && cx.push_text_style(*text);
    // Up to 16 children need no heap allocation for their ids; a 17th switches to the vector. Both
    // stores are declared outside the branches because ids points into one of them until add_node
    // has read it.
    std::array<LayoutId, 16> local{};
    std::vector<LayoutId> many;
    std::span<const LayoutId> ids;
    if (children_.size() <= local.size()) {
        for (std::size_t i = 0; i < children_.size(); ++i)
            local[i] = children_[i]->request_layout(cx);
        ids = std::span<const LayoutId>(local.data(), children_.size());
    } else {
        many.reserve(children_.size());
        for (auto& child : children_)
            many.push_back(child->request_layout(cx));
        ids = many;
    }
    if (pushed) cx.pop_text_style();
    cx.leave();
    // The node is added after its children, since it needs their ids.
    layout_ = cx.layout.add_node(style_.layout(), ids);
    // Prepaint and paint find child i at this index plus i, so children_ must keep its order and
    // length from here until paint.
    first_child_ = cx.layout.first_child(layout_);
    return layout_;
}

namespace {

// The scroll position of a box that scrolls: its handle's, else the one the window keeps
// under its id; null for a box that does not scroll, or that has neither.
std::shared_ptr<ScrollHandle::State> scroll_state_of(Point<Overflow> overflow, const Div::Interactivity* ia,
                                                     const Div::Naming* naming, detail::ElementContext& cx) {
    // One scrolling axis is enough to have a state; scroll_offset then holds the other axis at 0.
    if (overflow.x != Overflow::scroll && overflow.y != Overflow::scroll) return nullptr;
    if (ia && ia->scroll) return ia->scroll->state();
    if (naming && naming->id)
        return cx.window.element_state<ScrollHandle::State>(*naming->id,
                                                            [] { return ScrollHandle::State{}; });
    return nullptr;
}

}  // namespace

// Refreshes the shared scroll state from this frame's layout and returns the clamped offset.
// Prepaint calls it before placing the children, and paint_as reads the stored offset without
// clamping again, so prepaint has to come first.
Point<float> Div::scroll_offset(detail::ElementContext& cx) {
    const Point<Overflow> overflow = style_.layout().overflow;
    const std::shared_ptr<ScrollHandle::State> state =
        scroll_state_of(overflow, interactivity_.get(), naming_.get(), cx);
    // With no handle and no id there is nowhere to keep a position, so the content stays at its
    // start, though prepaint still clips it.
    if (!state) return {};
    Edges<float> border = cx.layout.border(layout_);
    Bounds<float> box = cx.layout.bounds(layout_);
    state->viewport = padding_box(box, border).size;
    Size<float> content = cx.layout.content_size(layout_);
    state->content = content;
    // The furthest offset is what does not fit: content 500 wide in a viewport of 200 can move by
    // 300. Content that fits gives 0, and the max keeps the clamp's upper bound from falling below
    // its lower one.
    float max_x = overflow.x == Overflow::scroll ? std::max(0.0f, content.width - state->viewport.width) : 0;
    float max_y =
        overflow.y == Overflow::scroll ? std::max(0.0f, content.height - state->viewport.height) : 0;
    // Written back into the shared state, so a position left over from longer content is pulled
    // in: with a limit of 300, a stored 350 becomes 300.
    state->offset.x = std::clamp(state->offset.x, 0.0f, max_x);
    state->offset.y = std::clamp(state->offset.y, 0.0f, max_y);
    return state->offset;
}

namespace {

// The smallest box around both. (In line: prepaint unites each child's reach.)
[[gnu::always_inline]] inline Bounds<float> unite(const Bounds<float>& a, const Bounds<float>& b) {
    // Spans 0 to 10 and 5 to 20 give 0 to 20. An empty box is not treated specially: its origin
    // still stretches the result, which can make the reach larger than needed but never smaller.
    const float x0 = std::min(a.origin.x, b.origin.x);
    const float y0 = std::min(a.origin.y, b.origin.y);
    const float x1 = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
    const float y1 = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
    return Bounds<float>{{x0, y0}, {x1 - x0, y1 - y0}};
}

// The box's child i where it stands in the window: its place in the box's layout, from
// the box's own place, less the box's scroll offset.
[[gnu::always_inline]] inline Bounds<float> child_bounds(detail::ElementContext& cx, std::uint32_t first_child,
                                                         std::size_t i, const Bounds<float>& parent,
                                                         Point<float> offset) {
    Bounds<float> child = cx.layout.bounds(cx.layout.child_at(first_child + static_cast<std::uint32_t>(i)));
    // Layout positions are relative to the parent, so with a parent at 100, a child at 20 and an
    // offset of 30 the child stands at 90. A growing offset moves the content left and up.
    child.origin = {parent.origin.x + child.origin.x - offset.x, parent.origin.y + child.origin.y - offset.y};
    return child;
}

}  // namespace

// Places the box's hitbox and its descendants' for this frame, and works out whether the box is
// quiet, meaning that skipping its paint while out of sight loses nothing, and how far its
// painting reaches. Both results are kept for paint and also handed to the parent through cx.
void Div::prepaint(Bounds<float> bounds, detail::ElementContext& cx) {
    const LayoutStyle& style = style_.layout();
    if (style.display == Display::none) {
        // Paints nothing at all.
        quiet_ = true;
        // An empty reach at the box's origin; reporting itself as the owner keeps a hidden child
        // from making its parent count as not quiet.
        reach_ = Bounds<float>{bounds.origin, {}};
        cx.reach_owner = this;
        cx.reach = reach_;
        return;
    }
    Interactivity* ia = interactivity_.get();
    const bool scrolls = style.overflow.x == Overflow::scroll || style.overflow.y == Overflow::scroll;
    const LookStyle* look = style_.look();
    const bool claims = (ia && ia->claims_pointer()) || (look && look->cursor) || scrolls;
    // Inserted before the box's own mask is pushed and before any child's hitbox, so a parent's
    // hitbox precedes those of its descendants.
    if (claims) cx.insert_hitbox(key_, bounds, ia && ia->occlude);
    const Point<float> offset = scrolls ? scroll_offset(cx) : Point<float>{};
    const bool clips = style.overflow.x != Overflow::visible || style.overflow.y != Overflow::visible;
    // Children are prepainted under this mask, so it must be popped after the loop, on the one way
    // out that is left.
    if (clips) cx.push_content_mask(padding_box(bounds, resolve_edges(style.border_widths, cx.rem_size)));
    // (No prepaint reads the text style: it is pushed for the layout and the paint.)
    // Its own quad lies in its bounds; its children's primitives in their reach.
    bool quiet = !claims && (!ia || ia->looks_only_but_pointer());
    bool reached = false;
    Bounds<float> children_reach{};
    for (std::size_t i = 0; i < children_.size(); ++i) {
        const Bounds<float> child = child_bounds(cx, first_child_, i, bounds, offset);
        // Cleared so that an owner left by an earlier sibling cannot be taken for this child's
        // answer.
        cx.reach_owner = nullptr;
        // The child two ahead is fetched while this one is prepainted: a long row's boxes lie
        // one after another, and prepaint is the first pass to meet them after the layout.
        if (i + 2 < children_.size()) __builtin_prefetch(children_[i + 2].get());
        children_[i]->prepaint(child, cx);
        // Once the box is not quiet the reach no longer matters, but the remaining children must
        // still be prepainted, since they place hitboxes of their own.
        if (!quiet) continue;
        // The owner must be the child itself: an element that reports nothing may leave null here,
        // or the pointer of something nested inside it, and neither says how far the child paints.
        if (cx.reach_owner != children_[i].get()) {
            quiet = false;
        } else {
            // The first child's reach is taken as it is; uniting it with the empty starting box
            // would drag the window's origin into the result.
            children_reach = reached ? unite(children_reach, cx.reach) : cx.reach;
            reached = true;
        }
    }
    // Overflowing children may paint outside the box, so its own bounds are not enough. When it
    // clips, only the part of their reach inside the mask counts, which is why this is worked out
    // before the mask is popped.
    Bounds<float> reach = bounds;
    if (quiet && reached)
        reach = unite(reach, clips ? detail::intersect(children_reach, cx.content_mask()) : children_reach);
    if (clips) cx.pop_content_mask();
    quiet_ = quiet;
    reach_ = reach;
    // A box that is not quiet reports null, so each ancestor div in turn stops being quiet and its
    // paint goes on down to this box.
    cx.reach_owner = quiet ? this : nullptr;
    cx.reach = reach;
}

namespace {

// The box's mouse listeners (the frame calls them in both phases, so each checks its
// own), its hover and file-drop handlers and its focus target, in the order dispatch
// relies on.
std::shared_ptr<std::vector<ClickHandler>> register_mouse_listeners(Div::Interactivity& ia, std::uint64_t key,
                                                                    Bounds<float> bounds,
                                                                    detail::AccessScope& access,
                                                                    detail::ElementContext& cx) {
    // The listeners outlive this call, so each captures the box's key and owns its handler rather
    // than pointing into the Div. Handlers are moved out, so a box can be registered once.
    // Children register later than their parent and are therefore heard first in the bubble phase.
    auto& listeners = cx.frame.mouse_listeners;
    for (auto& down : ia.mouse_down) {
        listeners.push_back(
            [key, button = down.button, capture = down.capture, handler = std::move(down.handler)](
                const PlatformInput& input, detail::DispatchPhase phase, Window& window, App& app) mutable {
                auto* event = std::get_if<MouseDownEvent>(&input);
                // The listener is called in both phases but runs only in its own, so a press
                // reaches a handler once, not twice.
                if (!event || (phase == detail::DispatchPhase::capture) != capture) return;
                if (button && event->button != *button) return;
                if (!detail::WindowFrames::of(window).is_hovered(key)) return;
                handler(*event, window, app);
            });
    }
    // Registered before the release handlers, so that in the bubble phase (last
    // registered first) a box hears of its release before its click.
    std::shared_ptr<std::vector<ClickHandler>> clicks;
    // A click takes two listeners: the press notes the box's key as pending, and the release runs
    // the handlers only if that key is still noted.
    if (!ia.click.empty()) {
        listeners.push_back(
            [key](const PlatformInput& input, detail::DispatchPhase phase, Window& window, App&) {
                auto* event = std::get_if<MouseDownEvent>(&input);
                if (!event || phase != detail::DispatchPhase::bubble || event->button != MouseButton::left)
                    return;
                auto& f = detail::WindowFrames::of(window);
                if (f.is_hovered(key)) f.click_pending.push_back(key);
            });
        // Shared because the release listener, the accessibility node and the key press of a Tab
        // stop all run these same handlers. The move empties ia.click, so whoever asks whether the
        // box has click handlers must do so earlier.
        auto shared = std::make_shared<std::vector<ClickHandler>>(std::move(ia.click));
        clicks = shared;
        access.clicks(shared);
        listeners.push_back(
            [key, shared](const PlatformInput& input, detail::DispatchPhase phase, Window& window, App& app) {
                auto* event = std::get_if<MouseUpEvent>(&input);
                if (!event || phase != detail::DispatchPhase::bubble || event->button != MouseButton::left)
                    return;
                auto& f = detail::WindowFrames::of(window);
                // No click follows a drag, a release outside the box or a release without a
                // recorded press; the next test also refuses a press that began on another box and
                // was released here.
                if (f.dragged || !f.is_hovered(key) || !f.press) return;
                if (std::find(f.click_pending.begin(), f.click_pending.end(), key) == f.click_pending.end())
                    return;
                // Position and click count of the press come from the frame state; the second
                // position and the modifiers are those of the release.
                ClickEvent click{f.press->position, event->position, event->modifiers, f.press->click_count};
                for (auto& handler : *shared)
                    handler(click, window, app);
            });
    }
    for (auto& [button, handler] : ia.mouse_up) {
        listeners.push_back(
            [key, button = button, handler = std::move(handler)](
                const PlatformInput& input, detail::DispatchPhase phase, Window& window, App& app) mutable {
                auto* event = std::get_if<MouseUpEvent>(&input);
                if (!event || phase != detail::DispatchPhase::bubble || event->button != button) return;
                auto& f = detail::WindowFrames::of(window);
                // A box that has captured the pointer hears the release even outside its bounds,
                // so it can end what its press began. Moves below follow the same rule.
                if (!f.is_hovered(key) && !f.is_captured(key)) return;
                handler(*event, window, app);
            });
    }
    for (auto& handler : ia.mouse_move) {
        listeners.push_back([key, handler = std::move(handler)](const PlatformInput& input,
                                                                detail::DispatchPhase phase, Window& window,
                                                                App& app) mutable {
            auto* event = std::get_if<MouseMoveEvent>(&input);
            if (!event || phase != detail::DispatchPhase::bubble) return;
            auto& f = detail::WindowFrames::of(window);
            if (!f.is_hovered(key) && !f.is_captured(key)) return;
            handler(*event, window, app);
        });
    }
    for (auto& handler : ia.scroll_wheel) {
        listeners.push_back([key, handler = std::move(handler)](const PlatformInput& input,
                                                                detail::DispatchPhase phase, Window& window,
                                                                App& app) mutable {
            auto* event = std::get_if<ScrollWheelEvent>(&input);
            if (!event || phase != detail::DispatchPhase::bubble) return;
            if (!detail::WindowFrames::of(window).is_hovered(key)) return;
            handler(*event, window, app);
        });
    }
    if (ia.drag) {
        // Moved into shared storage because the pending drag may outlive this listener, and with
        // it the element and its frame.
        auto drag = std::make_shared<Div::Interactivity::Drag>(std::move(*ia.drag));
        Point<float> origin = bounds.origin;
        listeners.push_back([key, drag, origin](const PlatformInput& input, detail::DispatchPhase phase,
                                                Window& window, App&) {
            auto* event = std::get_if<MouseDownEvent>(&input);
            if (!event || phase != detail::DispatchPhase::bubble || event->button != MouseButton::left)
                return;
            auto& f = detail::WindowFrames::of(window);
            // The deepest box that drags, unless a box stopped the press on the way.
            if (f.pending_drag || !f.is_hovered(key)) return;
            detail::PendingDrag pending;
            pending.key = key;
            pending.start = event->position;
            pending.element_origin = origin;
            pending.type = drag->type;
            pending.payload = drag->payload;
            // This pointer leads to the preview member but shares ownership of the whole Drag, so
            // the preview stays callable for as long as the pending drag holds it.
            pending.preview =
                std::shared_ptr<std::move_only_function<AnyView(Window&, App&)>>(drag, &drag->preview);
            f.pending_drag = std::move(pending);
        });
    }
    for (auto& drop : ia.drops) {
        listeners.push_back(
            [key, type = drop.type, handler = std::move(drop.handler)](
                const PlatformInput& input, detail::DispatchPhase phase, Window& window, App& app) mutable {
                auto* event = std::get_if<MouseUpEvent>(&input);
                if (!event || phase != detail::DispatchPhase::bubble) return;
                auto& f = detail::WindowFrames::of(window);
                // The type is compared before the handler gets its untyped pointer, since nothing
                // later checks what that pointer leads to.
                if (!f.active_drag || f.active_drag->type != type || !f.is_hovered(key)) return;
                // A copy of its own keeps the payload alive through the handler, even if the
                // handler ends the drag.
                auto payload = f.active_drag->payload;
                handler(payload.get(), window, app);
                // The innermost box that takes the type is heard first, and stopping here keeps
                // the boxes around it from receiving the same drop.
                window.stop_propagation();
            });
    }
    for (auto& handler : ia.hover)
        cx.frame.hover_listeners.push_back({key, std::move(handler)});
    for (auto& handler : ia.file_drop)
        cx.frame.file_drops.push_back({key, std::move(handler)});
    // The last field is false for a box made with focusable() and true for one that only tracks a
    // focus handle.
    if (ia.focus) cx.frame.focus_targets.push_back({key, ia.focus->id(), !ia.key_press});
    return clicks;
}

// The box's node of the key-dispatch tree: its key context, focus, key listeners and
// actions (and, for a stop of the Tab key, the keys that press it through `clicks`).
// False when the box needs no node.
bool push_dispatch_node(Div::Interactivity& ia, const std::shared_ptr<std::vector<ClickHandler>>& clicks,
                        Bounds<float> bounds, detail::ElementContext& cx) {
    // The result tells paint_as whether it has a node to pop. The node stays open while the
    // children paint, so theirs nest under it.
    if (!ia.needs_dispatch_node()) return false;
    std::int32_t index = cx.push_dispatch_node();
    // This reference points into the frame's list and may dangle once another node is pushed, so
    // the node is filled completely before any child paints.
    auto& node = cx.frame.dispatch_nodes[static_cast<std::size_t>(index)];
    node.context = std::move(ia.key_context);
    // Set whether or not there are click handlers; without them clicks is null and no listener for
    // the pressing keys is added.
    if (ia.focus) node.focus = ia.focus->id();
    // Before the key bindings: the focused control takes the keys that press it.
    if (ia.key_press && clicks)
        node.key_listeners.push_back(
            {detail::DispatchPhase::capture, [focus = ia.focus->id(), press = *ia.key_press, clicks, bounds](
                                                 const PlatformInput& input, Window& window, App& app) {
                 detail::press_by_key(input, focus, press, *clicks, bounds, window, app);
             }});
    for (auto& handler : ia.capture_key_down)
        node.key_listeners.push_back(
            {detail::DispatchPhase::capture,
             [handler = std::move(handler)](const PlatformInput& input, Window& window, App& app) mutable {
                 if (auto* event = std::get_if<KeyDownEvent>(&input)) handler(*event, window, app);
             }});
    for (auto& handler : ia.key_down)
        node.key_listeners.push_back(
            {detail::DispatchPhase::bubble,
             [handler = std::move(handler)](const PlatformInput& input, Window& window, App& app) mutable {
                 if (auto* event = std::get_if<KeyDownEvent>(&input)) handler(*event, window, app);
             }});
    for (auto& handler : ia.key_up)
        node.key_listeners.push_back(
            {detail::DispatchPhase::bubble,
             [handler = std::move(handler)](const PlatformInput& input, Window& window, App& app) mutable {
                 if (auto* event = std::get_if<KeyUpEvent>(&input)) handler(*event, window, app);
             }});
    for (auto& action : ia.actions)
        node.action_listeners.push_back(
            {std::move(action.name),
             action.capture ? detail::DispatchPhase::capture : detail::DispatchPhase::bubble,
             std::move(action.handler)});
    return true;
}

// The box's background and border, as its look sets them.
void paint_look(const LookStyle& look, const Edges<float>& border, Bounds<float> bounds,
                detail::ElementContext& cx) {
    // An unset background becomes a default Hsla, so a box with only a border still goes out as
    // one quad. Callers have already checked that there is a background or a visible border.
    PaintQuad quad;
    quad.bounds = bounds;
    quad.background = look.background.value_or(Hsla{});
    quad.border_widths = border;
    quad.border_color = look.border_color;
    quad.corner_radii = {resolve_length(look.corner_radii.top_left, cx.rem_size),
                         resolve_length(look.corner_radii.top_right, cx.rem_size),
                         resolve_length(look.corner_radii.bottom_right, cx.rem_size),
                         resolve_length(look.corner_radii.bottom_left, cx.rem_size)};
    cx.paint_quad(quad);
}

}  // namespace

// Works out the look for this frame, then leaves the drawing and registering to paint_as. The
// early way out relies on prepaint having set quiet_ and reach_ for this same frame.
void Div::paint(Bounds<float> bounds, detail::ElementContext& cx) {
    // First what prepaint found, beside the vtable pointer: most boxes out of sight read
    // no more of themselves.
    if (quiet_ && cx.skips_hidden() && cx.hidden(reach_)) return;
    const LayoutStyle& style = style_.layout();
    if (style.display == Display::none) return;
    Interactivity* ia = interactivity_.get();
    if (!ia || !(ia->hover_style || !ia->drag_over.empty() || ia->focus_style)) {
        paint_as(style.border_widths, style_.look(), style_.text(), bounds, cx);
        return;
    }

    // The look: hover and drag-over styles, then the focus ring, on top of the style.
    const std::uint64_t key = key_;
    auto& frames = cx.frames;
    std::optional<Style> refined;
    if (ia->hover_style || !ia->drag_over.empty()) {
        // Noted whether or not the box is hovered now, so the frame's list holds each painted box
        // whose look depends on the pointer.
        cx.frame.hover_styled.push_back(key);
        bool hovered = cx.is_hovered(key);
        if (hovered && (ia->hover_style || (frames.active_drag && !ia->drag_over.empty()))) {
            // The changes are written into a copy of the whole style, so the box's own style stays
            // as built. The copy is made only when a change may apply, which spares most boxes the
            // cost.
            refined.emplace(style_.whole());
            StyleRefinement change(*refined);
            if (ia->hover_style) ia->hover_style(change);
            if (frames.active_drag)
                for (auto& over : ia->drag_over)
                    if (over.type == frames.active_drag->type) over.change(change);
        }
    }
    // Applied last, so where the focus style and a hover or drag-over style set the same thing,
    // the focus style wins.
    if (ia->focus_style && ia->focus && frames.keyboard_cues && frames.focused == ia->focus->id()) {
        if (!refined) refined.emplace(style_.whole());
        StyleRefinement change(*refined);
        ia->focus_style(change);
    }
    if (refined) {
        // A changed border width alters the quad and the paint's mask only; the children keep the
        // places that the layout gave them from the unchanged style.
        paint_as(refined->border_widths, &*refined, &refined->text, bounds, cx);
    } else {
        paint_as(style.border_widths, style_.look(), style_.text(), bounds, cx);
    }
}

// Draws the box with the look it is given, registers what it listens to, then paints the children
// inside its mask, text style and dispatch node. The look, border and text may be refined copies,
// but the overflow is read from the box's own style, so a hover style cannot change clipping or
// scrolling.
void Div::paint_as(const Edges<Length>& border_widths, const LookStyle* look, const TextStyleRefinement* text,
                   Bounds<float> bounds, detail::ElementContext& cx) {
    Interactivity* ia = interactivity_.get();
    const std::uint64_t key = key_;
    const Point<Overflow> overflow = style_.layout().overflow;

    // A box that listens to nothing and neither clips nor scrolls, painted while no element
    // tree is recorded: no accessibility node, scroll area, listener or mask is its own
    // (its name and id count for none of them), so only its quad, cursor and text style
    // remain of the road below.
    if (!ia && overflow.x == Overflow::visible && overflow.y == Overflow::visible && !cx.recording()) {
        if (look && (look->background || look->border_color.a > 0))
            paint_look(*look, resolve_edges(border_widths, cx.rem_size), bounds, cx);
        if (look && look->cursor) cx.frame.cursors.emplace_back(key, *look->cursor);
        const bool pushed = text && cx.push_text_style(*text);
        // The offset is zero because this road is taken only when neither axis scrolls.
        for (std::size_t i = 0; i < children_.size(); ++i)
            children_[i]->paint(child_bounds(cx, first_child_, i, bounds, {}), cx);
        if (pushed) cx.pop_text_style();
        return;
    }

    std::optional<std::size_t> debug_node;
    if (cx.recording()) {
        ElementDebugNode debug;
        debug.kind = "div";
        if (naming_) debug.id = naming_->id;
        debug.bounds = bounds;
        debug.content_size = cx.layout.content_size(layout_);
        if (text) debug.text_color = text->color;
        if (text && text->font_size) {
            const Length& size = *text->font_size;
            // The box's own text style is not pushed yet, so this is the parent's size: a fraction
            // of 1.25 under a parent of 16 gives 20. resolve_length would turn a fraction into 0.
            float parent_size = cx.text_style().font_size;
            debug.text_size = size.unit == Length::Unit::fraction ? size.value * parent_size
                                                                  : resolve_length(size, cx.rem_size);
        }
        if (look) {
            debug.background = look->background;
            if (!look->border_color.is_transparent()) debug.border_color = look->border_color;
        }
        debug.disabled = naming_ && naming_->disabled;
        debug_node = cx.push_debug_node(std::move(debug));
    }

    // Gathered before register_mouse_listeners, which moves the click handlers away; read
    // afterwards, the box would seem to have none.
    detail::AccessScope::Facts facts;
    if (ia)
        facts = {ia->focus ? std::optional(ia->focus->id()) : std::nullopt, !ia->click.empty(), false,
                 !ia->key_press};
    if (naming_) facts.disabled = naming_->disabled;
    // Lives to the end of this function, so the children are painted while it is open.
    detail::AccessScope access(cx, ia && ia->access ? &*ia->access : nullptr, key, bounds, facts);

    Edges<float> border = resolve_edges(border_widths, cx.rem_size);
    // Painted before the mask is pushed, because the mask covers only the inside of the border and
    // would cut the border off.
    if (look && (look->background || look->border_color.a > 0)) paint_look(*look, border, bounds, cx);
    if (look && look->cursor) cx.frame.cursors.emplace_back(key, *look->cursor);

    bool node_pushed = false;
    if (ia) {
        // The mouse listeners come first because they create the shared click handlers that the
        // dispatch node needs for its key presses.
        auto clicks = register_mouse_listeners(*ia, key, bounds, access, cx);
        node_pushed = push_dispatch_node(*ia, clicks, bounds, cx);
    }

    const std::shared_ptr<ScrollHandle::State> scroll_state =
        scroll_state_of(overflow, ia, naming_.get(), cx);
    if (scroll_state) {
        const bool horizontal = overflow.x == Overflow::scroll;
        const bool vertical = overflow.y == Overflow::scroll;
        // Registered after the box's own wheel handlers, so in the bubble phase the scrolling is
        // heard before them, and after any scrolling child's. The listener shares the scroll state
        // and can move it after the element is gone.
        cx.frame.mouse_listeners.push_back(
            [key, scroll_state, horizontal, vertical](const PlatformInput& input, detail::DispatchPhase phase,
                                                      Window& window, App&) {
                auto* event = std::get_if<ScrollWheelEvent>(&input);
                if (!event || phase != detail::DispatchPhase::bubble) return;
                if (!detail::WindowFrames::of(window).is_hovered(key)) return;
                // The rem size is read from the window at the time of the event, not captured from
                // this paint. The sign is turned below because a positive wheel delta lowers the
                // offset.
                Point<float> by = wheel_pixels(event->delta, window.rem_size());
                // A container at its end lets the wheel go on to the one around it.
                if (!detail::move_scroll(*scroll_state, {-by.x, -by.y}, horizontal, vertical)) return;
                window.refresh();
                window.stop_propagation();
            });
    }

    access.scrolls(scroll_state, overflow.x == Overflow::scroll, overflow.y == Overflow::scroll);
    detail::AccessScrollScope scroll_access(cx, scroll_state, padding_box(bounds, border),
                                            overflow.x == Overflow::scroll, overflow.y == Overflow::scroll);
    // This is the offset clamped in prepaint, so children are drawn where their hitboxes were
    // placed.
    Point<float> offset = scroll_state ? scroll_state->offset : Point<float>{};
    const bool clips = overflow.x != Overflow::visible || overflow.y != Overflow::visible;
    if (clips) cx.push_content_mask(padding_box(bounds, border));
    const bool pushed = text && cx.push_text_style(*text);
    for (std::size_t i = 0; i < children_.size(); ++i)
        children_[i]->paint(child_bounds(cx, first_child_, i, bounds, offset), cx);
    if (pushed) cx.pop_text_style();
    if (clips) cx.pop_content_mask();
    // Popped only after the children have painted, and only if this box pushed a node; otherwise
    // an ancestor's node would be closed too early.
    if (node_pushed) cx.pop_dispatch_node();
    cx.pop_debug_node(debug_node);
}

}  // namespace vela
