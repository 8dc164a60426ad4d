// Tests of the in-memory atlas: tiles made once, texture kinds, failed builders and
// textures that grow and go.

#include "vela/headless/memory_atlas.h"
#include "vela/log_capture.h"

#include <gtest/gtest.h>

#include <string>

using namespace vela;

namespace {

// Keys made here differ only in the glyph id and the two flags, because the font size is fixed.
// Equal arguments therefore name the same tile, which lets a test ask for it again or remove it
// with a freshly built key.
AtlasKey glyph(GlyphId id, bool emoji = false, bool subpixel = false) {
    RenderGlyphParams params;
    params.glyph_id = id;
    params.font_size = 14;
    params.is_emoji = emoji;
    params.subpixel_rendering = subpixel;
    return AtlasKey::for_glyph(params);
}

// A builder of a filled bitmap that counts its calls.
AtlasTileBuilder filled(Size<std::int32_t> size, std::int32_t bytes_per_pixel, std::uint8_t value,
                        int* calls) {
    // The capture copies the pointer, not the counter, so the caller's int must outlive the
    // builder.
    return [=]() -> Result<std::optional<Bitmap>> {
        ++*calls;
        auto count = static_cast<std::size_t>(size.width * size.height * bytes_per_pixel);
        return std::optional<Bitmap>(Bitmap{size, std::vector<std::uint8_t>(count, value)});
    };
}

}  // namespace

TEST(MemoryAtlas, ATileIsMadeOnceAndKeepsItsPixels) {
    MemoryAtlas atlas;
    int calls = 0;
    auto first = atlas.get_or_insert_tile(glyph(1), filled({3, 2}, 1, 7, &calls));
    // The second builder would fill with 9 instead of 7, so the pixels read below also show whose
    // bitmap was stored.
    auto again = atlas.get_or_insert_tile(glyph(1), filled({3, 2}, 1, 9, &calls));
    ASSERT_TRUE(first && *first && again && *again);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(**first, **again);
    EXPECT_EQ((*first)->bounds.size, (Size<std::int32_t>{3, 2}));
    auto pixels = atlas.pixels(**first);
    ASSERT_TRUE(pixels);
    // 3 x 2 pixels at one byte each make 6 bytes.
    EXPECT_EQ(pixels->bytes, std::vector<std::uint8_t>(6, 7));
    EXPECT_EQ(atlas.texture_size((*first)->texture_id), (Size<std::int32_t>{1024, 1024}));
}

TEST(MemoryAtlas, GlyphsGoIntoTheTextureKindOfTheirRendering) {
    MemoryAtlas atlas;
    int calls = 0;
    auto mono = atlas.get_or_insert_tile(glyph(1), filled({2, 2}, 1, 1, &calls));
    auto sub = atlas.get_or_insert_tile(glyph(1, false, true), filled({2, 2}, 4, 1, &calls));
    // Both flags are set on purpose: the emoji flag decides the kind before the subpixel flag
    // does.
    auto emoji = atlas.get_or_insert_tile(glyph(1, true, true), filled({2, 2}, 4, 1, &calls));
    EXPECT_EQ((*mono)->texture_id.kind, AtlasTextureKind::monochrome);
    EXPECT_EQ((*sub)->texture_id.kind, AtlasTextureKind::subpixel);
    EXPECT_EQ((*emoji)->texture_id.kind, AtlasTextureKind::polychrome);
}

TEST(MemoryAtlas, BuildersThatFailOrAnswerNothingStoreNothing) {
    MemoryAtlas atlas;
    int calls = 0;
    // The result has two layers: an error on the outside, and inside it an optional that may be
    // empty without being an error. This builder succeeds with an empty optional, the next one
    // fails.
    auto nothing = atlas.get_or_insert_tile(glyph(2), [&]() -> Result<std::optional<Bitmap>> {
        ++calls;
        return std::optional<Bitmap>();
    });
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
    // The key is the same as before, so this builder runs only if the empty answer was not
    // remembered.
    auto failed = atlas.get_or_insert_tile(glyph(2), [&]() -> Result<std::optional<Bitmap>> {
        ++calls;
        return fail("cannot rasterize");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "cannot rasterize");
    EXPECT_EQ(atlas.tile_count(), 0u);
    EXPECT_EQ(calls, 2) << "every request asks again";
}

TEST(MemoryAtlas, TexturesGrowForLargeTilesAndAreReleasedWithTheirLastTile) {
    MemoryAtlas atlas;
    int calls = 0;
    // 2000 is wider than the 1024 of a usual texture, so only the width grows and the height stays
    // at 1024.
    auto wide = atlas.get_or_insert_tile(glyph(3), filled({2000, 50}, 1, 1, &calls));
    ASSERT_TRUE(wide && *wide);
    EXPECT_EQ(atlas.texture_size((*wide)->texture_id), (Size<std::int32_t>{2000, 1024}));
    auto huge = atlas.get_or_insert_tile(glyph(4), filled({16385, 1}, 1, 1, &calls));
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().to_string(), "failed to allocate");
    // The second failure matters for the count below. The wide tile holds slot 0 and each failed
    // try uses slot 1 and gives it back, so two slots remain; a slot left occupied would make it
    // three.
    auto again = atlas.get_or_insert_tile(glyph(4), filled({16385, 1}, 1, 1, &calls));
    ASSERT_FALSE(again);
    EXPECT_EQ(atlas.slot_count(AtlasTextureKind::monochrome), 2u)
        << "a texture made for a tile that does not fit is not kept";
    EXPECT_FALSE(atlas.texture_size(AtlasTextureId{1, AtlasTextureKind::monochrome}));

    auto small = atlas.get_or_insert_tile(glyph(5, false, true), filled({4, 4}, 4, 1, &calls));
    // The id is copied out because the tile is removed before the id is used again.
    auto id = (*small)->texture_id;
    atlas.remove_tile(glyph(5, false, true));
    EXPECT_FALSE(atlas.texture_size(id)) << "its only tile gone, the texture goes";
    atlas.remove_tile(glyph(99));  // unknown keys do nothing
    auto next = atlas.get_or_insert_tile(glyph(6, false, true), filled({4, 4}, 4, 1, &calls));
    EXPECT_EQ((*next)->texture_id, id) << "the freed slot is used again";
    EXPECT_EQ(atlas.slot_count(AtlasTextureKind::subpixel), 1u);
}

TEST(MemoryAtlas, ShortPixelsAreLoggedAndNotCopied) {
    ScopedLogCapture log;
    MemoryAtlas atlas;
    // The bitmap claims 4 x 4 pixels, which need 16 bytes, but brings only 3.
    auto tile = atlas.get_or_insert_tile(glyph(7), []() -> Result<std::optional<Bitmap>> {
        return std::optional<Bitmap>(Bitmap{{4, 4}, std::vector<std::uint8_t>(3, 9)});
    });
    ASSERT_TRUE(tile && *tile) << "the tile is kept, its pixels left as they were";
    EXPECT_EQ(atlas.pixels(**tile)->bytes, std::vector<std::uint8_t>(16, 0));
    EXPECT_EQ(log.take_messages(),
              std::vector<std::string>{
                  "the tile's pixels are 3 bytes but its 4x4 region needs 16; they were not stored"});
}
