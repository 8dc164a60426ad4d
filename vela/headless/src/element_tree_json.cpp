// An element tree written as JSON, element by element in paint order.

#include "vela/headless/element_tree_json.h"

#include "vela/headless/json_writer.h"
#include "vela/headless/scene_json.h"

namespace vela {

namespace {

// Turns a debug tree into one JSON object whose nodes array follows the order of tree.nodes. A
// node always carries the same keys: where the id, text size or a colour is absent the value is
// null, so a reader can tell an unset field from a misspelt one. The tree is not nested in the
// output; a node names its children by the numbers it holds for them. JsonWriter needs each key
// followed by its value, which is why the null branches cannot be skipped.
void write_color(JsonWriter& json, const char* key, const std::optional<Hsla>& color) {
    json.key(key);
    if (color) {
        write_json(json, *color);
    } else {
        json.null();
    }
}

}  // namespace

std::string element_tree_json(const ElementDebugTree& tree) {
    JsonWriter json;
    json.begin_object().key("nodes").begin_array();
    for (const ElementDebugNode& node : tree.nodes) {
        json.begin_object().key("kind").value(node.kind).key("id");
        if (node.id) {
            json.value(node.id->debug_text());
        } else {
            json.null();
        }
        json.key("bounds");
        write_json(json, node.bounds);
        json.key("text").value(node.text).key("lines").begin_array();
        for (const std::string& line : node.lines)
            json.value(line);
        json.end_array().key("text_size");
        if (node.text_size) {
            json.value(*node.text_size);
        } else {
            json.null();
        }
        write_color(json, "text_color", node.text_color);
        write_color(json, "background", node.background);
        write_color(json, "border_color", node.border_color);
        json.key("disabled").value(node.disabled).key("children").begin_array();
        // The cast gives the writer one fixed integer type, whatever size_t is on the platform.
        for (std::size_t child : node.children)
            json.value(static_cast<std::uint64_t>(child));
        json.end_array().end_object();
    }
    json.end_array().end_object();
    return json.take();
}

}  // namespace vela
