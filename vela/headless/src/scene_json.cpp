// A scene written as JSON, list by list and field by field, with its batches.

#include "vela/headless/scene_json.h"

namespace vela {

// The values have no names, so their order is the format: origin (10, 20) with size 30 by 40 gives
// [10,20,30,40]. A value that is not finite becomes null and the others keep their places.
void write_json(JsonWriter& json, const Bounds<float>& b) {
    json.begin_array()
        .value(b.origin.x)
        .value(b.origin.y)
        .value(b.size.width)
        .value(b.size.height)
        .end_array();
}

void write_json(JsonWriter& json, const Hsla& c) {
    json.begin_array().value(c.h).value(c.s).value(c.l).value(c.a).end_array();
}

namespace {

// Gives the public function the short name the other field types use here, so the scene code can
// call write for any of them and let the overload decide.
void write(JsonWriter& json, const Bounds<float>& b) {
    write_json(json, b);
}

void write(JsonWriter& json, const Hsla& c) {
    write_json(json, c);
}

// Clockwise from the top left, so the bottom right comes before the bottom left.
void write(JsonWriter& json, const Corners<float>& c) {
    json.begin_array()
        .value(c.top_left)
        .value(c.top_right)
        .value(c.bottom_right)
        .value(c.bottom_left)
        .end_array();
}

// Clockwise from the top, so the left edge comes last.
void write(JsonWriter& json, const Edges<float>& e) {
    json.begin_array().value(e.top).value(e.right).value(e.bottom).value(e.left).end_array();
}

const char* name(BackgroundTag tag) {
    switch (tag) {
        case BackgroundTag::solid:
            return "solid";
        case BackgroundTag::linear_gradient:
            return "linear_gradient";
        case BackgroundTag::pattern_slash:
            return "pattern_slash";
        case BackgroundTag::checkerboard:
            return "checkerboard";
    }
    // Reached when the tag holds a value outside the cases above. The switch has no default, which
    // lets a compiler warn when a new tag is added without a name.
    return "unknown";
}

// The solid colour is written for every tag, even where a gradient or pattern is in use, so a
// reader must go by the tag to know which fields count.
void write(JsonWriter& json, const Background& b) {
    json.begin_object().key("tag").value(name(b.tag));
    json.key("color_space").value(b.color_space == ColorSpace::srgb ? "srgb" : "oklab");
    json.key("solid");
    write(json, b.solid);
    if (b.tag != BackgroundTag::solid) {
        // One number serves two purposes, an angle or a pattern height depending on the tag, and
        // the key says so. For a solid background it is left out together with the colours.
        json.key("angle_or_height").value(b.gradient_angle_or_pattern_height);
        json.key("colors").begin_array();
        for (const auto& stop : b.colors) {
            json.begin_object().key("color");
            write(json, stop.color);
            json.key("percentage").value(stop.percentage).end_object();
        }
        json.end_array();
    }
    json.end_object();
}

void write(JsonWriter& json, const AtlasTile& tile) {
    json.begin_object();
    // An index is written together with its kind because the texture id is made of both; the index
    // alone need not tell two textures apart.
    json.key("texture").begin_object().key("index").value(tile.texture_id.index);
    json.key("kind").value(texture_kind_name(tile.texture_id.kind)).end_object();
    json.key("tile_id").value(tile.tile_id);
    // Tile bounds are whole texture pixels, not Bounds<float>, so they are written out here in the
    // same x, y, width, height order.
    json.key("bounds")
        .begin_array()
        .value(tile.bounds.origin.x)
        .value(tile.bounds.origin.y)
        .value(tile.bounds.size.width)
        .value(tile.bounds.size.height)
        .end_array();
    json.end_object();
}

// Six numbers: the two rows of the 2 by 2 part, then the translation. An identity matrix gives
// [1,0,0,1,0,0].
void write(JsonWriter& json, const TransformationMatrix& m) {
    json.begin_array()
        .value(m.rotation_scale[0][0])
        .value(m.rotation_scale[0][1])
        .value(m.rotation_scale[1][0])
        .value(m.rotation_scale[1][1])
        .value(m.translation[0])
        .value(m.translation[1])
        .end_array();
}

// Serves two lists of the scene that share one sprite type; the key is what tells them apart in
// the output.
void write_sprites(JsonWriter& json, const char* key, const std::vector<MonochromeSprite>& sprites) {
    json.key(key).begin_array();
    for (const auto& s : sprites) {
        json.begin_object().key("order").value(s.order).key("bounds");
        write(json, s.bounds);
        json.key("content_mask");
        write(json, s.content_mask);
        json.key("color");
        write(json, s.color);
        json.key("tile");
        write(json, s.tile);
        json.key("transformation");
        write(json, s.transformation);
        json.end_object();
    }
    json.end_array();
}

}  // namespace

// Every list is written even when it is empty, as [], and in a fixed sequence, so two scenes can
// be compared as text. Primitives stay grouped by type; their order fields and the batches at the
// end tell how the types interleave.
void write_scene(JsonWriter& json, const Scene& scene) {
    json.begin_object();
    json.key("shadows").begin_array();
    for (const auto& s : scene.shadows) {
        json.begin_object().key("order").value(s.order).key("blur_radius").value(s.blur_radius).key("bounds");
        // A write must directly follow its key: key() leaves the writer waiting for a value, and
        // the first value or opening bracket after it clears that state and so goes without a
        // comma.
        write(json, s.bounds);
        json.key("corner_radii");
        write(json, s.corner_radii);
        json.key("content_mask");
        write(json, s.content_mask);
        json.key("color");
        write(json, s.color);
        json.key("element_bounds");
        write(json, s.element_bounds);
        json.key("element_corner_radii");
        write(json, s.element_corner_radii);
        // The flag is stored as a number; comparing with zero picks the bool overload, so it comes
        // out as true or false.
        json.key("inset").value(s.inset != 0).end_object();
    }
    json.end_array();

    json.key("quads").begin_array();
    for (const auto& q : scene.quads) {
        json.begin_object().key("order").value(q.order);
        // Any style other than solid is reported as dashed, so a new style needs a case of its own
        // here.
        json.key("border_style").value(q.border_style == BorderStyle::solid ? "solid" : "dashed");
        json.key("bounds");
        write(json, q.bounds);
        json.key("content_mask");
        write(json, q.content_mask);
        json.key("background");
        write(json, q.background);
        json.key("border_color");
        write(json, q.border_color);
        json.key("corner_radii");
        write(json, q.corner_radii);
        json.key("border_widths");
        write(json, q.border_widths);
        json.end_object();
    }
    json.end_array();

    json.key("paths").begin_array();
    for (const auto& p : scene.paths) {
        json.begin_object().key("order").value(p.order).key("bounds");
        write(json, p.bounds);
        json.key("content_mask");
        write(json, p.content_mask);
        json.key("fill");
        write(json, p.fill);
        // Just the number of vertices is written, which keeps the output short, so two paths of
        // equal count but different points can look the same here apart from their bounds. The
        // cast picks one overload where size_t is a different type from std::uint64_t and the call
        // would be ambiguous.
        json.key("vertices").value(static_cast<std::uint64_t>(p.vertices.size())).end_object();
    }
    json.end_array();

    json.key("underlines").begin_array();
    for (const auto& u : scene.underlines) {
        json.begin_object().key("order").value(u.order).key("bounds");
        write(json, u.bounds);
        json.key("content_mask");
        write(json, u.content_mask);
        json.key("color");
        write(json, u.color);
        json.key("thickness").value(u.thickness).key("wavy").value(u.wavy != 0).end_object();
    }
    json.end_array();

    write_sprites(json, "monochrome_sprites", scene.monochrome_sprites);
    write_sprites(json, "subpixel_sprites", scene.subpixel_sprites);

    json.key("polychrome_sprites").begin_array();
    for (const auto& s : scene.polychrome_sprites) {
        json.begin_object().key("order").value(s.order).key("grayscale").value(s.grayscale != 0);
        json.key("opacity").value(s.opacity).key("bounds");
        write(json, s.bounds);
        json.key("content_mask");
        write(json, s.content_mask);
        json.key("corner_radii");
        write(json, s.corner_radii);
        json.key("tile");
        write(json, s.tile);
        json.end_object();
    }
    json.end_array();

    json.key("surfaces").begin_array();
    for (const auto& s : scene.surfaces) {
        json.begin_object().key("order").value(s.order).key("bounds");
        write(json, s.bounds);
        json.key("content_mask");
        write(json, s.content_mask);
        json.end_object();
    }
    json.end_array();

    // Batches are plain strings in the order the scene holds them, so a change in how primitives
    // are grouped shows up as a changed line of text.
    json.key("batches").begin_array();
    for (const auto& batch : scene.batches)
        json.value(batch.display_text());
    json.end_array();
    json.end_object();
}

// The text is one complete object. To place a scene inside a larger document, call write_scene
// with that document's writer instead.
std::string scene_json(const Scene& scene) {
    JsonWriter json;
    write_scene(json, scene);
    return json.take();
}

}  // namespace vela
