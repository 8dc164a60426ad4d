#pragma once
// The root view that wraps a window's content: it paints the theme's background and text
// colour under the content and the window's top layer (menus, tooltips) over it, and
// closes an open menu on Escape. open_view_window opens a window with a view inside it.
//
//   auto opened = kit::open_view_window(cx, options, [&](Window& w, App& cx) {
//       return cx.new_entity<SettingsView>(...);
//   });
//   if (!opened) return opened.error();   // no view was built
//   opened->window, opened->view

#include "vela/app.h"
#include "vela/app_window.h"
#include "vela/kit/theme.h"
#include "vela/view.h"
#include "vela/window_options.h"

#include <utility>

namespace vela::kit {

class Root {
  public:
    Root(AnyView content, WindowId window) : content_(std::move(content)), window_(window) {}

    AnyElement render(Window& window, Context<Root>& cx);
    const AnyView& content() const { return content_; }
    WindowId window() const { return window_; }

  private:
    AnyView content_;
    WindowId window_;
};

// Builds the root view around the content for the window being opened.
Entity<Root> new_root(Window& window, App& cx, AnyView content);

template <class V>
struct OpenedWindow {
    WindowHandle<Root> window;
    Entity<V> view;
};

// Opens a window, builds its view with build(window, app) (an Entity<V>), puts it inside
// the root view and answers both; when the window cannot be opened, the framework's
// error, and no view was built.
template <class F>
auto open_view_window(App& cx, WindowOptions options, F&& build) {
    using ViewEntity = std::invoke_result_t<F&, Window&, App&>;
    using V = typename std::remove_cvref_t<decltype(std::declval<ViewEntity>().read(std::declval<App&>()))>;
    std::optional<Entity<V>> view;
    auto opened = cx.open_window(std::move(options), [&](Window& window, App& app) {
        init(app);
        window.set_rem_size(Theme::global(app).font_size);
        view.emplace(build(window, app));
        return new_root(window, app, AnyView(*view));
    });
    if (!opened) return Result<OpenedWindow<V>>(std::unexpected(std::move(opened.error())));
    return Result<OpenedWindow<V>>(OpenedWindow<V>{*opened, std::move(*view)});
}

}  // namespace vela::kit
