#pragma once
// Views: entities that render an element tree every frame. A view type has
//
//   AnyElement render(Window& window, Context<V>& cx);   (any element type will do)
//
// A window's root view is one; a view shows another as a child element through
// AnyView. When a view the window rendered in its last frame is notified, the window
// draws a new frame.

#include "vela/element.h"
#include "vela/entity.h"

#include <utility>

namespace vela {

class App;
class Window;
template <class T>
class Context;

template <class V>
concept Render = requires(V& view, Window& window, Context<V>& cx) {
    {view.render(window, cx)};
};

namespace detail {

template <class V>
AnyElement render_view(const AnyEntity& entity, Window& window, App& cx) {
    auto view = entity.template downcast<V>();
    return view->update(
        cx, [&](V& state, Context<V>& context) -> AnyElement { return state.render(window, context); });
}

}  // namespace detail

// A view of any type, as a child element or a window's root.
class AnyView {
  public:
    using RenderFn = AnyElement (*)(const AnyEntity&, Window&, App&);

    AnyView() = default;
    template <class V>
    AnyView(const Entity<V>& view) : entity_(view) {
        if constexpr (Render<V>) render_ = &detail::render_view<V>;
    }

    EntityId id() const { return entity_.id(); }
    const AnyEntity& entity() const { return entity_; }
    explicit operator bool() const { return static_cast<bool>(entity_); }
    // The view's element tree; an empty element for an entity that does not render.
    AnyElement render(Window& window, App& cx) const;

  private:
    AnyEntity entity_;
    RenderFn render_ = nullptr;
};

}  // namespace vela
