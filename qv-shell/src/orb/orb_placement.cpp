// The orb window's geometry: the panel beside the circle, hovering, and the drag with its
// save.

#include "orb/orb_view.h"
#include "qv-base/format.h"
#include "qv-base/log.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace qv::shell::ui::orb {

namespace {

// Keeps the orb's native window in step with the view. Hover, a new phase and the end of a drag
// lead to place_orb_window, which sizes the window around the anchor, the screen position of the
// orb's own 72 pixel square. A press starts a coroutine that moves the anchor with the cursor
// until the button is up, then posts the place to be saved and lays the window out again. The
// layout leaves its side, offset and height in the view for the drawing code.
constexpr std::string_view orb_placement_log_target = "qv_shell::ui::orb";
constexpr std::int32_t orb_square = 72;
constexpr std::int32_t panel_width = 400;
// Where the panel's window may start at the most when the monitor cannot be measured: a
// 1920 wide monitor less the panel.
constexpr std::int32_t fallback_panel_x = 1520;
constexpr float row_factor = 1.45f;
constexpr float panel_fixed = 44;
constexpr float notice_height = 34;
constexpr float smallest_panel = 60;
constexpr std::uint32_t most_rows = 16;
constexpr auto drag_period = std::chrono::milliseconds(16);

// Lines separated by line feeds; a last line without one counts, an empty text has none.
std::uint32_t count_lines(std::string_view text) {
    // This return also keeps back() off an empty string, which would be undefined. Both "a\nb" and
    // "a\nb\n" count as 2.
    if (text.empty()) return 0;
    auto feeds = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
    return text.back() == '\n' ? feeds : feeds + 1;
}

// A range that a monitor too small for the orb leaves empty holds the orb at its start.
std::int32_t hold(std::int64_t value, std::int64_t low, std::int64_t length) {
    // std::clamp is undefined when its low bound exceeds its high one, so high is never let under
    // low. A 1920 wide monitor at 0 gives the range 0 to 1848.
    const std::int64_t high = std::max(low, low + length - orb_square);
    return static_cast<std::int32_t>(std::clamp(value, low, high));
}

struct DragMonitor {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
};

enum class Step : std::uint8_t { go_on, stop };

// Needs an anchor, which it reads unchecked. The callers clear dragging first, because
// place_orb_window does not resize the window to the orb alone during a drag.
void end_drag(OrbView& view, vela::Context<OrbView>& cx) {
    const OrbPoint at = *view.anchor;
    QV_LOG_DEBUG(orb_placement_log_target, "orb: drag ends at {},{}", at.x, at.y);
    // A closed command loop means the program is ending: the place is not saved.
    (void)post_app_command(view.commands, cmd::SaveSettings{at.x, at.y});
    place_orb_window(view);
    cx.notify();
}

Step drag_step(OrbView& view, std::uint64_t generation, const DragMonitor& monitor, NativeHandle window,
               vela::Context<OrbView>& cx) {
    // A second press raises the generation, so the loop of the earlier one stops here without
    // saving and the newer loop does the saving.
    if (!view.dragging || view.drag_generation != generation) return Step::stop;
    // When the cursor cannot be read the drag ends where the last step left the orb.
    auto cursor = view.desktop->cursor_monitor_info();
    if (!cursor) {
        view.dragging = false;
        if (view.anchor) end_drag(view, cx);
        return Step::stop;
    }
    // Read before the move but acted on after it, so the step that finds the button up still
    // brings the orb to the cursor before the place is saved.
    const bool down = view.desktop->primary_button_down();
    // The window is the orb alone while it moves; draw it so once it stops being more.
    if (std::exchange(view.panel_side, PanelSide::Alone) != PanelSide::Alone) cx.notify();
    // The start anchor plus the cursor's whole travel, so rounding or a skipped step adds no
    // drift: anchor 100, cursor from 130 to 150, gives 120. The sums are 64-bit so that they
    // cannot overflow before hold narrows them.
    const OrbPoint at{
        hold(static_cast<std::int64_t>(view.drag_start_anchor.x) + cursor->x - view.drag_start_cursor.x,
             monitor.left, monitor.width),
        hold(static_cast<std::int64_t>(view.drag_start_anchor.y) + cursor->y - view.drag_start_cursor.y,
             monitor.top, monitor.height)};
    view.anchor = at;
    (void)view.desktop->move_native_window(window, at.x, at.y, orb_square, orb_square);
    if (down) return Step::go_on;
    view.dragging = false;
    end_drag(view, cx);
    return Step::stop;
}

vela::Async<void> run_drag(vela::WeakEntity<OrbView> weak, std::uint64_t generation, DragMonitor monitor,
                           NativeHandle window, vela::App& cx) {
    for (;;) {
        co_await cx.timer(drag_period);
        auto step = weak.update(cx, [&](OrbView& view, vela::Context<OrbView>& c) {
            return drag_step(view, generation, monitor, window, c);
        });
        // An update that gives no step ends the loop just as a stop does.
        if (!step || *step == Step::stop) co_return;
    }
}

}  // namespace

void place_orb_window(OrbView& view) {
    if (!view.native_window || !view.desktop) return;
    const NativeHandle window = *view.native_window;
    OrbDesktop& desktop = *view.desktop;
    // The window's corner is the orb's corner only while the orb is alone, so it is read just when
    // no anchor is known and the anchor is kept from then on.
    if (!view.anchor) {
        auto rect = desktop.native_window_rect(window);
        if (!rect) return;
        view.anchor = OrbPoint{rect->x, rect->y};
    }
    const OrbPoint anchor = *view.anchor;

    auto panel = orb_panel_text(view);
    if (!panel) {
        // During a drag only the side is reset here, since drag_step sets the window's size and
        // place itself.
        const PanelSide previous = std::exchange(view.panel_side, PanelSide::Alone);
        if (previous == PanelSide::Alone || view.dragging) return;
        QV_LOG_DEBUG(orb_placement_log_target, "orb window back to the orb alone ({}, hover {})",
                     dictation::debug_text(view.phase), view.hovered);
        (void)desktop.move_native_window(window, anchor.x, anchor.y, orb_square, orb_square);
        return;
    }

    // The monitor that holds the orb (nearest the centre of its square) bounds the panel;
    // one that cannot be measured counts as a 1920 wide one at the origin.
    std::int64_t left = 0, top = 0, right_most = fallback_panel_x;
    if (auto monitor =
            desktop.monitor_rect_near(window, anchor.x + orb_square / 2, anchor.y + orb_square / 2)) {
        left = monitor->x;
        top = monitor->y;
        right_most = static_cast<std::int64_t>(monitor->x) + monitor->width - panel_width;
    }

    const std::uint32_t lines = count_lines(panel->text);
    // Room for at least two lines and one spare, capped by the line limit and then by 16 rows.
    // Five lines under a limit of 3 give 3 rows; at a 13 pixel font the height is 13 * 3 * 1.45 +
    // 44 = 100.55, and drop is 100.
    const std::uint32_t rows = std::min(std::max(lines, 2u) + 1, panel->line_limit);
    float height = static_cast<float>(view.preview_font_px) * static_cast<float>(std::min(rows, most_rows)) *
                       row_factor +
                   panel_fixed;
    const bool error = std::holds_alternative<dictation::phase::Error>(view.phase);
    if (!error && view.last_done && view.last_done->notice) height += notice_height;
    height = std::max(height, smallest_panel);
    const auto drop = static_cast<std::int32_t>(std::trunc(height));

    // The left bound is applied last, so it wins on a monitor narrower than the panel. With an
    // anchor at 1800 on a 1920 wide monitor at 0, x is 1520 and the orb's offset inside the window
    // is 280.
    const auto x = static_cast<std::int32_t>(std::max(std::min<std::int64_t>(anchor.x, right_most), left));
    std::int32_t y = anchor.y;
    PanelSide side = PanelSide::Below;
    // Above is taken whenever the panel fits under the monitor's top edge; below, the window
    // starts at the anchor and the orb stays in its top part.
    if (static_cast<std::int64_t>(anchor.y) - drop >= top) {
        y = anchor.y - drop;
        side = PanelSide::Above;
    }
    const float offset = static_cast<float>(anchor.x - x);

    // An unchanged layout is not moved again unless the pointer is on the orb. A drag step sets
    // the side to Alone, which makes the next panel layout move the window to the new anchor.
    if (view.panel_side == PanelSide::Alone || offset != view.orb_offset || side != view.panel_side ||
        height != view.panel_height || view.hovered) {
        const std::int32_t width = panel_width;
        const std::int32_t window_height = drop + orb_square;
        if (auto moved = desktop.move_native_window(window, x, y, width, window_height); !moved)
            QV_LOG_WARN(orb_placement_log_target, "the orb's panel could not be shown: {}",
                        moved.error().message);
        QV_LOG_DEBUG(orb_placement_log_target, "orb window to {}x{} at {},{}", width, window_height, x, y);
    }
    view.orb_offset = offset;
    view.panel_height = height;
    view.panel_side = side;
}

void on_orb_hover(OrbView& view, bool hovered, vela::Context<OrbView>& cx) {
    if (view.dragging) return;
    // Must be set before the layout, which asks orb_panel_text whether a panel shows and how many
    // lines it may have.
    view.hovered = hovered;
    place_orb_window(view);
    cx.notify();
}

void start_orb_drag(OrbView& view, const vela::MouseDownEvent& event, vela::Context<OrbView>& cx) {
    if (event.button != vela::MouseButton::left || !view.native_window || !view.desktop) return;
    const NativeHandle window = *view.native_window;
    auto monitor = view.desktop->cursor_monitor_info();
    if (!monitor) return;
    auto cursor = view.desktop->cursor_monitor_info();
    if (!cursor) return;
    auto rect = view.desktop->native_window_rect(window);
    if (!rect) return;
    // Raised only after every reading has succeeded, so a press that fails earlier leaves a
    // running drag untouched.
    const std::uint64_t generation = ++view.drag_generation;
    // With a panel open the rectangle's corner is not the orb's, so a known anchor goes first.
    const OrbPoint start = view.anchor.value_or(OrbPoint{rect->x, rect->y});
    view.dragging = true;
    view.drag_start_cursor = OrbPoint{cursor->x, cursor->y};
    view.drag_start_anchor = start;
    QV_LOG_DEBUG(orb_placement_log_target, "orb: drag starts at ({}, {})", cursor->x, cursor->y);
    const DragMonitor bounds{monitor->left, monitor->top, monitor->width, monitor->height};
    // The generation, bounds and handle are passed by value because the coroutine goes on after
    // this call has returned.
    cx.spawn([generation, bounds, window](vela::WeakEntity<OrbView> weak, vela::App& app) {
          return run_drag(std::move(weak), generation, bounds, window, app);
      }).detach();
}

}  // namespace qv::shell::ui::orb
