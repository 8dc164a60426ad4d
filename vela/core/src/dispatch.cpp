// Input dispatch of a window: hit testing, hover and cursor, mouse listeners, and keys
// and actions sent along the focus path, capture phase first.

#include "app_state.h"
#include "focus_order.h"
#include "frame.h"
#include "keymap.h"

#include <algorithm>
#include <cmath>

namespace vela {

namespace detail {

namespace {

// Routes one platform event through the frame last rendered. Pointer events first refresh the
// hovered keys by hit testing, then run mouse listeners and update the cursor; key events follow
// the path of nodes from the root to the focus, with key bindings tried between the capture and
// bubble phases. Handlers answer through flags in the shared WindowFrames, which are reset for
// each input and read after a handler returns. The hovered keys must be up to date before anything
// that asks what is under the pointer.
bool contains(const Bounds<float>& bounds, Point<float> point) {
    return point.x >= bounds.origin.x && point.x < bounds.origin.x + bounds.size.width &&
           point.y >= bounds.origin.y && point.y < bounds.origin.y + bounds.size.height;
}

bool has(const std::vector<std::uint64_t>& keys, std::uint64_t key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The boxes under the point, topmost first, down to the first that occludes.
std::vector<std::uint64_t> hit_test(const FrameState& frame, std::optional<Point<float>> point) {
    std::vector<std::uint64_t> keys;
    // No point means nothing is hit, which is how a pointer that left the window ends every hover.
    if (!point) return keys;
    for (auto it = frame.hitboxes.rbegin(); it != frame.hitboxes.rend(); ++it) {
        if (!contains(it->bounds, *point)) continue;
        // Several boxes may share a key; the key is listed once, at the place of its topmost box.
        if (!has(keys, it->key)) keys.push_back(it->key);
        // The occluding box has already been added, so it counts as hit itself and hides only what
        // lies beneath it.
        if (it->occludes) break;
    }
    return keys;
}

void update_hover(Window& window, WindowFrames& f, FrameState& frame, std::optional<Point<float>> point) {
    auto keys = hit_test(frame, point);
    // The comparison includes the order of the keys, so a mere change in stacking gets past it;
    // the checks per key below then find no difference and do nothing.
    if (keys == f.hovered) return;
    // The new set is stored before any listener runs, so a listener that asks what is hovered gets
    // the new answer, while the old set stays here for comparison.
    auto old = std::exchange(f.hovered, std::move(keys));
    for (std::uint64_t key : frame.hover_styled) {
        // One styled key that was entered or left is enough to need a redraw, so the search stops
        // at the first.
        if (has(old, key) != has(f.hovered, key)) {
            window.refresh();
            break;
        }
    }
    for (auto& listener : frame.hover_listeners) {
        bool was = has(old, listener.key);
        bool now = has(f.hovered, listener.key);
        // Listeners hear only of changes: moving within the same box calls nothing.
        if (was != now) listener.handler(now, window, window.app());
    }
}

void update_cursor(Window& window, WindowFrames& f, FrameState& frame) {
    CursorStyle style = CursorStyle::arrow;
    // Later entries win, so the search runs backwards and stops at the first hovered one; with
    // none hovered the arrow stays.
    for (auto it = frame.cursors.rbegin(); it != frame.cursors.rend(); ++it) {
        if (f.is_hovered(it->first)) {
            style = it->second;
            break;
        }
    }
    // The style last sent is remembered, so the platform is called only when the cursor really
    // changes.
    if (f.cursor_sent == style) return;
    f.cursor_sent = style;
    window.app().set_cursor_style(style);
}

void run_mouse_listeners(Window& window, WindowFrames& f, FrameState& frame, const PlatformInput& input) {
    App& cx = window.app();
    // Each listener is offered the input twice, in list order for capture and in reverse for
    // bubble, and tells the phases apart by its argument. Stopping propagation during capture also
    // skips the whole bubble pass.
    for (auto& listener : frame.mouse_listeners) {
        listener(input, DispatchPhase::capture, window, cx);
        if (f.propagation_stopped) return;
    }
    for (auto it = frame.mouse_listeners.rbegin(); it != frame.mouse_listeners.rend(); ++it) {
        (*it)(input, DispatchPhase::bubble, window, cx);
        if (f.propagation_stopped) return;
    }
}

// Node indices from the root to the element that holds the focus.
std::vector<std::int32_t> focus_path(const FrameState& frame, std::optional<FocusId> focused) {
    // Without a focus, or when no node of this frame holds it, the path is just the root, node 0,
    // so listeners there still get keys and actions.
    std::int32_t at = 0;
    if (focused) {
        // Searching from the end makes the last node win if several track the same focus.
        for (std::size_t i = frame.dispatch_nodes.size(); i-- > 0;) {
            if (frame.dispatch_nodes[i].focus == focused) {
                at = static_cast<std::int32_t>(i);
                break;
            }
        }
    }
    std::vector<std::int32_t> path;
    // The climb follows parent links and ends at a negative parent. For example, node 5 with
    // parent 2, whose parent is 0, gives 5, 2, 0, which is then reversed to 0, 2, 5.
    for (; at >= 0; at = frame.dispatch_nodes[static_cast<std::size_t>(at)].parent)
        path.push_back(at);
    std::reverse(path.begin(), path.end());
    return path;
}

bool dispatch_action_on_path(Window& window, WindowFrames& f, FrameState& frame,
                             const std::vector<std::int32_t>& path, std::string_view name) {
    App& cx = window.app();
    auto run = [&](DispatchNode& node, DispatchPhase phase) {
        for (auto& listener : node.action_listeners) {
            if (listener.phase != phase || listener.name != name) continue;
            // Handling an action takes it by default: the flag is cleared before each handler, and
            // only a handler that sets it again lets the action go on to the next listener.
            f.action_propagates = false;
            listener.handler(window, cx);
            if (!f.action_propagates) return true;
        }
        return false;
    };
    for (std::int32_t at : path)
        if (run(frame.dispatch_nodes[static_cast<std::size_t>(at)], DispatchPhase::capture)) return true;
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        if (run(frame.dispatch_nodes[static_cast<std::size_t>(*it)], DispatchPhase::bubble)) return true;
    return false;
}

// Capture-phase listeners from the root down, then the key bindings of the contexts on
// the path (deepest first), then bubble-phase listeners back up. Answers whether the
// key was taken.
bool dispatch_key_down(Window& window, WindowFrames& f, FrameState& frame, const PlatformInput& input,
                       const KeyDownEvent& event) {
    App& cx = window.app();
    auto path = focus_path(frame, f.focused);
    for (std::int32_t at : path) {
        for (auto& listener : frame.dispatch_nodes[static_cast<std::size_t>(at)].key_listeners) {
            if (listener.phase != DispatchPhase::capture) continue;
            listener.handler(input, window, cx);
            if (f.propagation_stopped) return true;
        }
    }
    // Text that modifiers made (AltGr, a dead key) is text, not a key binding.
    if (!event.text_from_modifiers) {
        std::vector<const KeyContext*> contexts;
        for (std::int32_t at : path) {
            const auto& node = frame.dispatch_nodes[static_cast<std::size_t>(at)];
            // A node without a context still adds a null entry, so the position in the list equals
            // the depth on the path.
            contexts.push_back(node.context ? &*node.context : nullptr);
        }
        auto& state = AppAccess::state(cx);
        if (state.keymap) {
            // Matching actions are tried in the order the keymap gives them. One that no listener
            // on the path takes falls through to the next, and if none is taken the key goes on to
            // the bubble listeners.
            for (const std::string& action : state.keymap->matching_actions(event.keystroke, contexts))
                if (dispatch_action_on_path(window, f, frame, path, action)) return true;
        }
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        for (auto& listener : frame.dispatch_nodes[static_cast<std::size_t>(*it)].key_listeners) {
            if (listener.phase != DispatchPhase::bubble) continue;
            listener.handler(input, window, cx);
            if (f.propagation_stopped) return true;
        }
    }
    return false;
}

// Runs the same two phases as a key press but never consults the keymap, so bindings act on key
// down alone.
bool dispatch_key_up(Window& window, WindowFrames& f, FrameState& frame, const PlatformInput& input) {
    App& cx = window.app();
    auto path = focus_path(frame, f.focused);
    for (std::int32_t at : path)
        for (auto& listener : frame.dispatch_nodes[static_cast<std::size_t>(at)].key_listeners) {
            if (listener.phase != DispatchPhase::capture) continue;
            listener.handler(input, window, cx);
            if (f.propagation_stopped) return true;
        }
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        for (auto& listener : frame.dispatch_nodes[static_cast<std::size_t>(*it)].key_listeners) {
            if (listener.phase != DispatchPhase::bubble) continue;
            listener.handler(input, window, cx);
            if (f.propagation_stopped) return true;
        }
    return false;
}

// Distance the pointer must travel from the press before a drag begins: a move of (2, 2) is about
// 2.83 and stays a click, while (3, 0) starts the drag.
constexpr float drag_threshold = 3;

}  // namespace

}  // namespace detail

DispatchEventResult Window::dispatch_input(PlatformInput input) {
    auto& f = *frames_;
    // The frame stays whole while its listeners run, whatever they do.
    std::shared_ptr<detail::FrameState> frame = f.rendered;
    // Both flags belong to a single input; left over from the last one, they would cut this
    // dispatch short or suppress its default action.
    f.propagation_stopped = false;
    f.default_prevented = false;
    bool consumed = false;

    if (auto* down = std::get_if<MouseDownEvent>(&input)) {
        f.mouse_position = down->position;
        f.modifiers = down->modifiers;
        detail::update_hover(*this, f, *frame, down->position);
        f.pressed = down->button;
        // Copied after the hover update, so it holds the boxes under the press itself and keeps
        // them until release, wherever the pointer goes meanwhile.
        f.captured = f.hovered;
        f.press = *down;
        // The remains of an earlier press are cleared before the listeners run, so that what they
        // record for this press survives.
        f.click_pending.clear();
        f.pending_drag.reset();
        f.dragged = false;
        detail::run_mouse_listeners(*this, f, *frame, input);
        // A press moves the focus to the deepest box under it that tracks a handle.
        if (!f.default_prevented) {
            for (auto it = frame->focus_targets.rbegin(); it != frame->focus_targets.rend(); ++it) {
                // Only preventing the default keeps the focus where it is; stopping propagation
                // does not.
                if (!it->by_press || !f.is_hovered(it->key)) continue;
                set_focus(it->focus);
                break;
            }
        }
        detail::update_cursor(*this, f, *frame);
    } else if (auto* move = std::get_if<MouseMoveEvent>(&input)) {
        f.mouse_position = move->position;
        f.modifiers = move->modifiers;
        detail::update_hover(*this, f, *frame, move->position);
        detail::run_mouse_listeners(*this, f, *frame, input);
        // Checked after the listeners, and only while the left button is held and no drag is
        // running, so a pending drag turns active once.
        if (f.pending_drag && !f.active_drag && f.pressed == MouseButton::left) {
            auto& pending = *f.pending_drag;
            float dx = move->position.x - pending.start.x;
            float dy = move->position.y - pending.start.y;
            if (std::hypot(dx, dy) >= detail::drag_threshold) {
                detail::ActiveDrag drag;
                drag.type = pending.type;
                drag.payload = pending.payload;
                // Where inside the element it was grabbed: a press at (50, 40) on an element at
                // (30, 30) gives (20, 10).
                drag.grab_offset = {pending.start.x - pending.element_origin.x,
                                    pending.start.y - pending.element_origin.y};
                drag.preview = (*pending.preview)(*this, app_);
                f.active_drag = std::move(drag);
                f.dragged = true;
                // A press that became a drag must not end as a click too.
                f.click_pending.clear();
            }
        }
        // The pointer moved during a drag, so the window has to be drawn again even if no hover
        // changed.
        if (f.active_drag) refresh();
        detail::update_cursor(*this, f, *frame);
    } else if (auto* up = std::get_if<MouseUpEvent>(&input)) {
        f.mouse_position = up->position;
        f.modifiers = up->modifiers;
        detail::update_hover(*this, f, *frame, up->position);
        detail::run_mouse_listeners(*this, f, *frame, input);
        // The press and drag state is dropped only after the listeners ran, since they may need it
        // to recognise a click or a drop. The redraw is requested first, while it is still known
        // that a drag was active.
        if (f.active_drag) refresh();
        f.active_drag.reset();
        f.pending_drag.reset();
        f.pressed.reset();
        f.captured.clear();
        f.click_pending.clear();
        f.press.reset();
        detail::update_cursor(*this, f, *frame);
    } else if (auto* wheel = std::get_if<ScrollWheelEvent>(&input)) {
        f.mouse_position = wheel->position;
        f.modifiers = wheel->modifiers;
        detail::update_hover(*this, f, *frame, wheel->position);
        detail::run_mouse_listeners(*this, f, *frame, input);
    } else if (auto* key = std::get_if<KeyDownEvent>(&input)) {
        f.modifiers = key->keystroke.modifiers;
        // The first key press switches the cues on and redraws once; later presses find them on
        // already.
        if (!f.keyboard_cues) {
            f.keyboard_cues = true;
            refresh();
        }
        consumed = detail::dispatch_key_down(*this, f, *frame, input, *key);
        // Moving the focus is the fallback for a key that nothing took, stopped or prevented.
        if (!consumed && !f.propagation_stopped && !f.default_prevented)
            consumed = detail::move_focus_by_key(*this, key->keystroke);
    } else if (auto* key_up = std::get_if<KeyUpEvent>(&input)) {
        f.modifiers = key_up->keystroke.modifiers;
        consumed = detail::dispatch_key_up(*this, f, *frame, input);
    } else if (auto* modifiers = std::get_if<ModifiersChangedEvent>(&input)) {
        // Only recorded: no listener runs, so the event is reported as still propagating.
        f.modifiers = modifiers->modifiers;
    } else if (auto* drop = std::get_if<FileDropEvent>(&input)) {
        switch (drop->kind) {
            case FileDropEvent::Kind::entered:
                // The paths are kept from here until the drop or the exit, as the submitted case
                // reads them from the window and not from its own event.
                f.dropped_paths = drop->paths;
                [[fallthrough]];
            case FileDropEvent::Kind::pending:
                f.mouse_position = drop->position;
                detail::update_hover(*this, f, *frame, drop->position);
                break;
            case FileDropEvent::Kind::exited:
                f.dropped_paths.reset();
                break;
            case FileDropEvent::Kind::submitted: {
                f.mouse_position = drop->position;
                detail::update_hover(*this, f, *frame, drop->position);
                // Taken out before the handler runs, so the window no longer holds the paths
                // during the drop, and a submit without a preceding enter does nothing.
                auto paths = std::exchange(f.dropped_paths, nullptr);
                if (paths) {
                    // Only the last registered hovered target receives the files; the others are
                    // not asked.
                    for (auto it = frame->file_drops.rbegin(); it != frame->file_drops.rend(); ++it) {
                        if (!f.is_hovered(it->key)) continue;
                        it->handler(paths, *this, app_);
                        consumed = true;
                        break;
                    }
                }
                break;
            }
        }
    }
    // A key or drop that was taken counts as stopped even if no handler stopped propagation
    // explicitly.
    return DispatchEventResult{!(consumed || f.propagation_stopped), f.default_prevented};
}

bool Window::dispatch_keystroke(const Keystroke& keystroke) {
    auto result = dispatch_input(PlatformInput(KeyDownEvent{keystroke, false, false}));
    // Something took the key, so it must not type its character as well.
    if (!result.propagate) return true;
    if (!keystroke.key_char || !detail::is_typed_text(*keystroke.key_char)) return false;
    // As the platform would: the key that nothing took types its character.
    auto& frame = *frames_->rendered;
    // The frame is read again after the dispatch, and its input handler is used only if it belongs
    // to the focus as it is now, which the key's listeners may have moved.
    if (!frame.input_handler || frame.input_focus != frames_->focused) return false;
    auto handler = frame.input_handler;
    handler->replace_text_in_range(std::nullopt, *keystroke.key_char);
    return true;
}

// Sends the action straight along the focus path, without a key or the keymap, and answers whether
// a listener took it.
bool Window::dispatch_action(std::string_view name) {
    auto& f = *frames_;
    std::shared_ptr<detail::FrameState> frame = f.rendered;
    auto path = detail::focus_path(*frame, f.focused);
    return detail::dispatch_action_on_path(*this, f, *frame, path, name);
}

// Ends every hover by testing without a point; the stored mouse position and the cursor last sent
// stay as they were.
void Window::pointer_left() {
    auto& f = *frames_;
    std::shared_ptr<detail::FrameState> frame = f.rendered;
    detail::update_hover(*this, f, *frame, std::nullopt);
}

}  // namespace vela
