// The root view every kit window shows: the content with the top layer over it.

#include "vela/kit/root.h"

#include "vela/div.h"
#include "vela/kit/top_layer.h"

namespace vela::kit {

Entity<Root> new_root(Window& window, App& cx, AnyView content) {
    return cx.new_entity<Root>([&](Context<Root>& c) {
        c.on_release([id = window.id()](Root&, App& app) { release_top_layer(app, id.value); });
        return Root(std::move(content), window.id());
    });
}

AnyElement Root::render(Window& window, Context<Root>& cx) {
    const Theme theme = Theme::global(cx.app());
    window.set_rem_size(theme.font_size);
    Div root = div();
    // While a menu is open the root can hold the focus, so that Escape reaches it when
    // nothing else had the focus. Otherwise a press on a box that takes no focus leaves
    // the focus where it is.
    if (is_menu_open(window, cx.app())) root.track_focus(top_layer_focus(window, cx.app()));
    return std::move(root)
        .id("kit-root")
        .position_relative()
        .size_full()
        .background(theme.background)
        .text_color(theme.foreground)
        .font_family(theme.font_family)
        .text_size(px(theme.font_size))
        .capture_key_down([](const KeyDownEvent& event, Window& w, App& app) {
            if (event.keystroke.key == "escape" && close_menu(w, app)) w.stop_propagation();
        })
        .child(div().id("kit-content").size_full().child(AnyView(content_)))
        .child(render_top_layer(window, cx.app(), theme));
}

}  // namespace vela::kit
