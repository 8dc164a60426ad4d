#pragma once
// What a frame painted, element by element, for tests and debugging: every element's
// kind, id, bounds and, where it has them, text, text size, colours and disabled flag.
// A window records it when asked (Window::set_record_element_tree).

#include "vela/color.h"
#include "vela/element.h"
#include "vela/geometry.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vela {

struct ElementDebugNode {
    // "div", "text", "canvas", "list" or "view".
    std::string kind{};
    std::optional<ElementId> id{};
    // Window coordinates, logical pixels.
    Bounds<float> bounds{};
    // A div's in-flow content as laid out, padding included: what it scrolls over when it
    // scrolls.
    std::optional<Size<float>> content_size{};
    // A text element's text; a view's type name.
    std::string text{};
    // A text element's lines as shown: wrapped, and the last one of a clamped text
    // ending in "…".
    std::vector<std::string> lines{};
    std::optional<float> text_size{};
    std::optional<Hsla> text_color{};
    std::optional<Hsla> background{};
    std::optional<Hsla> border_color{};
    bool disabled = false;
    // Index of the parent in the tree's node list; none for the root.
    std::optional<std::size_t> parent{};
    std::vector<std::size_t> children{};
};

struct ElementDebugTree {
    std::vector<ElementDebugNode> nodes{};

    // The first element with the id, in paint order.
    const ElementDebugNode* find(const ElementId& id) const;
    // The texts of the text elements under the node (itself included), in paint order.
    std::vector<std::string> texts_under(const ElementDebugNode& node) const;
    std::vector<std::string> all_texts() const;
};

}  // namespace vela
