#pragma once
// The canvas element: a styled box whose content code paints, given the box's bounds,
// through the window's paint operations (Window::paint_quad, Window::paint_line). The
// prepaint step runs once the bounds are known, before anything is painted; the paint
// step paints. Both run every frame.

#include "vela/element.h"
#include "vela/geometry.h"
#include "vela/style.h"
#include "vela/styled.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace vela {

class App;
class Window;

class Canvas final : public Element, public Styled<Canvas> {
  public:
    using Step = std::move_only_function<void(Bounds<float>, Window&, App&)>;

    Canvas(Step prepaint, Step paint);
    ~Canvas() override;
    Canvas(Canvas&&) noexcept;
    Canvas& operator=(Canvas&&) noexcept;
    Style& style() { return style_; }

    LayoutId request_layout(detail::ElementContext& cx) override;
    void prepaint(Bounds<float> bounds, detail::ElementContext& cx) override;
    void paint(Bounds<float> bounds, detail::ElementContext& cx) override;

    struct Steps;

  private:
    friend class Styled<Canvas>;
    LayoutStyle& writable_layout() { return style_; }
    LookStyle& writable_look() { return style_; }
    TextStyleRefinement& writable_text() { return style_.text; }

    Style style_;
    std::unique_ptr<Steps> steps_;
    LayoutId layout_ = 0;
    std::uint64_t key_ = 0;
};

Canvas canvas(Canvas::Step paint);
Canvas canvas(Canvas::Step prepaint, Canvas::Step paint);

}  // namespace vela
