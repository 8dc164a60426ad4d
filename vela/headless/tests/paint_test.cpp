// Tests of painting: the records of the scene byte for byte, device pixels, clipping and
// batches.

#include "vela/paint.h"
#include "element_support.h"
#include "vela/canvas.h"
#include "vela/log_capture.h"
#include "vela/paint_check.h"
#include "vela/scene.h"
#include "vela/testing/test_text_system.h"
#include "vela/text_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace vela;
using namespace vela::testing;

namespace {

const Scene& scene_of(TestApp& t, AnyWindowHandle window) {
    return *t.window(window)->last_scene();
}

void put_u32(std::array<std::uint8_t, 160>& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

void put_f32(std::array<std::uint8_t, 160>& bytes, std::size_t at, std::initializer_list<float> values) {
    for (float v : values) {
        std::memcpy(bytes.data() + at, &v, 4);
        at += 4;
    }
}

std::vector<std::string> batch_texts(const Scene& scene) {
    std::vector<std::string> texts;
    for (const auto& batch : scene.batches)
        texts.push_back(batch.display_text());
    return texts;
}

}  // namespace

TEST(Paint, ARedRoundedQuadIsTheRecordTheShadersRead) {
    TestApp t;
    auto window =
        open_scratch(t,
                     [](Window&, Context<Scratch>&) {
                         return div().child(div().size(px(10)).background(rgb(0xFF0000)).rounded(px(2)));
                     },
                     {100, 50});
    const Scene& scene = scene_of(t, window);
    ASSERT_EQ(scene.quads.size(), 1u);
    std::array<std::uint8_t, 160> expected{};
    put_u32(expected, 0, 1);                 // order
    put_u32(expected, 4, 0);                 // border style: solid
    put_f32(expected, 8, {0, 0, 10, 10});    // bounds
    put_f32(expected, 24, {0, 0, 100, 50});  // content mask: the window
    put_u32(expected, 40, 0);                // background: solid
    put_u32(expected, 44, 0);                // colour space: sRGB
    put_f32(expected, 48, {0, 1, 0.5f, 1});  // HSLA red
    put_f32(expected, 112, {0, 0, 0, 0});    // border colour
    put_f32(expected, 128, {2, 2, 2, 2});    // corner radii
    put_f32(expected, 144, {0, 0, 0, 0});    // border widths
    std::array<std::uint8_t, 160> actual{};
    std::memcpy(actual.data(), &scene.quads[0], sizeof(Quad));
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(batch_texts(scene), (std::vector<std::string>{"quads [0, 1)"}));
    EXPECT_TRUE(scene.paths.empty());
    EXPECT_TRUE(scene.surfaces.empty());
}

TEST(Paint, RecordsAreInDevicePixelsAndOverflowHiddenClips) {
    TestApp t;
    auto window = open_scratch(
        t,
        [](Window&, Context<Scratch>&) {
            return div()
                .child(
                    div().position_absolute().left(px(5)).top(px(5)).size(px(10)).background(rgb(0x00FF00)))
                .child(
                    div().position_absolute().left(px(20)).top(px(20)).size(px(30)).overflow_hidden().child(
                        div().width(px(100)).height(px(8)).background(rgb(0x0000FF))));
        },
        {100, 100});
    t.set_window_scale(window, 2);
    const Scene& scene = scene_of(t, window);
    ASSERT_EQ(scene.quads.size(), 2u);
    EXPECT_EQ(scene.quads[0].bounds, (Bounds<float>{{10, 10}, {20, 20}}));
    EXPECT_EQ(scene.quads[0].content_mask, (Bounds<float>{{0, 0}, {200, 200}}));
    EXPECT_EQ(scene.quads[1].bounds, (Bounds<float>{{40, 40}, {200, 16}}));
    EXPECT_EQ(scene.quads[1].content_mask, (Bounds<float>{{40, 40}, {60, 60}}));
}

TEST(Paint, BordersPerSideAndAFullCircle) {
    TestApp t;
    auto window = open_scratch(t, [](Window&, Context<Scratch>&) {
        return div().child(div()
                               .size(px(20))
                               .rounded_full()
                               .border_left(px(3))
                               .border_color(rgb(0x000000))
                               .background(hsla(0.5f, 0.5f, 0.5f, 1)));
    });
    const Quad& quad = scene_of(t, window).quads.at(0);
    EXPECT_EQ(quad.corner_radii, (Corners<float>{10, 10, 10, 10}));
    EXPECT_EQ(quad.border_widths, (Edges<float>{0, 0, 0, 3}));
    EXPECT_EQ(quad.border_color, (Hsla{0, 0, 0, 1}));
    EXPECT_EQ(quad.background.solid, (Hsla{0.5f, 0.5f, 0.5f, 1}));
}

TEST(Paint, LaterSiblingsDrawOverEarlierOnes) {
    TestApp t;
    auto window = open_scratch(t, [](Window&, Context<Scratch>&) {
        return div()
            .child(div().position_absolute().size(px(10)).background(rgb(0x111111)))
            .child(div().position_absolute().size(px(10)).background(rgb(0x222222)))
            .child(div().position_absolute().left(px(50)).size(px(10)).background(rgb(0x333333)));
    });
    const Scene& scene = scene_of(t, window);
    ASSERT_EQ(scene.quads.size(), 3u);
    auto order_of = [&](std::uint32_t hex) {
        for (const Quad& quad : scene.quads)
            if (quad.background.solid == rgb(hex)) return quad.order;
        ADD_FAILURE() << "no quad of " << hex;
        return 0u;
    };
    // The overlapping second quad is above the first; the one beside them needs no layer
    // of its own, and the list is in drawing order.
    EXPECT_LT(order_of(0x111111), order_of(0x222222));
    EXPECT_EQ(order_of(0x111111), order_of(0x333333));
    EXPECT_TRUE(std::is_sorted(scene.quads.begin(), scene.quads.end(),
                               [](const Quad& a, const Quad& b) { return a.order < b.order; }));
}

// Boxes that only touch, or only come near each other, keep one order; boxes that meet
// take one above the other. The scene keeps orders for squares of 32 px, so the cases
// sit on and beside the edges of those squares.
TEST(Paint, ABoxTakesAnOrderAboveOnlyWhatItMayOverlap) {
    struct Case {
        const char* name;
        Bounds<float> first;
        Bounds<float> second;
        std::uint32_t second_order;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"side by side on a square's edge", {{0, 0}, {32, 10}}, {{32, 0}, {32, 10}}, 1},
             {"one above the other on a square's edge", {{0, 0}, {10, 32}}, {{0, 32}, {10, 10}}, 1},
             {"across a square's edge", {{0, 0}, {33, 10}}, {{32, 0}, {10, 10}}, 2},
             {"below, across an edge", {{0, 0}, {10, 32.5f}}, {{0, 32}, {10, 10}}, 2},
             {"in the same square without touching", {{0, 0}, {5, 5}}, {{20, 20}, {5, 5}}, 2},
             {"in squares apart", {{0, 0}, {5, 5}}, {{70, 70}, {5, 5}}, 1},
             {"at the window's far corner", {{790, 590}, {10, 10}}, {{795, 595}, {20, 20}}, 2},
         }) {
        SCOPED_TRACE(c.name);
        TestApp t;
        auto window = open_scratch(t, [&](Window&, Context<Scratch>&) {
            auto box = [](const Bounds<float>& b, std::uint32_t color) {
                return div()
                    .position_absolute()
                    .left(px(b.origin.x))
                    .top(px(b.origin.y))
                    .width(px(b.size.width))
                    .height(px(b.size.height))
                    .background(rgb(color));
            };
            return div().size_full().child(box(c.first, 0x000001)).child(box(c.second, 0x000002));
        });
        const Scene& scene = scene_of(t, window);
        ASSERT_EQ(scene.quads.size(), 2u);
        for (const Quad& quad : scene.quads)
            EXPECT_EQ(quad.order, quad.background.solid == rgb(0x000001) ? 1u : c.second_order);
    }
}

// Boxes painted in turn at three places 100 px apart: each takes one more than the
// highest order already at its place, so the orders go up and down in painting order.
TEST(Paint, EachListIsInDrawOrderAndEqualOrdersKeepThePaintedOrder) {
    struct Box {
        float x;
        std::uint32_t color;
    };
    const std::vector<Box> boxes{{0, 0x000001},   {0, 0x000002},   {100, 0x000003}, {100, 0x000004},
                                 {100, 0x000005}, {200, 0x000006}, {0, 0x000007},   {200, 0x000008}};
    TestApp t;
    auto window = open_scratch(t, [&](Window&, Context<Scratch>&) {
        auto root = div();
        for (const Box& box : boxes)
            root.child(div().position_absolute().left(px(box.x)).size(px(10)).background(rgb(box.color)));
        return root;
    });
    const Scene& scene = scene_of(t, window);
    std::vector<std::pair<std::uint32_t, Hsla>> drawn;
    for (const Quad& quad : scene.quads)
        drawn.emplace_back(quad.order, quad.background.solid);
    // Orders 1, 2, 1, 2, 3, 1, 3, 2 as painted.
    EXPECT_EQ(drawn, (std::vector<std::pair<std::uint32_t, Hsla>>{{1, rgb(0x000001)},
                                                                  {1, rgb(0x000003)},
                                                                  {1, rgb(0x000006)},
                                                                  {2, rgb(0x000002)},
                                                                  {2, rgb(0x000004)},
                                                                  {2, rgb(0x000008)},
                                                                  {3, rgb(0x000005)},
                                                                  {3, rgb(0x000007)}}));
}

// A hover look changes what it names and keeps the rest of the box's style: here the
// colour the box gives its text.
TEST(Paint, AHoveredBoxKeepsTheTextStyleItPassesOn) {
    TestApp t;
    auto text_system = std::make_shared<TestTextSystem>();
    text_system->set_rendering_mode(TextRenderingMode::grayscale);
    t.set_text_system(text_system);
    auto window = open_scratch(t, [](Window&, Context<Scratch>&) {
        return div().size_full().text_color(rgb(0x0000ff)).child(
            div()
                .id("label")
                .size(px(40))
                .text_color(rgb(0x00ff00))
                .hover([](StyleRefinement& s) { s.background(rgb(0xFF0000)); })
                .child(text("ok")));
    });
    auto colours = [&] {
        std::vector<Hsla> found;
        for (const auto& sprite : scene_of(t, window).monochrome_sprites)
            found.push_back(sprite.color);
        return found;
    };
    EXPECT_EQ(colours(), (std::vector<Hsla>{rgb(0x00ff00), rgb(0x00ff00)}));
    t.simulate_mouse_move(window, {10, 10});
    EXPECT_EQ(node(t, window, "label").background, rgb(0xFF0000));
    EXPECT_EQ(colours(), (std::vector<Hsla>{rgb(0x00ff00), rgb(0x00ff00)}));
}

// Glyphs painted over a pile of boxes take orders far above those of a glyph painted
// later beside the pile: the few sprites' orders spread far beyond their number.
TEST(Paint, SpritesOfOrdersFarApartAreInDrawOrder) {
    TestApp t;
    auto text_system = std::make_shared<TestTextSystem>();
    text_system->set_rendering_mode(TextRenderingMode::grayscale);
    t.set_text_system(text_system);
    auto window = open_scratch(t, [](Window&, Context<Scratch>&) {
        auto root = div().text_size(px(10));
        for (int i = 0; i < 80; ++i)
            root.child(div().position_absolute().size(px(10)).background(rgb(0x101010)));
        root.child(div().position_absolute().text_color(rgb(0x0000ff)).child(text("ab")));
        root.child(div().position_absolute().left(px(200)).text_color(rgb(0x00ff00)).child(text("c")));
        return root;
    });
    const Scene& scene = scene_of(t, window);
    ASSERT_EQ(scene.monochrome_sprites.size(), 3u);
    const auto& sprites = scene.monochrome_sprites;
    EXPECT_EQ(sprites[0].color, rgb(0x00ff00));
    EXPECT_EQ(sprites[1].color, rgb(0x0000ff));
    EXPECT_EQ(sprites[2].color, rgb(0x0000ff));
    EXPECT_LT(sprites[1].bounds.origin.x, sprites[2].bounds.origin.x);
    EXPECT_EQ(sprites[0].order, 1u);
    // The line's two glyphs share one order and keep their painted order in the list.
    EXPECT_EQ(sprites[1].order, sprites[2].order);
    EXPECT_GT(sprites[1].order, 80u);
}

// A line's glyphs take one order for each run of one sprite kind: above what was painted
// under them, below what is painted over them (a box over the line's start, which lies
// in other squares than its end, or over the part of the line below a square's edge),
// and a run of another kind in between (an emoji) goes over the glyphs before it and
// under the ones after it, as painted.
TEST(Paint, EachRunOfOneKindOfALinesGlyphsTakesOneOrder) {
    struct Case {
        const char* name;
        const char* text;
        // The tops of the line and of the box painted over it.
        float line_top, over_top;
        // The orders of the line's monochrome and polychrome sprites, in list order.
        std::vector<std::uint32_t> monochrome, polychrome;
        // The order of the box painted over the line.
        std::uint32_t over;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"letters only", "abc", 0, 0, {2, 2, 2}, {}, 3},
             {"a line across three squares", "abcdefghijkl", 0, 0, std::vector<std::uint32_t>(12, 2), {}, 3},
             {"an emoji between letters", "ab\xF0\x9F\x98\x80" "c", 0, 0, {2, 2, 4}, {3}, 5},
             {"an emoji first", "\xF0\x9F\x98\x80" "ab", 0, 0, {3, 3}, {2}, 4},
             {"a line across a square's lower edge, a box over its lower part", "abc", 26, 33, {2, 2, 2}, {},
              3},
         }) {
        SCOPED_TRACE(c.name);
        TestApp t;
        auto text_system = std::make_shared<TestTextSystem>();
        text_system->set_rendering_mode(TextRenderingMode::grayscale);
        t.set_text_system(text_system);
        std::string content = c.text;
        auto window = open_scratch(t, [content, c](Window&, Context<Scratch>&) {
            auto box = [](std::uint32_t colour) { return div().position_absolute().background(rgb(colour)); };
            return div()
                .text_size(px(10))
                .child(box(0x000001).size(px(40)))
                .child(div().position_absolute().top(px(c.line_top)).child(text(content)))
                .child(box(0x000002).top(px(c.over_top)).size(px(10)));
        });
        const Scene& scene = scene_of(t, window);
        std::vector<std::uint32_t> monochrome, polychrome;
        float x = -1;
        for (const MonochromeSprite& sprite : scene.monochrome_sprites) {
            monochrome.push_back(sprite.order);
            EXPECT_GT(sprite.bounds.origin.x, x) << "in painted order";
            x = sprite.bounds.origin.x;
            // It starts in the first row of squares and reaches into the box over the line.
            EXPECT_LT(sprite.bounds.origin.y, 32);
            EXPECT_GT(sprite.bounds.origin.y + sprite.bounds.size.height, c.over_top);
        }
        for (const PolychromeSprite& sprite : scene.polychrome_sprites)
            polychrome.push_back(sprite.order);
        EXPECT_EQ(monochrome, c.monochrome);
        EXPECT_EQ(polychrome, c.polychrome);
        ASSERT_EQ(scene.quads.size(), 2u);
        EXPECT_EQ(scene.quads[0].order, 1u);
        EXPECT_EQ(scene.quads[1].order, c.over);
    }
}

TEST(Colors, RgbAndHslaConvertBothWays) {
    struct Case {
        std::uint32_t hex;
        Hsla hsla;
    };
    for (const Case& c : std::initializer_list<Case>{{0xFF0000, {0, 1, 0.5f, 1}},
                                                     {0x00FF00, {1.0f / 3, 1, 0.5f, 1}},
                                                     {0x0000FF, {2.0f / 3, 1, 0.5f, 1}},
                                                     {0xFFFFFF, {0, 0, 1, 1}},
                                                     {0x000000, {0, 0, 0, 1}},
                                                     {0x808080, {0, 0, 128.0f / 255, 1}}}) {
        SCOPED_TRACE(c.hex);
        Hsla got = rgb(c.hex);
        EXPECT_NEAR(got.h, c.hsla.h, 1e-5);
        EXPECT_NEAR(got.s, c.hsla.s, 1e-5);
        EXPECT_NEAR(got.l, c.hsla.l, 1e-5);
        EXPECT_EQ(got.a, 1);
        Rgba back = to_rgba(got);
        EXPECT_NEAR(back.r * 255, static_cast<float>((c.hex >> 16) & 0xFF), 1e-3);
        EXPECT_NEAR(back.g * 255, static_cast<float>((c.hex >> 8) & 0xFF), 1e-3);
        EXPECT_NEAR(back.b * 255, static_cast<float>(c.hex & 0xFF), 1e-3);
    }
    EXPECT_NEAR(rgba(0xFF000080).a, 128.0f / 255, 1e-6);
}

TEST(Text, ShapingOnTheHeadlessTextSystemGivesAPositiveDescentAndForcedAdvances) {
    TextShaper shaper(std::make_shared<HeadlessTextSystem>());
    std::vector<TextRun> runs{TextRun{1}};
    ShapedLine m = shaper.shape_line("M", 10, runs);
    EXPECT_FLOAT_EQ(m.width(), 6);
    EXPECT_FLOAT_EQ(m.ascent(), 10.25f);
    EXPECT_FLOAT_EQ(m.descent(), 2.75f);

    std::vector<TextRun> abc_runs{TextRun{3}};
    ShapedLine abc = shaper.shape_line("abc", 10, abc_runs, 8.0f);
    std::vector<float> xs;
    std::vector<std::size_t> indices;
    for (const auto& run : abc.layout->runs)
        for (const auto& glyph : run.glyphs) {
            xs.push_back(glyph.position.x);
            indices.push_back(glyph.index);
        }
    EXPECT_EQ(xs, (std::vector<float>{0, 8, 16}));
    EXPECT_EQ(indices, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_FLOAT_EQ(abc.width(), 24);
    EXPECT_FLOAT_EQ(abc.x_for_index(2), 16);
    EXPECT_EQ(abc.index_for_x(9), 1u);
}

TEST(Text, FontIdsAreCachedPerDescription) {
    struct Counting : HeadlessTextSystem {
        int asked = 0;
        Result<FontId> font_id(const Font& font) override {
            ++asked;
            return FontId{font.family == "Consolas" ? 2u : 1u};
        }
    };
    auto system = std::make_shared<Counting>();
    TextShaper shaper(system);
    Font consolas{"Consolas"};
    Font bold_consolas{"Consolas"};
    bold_consolas.weight = 700;
    EXPECT_EQ(shaper.font_id(consolas)->value, 2u);
    EXPECT_EQ(shaper.font_id(consolas)->value, 2u);
    EXPECT_EQ(system->asked, 1);
    (void)shaper.font_id(bold_consolas);
    EXPECT_EQ(system->asked, 2);
    EXPECT_EQ(TextRun{}.font.family, ".SystemUIFont");
}

namespace {

struct SpriteCase {
    const char* name;
    TextRenderingMode mode;
    const char* text;
    std::size_t monochrome, subpixel, polychrome;
    const char* batch;
};

}  // namespace

TEST(Text, GlyphsBecomeSpritesByTheirAtlasKind) {
    for (const SpriteCase& c : std::initializer_list<SpriteCase>{
             {"subpixel mode", TextRenderingMode::subpixel, "ab", 0, 2, 0,
              "subpixel sprites [0, 2) in texture 0 (subpixel)"},
             {"grayscale mode", TextRenderingMode::grayscale, "ab", 2, 0, 0,
              "monochrome sprites [0, 2) in texture 0 (monochrome)"},
             {"an emoji", TextRenderingMode::subpixel, "\xF0\x9F\x98\x80", 0, 0, 1,
              "polychrome sprites [0, 1) in texture 0 (polychrome)"},
         }) {
        SCOPED_TRACE(c.name);
        TestApp t;
        auto text_system = std::make_shared<TestTextSystem>();
        text_system->set_rendering_mode(c.mode);
        t.set_text_system(text_system);
        std::string content = c.text;
        auto window = open_scratch(t, [content](Window&, Context<Scratch>&) {
            return div().text_size(px(10)).text_color(rgb(0x336699)).child(text(content));
        });
        const Scene& scene = scene_of(t, window);
        EXPECT_EQ(scene.monochrome_sprites.size(), c.monochrome);
        EXPECT_EQ(scene.subpixel_sprites.size(), c.subpixel);
        EXPECT_EQ(scene.polychrome_sprites.size(), c.polychrome);
        EXPECT_EQ(batch_texts(scene), (std::vector<std::string>{c.batch}));
        // A colour glyph is drawn as it is: opaque, in colour, with square corners.
        for (const PolychromeSprite& sprite : scene.polychrome_sprites) {
            EXPECT_EQ(sprite.opacity, 1.0f);
            EXPECT_EQ(sprite.grayscale, 0u);
            EXPECT_EQ(sprite.corner_radii, Corners<float>{});
        }
    }
}

// A line wider than its box's clip, 6 px glyphs from x 20 in a clip from 20 to 35: the
// glyphs beyond the clip are left out, the one across its edge is kept whole (the mask
// cuts it when it is drawn).
TEST(Text, GlyphsBeyondTheClipAreLeftOutAndOneAcrossItsEdgeIsKept) {
    TestApp t;
    auto text_system = std::make_shared<TestTextSystem>();
    text_system->set_rendering_mode(TextRenderingMode::grayscale);
    t.set_text_system(text_system);
    auto window = open_scratch(t, [](Window&, Context<Scratch>&) {
        return div().text_size(px(10)).child(div()
                                                  .position_absolute()
                                                  .left(px(20))
                                                  .top(px(20))
                                                  .width(px(15))
                                                  .overflow_hidden()
                                                  .whitespace_nowrap()
                                                  .child(text("abcdef")));
    });
    const Scene& scene = scene_of(t, window);
    std::vector<float> xs;
    for (const MonochromeSprite& sprite : scene.monochrome_sprites) {
        xs.push_back(sprite.bounds.origin.x);
        EXPECT_EQ(sprite.bounds.size.width, 6);
        EXPECT_EQ(sprite.content_mask.origin.x, 20);
        EXPECT_EQ(sprite.content_mask.size.width, 15);
    }
    EXPECT_EQ(xs, (std::vector<float>{20, 26, 32}));
}

// A glyph's sprite stands on its baseline rounded to a whole pixel, halves away from
// zero. At 10 px the font's ascent and descent make 13 px: lines 13.5 px high put the
// baseline 10.5 px below the line's top. The sprite reaches 11 px above the baseline and
// 3 px below.
TEST(Text, AGlyphSitsOnItsBaselineRoundedHalfAwayFromZero) {
    struct Case {
        float top;
        // The sprite's top, and none when nothing of it shows.
        std::optional<float> sprite_top;
    };
    for (const Case& c : std::initializer_list<Case>{
             {0, 0},          // baseline 10.5 -> 11
             {-8, -8},        // 2.5 -> 3
             {-11, -12},      // -0.5 -> -1
             {-13, {}},       // -2.5 -> -3: the sprite ends at the window's top
             {0.25f, 0},      // 10.75 -> 11
             {-0.25f, -1},    // 10.25 -> 10
         }) {
        SCOPED_TRACE(c.top);
        TestApp t;
        auto text_system = std::make_shared<TestTextSystem>();
        text_system->set_rendering_mode(TextRenderingMode::grayscale);
        t.set_text_system(text_system);
        auto window = open_scratch(t, [&](Window&, Context<Scratch>&) {
            return div().text_size(px(10)).line_height(px(13.5f)).child(
                div().position_absolute().top(px(c.top)).child(text("a")));
        });
        const Scene& scene = scene_of(t, window);
        if (!c.sprite_top) {
            EXPECT_TRUE(scene.monochrome_sprites.empty());
            continue;
        }
        ASSERT_EQ(scene.monochrome_sprites.size(), 1u);
        EXPECT_EQ(scene.monochrome_sprites[0].bounds.origin.y, *c.sprite_top);
        EXPECT_EQ(scene.monochrome_sprites[0].bounds.size.height, 14);
    }
}

TEST(Text, AGlyphTheAtlasCannotGiveIsSkippedAndTheFrameCompletes) {
    TestApp t;
    auto text_system = std::make_shared<TestTextSystem>();
    // The headless glyph of characters beyond the Basic Multilingual Plane.
    text_system->fail_glyph(2);
    t.set_text_system(text_system);
    ScopedLogCapture logs;
    auto window = open_scratch(t, [](Window&, Context<Scratch>&) {
        return div().text_size(px(10)).child(
            text("a\xF0\x9F\x98\x80"
                 "b"));
    });
    const Scene& scene = scene_of(t, window);
    EXPECT_EQ(scene.monochrome_sprites.size(), 2u);
    EXPECT_TRUE(scene.polychrome_sprites.empty());
    EXPECT_EQ(t.window(window)->frames_drawn(), 1u);
    auto messages = logs.take_messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) {
                                return m.find("cannot rasterize glyph 2: the test made it fail") !=
                                       std::string::npos;
                            }),
              1)
        << ::testing::PrintToString(messages);
}

TEST(Text, PaintLineThroughACanvasKeysGlyphsByScaleAndQuarterPixel) {
    TestApp t;
    auto text_system = std::make_shared<TestTextSystem>();
    t.set_text_system(text_system);
    auto window = open_scratch(t, [](Window&, Context<Scratch>&) {
        return canvas([](Bounds<float>, Window& w, App&) {
                   std::vector<TextRun> runs{TextRun{2}};
                   ShapedLine line = w.text_shaper().shape_line("aa", 10, runs, 6.25f);
                   ASSERT_TRUE(w.paint_line(line, {0, 0}, 20));
               })
            .size_full();
    });
    const Scene& scene = scene_of(t, window);
    ASSERT_EQ(scene.monochrome_sprites.size(), 2u);
    // x 0 and 6.25: the second glyph is its own quarter-pixel variant, rastered apart.
    EXPECT_EQ(scene.monochrome_sprites[0].bounds.origin.x, 0);
    EXPECT_EQ(scene.monochrome_sprites[1].bounds.origin.x, 6);
    EXPECT_NE(scene.monochrome_sprites[0].tile.tile_id, scene.monochrome_sprites[1].tile.tile_id);
    EXPECT_EQ(text_system->rasterized(), 2);
    // A second frame finds both in the atlas.
    t.set_window_scale(window, 1);
    t.update([&](App& cx) { (void)window.update(cx, [](Window& w, App&) { w.refresh(); }); });
    EXPECT_EQ(text_system->rasterized(), 2);
    // At scale 2 they are new glyphs.
    t.set_window_scale(window, 2);
    EXPECT_EQ(text_system->rasterized(), 4);
}

TEST(Text, AGlyphPaintedAgainInAFrameKeepsItsOwnSizeColourAndTile) {
    TestApp t;
    auto text_system = std::make_shared<TestTextSystem>();
    text_system->set_rendering_mode(TextRenderingMode::grayscale);
    t.set_text_system(text_system);
    // The same letter, whole-pixel advances apart, at two sizes and in two colours.
    auto window = open_scratch(t, [](Window&, Context<Scratch>&) {
        auto line = [](float size, std::uint32_t colour) {
            return div().text_size(px(size)).line_height(px(40)).text_color(rgb(colour)).child(text("aaaa"));
        };
        return div()
            .flex_col()
            .child(line(10, 0xFF0000))
            .child(line(20, 0x00FF00))
            .child(line(10, 0x0000FF))
            .child(line(20, 0xFF0000));
    });
    const Scene& scene = scene_of(t, window);
    ASSERT_EQ(scene.monochrome_sprites.size(), 16u);
    std::vector<const MonochromeSprite*> by_line[4];
    for (const MonochromeSprite& sprite : scene.monochrome_sprites)
        by_line[static_cast<int>(sprite.bounds.origin.y / 40)].push_back(&sprite);
    const Hsla colours[4] = {rgb(0xFF0000), rgb(0x00FF00), rgb(0x0000FF), rgb(0xFF0000)};
    for (int l = 0; l < 4; ++l) {
        SCOPED_TRACE(l);
        ASSERT_EQ(by_line[l].size(), 4u);
        const MonochromeSprite& first = *by_line[l][0];
        const MonochromeSprite& same_size = *by_line[l % 2][0];
        for (const MonochromeSprite* sprite : by_line[l]) {
            EXPECT_EQ(sprite->color, colours[l]);
            EXPECT_EQ(sprite->bounds.size, first.bounds.size);
            EXPECT_EQ(sprite->tile.bounds.size, same_size.tile.bounds.size);
        }
    }
    EXPECT_GT(by_line[1][0]->bounds.size.height, by_line[0][0]->bounds.size.height);
    EXPECT_NE(by_line[0][0]->tile.tile_id, by_line[1][0]->tile.tile_id);
}

namespace {

struct HighlightCase {
    const char* name;
    std::vector<TextHighlight> highlights;
    // Each glyph's colour, left to right: t (the text's), r, g or b.
    const char* colours;
    // The glyphs [from, to) under a background and under an underline; from == to: none.
    std::pair<int, int> background, underline;
    // The text reads right to left: its first character's glyph is the rightmost.
    bool right_to_left = false;
};

// Lays every line out right to left, as a platform's text system lays out Hebrew: the
// glyphs listed left to right as they stand, the last character's first.
class RightToLeftTextSystem final : public TestTextSystem {
  public:
    LineLayout layout_line(std::string_view text, float font_size, std::span<const FontRun> runs) override {
        LineLayout line = TestTextSystem::layout_line(text, font_size, runs);
        for (ShapedRun& run : line.runs) {
            std::vector<float> xs;
            for (const ShapedGlyph& glyph : run.glyphs)
                xs.push_back(glyph.position.x);
            std::reverse(run.glyphs.begin(), run.glyphs.end());
            for (std::size_t i = 0; i < xs.size(); ++i)
                run.glyphs[i].position.x = xs[i];
            run.right_to_left = true;
        }
        return line;
    }
};

Hsla colour_named(char c) {
    switch (c) {
        case 'r':
            return rgb(0xFF0000);
        case 'g':
            return rgb(0x00FF00);
        case 'b':
            return rgb(0x0000FF);
        default:
            return rgb(0x808080);
    }
}

}  // namespace

// A text's glyphs take the colour of the highlight over each (or the text's), and the
// backgrounds and underlines of the highlights span just their glyphs, whether one style
// covers the whole text or several share it.
TEST(Text, EachGlyphTakesTheColourBackgroundAndUnderlineOfItsHighlight) {
    const UnderlineStyle under{1, {}, false};
    for (const HighlightCase& c : std::initializer_list<HighlightCase>{
             {"no highlights", {}, "tttt", {0, 0}, {0, 0}},
             {"one over all",
              {TextHighlight{.start = 0, .end = 4, .color = rgb(0x00FF00), .background = rgb(0x0000FF),
                             .underline = under}},
              "gggg",
              {0, 4},
              {0, 4}},
             {"two halves",
              {TextHighlight{.start = 0, .end = 2, .color = rgb(0xFF0000), .background = rgb(0x00FF00)},
               TextHighlight{.start = 2, .end = 4, .color = rgb(0x0000FF), .underline = under}},
              "rrbb",
              {0, 2},
              {2, 4}},
             {"one in the middle",
              {TextHighlight{.start = 1, .end = 3, .color = rgb(0xFF0000), .background = rgb(0x0000FF),
                             .underline = under}},
              "trrt",
              {1, 3},
              {1, 3}},
             {"two halves, right to left",
              {TextHighlight{.start = 0, .end = 2, .color = rgb(0xFF0000), .background = rgb(0x00FF00)},
               TextHighlight{.start = 2, .end = 4, .color = rgb(0x0000FF), .underline = under}},
              "bbrr",
              {2, 4},
              {0, 2},
              true},
         }) {
        SCOPED_TRACE(c.name);
        TestApp t;
        auto text_system =
            c.right_to_left ? std::make_shared<RightToLeftTextSystem>() : std::make_shared<TestTextSystem>();
        text_system->set_rendering_mode(TextRenderingMode::grayscale);
        t.set_text_system(text_system);
        auto window = open_scratch(t, [&](Window&, Context<Scratch>&) {
            return div().text_size(px(20)).line_height(px(30)).text_color(rgb(0x808080)).child(
                text("aaaa").highlights(c.highlights));
        });
        const Scene& scene = scene_of(t, window);
        std::vector<MonochromeSprite> glyphs = scene.monochrome_sprites;
        ASSERT_EQ(glyphs.size(), 4u);
        std::sort(glyphs.begin(), glyphs.end(), [](const MonochromeSprite& a, const MonochromeSprite& b) {
            return a.bounds.origin.x < b.bounds.origin.x;
        });
        const float advance = glyphs[1].bounds.origin.x - glyphs[0].bounds.origin.x;
        ASSERT_GT(advance, 0);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(glyphs[static_cast<std::size_t>(i)].color, colour_named(c.colours[i]));
            if (i > 0) {
                EXPECT_EQ(glyphs[static_cast<std::size_t>(i)].bounds.origin.x -
                              glyphs[static_cast<std::size_t>(i) - 1].bounds.origin.x,
                          advance);
            }
        }
        auto spans = [&](const std::pair<int, int>& glyph_range, const Bounds<float>& bounds) {
            EXPECT_FLOAT_EQ(bounds.origin.x, static_cast<float>(glyph_range.first) * advance);
            EXPECT_FLOAT_EQ(bounds.size.width, static_cast<float>(glyph_range.second - glyph_range.first) * advance);
        };
        ASSERT_EQ(scene.quads.size(), c.background.first < c.background.second ? 1u : 0u);
        if (!scene.quads.empty()) spans(c.background, scene.quads[0].bounds);
        ASSERT_EQ(scene.underlines.size(), c.underline.first < c.underline.second ? 1u : 0u);
        if (!scene.underlines.empty()) spans(c.underline, scene.underlines[0].bounds);
    }
}

// A right-to-left paragraph wider than its box is broken in the order of the text: its
// first words are on the first line, and each line reads right to left on its own (its
// first word at its right end). A line clamp cuts the first line after its first words.
TEST(Text, AWrappedRightToLeftParagraphStartsWithItsFirstWords) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<TextHighlight> highlights;
        std::optional<std::size_t> clamp;
        std::vector<std::string> lines;
        // Each line's glyphs left to right by colour: t (the text's, spaces too), r, g or b.
        std::vector<std::string> colours;
    };
    const auto colour = [](std::size_t start, std::size_t end, std::uint32_t rgb_value) {
        return TextHighlight{.start = start, .end = end, .color = rgb(rgb_value)};
    };
    // Glyphs of 12 px in a box of 70 px: five to a line.
    const std::vector<TextHighlight> words{colour(0, 2, 0xFF0000), colour(3, 5, 0x00FF00), colour(6, 8, 0x0000FF)};
    for (const Case& c : std::initializer_list<Case>{
             {"two lines", "aa bb cc dd", words, std::nullopt, {"aa bb ", "cc dd"}, {"ggtrr", "tttbb"}},
             {"without highlights", "aaa b cc", {}, std::nullopt, {"aaa b ", "cc"}, {"ttttt", "tt"}},
             {"clamped to one line", "aa bb cc dd", words, 1, {"aa b\xE2\x80\xA6"}, {"ggtrr"}},
         }) {
        SCOPED_TRACE(c.name);
        TestApp t;
        auto text_system = std::make_shared<RightToLeftTextSystem>();
        text_system->set_rendering_mode(TextRenderingMode::grayscale);
        t.set_text_system(text_system);
        auto window = open_scratch(t, [&](Window&, Context<Scratch>&) {
            auto box = div().id("box").width(px(70));
            if (c.clamp) box.line_clamp(*c.clamp);
            return div().text_size(px(20)).line_height(px(30)).text_color(rgb(0x808080)).child(
                std::move(box).child(text(c.content).highlights(c.highlights)));
        });
        const ElementDebugTree* tree = t.element_tree(window);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->nodes[tree->find("box")->children.at(0)].lines, c.lines);
        std::vector<std::vector<MonochromeSprite>> by_line(c.colours.size());
        for (const MonochromeSprite& sprite : scene_of(t, window).monochrome_sprites) {
            const auto line = static_cast<std::size_t>(sprite.bounds.origin.y / 30);
            ASSERT_LT(line, by_line.size());
            by_line[line].push_back(sprite);
        }
        for (std::size_t l = 0; l < by_line.size(); ++l) {
            SCOPED_TRACE(l);
            std::vector<MonochromeSprite>& glyphs = by_line[l];
            std::sort(glyphs.begin(), glyphs.end(), [](const MonochromeSprite& a, const MonochromeSprite& b) {
                return a.bounds.origin.x < b.bounds.origin.x;
            });
            std::string seen;
            for (const MonochromeSprite& glyph : glyphs) {
                char name = 't';
                for (char n : {'r', 'g', 'b'})
                    if (glyph.color == colour_named(n)) name = n;
                seen += name;
            }
            EXPECT_EQ(seen, c.colours[l]);
        }
    }
}

// A text cut by its line clamp paints its last line shown up to the cut and an ellipsis
// ("…", one narrow glyph here): "aaaa aaaa" at 6 px a glyph in 27 px breaks after the
// space, and "aaa…" is what fits of the first line.
TEST(Text, AClampedTextPaintsItsLastLineCutWithAnEllipsis) {
    struct Case {
        std::size_t clamp;
        std::size_t glyphs;
        int lines;
    };
    for (const Case& c : {Case{0, 9, 2}, Case{2, 9, 2}, Case{1, 4, 1}}) {
        SCOPED_TRACE(c.clamp);
        TestApp t;
        t.set_text_system(std::make_shared<TestTextSystem>());
        auto window = open_scratch(t, [&](Window&, Context<Scratch>&) {
            auto box = div().width(px(27)).text_size(px(10)).line_height(px(14));
            if (c.clamp) box.line_clamp(c.clamp);
            return box.child(text("aaaa aaaa"));
        });
        const Scene& scene = scene_of(t, window);
        EXPECT_EQ(scene.monochrome_sprites.size(), c.glyphs);
        std::set<int> lines;
        float right = 0;
        for (const MonochromeSprite& sprite : scene.monochrome_sprites) {
            lines.insert(static_cast<int>((sprite.bounds.origin.y + sprite.bounds.size.height / 2) / 14));
            right = std::max(right, sprite.bounds.origin.x);
        }
        EXPECT_EQ(static_cast<int>(lines.size()), c.lines);
        if (c.clamp == 1) {
            EXPECT_EQ(right, 18);
        }
    }
}

namespace {

// The scene's records of each kind, byte for byte.
struct SceneRecords {
    std::string quads, underlines, monochrome, subpixel, polychrome;
    std::size_t glyphs = 0;
    friend bool operator==(const SceneRecords&, const SceneRecords&) = default;
};

template <class T>
std::string bytes_of(const std::vector<T>& records) {
    return std::string(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(T));
}

SceneRecords records_of(const Scene& scene) {
    return {
        bytes_of(scene.quads),
        bytes_of(scene.underlines),
        bytes_of(scene.monochrome_sprites),
        bytes_of(scene.subpixel_sprites),
        bytes_of(scene.polychrome_sprites),
        scene.monochrome_sprites.size() + scene.subpixel_sprites.size() + scene.polychrome_sprites.size()};
}

struct HiddenTextCase {
    const char* name;
    float scale;
    TextRenderingMode mode;
};

}  // namespace

// Glyphs whose ink reaches well beyond their advance and line, and boxes around them,
// around a clipping box and the window's edges: near enough that only their ink shows,
// partly inside, and far away. Leaving out the lines and boxes that cannot show must
// paint the very same scene.
TEST(Text, LinesAndBoxesLeftOutOfTheirMaskAndWindowPaintTheSameSceneAsEveryGlyphLookedAt) {
    for (const HiddenTextCase& c : std::initializer_list<HiddenTextCase>{
             {"grayscale at scale 1", 1, TextRenderingMode::grayscale},
             {"grayscale at scale 1.5", 1.5f, TextRenderingMode::grayscale},
             {"subpixel at scale 2", 2, TextRenderingMode::subpixel},
         }) {
        SCOPED_TRACE(c.name);
        TestApp t;
        auto text_system = std::make_shared<TestTextSystem>();
        text_system->set_rendering_mode(c.mode);
        // At 10 px the narrow glyph's ink starts 4 px left of its origin and ends 8 px past
        // its advance, and reaches 5.75 px above its line and 2.25 px below; the wide one
        // (an emoji) alike. Both exceed the font's box of all glyphs, as antialiasing and
        // made-up bold and slant do.
        text_system->set_glyph_ink(1, {{-0.4f, -1.6f}, {1.8f, 2.1f}});
        text_system->set_glyph_ink(2, {{-0.35f, -1.6f}, {1.9f, 2.1f}});
        t.set_text_system(text_system);
        auto window = open_scratch(
            t,
            [](Window&, Context<Scratch>&) {
                auto at = [](float left, float top, std::string content) {
                    return div().position_absolute().left(px(left)).top(px(top)).child(
                        text(std::move(content)));
                };
                // A clip of 80 x 40 at (60, 40); lines are 13 px high, "ab" 12 px wide.
                std::vector<AnyElement> clipped;
                for (float d : {0.0f, 1.0f, 2.0f, 5.0f}) {
                    clipped.push_back(at(15 * d, -13 - d, "ab"));
                    clipped.push_back(at(15 * d, 40 + d, "ab"));
                    clipped.push_back(at(-12 - 2 * d, 10 * d, "ab"));
                    clipped.push_back(at(80 + d, 10 * d, "ab"));
                }
                clipped.push_back(at(10, -14, "\xF0\x9F\x98\x80"));
                clipped.push_back(at(70, 10, "abcdefgh"));
                clipped.push_back(at(-300, -300, "far away"));
                clipped.push_back(at(300, 300, "far away"));
                clipped.push_back(div().position_absolute().left(px(30)).top(px(-40)).width(px(30)).child(
                    text("aa bb cc dd ee ff gg hh ii jj kk ll mm nn")));
                clipped.push_back(at(5, 42, "underlined")
                                      .child(text("lit").highlights(
                                          {TextHighlight{.start = 0,
                                                         .end = 3,
                                                         .background = rgb(0x00FF00),
                                                         .underline = UnderlineStyle{2, {}, false},
                                                         .strikethrough = StrikethroughStyle{}}})));
                // Boxes of nothing but looks: whose own box lies outside while their text
                // reaches in, nested in another, and wholly out of sight.
                clipped.push_back(div()
                                      .position_absolute()
                                      .left(px(-60))
                                      .top(px(20))
                                      .width(px(10))
                                      .whitespace_nowrap()
                                      .child(text("reaching far into the clip")));
                clipped.push_back(div()
                                      .position_absolute()
                                      .left(px(85))
                                      .top(px(-30))
                                      .size(px(20))
                                      .background(rgb(0x808080))
                                      .child(div()
                                                 .position_absolute()
                                                 .left(px(-12))
                                                 .top(px(25))
                                                 .size(px(6))
                                                 .border(px(1))
                                                 .border_color(rgb(0xFF00FF))
                                                 .child(text("ab"))));
                clipped.push_back(div()
                                      .position_absolute()
                                      .left(px(-40))
                                      .top(px(-40))
                                      .size(px(30))
                                      .background(rgb(0x808080))
                                      .child(text("out")));
                // Lines far taller than their glyphs: the background shows, the glyphs do not.
                clipped.push_back(
                    div().position_absolute().left(px(40)).top(px(-95)).line_height(px(100)).child(
                        text("tall").highlights(
                            {TextHighlight{.start = 0, .end = 4, .background = rgb(0x0000FF)}})));
                // The window's edges, 200 x 120.
                return div()
                    .size_full()
                    .text_size(px(10))
                    .line_height(px(13))
                    .child(at(-12, 20, "a"))
                    .child(at(20, -14, "a"))
                    .child(at(194, 30, "ab"))
                    .child(at(40, 118, "ab"))
                    .child(at(-500, 500, "gone"))
                    // Glyphs the text system placed far off their line's origin, as marks
                    // stacked on a letter: below and right of the window, their glyphs show.
                    .child(canvas([](Bounds<float>, Window& w, App&) {
                               auto layout = std::make_shared<LineLayout>();
                               layout->font_size = 10;
                               layout->width = 12;
                               layout->ascent = 10.25f;
                               layout->descent = 2.75f;
                               layout->len = 2;
                               layout->runs.push_back(
                                   ShapedRun{FontId{0}, {{1, {0, -40}, 0, false}, {1, {-60, 0}, 1, false}}});
                               ShapedLine line;
                               line.layout = layout;
                               line.decorations = {TextDecorationRun{2, rgb(0x336699), {}, {}, {}}};
                               ASSERT_TRUE(w.paint_line(line, {150, 155}, 13));
                               ASSERT_TRUE(w.paint_line(line, {250, 60}, 13));
                           })
                               .position_absolute()
                               .size_full())
                    // A box out of sight whose canvas paints in sight.
                    .child(div().position_absolute().left(px(-400)).size(px(10)).child(
                        canvas([](Bounds<float>, Window& w, App&) {
                            TextRun run;
                            run.len = 2;
                            ShapedLine line = w.text_shaper().shape_line("ab", 10, std::span(&run, 1));
                            ASSERT_TRUE(w.paint_line(line, {20, 60}, 13));
                        })))
                    .child(div()
                               .position_absolute()
                               .left(px(60))
                               .top(px(40))
                               .width(px(80))
                               .height(px(40))
                               .overflow_hidden()
                               .children(std::move(clipped)));
            },
            {200, 120});
        t.set_window_scale(window, c.scale);
        auto draw = [&](bool skip) {
            t.update([&](App& cx) {
                (void)window.update(cx, [&](Window& w, App&) { set_paint_skips_hidden(w, skip); });
            });
            return records_of(scene_of(t, window));
        };
        const SceneRecords every_glyph = draw(false);
        const SceneRecords skipping = draw(true);
        EXPECT_GT(every_glyph.glyphs, 40u);

        EXPECT_EQ(skipping.glyphs, every_glyph.glyphs);
        EXPECT_TRUE(skipping == every_glyph);
    }
}

// Boxes that listen to nothing and neither clip nor scroll are painted on a road of their
// own while no element tree is recorded (recording takes every box down the whole road):
// their backgrounds, borders and corners, the text styles they pass on and the
// offsets of their children, beside and inside boxes that click, hover and clip, paint the
// same scene both ways.
TEST(Paint, BoxesThatListenToNothingPaintTheSameSceneWhenTheElementTreeIsRecorded) {
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        TestApp t;
        auto text_system = std::make_shared<TestTextSystem>();
        text_system->set_rendering_mode(TextRenderingMode::grayscale);
        t.set_text_system(text_system);
        auto window = open_scratch(
            t,
            [](Window&, Context<Scratch>&) {
                auto cell = [](std::uint32_t color) {
                    return div()
                        .id(ElementId("cell", color))
                        .width(px(14))
                        .background(rgb(color))
                        .rounded(px(2))
                        .border(px(1))
                        .border_color(rgb(0x404040));
                };
                return div()
                    .size_full()
                    .flex_col()
                    .gap(px(3))
                    .text_size(px(10))
                    .line_height(px(13))
                    .text_color(rgb(0x0000FF))
                    .child(div()
                               .flex_row()
                               .gap(px(2))
                               .height(px(12))
                               .child(cell(0x202020))
                               .child(cell(0x303030)))
                    .child(div()
                               .flex_row()
                               .padding(px(3))
                               .text_color(rgb(0x00FF00))
                               .child(text("ab"))
                               .child(div()
                                          .text_size(px(14))
                                          .border_bottom(px(2))
                                          .border_color(rgb(0xFF0000))
                                          .child(text("cd")))
                               .child(div().cursor_pointer().child(text("ef"))))
                    .child(div()
                               .id("clicks")
                               .on_click([](const ClickEvent&, Window&, App&) {})
                               .padding(px(4))
                               .background(rgb(0x101010))
                               .child(div()
                                          .margin_left(px(5))
                                          .size(px(8))
                                          .border(px(1))
                                          .rounded(rems(0.25f))
                                          .border_color(rgb(0x00FFFF))))
                    .child(div()
                               .id("hovers")
                               .hover([](StyleRefinement& s) { s.background(rgb(0xFF0000)); })
                               .text_color(rgb(0xFF00FF))
                               .child(div().padding_left(px(6)).child(text("gh"))))
                    .child(div().height(px(10)).overflow_hidden().child(
                        div().margin_top(px(4)).height(px(20)).background(rgb(0x808080)).child(text("ij"))))
                    .child(div().position_relative().height(px(20)).child(
                        div()
                            .position_absolute()
                            .left(px(30))
                            .top(px(5))
                            .size(px(12))
                            .background(hsla(0.5f, 0.5f, 0.5f, 0.5f))
                            .child(div().position_absolute().left(px(-7)).top(px(3)).size(px(4)).background(
                                rgb(0x00FF00)))));
            },
            {200, 160});
        t.set_window_scale(window, scale);
        const SceneRecords plain = records_of(scene_of(t, window));
        const std::vector<std::string> plain_batches = batch_texts(scene_of(t, window));
        ASSERT_NE(t.element_tree(window), nullptr);
        const SceneRecords recorded = records_of(scene_of(t, window));
        EXPECT_EQ(plain.quads.size() / sizeof(Quad), 8u);
        EXPECT_GT(plain.glyphs, 8u);
        EXPECT_TRUE(plain == recorded);
        EXPECT_EQ(plain_batches, batch_texts(scene_of(t, window)));
    }
}

// A box of nothing but looks whose text lies out of sight is left out; when its text
// changes in a later frame (other lines, another width to wrap at, another line height),
// what the new lines can ink decides, not what the old ones could.
TEST(Text, ABoxLeftOutWhereItsTextCouldNotReachPaintsOnceItsNewLinesReachIn) {
    struct Look {
        const char* name;
        std::string content;
        float width;
        float line_height;
    };
    const std::string eight_lines = "ab\nab\nab\nab\nab\nab\nab\nab";
    const std::string eight_words = "ab ab ab ab ab ab ab ab";
    const std::vector<Look> looks{
        {"one line", "ab", 100, 20},
        {"eight lines", eight_lines, 100, 20},
        {"eight words on one line", eight_words, 1000, 20},
        {"the same words wrapped narrow", eight_words, 15, 20},
        {"two lines", "ab\nab", 100, 20},
        {"two taller lines", "ab\nab", 100, 150},
    };
    TestApp t;
    t.set_text_system(std::make_shared<TestTextSystem>());
    auto at = std::make_shared<std::size_t>(0);
    auto window = open_scratch(
        t,
        [&looks, at](Window&, Context<Scratch>&) -> AnyElement {
            const Look& look = looks[*at];
            // The clip is 200 x 100 at (0, 200); the box lies at (10, 50), 10 px high: its
            // first line far above the clip, its later lines, when tall or many enough, in it.
            return div().size_full().text_size(px(10)).child(
                div().position_absolute().top(px(200)).width(px(200)).height(px(100)).overflow_hidden().child(
                    div()
                        .position_absolute()
                        .left(px(10))
                        .top(px(-150))
                        .width(px(look.width))
                        .height(px(10))
                        .line_height(px(look.line_height))
                        .child(text(look.content))));
        },
        {400, 400});
    auto draw = [&](std::size_t look, bool skip) {
        *at = look;
        t.update([&](App& cx) {
            (void)window.update(cx, [&](Window& w, App&) { set_paint_skips_hidden(w, skip); });
            (void)window.update_root(cx, [](Scratch&, Window&, Context<Scratch>& c) { c.notify(); });
        });
        return records_of(scene_of(t, window));
    };
    // In pairs: a look out of sight, then one that reaches in.
    for (std::size_t i = 1; i < looks.size(); i += 2) {
        SCOPED_TRACE(looks[i].name);
        EXPECT_EQ(draw(i - 1, true).glyphs, 0u);
        const SceneRecords skipping = draw(i, true);
        const SceneRecords every_glyph = draw(i, false);
        EXPECT_GT(every_glyph.glyphs, 0u);
        EXPECT_TRUE(skipping == every_glyph);
    }
}

// A highlighted text paints its lines' backgrounds over their whole height, far beyond
// what its glyphs can ink: a box of nothing but looks around it, whose glyphs lie out of
// its clip while the background of their line reaches in, is painted as every glyph
// looked at paints it.
TEST(Text, AHighlightedLineReachingInWhereItsGlyphsDoNotIsPainted) {
    TestApp t;
    t.set_text_system(std::make_shared<TestTextSystem>());
    auto window = open_scratch(
        t,
        [](Window&, Context<Scratch>&) -> AnyElement {
            // The clip is 200 x 100 at (0, 100); the line is 100 px high from 80 px above
            // it, its glyphs in its middle, 20 px and more above the clip.
            return div().size_full().text_size(px(10)).child(
                div().position_absolute().top(px(100)).width(px(200)).height(px(100)).overflow_hidden().child(
                    div()
                        .position_absolute()
                        .left(px(10))
                        .top(px(-80))
                        .width(px(100))
                        .height(px(10))
                        .line_height(px(100))
                        .child(text("ab").highlights(
                            {TextHighlight{.start = 0, .end = 2, .background = rgb(0x0000FF)}}))));
        },
        {200, 200});
    auto draw = [&](bool skip) {
        t.update([&](App& cx) {
            (void)window.update(cx, [&](Window& w, App&) { set_paint_skips_hidden(w, skip); });
            (void)window.update_root(cx, [](Scratch&, Window&, Context<Scratch>& c) { c.notify(); });
        });
        return records_of(scene_of(t, window));
    };
    const SceneRecords every_glyph = draw(false);
    EXPECT_FALSE(every_glyph.quads.empty());
    EXPECT_TRUE(draw(true) == every_glyph);
}
