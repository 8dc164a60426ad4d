#pragma once
// The DirectWrite text system's components and state, shared by its source files.

#include "direct_write_text_system.h"
#include "wide_string.h"
#include "win_error.h"

#include <d3d11.h>
#include <dwrite_3.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vela {

inline constexpr std::string_view direct_write_target = "vela_windows::direct_write";

struct FontInfo {
    ComPtr<IDWriteFontFace3> face;
    ComPtr<IDWriteTypography> typography;
    ComPtr<IDWriteFontCollection1> collection;
    std::wstring family_name;
    ComPtr<IDWriteFontFallback> fallback;
};

struct DirectWriteComponents {
    std::string ui_font_name;
    ComPtr<IDWriteFactory5> factory;
    ComPtr<IDWriteInMemoryFontFileLoader> loader;
    ComPtr<IDWriteFontSetBuilder1> builder;
    ComPtr<IDWriteTextRenderer> text_renderer;
    std::wstring locale;
};

// What the analyser road may shape of a font at a size: trusted once it gave the layout
// road's very glyphs on a line, with that line's metrics (those of any line the road takes:
// one font, no fallback) and the font's features as the layout applies them.
struct SimpleLineRoad {
    bool trusted = false;
    float ascent = 0;
    float descent = 0;
    std::vector<DWRITE_FONT_FEATURE> features;
};

// The arrays the analyser road fills for a line, kept from line to line.
struct AnalysedLineArrays {
    std::vector<UINT16> cluster_map;
    std::vector<DWRITE_SHAPING_TEXT_PROPERTIES> text_properties;
    std::vector<UINT16> glyphs;
    std::vector<DWRITE_SHAPING_GLYPH_PROPERTIES> glyph_properties;
    std::vector<float> advances;
    std::vector<DWRITE_GLYPH_OFFSET> offsets;
};

struct DirectWriteState {
    std::vector<FontInfo> fonts;
    ComPtr<IDWriteTextAnalyzer> analyzer;
    AnalysedLineArrays analysed;
    // By font id and size.
    std::map<std::pair<std::uint32_t, float>, SimpleLineRoad> simple_roads;
    bool simple_lines = true;
    std::size_t lines_laid_out_simply = 0;
    std::u16string utf16;
    std::vector<std::size_t> byte_of_unit;
    ComPtr<IDWriteFontCollection1> system_collection;
    ComPtr<IDWriteFontCollection1> custom_collection;
    std::unordered_map<Font, FontId, FontHash> description_map;
    std::unordered_map<IUnknown*, FontId> face_map;
    // Faces met in glyph runs that map to another face's font: held, so that their
    // identity in the face map is never taken by a later face at the same address.
    std::vector<ComPtr<IUnknown>> glyph_run_faces;
    std::optional<TextGpuState> gpu_state;
};

// A plain glyph's raster bounds and, once made, its pixels over them.
struct HeldGlyphRaster {
    Bounds<std::int32_t> bounds{};
    std::optional<Bitmap> bitmap{};
};

// Plain glyphs' rasters, kept so that a glyph is analysed once for its bounds and its
// pixels together, and so that what a worker rasterised ahead (a terminal's faces at
// start) is ready for the first frame that paints it. Colour glyphs are not held: they
// are drawn on the GPU, whose device can change. Emptied when it reaches its bound.
struct HeldGlyphRasters {
    static constexpr std::size_t bound = 2048;
    std::mutex lock;
    std::unordered_map<RenderGlyphParams, HeldGlyphRaster, RenderGlyphParamsHash> glyphs;

    std::optional<Bounds<std::int32_t>> bounds_of(const RenderGlyphParams& params) {
        std::lock_guard guard(lock);
        auto found = glyphs.find(params);
        if (found == glyphs.end()) return std::nullopt;
        return found->second.bounds;
    }
    // The pixels held for the glyph over exactly these bounds.
    std::optional<Bitmap> bitmap_of(const RenderGlyphParams& params, Bounds<std::int32_t> bounds) {
        std::lock_guard guard(lock);
        auto found = glyphs.find(params);
        if (found == glyphs.end() || found->second.bounds != bounds) return std::nullopt;
        return found->second.bitmap;
    }
    // Pixels for a glyph whose bounds are held and are these; nothing otherwise, so that
    // a rasterisation over other bounds never stands for the glyph's own.
    void keep_pixels(const RenderGlyphParams& params, Bounds<std::int32_t> bounds, const Bitmap& bitmap) {
        std::lock_guard guard(lock);
        auto found = glyphs.find(params);
        if (found != glyphs.end() && found->second.bounds == bounds && !found->second.bitmap)
            found->second.bitmap = bitmap;
    }
    void keep(const RenderGlyphParams& params, HeldGlyphRaster raster) {
        std::lock_guard guard(lock);
        if (glyphs.size() >= bound && !glyphs.contains(params)) glyphs.clear();
        glyphs.insert_or_assign(params, std::move(raster));
    }
};

struct DirectWriteTextSystem::Impl {
    DirectWriteComponents components;
    bool cleartype_enabled = true;
    std::shared_mutex lock;
    DirectWriteState state;
    HeldGlyphRasters rasters;
    std::function<Result<TextGpuState>(const DirectXDevices&)> gpu_state_factory;
    RecoverySleep recovery_sleep = sleep_for_recovery;

    ~Impl();
    const FontInfo* font(FontId id) const {
        return id.value < state.fonts.size() ? &state.fonts[id.value] : nullptr;
    }
    // Caller holds the exclusive lock.
    std::optional<FontId> find_or_load_font(const Font& font);
    std::optional<FontId> find_font(const Font& font);
    std::optional<FontId> find_font_in(IDWriteFontCollection1* collection, const Font& font,
                                       const std::wstring& family);
    ComPtr<IDWriteFontFallback> build_font_fallback(const std::vector<std::string>& families);
    std::optional<FontId> accept_face(ComPtr<IDWriteFontFace3> face, ComPtr<IDWriteTypography> typography,
                                      IDWriteFontCollection1* collection, std::wstring family,
                                      ComPtr<IDWriteFontFallback> fallback);
    // Caller holds the lock (shared or exclusive).
    Result<std::vector<GlyphLayerTexture>> color_glyph_layers(const RenderGlyphParams& params,
                                                              Bounds<std::int32_t> bounds);
    // Font id of a face met in a glyph run, registering it on first use.
    Result<FontId> font_id_of_face(IDWriteFontFace3* face);
};

// The error of a failed HRESULT with the context; for logging and returns.
Error hresult_context(HRESULT hr, std::string context);
Result<std::string> localized_string(IDWriteLocalizedStrings* strings, const std::wstring& locale);

// The text renderer: records each glyph run of a laid-out line.
struct TextRendererContext {
    DirectWriteTextSystem::Impl* system = nullptr;
    std::string_view text;
    std::vector<ShapedRun> runs;
    // Each run's bidi level, the origin DirectWrite drew it from and its advance.
    struct RunPlace {
        std::uint8_t level = 0;
        float origin = 0;
        float advance = 0;
    };
    std::vector<RunPlace> places;
    // The right end of the runs collected so far.
    float width = 0;
    // Set when a run could not be collected: the message of the failure.
    std::optional<Error> error;
};

ComPtr<IDWriteTextRenderer> new_text_renderer(std::wstring locale);

}  // namespace vela
