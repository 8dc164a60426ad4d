// The scene's names of primitive kinds, its batches' text and its clearing.

#include "vela/scene.h"

#include <string_view>

namespace vela {

namespace {

// Turns primitive kinds, texture kinds and batches into readable text, tells sprite kinds from the
// others, and empties a scene for reuse. A batch's text is built from the two name tables, and the
// sprite test decides whether its texture is part of it.
std::string_view kind_name(PrimitiveKind kind) {
    switch (kind) {
        case PrimitiveKind::shadows:
            return "shadows";
        case PrimitiveKind::quads:
            return "quads";
        case PrimitiveKind::paths:
            return "paths";
        case PrimitiveKind::underlines:
            return "underlines";
        case PrimitiveKind::monochrome_sprites:
            return "monochrome sprites";
        case PrimitiveKind::subpixel_sprites:
            return "subpixel sprites";
        case PrimitiveKind::polychrome_sprites:
            return "polychrome sprites";
        case PrimitiveKind::surfaces:
            return "surfaces";
    }
    // Reached only by a value that is none of the enumerators, since each case above returns.
    return "unknown";
}

}  // namespace

std::string_view texture_kind_name(AtlasTextureKind kind) {
    switch (kind) {
        case AtlasTextureKind::monochrome:
            return "monochrome";
        case AtlasTextureKind::polychrome:
            return "polychrome";
        case AtlasTextureKind::subpixel:
            return "subpixel";
    }
    return "unknown";
}

bool is_sprite_kind(PrimitiveKind kind) {
    return kind == PrimitiveKind::monochrome_sprites || kind == PrimitiveKind::subpixel_sprites ||
           kind == PrimitiveKind::polychrome_sprites;
}

// The range is half open, as the brackets show: quads 0 to 2 read "quads [0, 3)", and a sprite
// batch adds its texture, as in "monochrome sprites [4, 9) in texture 0 (monochrome)".
std::string PrimitiveBatch::display_text() const {
    std::string text(kind_name(kind));
    text += " [" + std::to_string(start) + ", " + std::to_string(end) + ")";
    if (is_sprite_kind(kind)) {
        text += " in texture " + std::to_string(texture.index) + " (";
        text += texture_kind_name(texture.kind);
        text += ")";
    }
    return text;
}

// The batches go together with the lists, because they hold index ranges into them.
void Scene::clear() {
    shadows.clear();
    quads.clear();
    paths.clear();
    underlines.clear();
    monochrome_sprites.clear();
    subpixel_sprites.clear();
    polychrome_sprites.clear();
    surfaces.clear();
    batches.clear();
}

}  // namespace vela
