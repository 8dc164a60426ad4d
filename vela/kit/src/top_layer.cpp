// The top layer of a window: open menus and tooltips drawn over the content.

#include "vela/kit/top_layer.h"

#include "vela/app.h"
#include "vela/app_window.h"
#include "vela/async.h"
#include "vela/div.h"
#include "vela/focus.h"
#include "vela/kit/theme.h"
#include "vela/task.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

namespace vela::kit {
namespace {

// Keeps, for each window, at most one open menu, one shown tooltip and one tooltip waiting for its
// delay, and draws them over the content. Callers change this state through open_menu,
// hover_tooltip and their counterparts, which refresh the window when something visible changes;
// render_top_layer then builds the elements from it. Click handlers and the tooltip timer outlive
// the call that made them, so they hold the Layer weakly and check that their menu or hover is
// still the current one before acting.
struct OpenMenu {
    Point<float> at{};
    std::vector<MenuItem> items{};
    // Names this opening: a click on an item of a frame that showed another opening (or
    // a second click on the same frame's items, after the first closed it) does nothing.
    std::shared_ptr<const int> opening = std::make_shared<const int>(0);
};

// owner identifies the component that asked for the tooltip; later hover and dismiss calls are
// matched by it, not by the text.
struct Tooltip {
    std::string owner{};
    std::string text{};
    Point<float> at{};
};

// A hover still in its delay. It owns the timer's task, so replacing or resetting the entry also
// lets go of the task.
struct PendingTooltip {
    Tooltip tooltip{};
    std::uint64_t generation = 0;
    Task<void> timer = Task<void>::ready();
};

struct Layer {
    std::optional<OpenMenu> menu{};
    std::optional<Tooltip> tooltip{};
    std::optional<PendingTooltip> pending{};
    // Counts the hovers that started a delay. Each takes the next number, so an older timer can
    // tell that it was superseded.
    std::uint64_t generation = 0;
    // The root view's: a menu opened while nothing holds the focus takes it, so that
    // Escape reaches the root.
    FocusHandle focus = FocusHandle::create();
};

// Keyed by window id. The layers are shared pointers so that handlers and timers can hold weak
// ones, which expire after release_top_layer.
struct TopLayers {
    std::unordered_map<std::uint64_t, std::shared_ptr<Layer>> by_window{};
};

// Creates the global and the window's layer on first use, so the result is never null. Queries
// such as is_menu_open therefore create an empty layer too.
std::shared_ptr<Layer> layer_of(Window& window, App& cx) {
    if (!cx.has_global<TopLayers>()) cx.set_global(TopLayers{});
    auto& slot = cx.global<TopLayers>().by_window[window.id().value];
    if (!slot) slot = std::make_shared<Layer>();
    return slot;
}

// Takes the layer weakly, so a waiting timer does not keep the state of a released window alive.
Async<void> show_after_delay(std::weak_ptr<Layer> weak, std::uint64_t generation, AnyWindowHandle handle,
                             App& cx) {
    co_await cx.timer(tooltip_delay);
    auto layer = weak.lock();
    // After the wait the hover may have ended or another may have begun. If hover 1 was replaced
    // by hover 2, the timer of the first finds 2 instead of 1 and stops.
    if (!layer || !layer->pending || layer->pending->generation != generation) co_return;
    // The pending entry stays: it holds this very task, which must not drop itself. The
    // next hover replaces it.
    layer->tooltip = layer->pending->tooltip;
    (void)handle.update(cx, [](Window& window, App&) { window.refresh(); });
}

// Where a menu's or tooltip's box goes: at the point, moved back inside the window as
// far as its expected size allows.
Point<float> inside(Window& window, Point<float> at, Size<float> expected) {
    Size<float> room = window.content_size();
    // The upper limit applies first and zero last, so a box larger than the window starts at its
    // left edge and loses its far side. In a window 800 wide, a box of 200 asked for at 700 moves
    // to 600; one of 900 would get -100 and goes to 0.
    at.x = std::max(0.0f, std::min(at.x, room.width - expected.width));
    at.y = std::max(0.0f, std::min(at.y, room.height - expected.height));
    return at;
}

// Requires layer->menu to be set; render_top_layer checks that before calling.
AnyElement render_menu(Window& window, const std::shared_ptr<Layer>& layer, const Theme& theme) {
    const OpenMenu& menu = *layer->menu;
    const float rem = window.rem_size();
    const float row = 1.75f * rem;
    float widest = 0;
    for (const auto& item : menu.items)
        widest = std::max(widest, static_cast<float>(item.label.size()));
    // The size is estimated before layout: half a rem for each byte of the longest label plus 1.5
    // rem, and at least 8 rem. With a rem of 16 and 20 bytes that is 184. Three rows of 28 plus 10
    // for the panel's padding and border (twice 4 and twice 1) give 94.
    const Size<float> expected{std::max(8 * rem, widest * 0.5f * rem + 1.5f * rem),
                               static_cast<float>(menu.items.size()) * row + 10};
    const Point<float> at = inside(window, menu.at, expected);

    std::weak_ptr<Layer> weak = layer;
    std::vector<AnyElement> rows;
    rows.reserve(menu.items.size());
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        const MenuItem& item = menu.items[i];
        Div entry = div()
                        .id(ElementId("kit-menu-item", i))
                        .flex_row()
                        .items_center()
                        .height(px(row))
                        .padding_x(rems(0.5f))
                        .rounded(px(4))
                        .whitespace_nowrap()
                        .disabled(!item.enabled)
                        .accessible(Accessible(AccessRole::menu_item))
                        .child(item.label);
        // Only enabled items get a click handler. A press on a disabled one is stopped by the
        // panel, so the menu stays open.
        if (item.enabled) {
            entry.cursor_pointer()
                .hover([theme](StyleRefinement& s) { hover_style(s, theme); })
                .on_click([weak, opening = menu.opening, i](const ClickEvent&, Window& w, App& cx) {
                    auto layer = weak.lock();
                    // Compares the pointers, not the numbers, which are all 0. The captured
                    // pointer keeps its object alive, so a later opening cannot receive the same
                    // address.
                    if (!layer || !layer->menu || layer->menu->opening != opening) return;
                    // The handler is moved out first because closing the menu destroys its items.
                    // It runs last, so a menu that it opens is not closed again by the reset.
                    auto handler = std::move(layer->menu->items[i].handler);
                    layer->menu.reset();
                    w.refresh();
                    if (handler) handler(w, cx);
                });
        } else {
            entry.text_color(theme.muted.foreground.opacity(0.6f));
        }
        rows.push_back(std::move(entry));
    }

    Div panel = div()
                    .id("kit-menu")
                    .accessible(Accessible(AccessRole::menu))
                    .position_absolute()
                    .left(px(at.x))
                    .top(px(at.y))
                    .flex_col()
                    .min_width(rems(8))
                    .padding(px(4))
                    .background(theme.popover.background)
                    .text_color(theme.popover.foreground)
                    .text_size(rems(0.875f))
                    .border(px(1))
                    .border_color(theme.border)
                    .rounded(px(6))
                    .occlude()
                    // A press inside the menu is the menu's, not the backdrop's.
                    .on_any_mouse_down([](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
                    .children(std::move(rows));
    // The backdrop covers the window: a press anywhere outside the menu closes it and goes
    // no further. It occludes what lies under it, so no press moves the focus while a
    // menu is open.
    return div()
        .id("kit-menu-backdrop")
        .position_absolute()
        .inset(px(0))
        .occlude()
        .on_any_mouse_down([weak](const MouseDownEvent&, Window& w, App&) {
            // The layer may be gone by the time of the press, in which case there is no menu left
            // to close.
            if (auto layer = weak.lock()) layer->menu.reset();
            w.refresh();
            w.stop_propagation();
        })
        .child(std::move(panel));
}

AnyElement render_tooltip(Window& window, const Tooltip& tooltip, const Theme& theme) {
    const float rem = window.rem_size();
    // Estimated like the menu's size: 0.45 rem a byte plus the two half-rem paddings, so 20 bytes
    // at a rem of 16 give 160.
    const Size<float> expected{static_cast<float>(tooltip.text.size()) * 0.45f * rem + rem, 1.75f * rem};
    // The box starts 1.25 rem below the given point, before it is fitted into the window.
    const Point<float> at = inside(window, {tooltip.at.x, tooltip.at.y + 1.25f * rem}, expected);
    return div()
        .id("kit-tooltip")
        // The tooltip's text already names the component it belongs to.
        .accessible(Accessible::ignored())
        .position_absolute()
        .left(px(at.x))
        .top(px(at.y))
        .padding_x(rems(0.5f))
        .padding_y(rems(0.25f))
        .max_width(rems(24))
        .background(theme.popover.background)
        .text_color(theme.popover.foreground)
        .text_size(rems(0.75f))
        .border(px(1))
        .border_color(theme.border)
        .rounded(px(4))
        .child(tooltip.text);
}

}  // namespace

// Opens the menu in place of one already open, whose handlers are dropped without being called.
void open_menu(Window& window, App& cx, Point<float> at, std::vector<MenuItem> items) {
    auto layer = layer_of(window, cx);
    // A new OpenMenu brings a new opening object, which makes clicks meant for the previous menu
    // fail their check.
    layer->menu = OpenMenu{at, std::move(items)};
    // A component that holds the focus keeps it, so a text field with the caret does not lose it
    // to the menu.
    if (!window.focused()) layer->focus.focus(window);
    layer->tooltip.reset();
    // Without this, a delay already running would bring up its tooltip while the menu is open.
    layer->pending.reset();
    window.refresh();
}

// The result tells whether there was a menu to close, so a key handler can pass the key on when
// there was none.
bool close_menu(Window& window, App& cx) {
    auto layer = layer_of(window, cx);
    if (!layer->menu) return false;
    layer->menu.reset();
    window.refresh();
    return true;
}

bool is_menu_open(Window& window, App& cx) {
    return layer_of(window, cx)->menu.has_value();
}

std::vector<std::string> menu_labels(Window& window, App& cx) {
    std::vector<std::string> labels;
    if (auto layer = layer_of(window, cx); layer->menu)
        for (const auto& item : layer->menu->items)
            labels.push_back(item.label);
    return labels;
}

// Starts the delay for a new owner or, when hovered is false, ends that owner's tooltip. It may be
// called repeatedly during one hover; only a change of owner starts over.
void hover_tooltip(Window& window, App& cx, std::string owner, std::string text, Point<float> at,
                   bool hovered) {
    auto layer = layer_of(window, cx);
    if (!hovered) {
        dismiss_tooltip(window, cx, owner);
        return;
    }
    if (layer->tooltip && layer->tooltip->owner == owner) return;
    // The same owner is still waiting: restarting here would push the tooltip back with each
    // further call, and a moving pointer might never see it.
    if (layer->pending && layer->pending->tooltip.owner == owner && !layer->pending->timer.is_ready()) return;
    // Another owner's tooltip disappears at once, and the new one waits its full delay.
    if (layer->tooltip) {
        layer->tooltip.reset();
        window.refresh();
    }
    // Taken before the task is made, so that the entry and its timer carry the same number.
    const std::uint64_t generation = ++layer->generation;
    layer->pending = PendingTooltip{Tooltip{std::move(owner), std::move(text), at}, generation,
                                    cx.spawn(show_after_delay(layer, generation, window.handle(), cx))};
}

// Acts only on the named owner. When the pointer goes from A to B and the call for leaving A
// arrives last, B's delay or tooltip is left alone.
void dismiss_tooltip(Window& window, App& cx, const std::string& owner) {
    auto layer = layer_of(window, cx);
    if (layer->pending && layer->pending->tooltip.owner == owner) layer->pending.reset();
    if (layer->tooltip && layer->tooltip->owner == owner) {
        layer->tooltip.reset();
        window.refresh();
    }
}

std::optional<std::string> shown_tooltip(Window& window, App& cx) {
    auto layer = layer_of(window, cx);
    if (!layer->tooltip) return std::nullopt;
    return layer->tooltip->text;
}

AnyElement render_top_layer(Window& window, App& cx, const Theme& theme) {
    auto layer = layer_of(window, cx);
    Div top = div().id("kit-top-layer").position_absolute().inset(px(0));
    // The tooltip is added before the menu, so the menu and its backdrop come later in the drawing
    // order.
    if (layer->tooltip) top.child(render_tooltip(window, *layer->tooltip, theme));
    if (layer->menu) top.child(render_menu(window, layer, theme));
    return top;
}

FocusHandle top_layer_focus(Window& window, App& cx) {
    return layer_of(window, cx)->focus;
}

// Forgets a window's state. The check avoids creating the global just to erase from it, and an
// unknown id does nothing. Weak pointers held by handlers and timers then expire.
void release_top_layer(App& cx, std::uint64_t window_id) {
    if (cx.has_global<TopLayers>()) cx.global<TopLayers>().by_window.erase(window_id);
}

}  // namespace vela::kit
