// Tests of the DirectWrite text system under Wine: fonts, metrics and line layout.

#include "win/direct_write_text_system.h"

#include "vela/app.h"
#include "vela/app_window.h"
#include "vela/backend/atlas.h"
#include "vela/div.h"
#include "vela/element_debug.h"
#include "vela/headless/headless_window.h"
#include "vela/log_capture.h"
#include "vela/scene.h"
#include "vela/testing/test_app.h"
#include "vela/text.h"
#include "vela/text_layout.h"
#include "vela/windows/directx_atlas.h"
#include "win/directx_atlas_d3d.h"

#include "qv-testing/testing.h"

#include <dwrite_3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace vela;

namespace {

FontData test_font(std::string_view file) {
    auto bytes = qv::testing::read_file(qv::testing::program_dir() / "test-fonts" / file);
    return FontData::owned(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<FontData> fonts(std::initializer_list<std::string_view> files) {
    std::vector<FontData> out;
    for (auto file : files)
        out.push_back(test_font(file));
    return out;
}

Font family(std::string name) {
    Font font;
    font.family = std::move(name);
    return font;
}

bool contains(const std::vector<std::string>& messages, std::string_view text) {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
}

// The bytes of a one-byte-per-pixel texture's rectangle, read back through a staging copy.
std::vector<std::uint8_t> read_back_r8(const DirectXDevices& devices, ID3D11Texture2D* texture,
                                       Bounds<std::int32_t> rect) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    if (FAILED(devices.device->CreateTexture2D(&desc, nullptr, &staging))) return {};
    std::vector<std::uint8_t> bytes;
    std::lock_guard lock(*devices.context_mutex);
    devices.device_context->CopyResource(staging.Get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(devices.device_context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return {};
    for (std::int32_t y = 0; y < rect.size.height; ++y) {
        auto* row = static_cast<const std::uint8_t*>(mapped.pData) + (rect.origin.y + y) * mapped.RowPitch +
                    rect.origin.x;
        bytes.insert(bytes.end(), row, row + rect.size.width);
    }
    devices.device_context->Unmap(staging.Get(), 0);
    return bytes;
}

std::shared_ptr<DirectWriteTextSystem> new_system(const DirectXDevices* devices = nullptr) {
    auto system = new_direct_write_text_system(devices);
    EXPECT_TRUE(system) << (system ? "" : system.error().to_string());
    return system ? *system : nullptr;
}

class TextSystemFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        system = new_system();
        ASSERT_TRUE(system);
        ASSERT_TRUE(system->add_fonts(fonts({"vela-test.ttf"})));
        auto id = system->font_id(family("Vela Test"));
        ASSERT_TRUE(id) << id.error().to_string();
        vela_test = *id;
    }
    RenderGlyphParams glyph(char32_t c, float size = 10) {
        RenderGlyphParams params;
        params.font_id = vela_test;
        params.glyph_id = *system->glyph_for_char(vela_test, c);
        params.font_size = size;
        params.scale_factor = 1;
        return params;
    }
    std::shared_ptr<DirectWriteTextSystem> system;
    FontId vela_test{};
};

}  // namespace

// The test command names DejaVu Sans as Wine's icon-title font, a family DirectWrite finds.
TEST(DirectWriteTextSystem, CreationNamesTheUiFontAndTheRenderingMode) {
    LOGFONTW icon_font{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(icon_font), &icon_font, 0));
    std::string face;
    for (const wchar_t* c = icon_font.lfFaceName; *c; ++c)
        face += char(*c);
    ScopedLogCapture capture;
    auto system = new_system();
    ASSERT_TRUE(system);
    EXPECT_TRUE(contains(capture.take_messages(), "Use " + face + " as UI font.")) << face;
    EXPECT_TRUE(system->font_id(family(".SystemUIFont"))) << face << " is not found by DirectWrite";
    EXPECT_EQ(system->text_rendering_mode(), TextRenderingMode::grayscale);
}

TEST(DirectWriteTextSystem, AddedFontsAreFoundWithTheirMetrics) {
    auto system = new_system();
    ASSERT_TRUE(system);
    auto missing = system->font_id(family("Vela Test"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "Failed to select font: " + family("Vela Test").debug_text());

    ASSERT_TRUE(system->add_fonts(fonts({"vela-test.ttf"})));
    auto id = system->font_id(family("Vela Test"));
    ASSERT_TRUE(id) << id.error().to_string();
    auto metrics = system->font_metrics(*id);
    EXPECT_EQ(metrics.units_per_em, 1000u);
    EXPECT_EQ(metrics.ascent, 900);
    EXPECT_EQ(metrics.descent, -200);
    auto a = system->glyph_for_char(*id, 'A');
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, 1u);
    EXPECT_EQ(system->glyph_for_char(*id, 'Z'), std::optional<GlyphId>(0));
    auto bounds = system->typographic_bounds(*id, *a);
    ASSERT_TRUE(bounds);
    EXPECT_EQ(*bounds, (Bounds<float>{{50, 0}, {400, 700}}));
    EXPECT_EQ(system->advance(*id, *a), (Result<Size<float>>(Size<float>{500, 0})));

    EXPECT_EQ(system->font_id(family("Vela Test")), (Result<FontId>(*id)));
    ASSERT_TRUE(system->add_fonts(fonts({"consolas-copy.ttf"})));
    EXPECT_EQ(system->font_id(family("Vela Test")), (Result<FontId>(*id)));
    EXPECT_EQ(system->font_metrics(*id).units_per_em, 1000u);

    auto names = system->all_font_names();
    auto dejavu = std::find(names.begin(), names.end(), "DejaVu Sans Mono");
    auto vela = std::find(names.begin(), names.end(), "Vela Test");
    ASSERT_NE(dejavu, names.end());
    ASSERT_NE(vela, names.end());
    EXPECT_LT(dejavu, vela);
}

TEST(DirectWriteTextSystem, AnIdNeverIssuedIsNeverReadOutOfRange) {
    ScopedLogCapture capture;
    auto system = new_system();
    ASSERT_TRUE(system);
    FontId unknown{7};
    EXPECT_EQ(system->typographic_bounds(unknown, 1).error().to_string(), "unknown font id 7");
    EXPECT_EQ(system->advance(unknown, 1).error().to_string(), "unknown font id 7");
    EXPECT_EQ(system->font_metrics(unknown), FontMetrics{});
    EXPECT_TRUE(contains(capture.take_messages(), "unknown font id 7"));
    EXPECT_EQ(system->glyph_for_char(unknown, 'A'), std::nullopt);
    FontRun run{1, unknown};
    auto line = system->layout_line("A", 10, std::span(&run, 1));
    EXPECT_EQ(line.len, 0u);
    EXPECT_TRUE(line.runs.empty());
}

TEST(DirectWriteTextSystem, AddedFontsWinOverInstalledOnesAndAliasesResolve) {
    auto installed = new_system();
    ASSERT_TRUE(installed);
    auto mono = installed->font_id(family("DejaVu Sans Mono"));
    ASSERT_TRUE(mono) << mono.error().to_string();
    EXPECT_EQ(installed->font_metrics(*mono).units_per_em, 2048u);

    auto system = new_system();
    ASSERT_TRUE(system);
    ASSERT_TRUE(system->add_fonts(fonts({"dejavu-sans-mono-copy.ttf"})));
    auto copy = system->font_id(family("DejaVu Sans Mono"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(system->font_metrics(*copy).units_per_em, 1000u);

    EXPECT_FALSE(system->font_id(family("monospace")));
    ASSERT_TRUE(system->add_fonts(fonts({"consolas-copy.ttf"})));
    auto alias = system->font_id(family("monospace"));
    ASSERT_TRUE(alias) << alias.error().to_string();
    EXPECT_EQ(system->font_metrics(*alias).units_per_em, 1000u);
}

TEST_F(TextSystemFixture, ALineOfOneRunGivesItsGlyphsAndMetrics) {
    FontRun run{2, vela_test};
    auto line = system->layout_line("AA", 10, std::span(&run, 1));
    ASSERT_EQ(line.runs.size(), 1u);
    ASSERT_EQ(line.runs[0].glyphs.size(), 2u);
    EXPECT_EQ(line.runs[0].font_id, vela_test);
    EXPECT_EQ(line.runs[0].glyphs[0].index, 0u);
    EXPECT_EQ(line.runs[0].glyphs[1].index, 1u);
    EXPECT_EQ(line.runs[0].glyphs[0].position.x, 0);
    EXPECT_EQ(line.runs[0].glyphs[1].position.x, 5);
    EXPECT_EQ(line.width, 10);
    EXPECT_EQ(line.ascent, 9);
    EXPECT_EQ(line.descent, 2);
    EXPECT_EQ(line.len, 2u);

    FontRun two[] = {{1, vela_test}, {1, vela_test}};
    EXPECT_EQ(system->layout_line("AA", 10, two).runs.size(), 2u);

    FontRun five{9, vela_test};
    auto lines = system->layout_line("A\nA\nA\nA\nA", 10, std::span(&five, 1));
    EXPECT_EQ(lines.len, 9u);
    EXPECT_EQ(lines.ascent, 9);

    EXPECT_EQ(system->layout_line("AA", 10, {}).len, 0u);
}

// A line of printable ASCII in one font is shaped by the text analyser once that road gave
// a layout's very glyphs for the font at the size (the first such line is laid out and
// shaped both ways); every line comes out as a layout makes it, whichever road it took,
// and so does each as a grid's line: the same glyphs at the grid's advance.
TEST_F(TextSystemFixture, LinesTheAnalyserShapesAreAsALayoutMakesThem) {
    auto laid_out_only = new_system();
    ASSERT_TRUE(laid_out_only);
    ASSERT_TRUE(laid_out_only->add_fonts(fonts({"vela-test.ttf"})));
    laid_out_only->set_simple_lines(false);
    const Font mono = family("DejaVu Sans Mono");
    const Font sans = family("DejaVu Sans");
    Font no_ligatures = sans;
    no_ligatures.features = {{"liga", 0}};
    Font bold = sans;
    bold.weight = 700;
    struct Case {
        const char* name;
        Font font;
        float size;
        std::string text;
        // Whether the line took the analyser's road, and then as a grid's line.
        bool analysed;
        bool grid_analysed;
    };
    const Case cases[] = {
        {"a font's first line at a size", mono, 13, "-rw-r--r--  1 user staff  4096 Dec 17 15:33 notes.txt",
         false, true},
        {"a listing line", mono, 13, "drwxr-xr-x  2 user staff  4096 Dec 17 15:34 src/", true, true},
        {"leading blanks", mono, 13, "   total 48", true, true},
        {"blanks only", mono, 13, "        ", false, false},
        {"trailing blanks", mono, 13, "total 48   ", false, false},
        {"signs and digits", mono, 13, "12:34 + (5) = [17]; {x} <y> ~ `q` \"s\" 'c' | \\ ^ _ @ # $ % & * ! ?",
         true, true},
        {"the first line at another size", mono, 13.5f, "ls -l", false, true},
        {"a line at that size", mono, 13.5f, "echo $PATH", true, true},
        {"kerned pairs, first", sans, 10.5f, "AVATAR To WAVE", false, true},
        {"kerned pairs", sans, 10.5f, "Ty Yo VA LT P. F,", true, true},
        {"ligatures", sans, 10.5f, "office flow affluent fjord", true, true},
        {"ligatures off, first", no_ligatures, 10.5f, "office", false, true},
        {"ligatures off", no_ligatures, 10.5f, "flow affluent", true, true},
        {"bold, first", bold, 12, "Bold", false, true},
        {"bold", bold, 12, "text in bold", true, true},
        {"a letter of two bytes", mono, 13, "na\xC3\xAFve", false, false},
        {"a tab", mono, 13, "a\tb", false, false},
        {"the test font's first line", family("Vela Test"), 10, "AA", false, true},
        {"a character the font lacks, from a fallback", family("Vela Test"), 10, "AZA", false, false},
        {"a line of the test font", family("Vela Test"), 10, "AAA", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto id = system->font_id(c.font);
        auto other_id = laid_out_only->font_id(c.font);
        ASSERT_TRUE(id && other_id);
        FontRun run{c.text.size(), *id};
        FontRun other_run{c.text.size(), *other_id};
        auto same = [&](const LineLayout& line, const LineLayout& expected) {
            ASSERT_FALSE(expected.runs.empty());
            EXPECT_EQ(line.len, expected.len);
            EXPECT_EQ(line.width, expected.width);
            EXPECT_EQ(line.ascent, expected.ascent);
            EXPECT_EQ(line.descent, expected.descent);
            ASSERT_EQ(line.runs.size(), expected.runs.size());
            for (std::size_t r = 0; r < line.runs.size(); ++r) {
                // Ids are each system's own: a run of the line's font has it in both.
                EXPECT_EQ(line.runs[r].font_id == *id, expected.runs[r].font_id == *other_id);
                EXPECT_EQ(line.runs[r].glyphs, expected.runs[r].glyphs);
            }
        };
        std::size_t before = system->lines_laid_out_simply();
        same(system->layout_line(c.text, c.size, std::span(&run, 1)),
             laid_out_only->layout_line(c.text, c.size, std::span(&other_run, 1)));
        EXPECT_EQ(system->lines_laid_out_simply() - before, c.analysed ? 1u : 0u);
        // A grid's line: its first line at a size is the one after it, already shaped.
        before = system->lines_laid_out_simply();
        const float advance = c.size * 0.6f;
        const LineLayout grid = system->layout_grid_line(c.text, c.size, std::span(&run, 1), advance);
        same(grid, laid_out_only->layout_grid_line(c.text, c.size, std::span(&other_run, 1), advance));
        EXPECT_EQ(system->lines_laid_out_simply() - before, c.grid_analysed ? 1u : 0u);
        float x = 0;
        for (const ShapedRun& r : grid.runs) {
            for (const ShapedGlyph& glyph : r.glyphs) {
                EXPECT_EQ(glyph.position.x, x);
                x += advance;
            }
        }
        EXPECT_EQ(grid.width, x);
    }
    EXPECT_EQ(laid_out_only->lines_laid_out_simply(), 0u);
}

TEST_F(TextSystemFixture, RunsOfCharactersOfSeveralBytesCoverTheirOwnUnits) {
    auto mono = system->font_id(family("DejaVu Sans Mono"));
    ASSERT_TRUE(mono);
    // U+263A (3 bytes, one unit), U+1F600 (4 bytes, two units), then "A" in another font.
    std::string text =
        "\xE2\x98\xBA\xF0\x9F\x98\x80"
        "A";
    FontRun runs[] = {{7, vela_test}, {1, *mono}};
    auto line = system->layout_line(text, 10, runs);
    ASSERT_EQ(line.len, 8u);
    ASSERT_FALSE(line.runs.empty());
    const auto& last = line.runs.back();
    EXPECT_EQ(last.font_id, *mono);
    ASSERT_EQ(last.glyphs.size(), 1u);
    EXPECT_EQ(last.glyphs[0].index, 7u);
    EXPECT_EQ(line.runs.front().font_id, vela_test);
    EXPECT_EQ(line.runs.front().glyphs.front().index, 0u);
}

TEST_F(TextSystemFixture, AFaceOfAGlyphRunNotSeenBeforeGetsAnIdOnce) {
    auto sans = system->font_id(family("DejaVu Sans"));
    ASSERT_TRUE(sans);
    // Another face object of an installed family, as fallback would hand it over.
    ComPtr<IDWriteFactory> factory;
    ASSERT_TRUE(SUCCEEDED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_ISOLATED, __uuidof(IDWriteFactory),
                                              reinterpret_cast<IUnknown**>(factory.GetAddressOf()))));
    ComPtr<IDWriteFontCollection> collection;
    ASSERT_TRUE(SUCCEEDED(factory->GetSystemFontCollection(&collection, FALSE)));
    UINT32 index = 0;
    BOOL exists = FALSE;
    ASSERT_TRUE(SUCCEEDED(collection->FindFamilyName(L"DejaVu Serif", &index, &exists)) && exists);
    ComPtr<IDWriteFontFamily> serif;
    ComPtr<IDWriteFont> font;
    ComPtr<IDWriteFontFace> face;
    ASSERT_TRUE(SUCCEEDED(collection->GetFontFamily(index, &serif)));
    ASSERT_TRUE(SUCCEEDED(serif->GetFirstMatchingFont(DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                                      DWRITE_FONT_STYLE_NORMAL, &font)));
    ASSERT_TRUE(SUCCEEDED(font->CreateFontFace(&face)));
    auto references = [&] {
        face->AddRef();
        return face->Release();
    };
    ULONG before = references();
    std::uint16_t glyphs[] = {36, 37};
    auto first = system->collect_glyph_run_for_test(face.Get(), u"ab", glyphs);
    ASSERT_TRUE(first) << first.error().to_string();
    // The face stays held while the face map knows it, so no later face that comes
    // to live at its address is taken for it.
    EXPECT_EQ(references(), before + 1);
    ASSERT_EQ(first->size(), 1u);
    FontId id = (*first)[0].font_id;
    EXPECT_NE(id, vela_test);
    EXPECT_NE(id, *sans);
    EXPECT_EQ((*first)[0].glyphs[1].index, 1u);
    auto second = system->collect_glyph_run_for_test(face.Get(), u"ab", glyphs);
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)[0].font_id, id);
}

TEST(DirectWriteTextSystem, FallbackFamiliesThatAreMissingAreSkipped) {
    ScopedLogCapture capture;
    auto system = new_system();
    ASSERT_TRUE(system);
    Font font = family("DejaVu Sans");
    font.fallbacks = std::vector<std::string>{"DejaVu Sans Mono", "No Such Family"};
    capture.take();
    auto id = system->font_id(font);
    ASSERT_TRUE(id) << id.error().to_string();
    auto records = capture.take();
    std::vector<std::string> errors;
    for (const auto& record : records)
        if (record.level == LogLevel::error) errors.push_back(record.message);
    // The missing family is skipped without a word; Wine's system fallback cannot be
    // added to a builder: one error line for it, and the font has no custom fallback.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Failed to add the system font fallback: ", 0), 0u) << errors[0];
}

TEST_F(TextSystemFixture, PlainGlyphsRasteriseWithRealCoverage) {
    auto a = glyph('A');
    auto bounds = system->glyph_raster_bounds(a);
    ASSERT_TRUE(bounds) << bounds.error().to_string();
    EXPECT_EQ(*bounds, (Bounds<std::int32_t>{{0, -7}, {5, 7}}));
    auto bitmap = system->rasterize_glyph(a, *bounds);
    ASSERT_TRUE(bitmap) << bitmap.error().to_string();
    std::vector<std::uint8_t> row = {128, 255, 255, 255, 128};
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < 7; ++i)
        expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_EQ(bitmap->bytes, expected);
    EXPECT_EQ(bitmap->size, (Size<std::int32_t>{5, 7}));

    a.subpixel_rendering = true;
    auto sub_bounds = system->glyph_raster_bounds(a);
    ASSERT_TRUE(sub_bounds);
    auto subpixel = system->rasterize_glyph(a, *sub_bounds);
    ASSERT_TRUE(subpixel);
    std::vector<std::uint8_t> sub_expected;
    for (auto c : expected)
        sub_expected.insert(sub_expected.end(), {c, c, c, 0});
    EXPECT_EQ(subpixel->bytes, sub_expected);

    auto space = glyph(' ');
    auto empty = system->glyph_raster_bounds(space);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, Bounds<std::int32_t>{});
    EXPECT_EQ(system->rasterize_glyph(space, *empty).error().to_string(), "glyph bounds are empty");
}

// A plain glyph's pixels are made with its bounds and held for its rasterisation, which
// answers what a text system that held nothing makes; each size, rendering and position
// is a glyph of its own, a glyph with no ink holds none, and other bounds are rasterised
// anew without taking the glyph's place.
TEST_F(TextSystemFixture, AGlyphsPixelsAreMadeWithItsBoundsAndHeldForItsRasterisation) {
    auto other = new_system();
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->add_fonts(fonts({"vela-test.ttf"})));
    auto other_id = other->font_id(family("Vela Test"));
    ASSERT_TRUE(other_id);

    for (bool subpixel : {false, true}) {
        auto a = glyph('A');
        a.subpixel_rendering = subpixel;
        EXPECT_FALSE(system->holds_glyph_pixels(a)) << subpixel;
        auto bounds = system->glyph_raster_bounds(a);
        ASSERT_TRUE(bounds) << bounds.error().to_string();
        EXPECT_TRUE(system->holds_glyph_pixels(a)) << subpixel;
        for (auto apart : {glyph('A', 20), glyph('B')}) {
            apart.subpixel_rendering = subpixel;
            EXPECT_FALSE(system->holds_glyph_pixels(apart)) << subpixel;
        }
        auto shifted = a;
        shifted.subpixel_variant = {2, 0};
        EXPECT_FALSE(system->holds_glyph_pixels(shifted)) << subpixel;

        auto held = system->rasterize_glyph(a, *bounds);
        ASSERT_TRUE(held) << held.error().to_string();
        auto fresh_params = a;
        fresh_params.font_id = *other_id;
        EXPECT_FALSE(other->holds_glyph_pixels(fresh_params));
        auto fresh = other->rasterize_glyph(fresh_params, *bounds);
        ASSERT_TRUE(fresh) << fresh.error().to_string();
        EXPECT_EQ(held->size, bounds->size);
        EXPECT_EQ(*held, *fresh) << subpixel;
        // Without its bounds asked for, a rasterisation holds nothing.
        EXPECT_FALSE(other->holds_glyph_pixels(fresh_params));

        // Other bounds are rasterised anew, and the glyph's own stay its bounds.
        Bounds<std::int32_t> wider = *bounds;
        wider.size.width += 2;
        auto anew = system->rasterize_glyph(a, wider);
        ASSERT_TRUE(anew);
        EXPECT_EQ(anew->size, wider.size);
        EXPECT_EQ(*system->glyph_raster_bounds(a), *bounds);
        EXPECT_EQ(*system->rasterize_glyph(a, *bounds), *fresh);
    }

    auto space = glyph(' ');
    auto empty = system->glyph_raster_bounds(space);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(system->holds_glyph_pixels(space));
}

TEST_F(TextSystemFixture, AGlyphTileReadsBackFromTheAtlas) {
    auto devices = create_directx_devices();
    ASSERT_TRUE(devices);
    DirectXAtlas atlas(d3d_atlas_gpu(*devices));
    auto a = glyph('A');
    auto tile = atlas.get_or_insert_tile(AtlasKey::for_glyph(a), [&]() -> Result<std::optional<Bitmap>> {
        auto bounds = system->glyph_raster_bounds(a);
        if (!bounds) return fail(bounds.error());
        auto bitmap = system->rasterize_glyph(a, *bounds);
        if (!bitmap) return fail(bitmap.error());
        return std::optional<Bitmap>(std::move(*bitmap));
    });
    ASSERT_TRUE(tile && *tile);
    EXPECT_EQ((*tile)->texture_id.kind, AtlasTextureKind::monochrome);
    auto texture = atlas.texture_view((*tile)->texture_id);
    ASSERT_TRUE(texture);
    auto* d3d = static_cast<D3DAtlasTexture*>(texture.get());
    auto tile_bytes = read_back_r8(*devices, d3d->texture(), {(*tile)->bounds.origin, {5, 7}});
    auto direct = system->rasterize_glyph(a, *system->glyph_raster_bounds(a));
    ASSERT_TRUE(direct);
    EXPECT_EQ(tile_bytes, direct->bytes);
}

TEST_F(TextSystemFixture, ColourGlyphsAreEmojiAndFallBackToBlackWithoutAGpu) {
    FontRun run{4, vela_test};
    auto line = system->layout_line(
        "\xE2\x98\xBA"
        "A",
        10, std::span(&run, 1));
    ASSERT_EQ(line.runs.size(), 1u);
    ASSERT_EQ(line.runs[0].glyphs.size(), 2u);
    EXPECT_TRUE(line.runs[0].glyphs[0].is_emoji);
    EXPECT_FALSE(line.runs[0].glyphs[1].is_emoji);
    EXPECT_EQ(line.runs[0].glyphs[1].index, 3u);

    auto smiley = glyph(0x263A);
    smiley.is_emoji = true;
    auto bounds = system->glyph_raster_bounds(smiley);
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->size, (Size<std::int32_t>{8, 8}));
    std::vector<std::uint8_t> black;
    for (int i = 0; i < 64; ++i)
        black.insert(black.end(), {0, 0, 0, 255});
    for (bool subpixel : {false, true}) {
        smiley.subpixel_rendering = subpixel;
        auto bitmap = system->rasterize_glyph(smiley, *bounds);
        ASSERT_TRUE(bitmap) << bitmap.error().to_string();
        EXPECT_EQ(bitmap->bytes, black) << "subpixel " << subpixel;
    }
    EXPECT_EQ(system->color_glyph_layers(smiley, *bounds).error().to_string(),
              "rasterizing color glyphs needs a GPU, which headless mode has none of");
}

TEST_F(TextSystemFixture, WithTheGpuStateColourGlyphsSplitIntoLayers) {
    auto devices = create_directx_devices();
    ASSERT_TRUE(devices);
    ASSERT_TRUE(system->update_text_gpu_state(*devices));
    EXPECT_TRUE(system->has_text_gpu_state());
    auto smiley = glyph(0x263A);
    smiley.is_emoji = true;
    auto bounds = system->glyph_raster_bounds(smiley);
    ASSERT_TRUE(bounds);
    auto layers = system->color_glyph_layers(smiley, *bounds);
    ASSERT_TRUE(layers) << layers.error().to_string();
    ASSERT_EQ(layers->size(), 2u);
    EXPECT_EQ((*layers)[0].bounds, (Bounds<std::int32_t>{{0, 0}, {4, 8}}));
    EXPECT_EQ((*layers)[0].color, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ((*layers)[1].bounds, (Bounds<std::int32_t>{{4, 0}, {4, 8}}));
    EXPECT_EQ((*layers)[1].color, (std::array<float, 4>{0, 0, 1, 1}));
    // Each layer's texture holds its mask: both squares cover their 4 x 8 pixels whole.
    for (const auto& layer : *layers) {
        D3D11_TEXTURE2D_DESC desc{};
        layer.texture->GetDesc(&desc);
        EXPECT_EQ(desc.Format, DXGI_FORMAT_R8_UNORM);
        auto mask = read_back_r8(*devices, layer.texture.Get(), {{0, 0}, {4, 8}});
        EXPECT_EQ(mask, std::vector<std::uint8_t>(32, 255));
    }
    // The colour-glyph shader paints each layer in its colour over its mask: red on the
    // left half, blue on the right, opaque (blue, green, red, alpha bytes).
    auto bitmap = system->rasterize_glyph(smiley, *bounds);
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->bytes.size(), 256u);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const auto* pixel = &bitmap->bytes[std::size_t(y * 8 + x) * 4];
            std::vector<int> got(pixel, pixel + 4);
            EXPECT_EQ(got, x < 4 ? (std::vector<int>{0, 0, 255, 255}) : (std::vector<int>{255, 0, 0, 255}))
                << x << "," << y;
        }
    }

    system->drop_text_gpu_state();
    EXPECT_FALSE(system->has_text_gpu_state());
}

TEST_F(TextSystemFixture, AGpuStateThatCannotBeMadeKeepsTheOldOne) {
    auto devices = create_directx_devices();
    ASSERT_TRUE(devices);
    ASSERT_TRUE(system->update_text_gpu_state(*devices));
    std::vector<int> pauses;
    system->set_recovery_sleep(
        [&](std::chrono::milliseconds pause) { pauses.push_back(int(pause.count())); });
    system->set_gpu_state_factory(
        [](const DirectXDevices&) -> Result<TextGpuState> { return fail("device removed"); });
    auto result = system->update_text_gpu_state(*devices);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(),
              "DirectXRenderer failed to recover from lost device after multiple attempts: Recreating GPU "
              "state for "
              "DirectWrite: device removed");
    EXPECT_EQ(pauses, (std::vector<int>{110, 120, 130, 140}));
    EXPECT_TRUE(system->has_text_gpu_state());
}

namespace {

// Lines that read right to left, whole or in part; every character in the basic plane.
const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";
const std::string arabic = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85";
const std::string hebrew_with_digits_and_latin = "ab " + hebrew.substr(0, 8) + " 12 " + hebrew.substr(9) + " cd";

// Each UTF-16 unit's byte offset in the text (every character in the basic plane).
std::vector<std::size_t> unit_bytes(const std::string& text) {
    std::vector<std::size_t> bytes;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) bytes.push_back(i);
    return bytes;
}

struct PlacedGlyph {
    float x = 0;
    std::size_t index = 0;
    bool right_to_left = false;
};

std::vector<PlacedGlyph> placed(const LineLayout& line) {
    std::vector<PlacedGlyph> out;
    for (const auto& run : line.runs)
        for (const auto& glyph : run.glyphs)
            out.push_back({glyph.position.x, glyph.index, run.right_to_left});
    return out;
}

// The advance of each cluster of the text in DejaVu Sans at the size, as a DirectWrite
// layout measures it, by the byte offset of its first character.
std::map<std::size_t, float> cluster_widths(const std::string& text, float size) {
    std::map<std::size_t, float> widths;
    ComPtr<IDWriteFactory> factory;
    EXPECT_TRUE(SUCCEEDED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_ISOLATED, __uuidof(IDWriteFactory),
                                              reinterpret_cast<IUnknown**>(factory.GetAddressOf()))));
    if (!factory) return widths;
    ComPtr<IDWriteTextFormat> format;
    EXPECT_TRUE(SUCCEEDED(factory->CreateTextFormat(L"DejaVu Sans", nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                                    DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, size,
                                                    L"en-us", &format)));
    if (!format) return widths;
    std::vector<std::size_t> bytes = unit_bytes(text);
    std::wstring wide(bytes.size(), L'\0');
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), int(wide.size())),
              int(wide.size()));
    ComPtr<IDWriteTextLayout> layout;
    EXPECT_TRUE(SUCCEEDED(factory->CreateTextLayout(wide.c_str(), UINT32(wide.size()), format.Get(), 10000,
                                                    10000, &layout)));
    if (!layout) return widths;
    std::vector<DWRITE_CLUSTER_METRICS> clusters(wide.size());
    UINT32 count = 0;
    EXPECT_TRUE(SUCCEEDED(layout->GetClusterMetrics(clusters.data(), UINT32(clusters.size()), &count)));
    std::size_t unit = 0;
    for (UINT32 c = 0; c < count && unit < bytes.size(); ++c) {
        widths[bytes[unit]] = clusters[c].width;
        unit += clusters[c].length;
    }
    return widths;
}

}  // namespace

// Hebrew and Arabic read right to left: the first character's glyph stands right of the
// last one's, the glyphs side by side at their clusters' advances and listed left to
// right as they stand. Digits and Latin words amid them stand as the bidi levels of the
// analysis order them, whatever order DirectWrite's layout draws its runs in. The carets
// of a line shaped from them stand at the characters' starts: the line's start at its
// right end.
TEST(DirectWriteTextSystem, RightToLeftTextReadsRightToLeft) {
    auto system = new_system();
    ASSERT_TRUE(system);
    auto sans = system->font_id(family("DejaVu Sans"));
    ASSERT_TRUE(sans) << sans.error().to_string();
    auto reversed = [](const std::string& text) {
        std::vector<std::size_t> bytes = unit_bytes(text);
        std::reverse(bytes.begin(), bytes.end());
        return bytes;
    };
    struct Case {
        std::string text;
        // The characters' byte offsets as their glyphs stand, left to right.
        std::vector<std::size_t> order;
    };
    const Case cases[] = {
        {hebrew, reversed(hebrew)},
        {arabic, reversed(arabic)},
        // "ab", then the right-to-left stretch turned round: the second word (with the space
        // before it), "12" in its own direction, the first word (with the space after it);
        // then " cd".
        {hebrew_with_digits_and_latin, {0, 1, 2, 21, 19, 17, 15, 14, 12, 13, 11, 9, 7, 5, 3, 23, 24, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FontRun run{c.text.size(), *sans};
        LineLayout line = system->layout_line(c.text, 20, std::span(&run, 1));
        std::vector<PlacedGlyph> glyphs = placed(line);
        std::vector<std::size_t> order;
        for (const PlacedGlyph& glyph : glyphs)
            order.push_back(glyph.index);
        EXPECT_EQ(order, c.order);

        // Side by side from the line's start to its end, each at its cluster's advance.
        std::map<std::size_t, float> widths = cluster_widths(c.text, 20);
        ASSERT_EQ(widths.size(), glyphs.size());
        float x = 0;
        for (const PlacedGlyph& glyph : glyphs) {
            EXPECT_NEAR(glyph.x, x, 0.01) << "the character at byte " << glyph.index;
            x = glyph.x + widths[glyph.index];
        }
        EXPECT_NEAR(x, line.width, 0.01);
    }

    TextShaper shaper(system);
    for (const std::string& text : {hebrew, arabic}) {
        TextRun run{text.size(), family("DejaVu Sans")};
        ShapedLine line = shaper.shape_line(text, 20, std::span(&run, 1));
        EXPECT_FLOAT_EQ(line.x_for_index(0), line.width()) << text;
        EXPECT_FLOAT_EQ(line.x_for_index(text.size()), 0) << text;
        EXPECT_EQ(line.index_for_x(line.width() - 1), 0u) << text;
    }
}

// A mark of Hebrew or Arabic (a vowel sign) stands over or under the letter before it:
// its ink's middle is inside that letter's advance. DirectWrite moves a mark along a
// right-to-left run's direction, leftward.
TEST(DirectWriteTextSystem, MarksOfRightToLeftTextStandOnTheirLetters) {
    auto system = new_system();
    ASSERT_TRUE(system);
    auto sans = system->font_id(family("DejaVu Sans"));
    ASSERT_TRUE(sans) << sans.error().to_string();
    const float em = float(system->font_metrics(*sans).units_per_em);
    // Shin with qamats, lamed, vav with holam, final mem; beh with kasra, teh with fatha.
    const std::string hebrew_with_vowels = "\xD7\xA9\xD6\xB8\xD7\x9C\xD7\x95\xD6\xB9\xD7\x9D";
    const std::string arabic_with_vowels = "\xD8\xA8\xD9\x90\xD8\xAA\xD9\x8E";
    const std::pair<const std::string*, std::vector<std::pair<std::size_t, std::size_t>>> cases[] = {
        {&hebrew_with_vowels, {{2, 0}, {8, 6}}},
        {&arabic_with_vowels, {{2, 0}, {6, 4}}},
    };
    for (const auto& [text, marks] : cases) {
        SCOPED_TRACE(*text);
        FontRun run{text->size(), *sans};
        LineLayout line = system->layout_line(*text, 20, std::span(&run, 1));
        auto glyph_at = [&](std::size_t index) -> const ShapedGlyph* {
            for (const auto& r : line.runs)
                for (const auto& glyph : r.glyphs)
                    if (glyph.index == index) return &glyph;
            return nullptr;
        };
        for (auto [mark_index, letter_index] : marks) {
            const ShapedGlyph* mark = glyph_at(mark_index);
            const ShapedGlyph* letter = glyph_at(letter_index);
            ASSERT_TRUE(mark && letter) << "no glyph for byte " << mark_index << " or " << letter_index;
            auto ink = system->typographic_bounds(*sans, mark->id);
            auto advance = system->advance(*sans, letter->id);
            ASSERT_TRUE(ink && advance);
            const float middle = mark->position.x + (ink->origin.x + ink->size.width / 2) * 20 / em;
            EXPECT_GE(middle, letter->position.x) << "the mark at byte " << mark_index;
            EXPECT_LE(middle, letter->position.x + advance->width * 20 / em) << "the mark at byte " << mark_index;
        }
    }
}

// A grid's line keeps its characters in its cells in the order of the text, as terminals
// do, whatever their direction.
TEST(DirectWriteTextSystem, AGridsLineKeepsRightToLeftCharactersInTheirCells) {
    auto system = new_system();
    ASSERT_TRUE(system);
    auto mono = system->font_id(family("DejaVu Sans Mono"));
    ASSERT_TRUE(mono) << mono.error().to_string();
    const std::string text = hebrew_with_digits_and_latin;
    FontRun run{text.size(), *mono};
    LineLayout line = system->layout_grid_line(text, 20, std::span(&run, 1), 12);
    std::vector<PlacedGlyph> glyphs = placed(line);
    ASSERT_EQ(glyphs.size(), unit_bytes(text).size());
    for (std::size_t g = 0; g < glyphs.size(); ++g) {
        EXPECT_EQ(glyphs[g].x, 12.0f * float(g));
        EXPECT_EQ(glyphs[g].index, unit_bytes(text)[g]) << "cell " << g;
        EXPECT_FALSE(glyphs[g].right_to_left);
    }
}

namespace {

// A long Hebrew dictation in DejaVu Sans, its first word red and its last one blue.
struct WrappedHebrew {
    std::string text;
    AnyElement render(Window&, Context<WrappedHebrew>&) {
        const std::size_t first_end = text.find(' ');
        const std::size_t last_start = text.rfind(' ') + 1;
        return div().font_family("DejaVu Sans").text_size(px(20)).line_height(px(30)).child(
            div().id("box").width(px(200)).child(
                vela::text(text).highlights(
                    {TextHighlight{.start = 0, .end = first_end, .color = rgb(0xFF0000)},
                     TextHighlight{.start = last_start, .end = text.size(), .color = rgb(0x0000FF)}})));
    }
};

}  // namespace

// A Hebrew paragraph wrapped in a narrow box is broken in the order of the text: its
// lines hold it from its first word on, the first word at the right end of the first
// line and the last word at the left end of the last line.
TEST(DirectWriteTextSystem, AWrappedHebrewParagraphStartsWithItsFirstWordAtTheRight) {
    auto system = new_system();
    ASSERT_TRUE(system);
    TestApp t;
    t.set_text_system(system);
    // "The meeting was put off to Thursday because of the stormy weather in the north."
    const std::string text =
        "\xD7\x94\xD7\xA4\xD7\x92\xD7\x99\xD7\xA9\xD7\x94 \xD7\xA0\xD7\x93\xD7\x97\xD7\xAA\xD7\x94 "
        "\xD7\x9C\xD7\x99\xD7\x95\xD7\x9D \xD7\x97\xD7\x9E\xD7\x99\xD7\xA9\xD7\x99 \xD7\x91\xD7\x92\xD7\x9C"
        "\xD7\x9C \xD7\x9E\xD7\x96\xD7\x92 \xD7\x94\xD7\x90\xD7\x95\xD7\x95\xD7\x99\xD7\xA8 \xD7\x94\xD7\xA1"
        "\xD7\x95\xD7\xA2\xD7\xA8 \xD7\x91\xD7\xA6\xD7\xA4\xD7\x95\xD7\x9F \xD7\x94\xD7\x90\xD7\xA8\xD7\xA5";
    WindowOptions options;
    options.bounds = WindowBounds{WindowBounds::State::windowed, Bounds<float>{{0, 0}, {400, 300}}};
    auto window = t->open_window(std::move(options), [&](Window&, App& cx) {
        return cx.new_entity<WrappedHebrew>([&](Context<WrappedHebrew>&) { return WrappedHebrew{text}; });
    });
    ASSERT_TRUE(window) << window.error().to_string();
    t.run_until_idle();
    const ElementDebugTree* tree = t.element_tree(*window);
    ASSERT_NE(tree, nullptr);
    const std::vector<std::string>& lines = tree->nodes[tree->find("box")->children.at(0)].lines;
    ASSERT_GE(lines.size(), 3u);
    std::string joined;
    for (const std::string& line : lines)
        joined += line;
    EXPECT_EQ(joined, text);
    EXPECT_EQ(lines.front().substr(0, text.find(' ')), text.substr(0, text.find(' ')));

    // Each line's glyphs by colour, left to right: r (the first word), b (the last), t.
    std::vector<std::vector<std::pair<float, char>>> shown(lines.size());
    for (const MonochromeSprite& sprite : t.window(*window)->last_scene()->monochrome_sprites) {
        const auto line = static_cast<std::size_t>(sprite.bounds.origin.y / 30);
        ASSERT_LT(line, shown.size());
        const char name = sprite.color == rgb(0xFF0000) ? 'r' : sprite.color == rgb(0x0000FF) ? 'b' : 't';
        shown[line].push_back({sprite.bounds.origin.x, name});
    }
    auto colours = [&](std::size_t line) {
        std::sort(shown[line].begin(), shown[line].end());
        std::string names;
        for (const auto& glyph : shown[line])
            names += glyph.second;
        return names;
    };
    // Six letters of the first word at the first line's right end, four of the last at
    // the last line's left end.
    const std::string first = colours(0);
    EXPECT_EQ(first.find('r'), first.size() - 6) << first;
    EXPECT_EQ(first.find_first_not_of('t'), first.size() - 6) << first;
    const std::string last = colours(lines.size() - 1);
    EXPECT_EQ(last.find_first_not_of('b'), 4u) << last;
    EXPECT_EQ(last.find('b', 4), std::string::npos) << last;
}
