// Tests of the GPU sprite atlas over a recording texture store.

#include "vela/windows/directx_atlas.h"

#include "vela/log_capture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vela;

namespace {

// Runs the atlas over a fake GPU whose textures live in memory and record their uploads, so
// caching, placement and release can be checked without a device. Each texture made is also noted
// as a weak pointer in a record that outlives any one device; the atlas holds the strong pointers,
// so a weak one that no longer locks shows a release. Tests ask for a tile with a key and a
// builder, and the builder's call count tells a hit from a miss.
struct Upload {
    Bounds<std::int32_t> region;
    std::vector<std::uint8_t> bytes;
    std::uint32_t pitch;
};

struct FakeTexture : AtlasGpuTexture {
    AtlasTextureKind kind;
    Size<std::int32_t> size;
    // Number of the FakeGpu that made the texture, which tells textures from before and after a
    // device loss apart.
    int device;
    std::vector<Upload> uploads;
    FakeTexture(AtlasTextureKind k, Size<std::int32_t> s, int d) : kind(k), size(s), device(d) {}
    void upload(Bounds<std::int32_t> region, std::span<const std::uint8_t> bytes,
                std::uint32_t pitch) override {
        // The bytes are copied because the span only views the caller's memory, while tests look
        // at uploads after the call has returned.
        uploads.push_back({region, {bytes.begin(), bytes.end()}, pitch});
    }
    bool has_view() const override { return true; }
};

// Every texture made, kept weakly so that a test sees which are released.
struct Made {
    // Indexed by order of creation, which is not the atlas's own texture index: the atlas reuses
    // freed indices, while this list only grows.
    std::vector<std::weak_ptr<FakeTexture>> textures;
    // How many of the next create_texture calls fail; each failure uses one up.
    int failures_left = 0;
};

struct FakeGpu : AtlasGpu {
    // Not owned. It must outlive this object, and several devices may share it.
    Made* made;
    int device;
    FakeGpu(Made* m, int d) : made(m), device(d) {}
    Result<std::shared_ptr<AtlasGpuTexture>> create_texture(AtlasTextureKind kind,
                                                            Size<std::int32_t> size) override {
        // A failure returns before anything is recorded, so the number of textures counts
        // successful creations only.
        if (made->failures_left > 0) {
            --made->failures_left;
            return fail("E_OUTOFMEMORY");
        }
        auto texture = std::make_shared<FakeTexture>(kind, size, device);
        made->textures.push_back(texture);
        return texture;
    }
};

// Font and size are fixed, so two keys differ only by glyph id and the two flags.
AtlasKey glyph(std::uint32_t id, bool emoji = false, bool subpixel = false) {
    RenderGlyphParams params;
    params.font_id = FontId{3};
    params.glyph_id = id;
    params.font_size = 14;
    params.is_emoji = emoji;
    params.subpixel_rendering = subpixel;
    return AtlasKey::for_glyph(params);
}

AtlasKey svg(const char* path) {
    return AtlasKey::for_svg(RenderSvgParams{path, {16, 16}});
}

// The size and the byte count are given separately so that a test can supply too few bytes for the
// region. The builder copies its arguments, but the counter behind calls must still exist when the
// atlas runs it.
AtlasTileBuilder pixels(Size<std::int32_t> size, std::size_t bytes, int* calls = nullptr) {
    return [=]() -> Result<std::optional<Bitmap>> {
        if (calls) ++*calls;
        std::vector<std::uint8_t> data(bytes);
        // Bytes count up from 1, so the upload test can see that rows arrive complete and in
        // order.
        for (std::size_t i = 0; i < bytes; ++i)
            data[i] = static_cast<std::uint8_t>(i + 1);
        return std::optional<Bitmap>(Bitmap{size, std::move(data)});
    };
}

struct AtlasFixture : ::testing::Test {
    // Declared before the atlas so that it is constructed first and destroyed last, since the
    // FakeGpu inside the atlas points to it.
    Made made;
    DirectXAtlas atlas{std::make_unique<FakeGpu>(&made, 1)};

    // Null once the atlas has let the texture go; an index that was never created throws instead.
    std::shared_ptr<FakeTexture> texture(std::size_t i) { return made.textures.at(i).lock(); }
};

}  // namespace

TEST_F(AtlasFixture, OneKeyTwiceCallsBackOnceAndUploadsItsRows) {
    int calls = 0;
    auto first = atlas.get_or_insert_tile(svg("a"), pixels({3, 2}, 6, &calls));
    auto second = atlas.get_or_insert_tile(svg("a"), pixels({3, 2}, 6, &calls));
    // There are two layers to test: the result may hold an error, and without one it may still
    // hold no tile.
    ASSERT_TRUE(first && *first);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(**first, **second);
    EXPECT_EQ((*first)->texture_id, (AtlasTextureId{0, AtlasTextureKind::monochrome}));
    EXPECT_EQ((*first)->bounds.size, (Size<std::int32_t>{3, 2}));
    ASSERT_EQ(made.textures.size(), 1u);
    auto t = texture(0);
    EXPECT_EQ(t->size, (Size<std::int32_t>{1024, 1024}));
    ASSERT_EQ(t->uploads.size(), 1u);
    EXPECT_EQ(t->uploads[0].region, (*first)->bounds);
    // The pitch is the bytes in one row: three pixels of one byte each.
    EXPECT_EQ(t->uploads[0].pitch, 3u);
    EXPECT_EQ(t->uploads[0].bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(AtlasFixture, TexturesAreAtLeast1024AndAtMost16384OnASide) {
    ASSERT_TRUE(atlas.get_or_insert_tile(svg("wide"), pixels({2000, 50}, 100'000)));
    // Each side is the larger of the tile's side and 1024, so 2000 stays and 50 becomes 1024.
    EXPECT_EQ(texture(0)->size, (Size<std::int32_t>{2000, 1024}));
    ScopedLogCapture capture;
    auto too_wide = atlas.get_or_insert_tile(svg("too wide"), pixels({16'385, 1}, 16'385));
    ASSERT_FALSE(too_wide);
    EXPECT_EQ(too_wide.error().to_string(), "failed to allocate");
    EXPECT_EQ(made.textures.size(), 1u) << "no texture is made for a tile no texture can hold";
    EXPECT_FALSE(atlas.get_or_insert_tile(svg("too high"), pixels({1, 16'385}, 16'385)));
    EXPECT_EQ(made.textures.size(), 1u);
    // The largest tile still fits a texture of its own.
    ASSERT_TRUE(atlas.get_or_insert_tile(svg("largest"), pixels({16'384, 2}, 32'768)));
    // The tile is wider than the existing 2000 pixel texture, so a second one had to be made.
    EXPECT_EQ(texture(1)->size, (Size<std::int32_t>{16'384, 1024}));
}

TEST_F(AtlasFixture, AFailedTextureLeavesNoSlotBehind) {
    made.failures_left = 1;
    auto failed = atlas.get_or_insert_tile(svg("a"), pixels({4, 4}, 16));
    ASSERT_FALSE(failed);
    // The caller sees the atlas's own text, not the E_OUTOFMEMORY that the GPU reported.
    EXPECT_EQ(failed.error().to_string(), "failed to allocate");
    auto next = atlas.get_or_insert_tile(svg("a"), pixels({4, 4}, 16));
    ASSERT_TRUE(next && *next);
    // Index 0 shows that the failed attempt did not use up a slot.
    EXPECT_EQ((*next)->texture_id.index, 0u);
}

TEST_F(AtlasFixture, RemovingATexturesOnlyTileFreesItAndItsIndexIsReused) {
    // Two textures of the kind: the second made when a tile does not fit the first.
    ASSERT_TRUE(atlas.get_or_insert_tile(svg("big"), pixels({1024, 1024}, 1024 * 1024)));
    // The first tile covers its whole 1024 x 1024 texture, so even a small tile needs a second
    // one.
    auto second = atlas.get_or_insert_tile(svg("other"), pixels({10, 10}, 100));
    ASSERT_TRUE(second && *second);
    EXPECT_EQ((*second)->texture_id.index, 1u);
    atlas.remove_tile(svg("big"));
    EXPECT_EQ(texture(0), nullptr) << "the texture is released with its last tile";
    EXPECT_EQ(atlas.texture_view({0, AtlasTextureKind::monochrome}), nullptr);
    // Slots are not moved up when one becomes empty, because tiles already handed out still name
    // their texture by index.
    EXPECT_NE(atlas.texture_view({1, AtlasTextureKind::monochrome}), nullptr);
    // Tiles go to the newest texture with room, so fill the second before a new one is made.
    auto huge = atlas.get_or_insert_tile(svg("huge"), pixels({1024, 1024}, 1024 * 1024));
    ASSERT_TRUE(huge && *huge);
    // The texture at index 1 still holds the small tile and cannot fit this one, so a new texture
    // takes the free index 0.
    EXPECT_EQ((*huge)->texture_id.index, 0u);
    atlas.remove_tile(svg("absent"));  // nothing happens
    EXPECT_NE(atlas.texture_view({0, AtlasTextureKind::monochrome}), nullptr);
}

TEST_F(AtlasFixture, ACallbackAnsweringNothingOrAnErrorIsAskedAgain) {
    int calls = 0;
    auto nothing = [&]() -> Result<std::optional<Bitmap>> {
        ++calls;
        return std::optional<Bitmap>();
    };
    auto none = atlas.get_or_insert_tile(svg("a"), nothing);
    ASSERT_TRUE(none);
    // A builder that answers nothing is no error, yet nothing is remembered for the key either.
    EXPECT_FALSE(*none);
    auto error = atlas.get_or_insert_tile(svg("a"), [&]() -> Result<std::optional<Bitmap>> {
        ++calls;
        return fail("no glyph");
    });
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error().to_string(), "no glyph");
    ASSERT_TRUE(atlas.get_or_insert_tile(svg("a"), pixels({1, 1}, 1, &calls)));
    // One call for the empty answer, one for the error and one for the pixels: neither of the
    // first two was cached.
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(made.textures.size() == 1u);
}

TEST_F(AtlasFixture, GlyphsGoToTheirKindsTexture) {
    auto plain = atlas.get_or_insert_tile(glyph(7), pixels({2, 2}, 4));
    auto subpixel = atlas.get_or_insert_tile(glyph(7, false, true), pixels({2, 2}, 16));
    // With both flags set, emoji wins over subpixel and the tile goes to the polychrome texture.
    auto emoji = atlas.get_or_insert_tile(glyph(7, true, true), pixels({2, 2}, 16));
    ASSERT_TRUE(plain && subpixel && emoji);
    EXPECT_EQ((*plain)->texture_id.kind, AtlasTextureKind::monochrome);
    EXPECT_EQ((*subpixel)->texture_id.kind, AtlasTextureKind::subpixel);
    EXPECT_EQ((*emoji)->texture_id.kind, AtlasTextureKind::polychrome);
    ASSERT_EQ(made.textures.size(), 3u);
    EXPECT_EQ(texture(1)->kind, AtlasTextureKind::subpixel);
    // Two pixels of four bytes each make a row of 8 bytes.
    EXPECT_EQ(texture(1)->uploads.at(0).pitch, 8u);
    EXPECT_EQ(texture(2)->kind, AtlasTextureKind::polychrome);
}

TEST_F(AtlasFixture, ShortPixelsAreLoggedAnsweredAndNotStored) {
    ScopedLogCapture capture;
    int calls = 0;
    // A monochrome 10x10 tile needs 100 bytes, so this is one byte short.
    auto short_tile = atlas.get_or_insert_tile(svg("a"), pixels({10, 10}, 99, &calls));
    const std::string text =
        "DirectXAtlasTexture::upload: source slice is 99 bytes but the 10x10 region requires 100 bytes; "
        "skipping upload to avoid a driver over-read";
    ASSERT_FALSE(short_tile);
    EXPECT_EQ(short_tile.error().to_string(), text);
    auto records = capture.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[0].target, "vela_windows::directx_atlas");
    EXPECT_EQ(records[0].message, text);
    // The list keeps its entry even after a release, so an empty list means no texture was ever
    // created: the length is checked first.
    EXPECT_TRUE(made.textures.empty());
    // Asked again, the key misses.
    ASSERT_TRUE(atlas.get_or_insert_tile(svg("a"), pixels({10, 10}, 100, &calls)));
    EXPECT_EQ(calls, 2);
    // Four bytes a pixel for colour kinds.
    auto colour = atlas.get_or_insert_tile(glyph(1, true), pixels({10, 10}, 399));
    ASSERT_FALSE(colour);
    EXPECT_NE(colour.error().to_string().find("399 bytes but the 10x10 region requires 400 bytes"),
              std::string::npos);
}

TEST_F(AtlasFixture, AfterDeviceLossEveryKeyMissesAndNoOldIdHasATexture) {
    auto a = atlas.get_or_insert_tile(svg("a"), pixels({2, 2}, 4));
    auto b = atlas.get_or_insert_tile(glyph(9, true), pixels({2, 2}, 16));
    ASSERT_TRUE(a && b);
    // Textures belong to the device that made them, so the swap must drop all tiles and textures
    // along with the old device.
    atlas.atlas_handle_device_lost(std::make_unique<FakeGpu>(&made, 2));
    EXPECT_EQ(texture(0), nullptr);
    EXPECT_EQ(texture(1), nullptr);
    EXPECT_EQ(atlas.texture_view((*a)->texture_id), nullptr);
    EXPECT_EQ(atlas.texture_view((*b)->texture_id), nullptr);
    int calls = 0;
    auto again = atlas.get_or_insert_tile(svg("a"), pixels({2, 2}, 4, &calls));
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(calls, 1);
    // The list of textures runs on across devices, so the first one made after the loss is number
    // 2.
    EXPECT_EQ(texture(2)->device, 2) << "new textures come from the new device";
}
