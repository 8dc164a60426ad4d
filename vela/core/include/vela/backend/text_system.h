#pragma once
// The text system a platform provides: fonts, glyph metrics, line layout and glyph
// rasterisation. Every operation may be called from any thread.

#include "vela/error.h"
#include "vela/font.h"
#include "vela/geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vela {

// The bytes of one font file: static data the program carries, or bytes it owns.
class FontData {
  public:
    static FontData borrowed(std::span<const std::uint8_t> static_bytes);
    static FontData owned(std::vector<std::uint8_t> bytes);
    std::span<const std::uint8_t> bytes() const { return bytes_; }

  private:
    std::shared_ptr<const std::vector<std::uint8_t>> owned_;
    std::span<const std::uint8_t> bytes_;
};

// A stretch of a line's text (len bytes of UTF-8) in one font.
struct FontRun {
    std::size_t len = 0;
    FontId font_id{};
    friend bool operator==(const FontRun&, const FontRun&) = default;
};

struct ShapedGlyph {
    GlyphId id = 0;
    Point<float> position{};
    // Byte offset in the line's text of the first character of the glyph's cluster.
    std::size_t index = 0;
    bool is_emoji = false;
    friend bool operator==(const ShapedGlyph&, const ShapedGlyph&) = default;
};

struct ShapedRun {
    FontId font_id{};
    std::vector<ShapedGlyph> glyphs{};
    // The run reads right to left (Hebrew, Arabic): its glyphs are listed left to right
    // as they stand, so its first character is its last glyph.
    bool right_to_left = false;
    friend bool operator==(const ShapedRun&, const ShapedRun&) = default;
};

// One laid-out line, as the text system answers it.
struct LineLayout {
    float font_size = 0;
    float width = 0;
    float ascent = 0;
    // As the text system reports it: DirectWrite gives a positive distance below the
    // baseline, the headless text system a negative one. The framework's shaping takes
    // the magnitude, so a shaped line always holds it positive.
    float descent = 0;
    std::vector<ShapedRun> runs{};
    // The text's length in bytes.
    std::size_t len = 0;
    friend bool operator==(const LineLayout&, const LineLayout&) = default;
};

// What a glyph's pixels depend on; also the glyph's atlas key.
struct RenderGlyphParams {
    FontId font_id{};
    GlyphId glyph_id = 0;
    float font_size = 0;
    float scale_factor = 1;
    // Quarter-pixel horizontal (and vertical) position of the glyph's origin.
    Point<std::uint8_t> subpixel_variant{};
    bool is_emoji = false;
    bool subpixel_rendering = false;
    friend bool operator==(const RenderGlyphParams&, const RenderGlyphParams&) = default;
};

struct RenderGlyphParamsHash {
    std::size_t operator()(const RenderGlyphParams& params) const;
};

enum class TextRenderingMode : std::uint8_t { subpixel = 1, grayscale = 2 };

// Pixels of a glyph or tile, row by row, top first, without padding.
struct Bitmap {
    Size<std::int32_t> size{};
    std::vector<std::uint8_t> bytes{};
    friend bool operator==(const Bitmap&, const Bitmap&) = default;
};

// Puts glyph i of the line at x = i times the advance, in the runs' order, and makes the
// line as wide as the advances.
void place_at_advance(LineLayout& line, float advance);

class TextSystem {
  public:
    virtual ~TextSystem() = default;

    // --- Fonts ---

    // Makes the fonts available to font_id.
    virtual Result<void> add_fonts(std::vector<FontData> fonts) = 0;
    // The family names the system knows.
    virtual std::vector<std::string> all_font_names() = 0;
    // The font that best matches the description.
    virtual Result<FontId> font_id(const Font& font) = 0;
    // The font's metrics in design units.
    virtual FontMetrics font_metrics(FontId font) = 0;

    // --- Glyphs ---

    // The glyph's box in design units.
    virtual Result<Bounds<float>> typographic_bounds(FontId font, GlyphId glyph) = 0;
    // The glyph's advance in design units.
    virtual Result<Size<float>> advance(FontId font, GlyphId glyph) = 0;
    // The glyph of a character, if the font has one.
    virtual std::optional<GlyphId> glyph_for_char(FontId font, char32_t character) = 0;

    // --- Lines ---

    // Lays out one line of UTF-8 text whose font runs cover it exactly.
    virtual LineLayout layout_line(std::string_view text, float font_size, std::span<const FontRun> runs) = 0;
    // Lays out a line of a grid: glyph i at x = i times the advance, the line as wide as
    // its glyphs' advances. A system may leave out the placements a font would give the
    // glyphs of plain text (kerning, nudges off the baseline), which the grid does not
    // use; by default the line is the one layout_line gives, put at the advance.
    virtual LineLayout layout_grid_line(std::string_view text, float font_size, std::span<const FontRun> runs,
                                        float advance);

    // --- Rasterising ---

    // The device pixels the glyph covers, relative to its baseline origin.
    virtual Result<Bounds<std::int32_t>> glyph_raster_bounds(const RenderGlyphParams& params) = 0;
    // The glyph's pixels over the bounds glyph_raster_bounds gave.
    virtual Result<Bitmap> rasterize_glyph(const RenderGlyphParams& params,
                                           Bounds<std::int32_t> raster_bounds) = 0;
    // Whether glyphs are rasterised with subpixel colour or in grey.
    virtual TextRenderingMode text_rendering_mode() = 0;
};

}  // namespace vela
