#pragma once
// A scene as JSON, for tests and debugging: every list with every field of every
// record, in the scene's order, and the batches by their display text. Rectangles are
// [x, y, width, height], colours [h, s, l, a], corners and edges clockwise from the top
// (left).

#include "vela/headless/json_writer.h"
#include "vela/scene.h"

#include <string>

namespace vela {

// [x, y, width, height] and [h, s, l, a], as the dumps write them.
void write_json(JsonWriter& json, const Bounds<float>& bounds);
void write_json(JsonWriter& json, const Hsla& color);

void write_scene(JsonWriter& json, const Scene& scene);
std::string scene_json(const Scene& scene);

}  // namespace vela
