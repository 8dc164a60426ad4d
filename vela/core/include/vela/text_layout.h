#pragma once
// Shaping text for painting. A line is shaped from its text and style runs through the
// platform's text system; the result knows where each glyph stands, which byte of the
// text it came from, and the line's width, ascent and descent (the descent as a
// positive depth below the baseline, whatever the text system reports). Painting a
// shaped line (Window::paint_line) puts its glyphs through the window's atlas.

#include "vela/backend/text_system.h"
#include "vela/color.h"
#include "vela/error.h"
#include "vela/font.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vela {

// The family the framework uses when a text names none: the system's UI font.
inline constexpr std::string_view default_font_family = ".SystemUIFont";

struct UnderlineStyle {
    float thickness = 1;
    // None: the run's colour.
    std::optional<Hsla> color{};
    bool wavy = false;
    friend bool operator==(const UnderlineStyle&, const UnderlineStyle&) = default;
};

struct StrikethroughStyle {
    float thickness = 1;
    std::optional<Hsla> color{};
    friend bool operator==(const StrikethroughStyle&, const StrikethroughStyle&) = default;
};

// A stretch of len bytes of a line's text in one style.
struct TextRun {
    std::size_t len = 0;
    Font font{std::string(default_font_family)};
    Hsla color{0, 0, 0, 1};
    std::optional<Hsla> background{};
    std::optional<UnderlineStyle> underline{};
    std::optional<StrikethroughStyle> strikethrough{};
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// What a shaped line paints besides its glyphs, per byte range of its text.
struct TextDecorationRun {
    std::size_t len = 0;
    Hsla color{};
    std::optional<Hsla> background{};
    std::optional<UnderlineStyle> underline{};
    std::optional<StrikethroughStyle> strikethrough{};
};

struct ShapedLine {
    std::string text{};
    // The glyphs in logical pixels from the line's origin on the baseline; the descent
    // is positive.
    std::shared_ptr<const LineLayout> layout{};
    std::vector<TextDecorationRun> decorations{};

    float width() const { return layout ? layout->width : 0; }
    float ascent() const { return layout ? layout->ascent : 0; }
    float descent() const { return layout ? layout->descent : 0; }
    float font_size() const { return layout ? layout->font_size : 0; }
    // The x of the caret before the character at the byte index: the left edge of its
    // glyph, the right edge in a right-to-left run; past the last character, the end
    // of the line's last character in its own direction.
    float x_for_index(std::size_t index) const;
    // The byte index of the glyph at x (the line's length past its end).
    std::size_t index_for_x(float x) const;
};

// Shapes text through the platform's text system. Font ids are cached per font
// description; a line shaped in this frame or the last one is reused without asking the
// text system again.
class TextShaper {
  public:
    explicit TextShaper(std::shared_ptr<TextSystem> text_system);
    ~TextShaper();
    TextShaper(const TextShaper&) = delete;
    TextShaper& operator=(const TextShaper&) = delete;

    // Shapes one line; the runs cover the text's bytes in order (a text longer than the
    // runs takes the last run's style, a shorter one ends where the text ends). With a
    // forced advance the line is a grid's (TextSystem::layout_grid_line): glyph i stands at
    // i times the advance, whatever the font says.
    ShapedLine shape_line(std::string_view text, float font_size, std::span<const TextRun> runs,
                          std::optional<float> forced_advance = std::nullopt);
    // The font's id, or the error of the text system.
    Result<FontId> font_id(const Font& font);
    const FontMetrics& metrics(FontId font);
    // Raster bounds of glyphs, as the text system reports them; cached.
    Result<Bounds<std::int32_t>> raster_bounds(const RenderGlyphParams& params);
    TextSystem& text_system() { return *text_system_; }
    const std::shared_ptr<TextSystem>& shared_text_system() const { return text_system_; }

    // Ends a frame: lines not used in this frame or the last are forgotten.
    void end_frame();
    // How many lines the text system has shaped through this shaper.
    std::size_t lines_shaped() const { return lines_shaped_; }

  private:
    struct Cache;
    std::shared_ptr<TextSystem> text_system_;
    std::unique_ptr<Cache> cache_;
    std::size_t lines_shaped_ = 0;
};

}  // namespace vela
