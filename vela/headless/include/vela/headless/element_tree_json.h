#pragma once
// An element tree as JSON, for tests and debugging: every element in paint order, the
// root first, with its kind, id ("name" or "name:3"), bounds [x, y, width, height] in
// logical pixels, text and its lines as shown, text size, colours [h, s, l, a], disabled flag and the indices
// of its children.

#include "vela/element_debug.h"

#include <string>

namespace vela {

std::string element_tree_json(const ElementDebugTree& tree);

}  // namespace vela
