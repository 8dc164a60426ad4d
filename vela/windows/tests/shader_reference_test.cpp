// The shaders' pure functions, compiled from the shipped HLSL source, against hand-worked
// values.

#include <gtest/gtest.h>

#include <cmath>

namespace ref {
#include "hlsl_shim.h"
#define VELA_CPU_REFERENCE
#include "shaders.hlsl"
}  // namespace ref

using ref::float2;
using ref::float3;
using ref::float4;

namespace {

// Compares the four channels separately with an absolute tolerance of 1e-5. The label is printed
// with a failure because the reported line lies in this helper, so without it the calling case
// could not be told. The shadow test also passes rectangles through it, as x, y, width and height.
void expect_color(float4 c, float r, float g, float b, float a, const char* what) {
    EXPECT_NEAR(c.x, r, 1e-5) << what;
    EXPECT_NEAR(c.y, g, 1e-5) << what;
    EXPECT_NEAR(c.z, b, 1e-5) << what;
    EXPECT_NEAR(c.w, a, 1e-5) << what;
}

const float4 no_radii(0, 0, 0, 0);
const float4 no_borders(0, 0, 0, 0);
const float4 white_rgba(1, 1, 1, 1);
const float4 transparent_rgba(0, 0, 0, 0);

}  // namespace

// Hue is a fraction of a full turn, so 1/3 is 120 degrees and 2/3 is 240. Alpha must come through
// unchanged, which the 0.25 of the green case shows.
TEST(ShaderReference, HslaToRgba) {
    expect_color(ref::hsla_to_rgba(float4(0, 1, 0.5f, 1)), 1, 0, 0, 1, "hue 0");
    expect_color(ref::hsla_to_rgba(float4(1, 1, 0.5f, 1)), 1, 0, 0, 1, "hue 1, a full turn");
    expect_color(ref::hsla_to_rgba(float4(1.0f / 3, 1, 0.5f, 0.25f)), 0, 1, 0, 0.25f, "green");
    expect_color(ref::hsla_to_rgba(float4(2.0f / 3, 1, 0.5f, 1)), 0, 0, 1, 1, "blue");
    // With saturation 0 the hue has no effect, and red, green and blue all equal the lightness,
    // 0.25.
    expect_color(ref::hsla_to_rgba(float4(0.5f, 0, 0.25f, 1)), 0.25f, 0.25f, 0.25f, 1, "grey");
    // 1/12 of a turn is 30 degrees, halfway from red to yellow at 60: red stays full while green
    // has climbed to one half.
    expect_color(ref::hsla_to_rgba(float4(1.0f / 12, 1, 0.5f, 1)), 1, 0.5f, 0, 1, "orange");
}

// The points are centres of pixels in the outermost rows and columns. The comparison is exact, so
// even a slight softening at the edge fails.
TEST(ShaderReference, AQuadWithoutRadiiAndBordersHasNoEdgeAntiAliasing) {
    const float2 origin(0, 0), size(20, 20);
    for (auto p : {float2(0.5f, 0.5f), float2(19.5f, 10), float2(10, 19.5f)}) {
        float4 c = ref::quad_color(p, origin, size, white_rgba, transparent_rgba, no_radii, no_borders, 0);
        EXPECT_EQ(c.w, 1.0f) << p.x << "," << p.y;
    }
}

TEST(ShaderReference, RoundedCornersWithoutBorders) {
    const float2 origin(0, 0), size(20, 20);
    // The corner circle's centre is (4, 4). From (1.172, 1.172) it is 2.828 away on both axes, so
    // 2.828 * 1.4142 = 4.0, exactly the radius, and the coverage is one half. From (2.5, 2.5) it
    // is 2.12 away, well inside.
    const float4 radii(4, 4, 4, 4);
    struct Case {
        float2 p;
        float alpha;
    };
    // (1.172, 1.172) lies on the rounded edge: half covered.
    const Case cases[] = {{{0.5f, 0.5f}, 0},
                          {{2.5f, 2.5f}, 1},
                          {{10.5f, 0.5f}, 1},
                          {{19.5f, 19.5f}, 0},
                          {{1.172f, 1.172f}, 0.5f}};
    for (const auto& c : cases) {
        // The border colour is red although no border has a width. Green is 1 in the white
        // background and 0 in red, so the check of y notices any border colour that leaks in. It
        // holds at alpha 0 too, so the colour is not multiplied by its alpha.
        float4 color =
            ref::quad_color(c.p, origin, size, white_rgba, float4(1, 0, 0, 1), radii, no_borders, 0);
        EXPECT_NEAR(color.w, c.alpha, 1e-3) << c.p.x << "," << c.p.y;
        // No border ring: the colour stays the background's.
        EXPECT_NEAR(color.y, 1, 1e-5) << c.p.x << "," << c.p.y;
    }
    // Distances are positive outside the shape: (0.5, 0.5) is 3.5 * 1.4142 = 4.9497 from the
    // corner's centre, less the radius 4.
    EXPECT_NEAR(ref::rounded_rect_distance(float2(0.5f, 0.5f), origin, size, radii), 0.9497f, 1e-3);
}

TEST(ShaderReference, BordersAreDrawnOverTheBackground) {
    const float2 origin(0, 0), size(20, 20);
    const float4 red(1, 0, 0, 1);
    // The last argument picks the border style: 0 is solid and 1, further down, is dashed. x = 1
    // is the middle of the 2-wide left border, half way between its two edges.
    float4 on_border =
        ref::quad_color(float2(1, 10), origin, size, white_rgba, red, no_radii, float4(2, 2, 2, 2), 0);
    expect_color(on_border, 1, 0, 0, 1, "inside the left border");
    float4 inside =
        ref::quad_color(float2(10, 10), origin, size, white_rgba, red, no_radii, float4(2, 2, 2, 2), 0);
    expect_color(inside, 1, 1, 1, 1, "the middle");
    // Dashed: a 100-wide top border of width 2 has dashes of 4 and gaps of 2.
    const float2 wide(100, 20);
    // One period is 4 + 2 = 6. Counted from the left end, x = 2.5 falls in the dash from 0 to 4
    // and x = 5.5 in the gap from 4 to 6. A width of 100 is 16 periods plus one more dash, so
    // dashes can sit at both ends without stretching. The background is transparent, so alpha
    // alone tells dash from gap.
    float in_dash =
        ref::quad_color(float2(2.5f, 1), origin, wide, transparent_rgba, red, no_radii, float4(2, 0, 0, 0), 1)
            .w;
    float in_gap =
        ref::quad_color(float2(5.5f, 1), origin, wide, transparent_rgba, red, no_radii, float4(2, 0, 0, 0), 1)
            .w;
    EXPECT_GT(in_dash, 0.9f);
    EXPECT_LT(in_gap, 0.1f);
}

// Across a border's inner edge the border's colour fades into the background's; over a
// transparent background only its alpha falls, the colour never darkens.
TEST(ShaderReference, ABordersInnerEdgeFadesIntoTheBackground) {
    // The points are taken at x = 50, the middle of a wide quad, so the left and right edges have
    // no part in the result.
    const float2 origin(0, 0), size(100, 20);
    const float4 top_only(1, 0, 0, 0);
    const float4 grey(0.5f, 0.6f, 0.7f, 1);
    struct Case {
        const char* what;
        float y;  // across the top border of width 1: its inner edge lies at 1
        float4 background;
        float4 expected;
    };
    // The border's share falls from 1 at y = 0.5 to 0 at y = 1.5, so it is 1.5 - y: 0.5 at 1.0 and
    // 0.25 at 1.25. Over half-transparent white the alpha is 0.5 * 1 + 0.5 * 0.5 = 0.75. Red is
    // (0.5 * 0.5 + 0.5 * 0.5 * 1) / 0.75 = 0.5 / 0.75; the division by alpha undoes the weighting,
    // because the function returns colours not multiplied by alpha.
    const Case cases[] = {
        {"on the border", 0.5f, transparent_rgba, grey},
        {"half over a transparent background", 1.0f, transparent_rgba, float4(0.5f, 0.6f, 0.7f, 0.5f)},
        {"a quarter over a transparent background", 1.25f, transparent_rgba, float4(0.5f, 0.6f, 0.7f, 0.25f)},
        {"past the edge", 1.5f, transparent_rgba, transparent_rgba},
        {"half over white", 1.0f, white_rgba, float4(0.75f, 0.8f, 0.85f, 1)},
        {"half over half-transparent white", 1.0f, float4(1, 1, 1, 0.5f),
         float4(0.5f / 0.75f, 0.55f / 0.75f, 0.6f / 0.75f, 0.75f)},
    };
    for (const auto& c : cases) {
        float4 got = ref::quad_color(float2(50, c.y), origin, size, c.background, grey, no_radii, top_only, 0);
        expect_color(got, c.expected.x, c.expected.y, c.expected.z, c.expected.w, c.what);
    }
}

TEST(ShaderReference, ShadowsGrowBySixBlurRadiiAndInnerOnesStayInside) {
    // A blur of 2 adds 3 * 2 = 6 on every side: the origin goes from (10, 20) to (4, 14) and the
    // size grows by 12, from (30, 40) to (42, 52).
    float4 rect = ref::shadow_drawn_rect(float2(10, 20), float2(30, 40), 2, 0, float2(0, 0), float2(0, 0));
    expect_color(rect, 4, 14, 42, 52, "outer shadow rectangle");
    // With the inner flag 1 the result is the element's own rectangle, the last two arguments, and
    // the blur adds nothing.
    float4 inner = ref::shadow_drawn_rect(float2(10, 20), float2(30, 40), 2, 1, float2(12, 22), float2(5, 6));
    expect_color(inner, 12, 22, 5, 6, "inner shadow rectangle");

    const float4 radii(3, 3, 3, 3);
    // Unblurred: a rounded rectangle with a one-pixel edge.
    EXPECT_NEAR(ref::shadow_alpha(float2(20, 20), float2(0, 0), float2(40, 40), radii, 0, 0, {}, {}, radii),
                1, 1e-5);
    // x = 40 is the right edge itself, where the one-pixel transition is halfway.
    EXPECT_NEAR(ref::shadow_alpha(float2(40, 20), float2(0, 0), float2(40, 40), radii, 0, 0, {}, {}, radii),
                0.5f, 1e-5);
    // Blurred: half at the edge, little three radii out, nearly full deep inside.
    float edge =
        ref::shadow_alpha(float2(40, 20), float2(0, 0), float2(40, 40), no_radii, 4, 0, {}, {}, no_radii);
    // The blur is 4, so x = 52 lies 12, three radii, past the right edge at 40.
    float far =
        ref::shadow_alpha(float2(52, 20), float2(0, 0), float2(40, 40), no_radii, 4, 0, {}, {}, no_radii);
    float deep =
        ref::shadow_alpha(float2(20, 20), float2(0, 0), float2(40, 40), no_radii, 4, 0, {}, {}, no_radii);
    EXPECT_NEAR(edge, 0.5f, 0.02f);
    EXPECT_LT(far, 0.01f);
    EXPECT_GT(deep, 0.97f);
    // Rounded corners change a blurred shadow only near its corners.
    const float4 round(8, 8, 8, 8);
    // The rounding ends 8 from each corner, so the straight part of the right side runs from y = 8
    // to 32. At y = 20 the corners are 12, three blur radii, away, and the two shadows must agree
    // to 1e-5.
    float round_side =
        ref::shadow_alpha(float2(39, 20), float2(0, 0), float2(40, 40), round, 4, 0, {}, {}, round);
    float sharp_side =
        ref::shadow_alpha(float2(39, 20), float2(0, 0), float2(40, 40), no_radii, 4, 0, {}, {}, no_radii);
    // (1, 1) is 7 * 1.4142 = 9.9 from the corner circle's centre at (8, 8), outside the radius of
    // 8, so the rounded shape contributes less coverage here than the square one.
    float round_corner =
        ref::shadow_alpha(float2(1, 1), float2(0, 0), float2(40, 40), round, 4, 0, {}, {}, round);
    float sharp_corner =
        ref::shadow_alpha(float2(1, 1), float2(0, 0), float2(40, 40), no_radii, 4, 0, {}, {}, no_radii);
    EXPECT_NEAR(round_side, sharp_side, 1e-5);
    EXPECT_LT(round_corner, sharp_corner - 0.05f);
    // An inner shadow draws nothing outside its element.
    for (auto p : {float2(-1, 20), float2(45, 20), float2(20, 41)}) {
        // The element spans 0 to 40 on both axes and the shadow's bounds 5 to 35. The points lie
        // just left of, right of and below the element, and the result must be exactly zero, not
        // merely small.
        EXPECT_EQ(ref::shadow_alpha(p, float2(5, 5), float2(30, 30), no_radii, 4, 1, float2(0, 0),
                                    float2(40, 40), no_radii),
                  0.0f)
            << p.x << "," << p.y;
    }
    // Inside, one minus the blurred coverage of its bounds.
    float in_bounds = ref::shadow_alpha(float2(20, 20), float2(5, 5), float2(30, 30), no_radii, 4, 1,
                                        float2(0, 0), float2(40, 40), no_radii);
    // x = 1 is one blur radius outside the bounds, which begin at 5. Their blurred coverage is
    // below one half there, so its complement, the inner shadow, is strong. At (20, 20), 15 from
    // each side of the bounds, the coverage is nearly 1 and almost no shadow is left.
    float near_edge = ref::shadow_alpha(float2(1, 20), float2(5, 5), float2(30, 30), no_radii, 4, 1,
                                        float2(0, 0), float2(40, 40), no_radii);
    EXPECT_LT(in_bounds, 0.03f);
    EXPECT_GT(near_edge, 0.6f);
}

TEST(ShaderReference, AWavyUnderlineFollowsItsSine) {
    const float2 origin(100, 50), size(200, 6);
    // Takes coordinates relative to the underline's origin, so the expected positions can be read
    // as distances along the wave.
    auto alpha = [&](float x, float y) {
        return ref::underline_alpha(float2(100 + x, 50 + y), origin, size, 1, 1);
    };
    // The wave swings 0.8 about the middle of the 6-high box, y = 3, giving 3.8 and 2.2. One
    // quarter of the wavelength of 36 is 9, and three quarters are 27.
    EXPECT_NEAR(alpha(9, 3.8f), 1, 1e-3) << "a crest a quarter wavelength in";
    EXPECT_NEAR(alpha(27, 2.2f), 1, 1e-3) << "a trough three quarters in";
    EXPECT_EQ(alpha(9, 2.2f), 0.0f) << "not where the trough would be";
    EXPECT_NEAR(alpha(36 + 9, 3.8f), 1, 1e-3) << "the wavelength is 36";
    // With the last argument 0 the whole rectangle is the line: the point is 0.1 above the bottom
    // of a 6-high box and still fully covered, although the thickness passed is 1.
    EXPECT_EQ(ref::underline_alpha(float2(100, 55.9f), origin, size, 1, 0), 1.0f) << "a straight line";
}

TEST(ShaderReference, TextContrastAndGamma) {
    const float4 no_gamma(0, 0, 0, 0);
    // Black text gets the full contrast k = 1, and a (k + 1) / (a k + 1) gives 0.5 * 2 / 1.5 =
    // 2/3. For white text the contrast drops to nothing, so the coverage stays 0.5. Zero gamma
    // ratios keep the gamma term out of both.
    EXPECT_NEAR(ref::apply_contrast_and_gamma_correction(0.5f, float3(0, 0, 0), 1, no_gamma), 2.0f / 3, 1e-6);
    EXPECT_NEAR(ref::apply_contrast_and_gamma_correction(0.5f, float3(1, 1, 1), 1, no_gamma), 0.5f, 1e-6);
    // Half the contrast at brightness 0.625.
    EXPECT_NEAR(ref::light_on_dark_contrast(1, float3(0.625f, 0.625f, 0.625f)), 0.5f, 1e-5);
    // The gamma term: a + a (1 - a) ((g.x b + g.y) a + (g.z b + g.w)).
    EXPECT_NEAR(ref::apply_alpha_correction(0.5f, 1, float4(1, 2, 3, 4)), 0.5f + 0.25f * (3 * 0.5f + 7),
                1e-6);
    // With contrast 0 and just g.z set, the gamma term shrinks to a (1 - a) b, which is 0.25 b.
    // Each channel must use its own component of the text colour as b, giving 0.5 for red and 0.75
    // for green.
    float3 per_channel = ref::apply_contrast_and_gamma_correction3(float3(0.5f, 0.5f, 0.5f), float3(0, 1, 0),
                                                                   0, float4(0, 0, 1, 0));
    EXPECT_NEAR(per_channel.x, 0.5f, 1e-6) << "b = 0 for the red channel";
    EXPECT_NEAR(per_channel.y, 0.75f, 1e-6) << "b = 1 for the green channel";
}

TEST(ShaderReference, SubpixelCoverageSwapsRedAndBlueForBgr) {
    float3 rgb = ref::subpixel_coverage(float3(0.1f, 0.2f, 0.3f), 0);
    float3 bgr = ref::subpixel_coverage(float3(0.1f, 0.2f, 0.3f), 1);
    // Exact comparison works because the values are only reordered, never computed with.
    EXPECT_EQ(rgb.x, 0.1f);
    EXPECT_EQ(rgb.z, 0.3f);
    EXPECT_EQ(bgr.x, 0.3f);
    EXPECT_EQ(bgr.y, 0.2f);
    EXPECT_EQ(bgr.z, 0.1f);
}

TEST(ShaderReference, Backgrounds) {
    const float2 origin(0, 0), size(100, 10);
    const float4 red(1, 0, 0, 1), blue(0, 0, 1, 1);
    // A gradient at 90 degrees runs left to right; dithering moves it by at most 2/255.
    float4 left = ref::background_color(float2(0.5f, 5), origin, size, 1, 0, red, 90, red, 0, blue, 1);
    float4 right = ref::background_color(float2(99.5f, 5), origin, size, 1, 0, red, 90, red, 0, blue, 1);
    // The pixel centre at 0.5 is 0.005 of the way along, so red is 0.995. The tolerance of 0.02
    // covers that and the dithering's 0.008.
    EXPECT_NEAR(left.x, 1, 0.02f);
    EXPECT_NEAR(right.z, 1, 0.02f);
    EXPECT_NEAR(right.x, 0, 0.02f);
    // Oklab stops come back to the same colour at their ends.
    float4 ok = ref::background_color(float2(0.5f, 5), origin, size, 1, 1, red, 90,
                                      ref::prepare_stop_color(float4(0, 1, 0.5f, 1), 1), 0,
                                      ref::prepare_stop_color(float4(2.0f / 3, 1, 0.5f, 1), 1), 1);
    EXPECT_NEAR(ok.x, 1, 0.03f);
    // A checkerboard of 5-pixel squares.
    EXPECT_EQ(ref::background_color(float2(2, 2), origin, size, 3, 0, red, 5, red, 0, red, 1).w, 0.0f);
    // x = 7 is in column 1 and y = 2 in row 0, an odd sum, which is coloured. x = 2 is in column
    // 0, an even sum, which is left transparent.
    EXPECT_EQ(ref::background_color(float2(7, 2), origin, size, 3, 0, red, 5, red, 0, red, 1).w, 1.0f);
    // Solid.
    expect_color(ref::background_color(float2(7, 2), origin, size, 0, 0, blue, 0, red, 0, red, 1), 0, 0, 1, 1,
                 "solid");
}

TEST(ShaderReference, PolychromeSpritesInGreyAndFaded) {
    // Pure red leaves just its luminance weight, 0.2126, in all three channels. The opacity of 0.5
    // scales alpha and not the colour.
    float4 grey = ref::polychrome_color(float4(1, 0, 0, 1), 1, 0.5f, float2(5, 5), float2(0, 0),
                                        float2(10, 10), no_radii);
    expect_color(grey, 0.2126f, 0.2126f, 0.2126f, 0.5f, "grey, half opacity");
}
