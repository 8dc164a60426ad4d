// Context menus and dropdown buttons, built as items over the top layer.

#include "vela/kit/menu.h"

#include "vela/app.h"
#include "vela/app_window.h"
#include "vela/canvas.h"

#include <memory>

namespace vela::kit {

Div DropdownButton::build(const Theme& theme) && {
    // Where the button lay in the last frame: the menu opens under it.
    auto placed = std::make_shared<Bounds<float>>();
    auto probe = canvas([placed](Bounds<float> bounds, Window&, App&) { *placed = bounds; },
                        [](Bounds<float>, Window&, App&) {})
                     .position_absolute()
                     .inset(px(0));
    Div out = std::move(button_)
                  .on_click([placed, items = std::move(items_)](const ClickEvent&, Window& window, App& cx) {
                      const Point<float> at{placed->origin.x, placed->origin.y + placed->size.height + 2};
                      open_menu(window, cx, at, items ? items(window, cx) : std::vector<MenuItem>{});
                  })
                  .build(theme);
    out.child(std::move(probe));
    return out;
}

Div context_menu(Div target, MenuBuilder items) {
    target.on_mouse_down(
        MouseButton::right, [items = std::move(items)](const MouseDownEvent& event, Window& window, App& cx) {
            open_menu(window, cx, event.position, items ? items(window, cx) : std::vector<MenuItem>{});
            window.stop_propagation();
        });
    return target;
}

}  // namespace vela::kit
