#pragma once
// Elements: what a view's render answers, anew every frame. An element is laid out,
// then prepainted (its bounds are known: it places its children and claims the area the
// pointer can hit), then painted into the window's scene. Elements are built with the
// functions of div.h, text.h, canvas.h, virtual_list.h and view.h, and owned by their
// parent as AnyElement.

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vela {

template <class T>
struct Bounds;

namespace detail {
class ElementContext;
}

// An element's id: a name, or a name and a number ("tab", 3). It keys what the
// framework keeps for the element from frame to frame (a scroll position, a pending
// click) and names the element in the tree's dumps. Ids need only be unique within the
// view that renders them.
struct ElementId {
    std::string name{};
    std::optional<std::uint64_t> number{};

    ElementId() = default;
    ElementId(std::string n) : name(std::move(n)) {}
    ElementId(const char* n) : name(n) {}
    ElementId(std::string_view n) : name(n) {}
    ElementId(std::string n, std::uint64_t i) : name(std::move(n)), number(i) {}

    // "tab" or "tab:3".
    std::string debug_text() const;
    friend bool operator==(const ElementId&, const ElementId&) = default;
};

// Where the layout engine keeps an element's box during one frame.
using LayoutId = std::uint32_t;

class Element {
  public:
    virtual ~Element() = default;
    // Describes the box (and its children's boxes) to the layout engine.
    virtual LayoutId request_layout(detail::ElementContext& cx) = 0;
    // The box is placed (window coordinates, logical pixels): place the children and
    // claim the area the pointer can hit.
    virtual void prepaint(Bounds<float> bounds, detail::ElementContext& cx) = 0;
    // Paints into the scene and registers the handlers for input.
    virtual void paint(Bounds<float> bounds, detail::ElementContext& cx) = 0;
};

class AnyView;
class Text;
Text text(std::string content);

// An owned element of any kind. Text converts into a text element.
class AnyElement {
  public:
    AnyElement() = default;
    template <class E>
    requires std::derived_from<std::remove_cvref_t<E>, Element> &&
        (!std::is_lvalue_reference_v<E>)AnyElement(E&& element)
        : element_(std::make_unique<std::remove_cvref_t<E>>(std::move(element))) {}
    AnyElement(std::string content);
    AnyElement(std::string_view content) : AnyElement(std::string(content)) {}
    AnyElement(const char* content) : AnyElement(std::string(content)) {}
    AnyElement(AnyView view);
    explicit AnyElement(std::unique_ptr<Element> element) : element_(std::move(element)) {}

    explicit operator bool() const { return static_cast<bool>(element_); }
    Element* get() const { return element_.get(); }
    Element* operator->() const { return element_.get(); }

  private:
    std::unique_ptr<Element> element_;
};

}  // namespace vela
