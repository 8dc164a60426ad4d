// Tests of scenes and their batches, and of atlas keys.

#include "vela/scene.h"
#include "vela/backend/atlas.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace vela;

// Covers what a renderer reads from a scene: batches that name a range in one primitive list, and
// the keys that place sprites in atlas textures. A batch holds indexes, not primitives, so
// clearing a scene has to empty the lists and the batches together. An atlas key wraps glyph, SVG
// or image parameters; it chooses the texture kind and also serves as a hash key, so equal
// parameters lead to the same tile.
TEST(Scene, BatchesNameTheirKindRangeAndTexture) {
    struct Case {
        PrimitiveBatch batch;
        const char* text;
    };
    // Ranges are half-open: [0, 3) covers items 0, 1 and 2, and [0, 0) covers none. The texture is
    // printed for the three sprite kinds and left out for the others.
    for (const Case& c : {
             Case{{PrimitiveKind::quads, 0, 3, {}}, "quads [0, 3)"},
             Case{{PrimitiveKind::shadows, 4, 5, {}}, "shadows [4, 5)"},
             Case{{PrimitiveKind::monochrome_sprites, 0, 2, {0, AtlasTextureKind::monochrome}},
                  "monochrome sprites [0, 2) in texture 0 (monochrome)"},
             Case{{PrimitiveKind::subpixel_sprites, 2, 9, {3, AtlasTextureKind::subpixel}},
                  "subpixel sprites [2, 9) in texture 3 (subpixel)"},
             Case{{PrimitiveKind::polychrome_sprites, 1, 2, {1, AtlasTextureKind::polychrome}},
                  "polychrome sprites [1, 2) in texture 1 (polychrome)"},
             Case{{PrimitiveKind::surfaces, 0, 0, {}}, "surfaces [0, 0)"},
         }) {
        EXPECT_EQ(c.batch.display_text(), c.text);
    }
}

TEST(Scene, ClearEmptiesEveryListAndTheBatches) {
    Scene scene;
    // Every list gets one entry, so a list that clear forgot would show up below; a new list in
    // Scene needs a line here and in the check.
    scene.quads.push_back({});
    scene.shadows.push_back({});
    scene.paths.push_back({.vertices = {{}, {}, {}}});
    scene.underlines.push_back({});
    scene.monochrome_sprites.push_back({});
    scene.subpixel_sprites.push_back({});
    scene.polychrome_sprites.push_back({});
    scene.surfaces.push_back({});
    scene.batches.push_back({PrimitiveKind::quads, 0, 1, {}});
    scene.clear();
    EXPECT_TRUE(scene.quads.empty() && scene.shadows.empty() && scene.paths.empty() &&
                scene.underlines.empty() && scene.monochrome_sprites.empty() &&
                scene.subpixel_sprites.empty() && scene.polychrome_sprites.empty() &&
                scene.surfaces.empty() && scene.batches.empty());
}

TEST(AtlasKey, GlyphsGoToTheTextureOfTheirKind) {
    RenderGlyphParams plain{.font_id = FontId{3}, .glyph_id = 36, .font_size = 14, .scale_factor = 1.5f};
    RenderGlyphParams subpixel = plain;
    subpixel.subpixel_rendering = true;
    // Copied from the subpixel glyph and keeps that flag, which shows that the emoji flag wins
    // when both are set.
    RenderGlyphParams emoji = subpixel;
    emoji.is_emoji = true;
    struct Case {
        AtlasKey key;
        AtlasTextureKind kind;
    };
    for (const Case& c :
         {Case{AtlasKey::for_glyph(plain), AtlasTextureKind::monochrome},
          Case{AtlasKey::for_glyph(subpixel), AtlasTextureKind::subpixel},
          Case{AtlasKey::for_glyph(emoji), AtlasTextureKind::polychrome},
          Case{AtlasKey::for_svg({"icons/close.svg", {16, 16}}), AtlasTextureKind::monochrome},
          Case{AtlasKey::for_image({42, 0}), AtlasTextureKind::polychrome}}) {
        EXPECT_EQ(c.key.texture_kind(), c.kind);
    }
    // The codes are fixed numbers that do not follow the order of the cases above: polychrome is 1
    // and subpixel 2.
    EXPECT_EQ(static_cast<std::uint32_t>(AtlasTextureKind::monochrome), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(AtlasTextureKind::polychrome), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(AtlasTextureKind::subpixel), 2u);
}

TEST(AtlasKey, KeysOfEqualParametersFindOneTile) {
    RenderGlyphParams glyph{.font_id = FontId{1}, .glyph_id = 2, .font_size = 12, .subpixel_variant = {3, 0}};
    RenderGlyphParams next_variant = glyph;
    // Only the horizontal variant changes, from 3 to 2. It must give another key, or a glyph would
    // be drawn from the tile of a different variant.
    next_variant.subpixel_variant.x = 2;
    // A set needs both the hash and equality, so these lookups test the two together.
    std::unordered_set<AtlasKey, AtlasKeyHash> keys;
    keys.insert(AtlasKey::for_glyph(glyph));
    keys.insert(AtlasKey::for_image({7, 0}));
    EXPECT_EQ(keys.count(AtlasKey::for_glyph(glyph)), 1u);
    EXPECT_EQ(keys.count(AtlasKey::for_glyph(next_variant)), 0u);
    EXPECT_EQ(keys.count(AtlasKey::for_image({7, 0})), 1u);
    // The second number of an image key counts too: 0 and 1 under the same first number are
    // separate entries.
    EXPECT_EQ(keys.count(AtlasKey::for_image({7, 1})), 0u);
    EXPECT_FALSE(AtlasKey::for_image({0, 0}) == AtlasKey::for_glyph(RenderGlyphParams{}))
        << "keys of different kinds never match, even with empty parameters";
}
