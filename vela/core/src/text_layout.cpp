// The text shaper: fonts and metrics asked of the text system once, lines shaped and
// kept while frames use them, and positions in a shaped line.

#include "vela/text_layout.h"

#include "hash.h"
#include "vela/log.h"

#include <cmath>
#include <unordered_map>

namespace vela {

namespace {

constexpr std::string_view text_target = "vela::text";

struct LineKey {
    std::string text;
    float font_size = 0;
    std::vector<FontRun> runs;
    std::optional<float> forced_advance;
    friend bool operator==(const LineKey&, const LineKey&) = default;
};

struct LineKeyHash {
    std::size_t operator()(const LineKey& key) const {
        std::size_t seed = detail::hash_text(key.text);
        detail::hash_mix(seed, detail::hash_float(key.font_size));
        for (const FontRun& run : key.runs) {
            detail::hash_mix(seed, run.len);
            detail::hash_mix(seed, run.font_id.value);
        }
        detail::hash_mix(seed, key.forced_advance ? detail::hash_float(*key.forced_advance) + 1 : 0);
        return seed;
    }
};

// A font that exists, for text whose family and the UI font both cannot be found: the
// first of the system's families that resolves with the font's weight and style.
std::optional<FontId> stand_in_font(TextSystem& system, const Font& font) {
    for (const std::string& family : system.all_font_names()) {
        Font candidate = font;
        candidate.family = family;
        candidate.features = {};
        candidate.fallbacks = std::nullopt;
        if (auto id = system.font_id(candidate)) {
            VELA_LOG_WARN(text_target, "The UI font cannot be found; text falls back to " + family + ".");
            return *id;
        }
    }
    return std::nullopt;
}

}  // namespace

struct TextShaper::Cache {
    std::unordered_map<Font, Result<FontId>, FontHash> fonts;
    std::unordered_map<std::uint32_t, FontMetrics> metrics;
    std::unordered_map<RenderGlyphParams, Result<Bounds<std::int32_t>>, RenderGlyphParamsHash> raster_bounds;
    // Lines of this frame and of the last.
    std::unordered_map<LineKey, std::shared_ptr<const LineLayout>, LineKeyHash> current;
    std::unordered_map<LineKey, std::shared_ptr<const LineLayout>, LineKeyHash> previous;
    // The font that stands in when neither a family nor the UI font is found; looked for once.
    std::optional<std::optional<FontId>> stand_in;
};

float ShapedLine::x_for_index(std::size_t index) const {
    if (!layout) return 0;
    // The glyphs stand left to right: a glyph ends where the next one starts.
    auto right_of = [&](const ShapedGlyph* of) {
        bool next = false;
        for (const ShapedRun& run : layout->runs)
            for (const ShapedGlyph& glyph : run.glyphs) {
                if (next) return glyph.position.x;
                next = &glyph == of;
            }
        return layout->width;
    };
    // The caret stands at the start of the first character at or after the index, in the
    // character's own direction: the left edge of its leftmost glyph, or the right edge of
    // its rightmost in a right-to-left run. Past the last character it stands at that
    // character's end: the right edge of its rightmost glyph, or the left edge of its
    // leftmost in a right-to-left run.
    const ShapedGlyph* at = nullptr;
    const ShapedGlyph* last = nullptr;
    bool at_right_to_left = false;
    bool last_right_to_left = false;
    for (const ShapedRun& run : layout->runs) {
        const bool rtl = run.right_to_left;
        for (const ShapedGlyph& glyph : run.glyphs) {
            if (glyph.index >= index && (!at || glyph.index < at->index || (glyph.index == at->index && rtl))) {
                at = &glyph;
                at_right_to_left = rtl;
            }
            if (!last || glyph.index > last->index || (glyph.index == last->index && !rtl)) {
                last = &glyph;
                last_right_to_left = rtl;
            }
        }
    }
    if (at) return at_right_to_left ? right_of(at) : at->position.x;
    if (!last) return layout->width;
    return last_right_to_left ? last->position.x : right_of(last);
}

std::size_t ShapedLine::index_for_x(float x) const {
    if (!layout) return 0;
    const ShapedGlyph* last = nullptr;
    for (const ShapedRun& run : layout->runs) {
        for (const ShapedGlyph& glyph : run.glyphs) {
            if (glyph.position.x > x) return last ? last->index : glyph.index;
            last = &glyph;
        }
    }
    return x >= layout->width ? layout->len : (last ? last->index : 0);
}

TextShaper::TextShaper(std::shared_ptr<TextSystem> text_system)
    : text_system_(std::move(text_system)), cache_(std::make_unique<Cache>()) {}

TextShaper::~TextShaper() = default;

Result<FontId> TextShaper::font_id(const Font& font) {
    auto found = cache_->fonts.find(font);
    if (found != cache_->fonts.end()) return found->second;
    auto id = text_system_->font_id(font);
    if (!id) log_error(text_target, id.error());
    cache_->fonts.emplace(font, id);
    return id;
}

const FontMetrics& TextShaper::metrics(FontId font) {
    auto found = cache_->metrics.find(font.value);
    if (found != cache_->metrics.end()) return found->second;
    return cache_->metrics.emplace(font.value, text_system_->font_metrics(font)).first->second;
}

Result<Bounds<std::int32_t>> TextShaper::raster_bounds(const RenderGlyphParams& params) {
    auto found = cache_->raster_bounds.find(params);
    if (found != cache_->raster_bounds.end()) return found->second;
    return cache_->raster_bounds.emplace(params, text_system_->glyph_raster_bounds(params)).first->second;
}

ShapedLine TextShaper::shape_line(std::string_view text, float font_size, std::span<const TextRun> runs,
                                  std::optional<float> forced_advance) {
    // The run's family, else the UI font, else a font that exists (looked for once); none
    // only when no family resolves at all.
    auto font_or_stand_in = [&](const Font& wanted) -> std::optional<FontId> {
        if (auto id = font_id(wanted)) return *id;
        if (wanted.family != default_font_family) {
            Font ui = wanted;
            ui.family = std::string(default_font_family);
            if (auto id = font_id(ui)) return *id;
        }
        if (!cache_->stand_in) cache_->stand_in = stand_in_font(*text_system_, wanted);
        return *cache_->stand_in;
    };
    ShapedLine line;
    line.text = std::string(text);
    LineKey key;
    key.font_size = font_size;
    key.forced_advance = forced_advance;
    // Runs cut or stretched to cover the text exactly; runs of one font joined.
    std::size_t covered = 0;
    for (std::size_t i = 0; i < runs.size() && covered < text.size(); ++i) {
        const TextRun& run = runs[i];
        std::size_t len =
            i + 1 == runs.size() ? text.size() - covered : std::min(run.len, text.size() - covered);
        if (len == 0) continue;
        covered += len;
        line.decorations.push_back(
            TextDecorationRun{len, run.color, run.background, run.underline, run.strikethrough});
        auto id = font_or_stand_in(run.font);
        FontId font = id ? *id : FontId{};
        if (!key.runs.empty() && key.runs.back().font_id == font) {
            key.runs.back().len += len;
        } else {
            key.runs.push_back(FontRun{len, font});
        }
    }
    if (covered < text.size()) {
        // No runs: the text in the default font.
        auto id = font_or_stand_in(Font{std::string(default_font_family)});
        key.runs.push_back(FontRun{text.size() - covered, id ? *id : FontId{}});
        line.decorations.push_back(TextDecorationRun{text.size() - covered, Hsla{0, 0, 0, 1}, {}, {}, {}});
    }
    key.text = line.text;

    if (auto found = cache_->current.find(key); found != cache_->current.end()) {
        line.layout = found->second;
        return line;
    }
    if (auto found = cache_->previous.find(key); found != cache_->previous.end()) {
        line.layout = found->second;
        cache_->current.emplace(std::move(key), line.layout);
        return line;
    }
    auto layout = std::make_shared<LineLayout>(
        forced_advance ? text_system_->layout_grid_line(text, font_size, key.runs, *forced_advance)
                       : text_system_->layout_line(text, font_size, key.runs));
    ++lines_shaped_;
    // The depth below the baseline is positive, whatever the text system says.
    layout->descent = std::abs(layout->descent);
    line.layout = layout;
    cache_->current.emplace(std::move(key), std::move(layout));
    return line;
}

void TextShaper::end_frame() {
    cache_->previous = std::move(cache_->current);
    cache_->current.clear();
}

}  // namespace vela
