// The text element: a string with highlights, shaped into lines when laid out and
// painted glyph by glyph.

#include "vela/text.h"

#include "access_builder.h"
#include "element_context.h"
#include "utf8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vela {

namespace {

constexpr std::string_view ellipsis = "\xE2\x80\xA6";
constexpr float unlimited = std::numeric_limits<float>::infinity();

// One glyph of a shaped paragraph, flattened across its runs.
struct GlyphSpot {
    float x = 0;
    std::uint32_t index = 0;
    bool blank = false;
};

// A list that holds its first N items in place, inside the layout that owns it, and the
// rest in a vector. Cleared, it keeps its items: the next ones are written over them and
// reuse the storage they hold (a paragraph's glyphs).
template <class T, std::size_t N>
class InlineList {
  public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return i < N ? first_[i] : rest_[i - N]; }
    const T& operator[](std::size_t i) const { return i < N ? first_[i] : rest_[i - N]; }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return (*this)[size_ - 1]; }
    void clear() { size_ = 0; }
    // The next item, as a cleared list left it.
    T& add() {
        if (size_ >= N && size_ - N == rest_.size()) rest_.emplace_back();
        return (*this)[size_++];
    }
    void push_back(const T& item) { add() = item; }
    void shrink_to(std::size_t n) { size_ = std::min(size_, static_cast<std::uint32_t>(n)); }
    void reserve(std::size_t n) {
        if (n > N) rest_.reserve(n - N);
    }
    // Whether f answers true for every item.
    template <class F>
    bool all_of(F f) const {
        for (std::uint32_t i = 0; i < size_; ++i)
            if (!f((*this)[i])) return false;
        return true;
    }

  private:
    std::array<T, N> first_{};
    std::uint32_t size_ = 0;
    std::vector<T> rest_;
};

// One line as shown: glyphs [begin, end) of its paragraph from x_start on. The last line
// of a clamped text is a line of its own, ending in "…" (Text::Layout::clamped).
// A line of a paragraph with right-to-left text, broken in the order of the text, is
// shaped on its own: `begin` and `end` count the paragraph's clusters in that order
// (Paragraph::logical), `own` is one past its place in Text::Layout::own_lines.
struct VisualLine {
    std::uint32_t paragraph = 0;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    float x_start = 0;
    float width = 0;
    std::uint32_t own = 0;
};

struct Paragraph {
    std::size_t start = 0;
    std::size_t length = 0;
    // The shaped line's width.
    float width = 0;
    // The shaped line's metrics, and how far its fonts may ink beyond a glyph's origin in
    // ems (negative until prepaint asks): what prepaint needs without reading the line.
    float ascent = 0;
    float descent = 0;
    float font_size = 0;
    float ink_ems = -1;
    // The lowest and highest glyph origins (the line's coordinates).
    Point<float> low{};
    Point<float> high{};
    ShapedLine line;
    InlineList<GlyphSpot, 8> glyphs;
    // A paragraph with right-to-left text: its clusters in the order of the text, each
    // at the x it would start at if the text were set in that order; empty otherwise.
    // Such a paragraph is broken into lines in this order, the first words of the text on
    // the first line, and each line is shaped on its own, which sets it by its direction.
    std::vector<GlyphSpot> logical;
};

// The last line shown of a text cut by its line clamp: its text up to where it was cut,
// with "…".
struct ClampedLine {
    ShapedLine line;
    // Where the line's text (before its "…") comes from in the whole text.
    std::size_t from = 0;
    std::size_t length = 0;
};

}  // namespace

// A text's layout is one block (its first line and paragraph and that paragraph's first
// glyphs inside it), and the window keeps the layouts of a frame's texts side by side in
// the order the texts ask for them: each pass over the tree reads them in that order.
// What a measure, the paint and the next frame's shaping check read first comes first.
// (Layouts aligned to cache lines made building the next frame's elements slower, by a
// quarter.)
struct alignas(64) Text::Layout {
    // What a frame reads of a text kept from the last, by pass, each in lines of the cache
    // of its own: whether it shapes and wraps the same (its style, what it was shaped
    // from) and its line height; the area its lines ink; its measures; then its lines.
    bool shaped = false;
    // The style shapes as the last frame's did (the paragraphs were shaped in it).
    bool style_kept = false;
    // And it wraps as the last frame's did: the same line clamp and white space.
    bool wraps_kept = false;
    bool shaped_plain = false;
    // One paragraph without a space or tab, starting at its left edge: found when shaped.
    bool one_word = false;
    // What the measures below hold at max-content (note_max_content), kept beside what the
    // next frame's request_layout reads so that it need not read the measures' line of the
    // cache: the count of lines (a count above 0xFFFF is not kept here) and, further on,
    // the widest line.
    bool has_max_content = false;
    std::uint16_t max_content_lines = 0;
    TextShaper* shaper = nullptr;
    // The element it lays out in this frame.
    const Text* text = nullptr;
    // What the paragraphs were shaped from: a text without highlights shapes the same
    // next frame when its content, font, size and colour and the shaper are the same.
    TextShaper* shaped_by = nullptr;
    detail::ResolvedTextStyle style;
    std::string shaped_content;
    float line_height = 0;
    float max_content_width = 0;

    // What prepaint reads.
    // The last wrap left every paragraph whole and nothing clamped: any width from
    // `unbroken_from` on (any width at all for text that does not wrap) wraps the same.
    alignas(64) bool unbroken = false;
    // The style's white space says lines do not wrap.
    bool no_wrap = false;
    // `reach` holds for the lines as they are (a wrap that makes them anew clears it), the
    // line height and `reach_scale`.
    bool reach_known = false;
    // The last wrap.
    float wrapped_at = -1;
    float unbroken_from = 0;
    float reach_scale = 0;
    // The area the glyphs of the lines can ink, from the text's top left, as prepaint
    // finds it (infinite when a font gives no box of its glyphs; empty without glyphs).
    Bounds<float> reach{};

    // What the measures read, but the line height.
    alignas(64) bool has_min_content = false;
    std::uint8_t measured_count = 0;
    float min_content = 0;
    // What the last measures found at each width limit: the widest line and the count.
    struct Measured {
        float limit = 0;
        float widest = 0;
        std::uint32_t lines = 0;
    };
    std::array<Measured, 4> measured{};
    InlineList<VisualLine, 1> lines;
    InlineList<Paragraph, 1> paragraphs;
    std::optional<ClampedLine> clamped;
    // The lines shaped on their own (VisualLine::own).
    std::vector<ShapedLine> own_lines;

    // Starts the layout of another frame's element, keeping the storage (and the
    // paragraphs, lines and measures, which shape() reuses or replaces).
    void start(TextShaper& text_shaper, const detail::ResolvedTextStyle& text_style, float rem_size);
    // Drops the lines and the measures at each width (for other paragraphs or another way
    // of wrapping them).
    void forget_wraps();
    // Finds again what the measures hold at max-content (has_max_content,
    // max_content_lines and max_content_width): called whenever they change.
    void note_max_content();
};

namespace {

bool shapes_alike(const detail::ResolvedTextStyle& a, const detail::ResolvedTextStyle& b) {
    return a.font_size == b.font_size && a.font_weight == b.font_weight && a.italic == b.italic &&
           a.color == b.color && a.font_family == b.font_family;
}

}  // namespace

void Text::Layout::start(TextShaper& text_shaper, const detail::ResolvedTextStyle& text_style, float rem_size) {
    shaper = &text_shaper;
    // Every start is followed by a shaping: the style held is the one shaped last.
    style_kept = shapes_alike(style, text_style);
    wraps_kept = style_kept && style.line_clamp == text_style.line_clamp && style.white_space == text_style.white_space;
    // The same style in all (line height too) is not copied again.
    if (!wraps_kept || !(style.line_height == text_style.line_height)) {
        style = text_style;
        no_wrap = style.white_space == WhiteSpace::nowrap;
    }
    const float height = style.line_height_px(rem_size);
    if (height != line_height) reach_known = false;
    line_height = height;
    shaped = false;
}

void Text::Layout::forget_wraps() {
    has_min_content = false;
    wrapped_at = -1;
    lines.clear();
    own_lines.clear();
    clamped.reset();
    unbroken = false;
    measured_count = 0;
    has_max_content = false;
}

void Text::Layout::note_max_content() {
    // The last measure at max-content of those counted.
    has_max_content = false;
    for (std::size_t i = 0; i < std::min<std::size_t>(measured_count, measured.size()); ++i) {
        if (measured[i].limit != unlimited) continue;
        has_max_content = measured[i].lines <= 0xFFFF;
        max_content_width = measured[i].widest;
        max_content_lines = static_cast<std::uint16_t>(measured[i].lines);
    }
}

namespace detail {

void WindowFrames::TextLayoutsFree::operator()(Text::Layout* block) const {
    delete[] block;
}

}  // namespace detail

Text::Text(std::string content) : content_(std::move(content)) {}
Text::~Text() = default;
Text::Text(Text&&) noexcept = default;
Text& Text::operator=(Text&&) noexcept = default;

Text&& Text::highlights(std::vector<TextHighlight> highlights) {
    highlights_ = std::move(highlights);
    return std::move(*this);
}

namespace {

// The style runs of bytes [start, start + length) of the text: the base style, with the
// highlights that fall in the range.
std::vector<TextRun> runs_for(const detail::ResolvedTextStyle& style,
                              std::span<const TextHighlight> highlights, std::size_t start,
                              std::size_t length, Hsla color) {
    std::vector<TextRun> runs;
    Font base = style.font();
    auto plain = [&](std::size_t len) {
        TextRun run;
        run.len = len;
        run.font = base;
        run.color = color;
        return run;
    };
    std::size_t at = start;
    const std::size_t end = start + length;
    for (std::size_t h = 0; h < highlights.size() && at < end; ++h) {
        const TextHighlight& highlight = highlights[h];
        std::size_t from = std::max(highlight.start, at);
        std::size_t to = std::min(highlight.end, end);
        if (h + 1 < highlights.size()) to = std::min(to, std::max(highlights[h + 1].start, from));
        if (from >= to) continue;
        if (from > at) runs.push_back(plain(from - at));
        TextRun run = plain(to - from);
        if (highlight.color) run.color = *highlight.color;
        if (highlight.font_weight) run.font.weight = *highlight.font_weight;
        if (highlight.italic) run.font.style = *highlight.italic ? FontStyle::italic : FontStyle::normal;
        run.background = highlight.background;
        run.underline = highlight.underline;
        run.strikethrough = highlight.strikethrough;
        runs.push_back(std::move(run));
        at = to;
    }
    if (at < end || runs.empty()) runs.push_back(plain(end - std::min(at, end)));
    return runs;
}

// Where glyph i of a list (a paragraph's glyphs, or its clusters in the order of the
// text) ends: where the next starts, the last at the paragraph's width.
template <class Spots>
float spot_end(const Spots& g, float width, std::size_t i) {
    return i + 1 < g.size() ? g[i + 1].x : width;
}

float glyph_end(const Paragraph& p, std::size_t i) {
    return spot_end(p.glyphs, p.width, i);
}

// Lists the paragraph's clusters in the order of the text (Paragraph::logical): the
// glyphs of a cluster (a letter and its marks) as one, each as wide as its glyphs'
// advances, from the x where the line's glyphs start.
void order_by_text(Paragraph& p) {
    const auto& g = p.glyphs;
    p.logical.reserve(g.size());
    for (std::size_t i = 0; i < g.size(); ++i)
        p.logical.push_back(GlyphSpot{glyph_end(p, i) - g[i].x, g[i].index, g[i].blank});
    std::stable_sort(p.logical.begin(), p.logical.end(),
                     [](const GlyphSpot& a, const GlyphSpot& b) { return a.index < b.index; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < p.logical.size(); ++i) {
        if (kept > 0 && p.logical[kept - 1].index == p.logical[i].index)
            p.logical[kept - 1].x += p.logical[i].x;
        else
            p.logical[kept++] = p.logical[i];
    }
    p.logical.resize(kept);
    float x = g.empty() ? 0 : g[0].x;
    for (GlyphSpot& spot : p.logical) {
        const float advance = spot.x;
        spot.x = x;
        x += advance;
    }
}

// Shapes the text's paragraphs anew (see shape).
[[gnu::noinline]] void reshape(Text::Layout& layout, const std::string& content,
                               std::span<const TextHighlight> highlights) {
    layout.forget_wraps();
    // Paragraphs cleared keep their glyph lists for the new ones; their lines go.
    for (std::size_t i = 0; i < layout.paragraphs.size(); ++i)
        layout.paragraphs[i].line = ShapedLine{};
    layout.paragraphs.clear();
    layout.shaped_plain = highlights.empty();
    layout.shaped_by = layout.shaper;
    layout.shaped_content = content;
    std::size_t start = 0;
    for (;;) {
        std::size_t newline = content.find('\n', start);
        std::size_t end = newline == std::string::npos ? content.size() : newline;
        Paragraph& paragraph = layout.paragraphs.add();
        paragraph.start = start;
        paragraph.length = end - start;
        std::string_view text(content.data() + start, end - start);
        if (highlights.empty()) {
            // One run in the text's style.
            TextRun run;
            run.len = end - start;
            run.font = layout.style.font();
            run.color = layout.style.color;
            paragraph.line = layout.shaper->shape_line(text, layout.style.font_size, std::span(&run, 1));
        } else {
            auto runs = runs_for(layout.style, highlights, start, end - start, layout.style.color);
            paragraph.line = layout.shaper->shape_line(text, layout.style.font_size, runs);
        }
        paragraph.width = paragraph.line.width();
        paragraph.ascent = paragraph.line.layout->ascent;
        paragraph.descent = paragraph.line.layout->descent;
        paragraph.font_size = paragraph.line.layout->font_size;
        paragraph.ink_ems = -1;
        std::size_t glyph_count = 0;
        for (const ShapedRun& run : paragraph.line.layout->runs)
            glyph_count += run.glyphs.size();
        paragraph.glyphs.clear();
        paragraph.glyphs.reserve(glyph_count);
        constexpr float infinity = std::numeric_limits<float>::infinity();
        paragraph.low = {infinity, infinity};
        paragraph.high = {-infinity, -infinity};
        for (const ShapedRun& run : paragraph.line.layout->runs)
            for (const ShapedGlyph& glyph : run.glyphs) {
                paragraph.low = {std::min(paragraph.low.x, glyph.position.x),
                                 std::min(paragraph.low.y, glyph.position.y)};
                paragraph.high = {std::max(paragraph.high.x, glyph.position.x),
                                  std::max(paragraph.high.y, glyph.position.y)};
                char c = glyph.index < text.size() ? text[glyph.index] : ' ';
                paragraph.glyphs.push_back(
                    GlyphSpot{glyph.position.x, static_cast<std::uint32_t>(glyph.index), c == ' ' || c == '\t'});
            }
        paragraph.logical.clear();
        for (const ShapedRun& run : paragraph.line.layout->runs)
            if (run.right_to_left) {
                order_by_text(paragraph);
                break;
            }
        if (newline == std::string::npos) break;
        start = newline + 1;
    }
    layout.one_word = layout.paragraphs.size() == 1;
    if (layout.one_word) {
        const auto& glyphs = layout.paragraphs.front().glyphs;
        layout.one_word = (glyphs.empty() || glyphs.front().x == 0) &&
                          glyphs.all_of([](const GlyphSpot& g) { return !g.blank; });
    }
}

// Whether both hold the same bytes. A short text is compared a byte at a time: the C
// library's compare may read a whole vector from each, past the end of a short string's
// own bytes into the next line of the cache, which for a layout is the line prepaint
// reads, and waited for it in every text of a screen of short ones.
[[gnu::always_inline]] inline bool same_text(const std::string& a, const std::string& b) {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    if (size > 16) return std::memcmp(a.data(), b.data(), size) == 0;
    const char* x = a.data();
    const char* y = b.data();
    for (std::size_t i = 0; i < size; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

// Shapes the text into its paragraphs, once per frame: a text shaped as last frame keeps
// them.
[[gnu::always_inline]] inline void shape(Text::Layout& layout, const std::string& content, std::span<const TextHighlight> highlights) {
    if (layout.shaped) return;
    layout.shaped = true;
    if (layout.shaped_plain && highlights.empty() && layout.shaped_by == layout.shaper && layout.style_kept &&
        same_text(layout.shaped_content, content)) {
        // The same paragraphs: wrapped the same way, the last frame's lines and measures
        // at each width hold (lines depend on nothing else).
        if (!layout.wraps_kept) layout.forget_wraps();
        return;
    }
    reshape(layout, content, highlights);
}

// Breaks a paragraph's glyphs g (ending at `total`) into lines no wider than `width`: at
// spaces, else anywhere.
template <class Spots>
void wrap_paragraph(std::size_t index, const Spots& g, float total, float width, InlineList<VisualLine, 1>& out) {
    const auto paragraph = static_cast<std::uint32_t>(index);
    if (g.empty()) {
        out.push_back(VisualLine{paragraph, 0, 0, 0, 0});
        return;
    }
    std::size_t line_start = 0;
    std::size_t last_break = 0;
    auto emit = [&](std::size_t end) {
        float x0 = g[line_start].x;
        std::size_t last = end;
        while (last > line_start && g[last - 1].blank)
            --last;
        float right = last > line_start ? spot_end(g, total, last - 1) : x0;
        out.push_back(VisualLine{paragraph, static_cast<std::uint32_t>(line_start), static_cast<std::uint32_t>(end),
                                 x0, right - x0});
    };
    for (std::size_t j = 0; j < g.size(); ++j) {
        if (j > line_start && g[j - 1].blank && !g[j].blank) last_break = j;
        if (g[j].blank || j == line_start) continue;
        if (spot_end(g, total, j) - g[line_start].x <= width) continue;
        std::size_t at = last_break > line_start ? last_break : j;
        emit(at);
        line_start = at;
        last_break = line_start;
        if (at < j) {
            // The glyphs from the break on start the new line; look at j again there.
            j = at;
            if (spot_end(g, total, j) - g[line_start].x > width) continue;
        }
    }
    emit(g.size());
}

template <class Spots>
float widest_word(const Spots& g, float total) {
    float widest = 0;
    std::size_t word = 0;
    bool in_word = false;
    for (std::size_t j = 0; j <= g.size(); ++j) {
        bool blank = j == g.size() || g[j].blank;
        if (!blank && !in_word) {
            word = j;
            in_word = true;
        } else if (blank && in_word) {
            widest = std::max(widest, spot_end(g, total, j - 1) - g[word].x);
            in_word = false;
        }
    }
    return widest;
}

// The widest word, the words as the paragraph is broken into lines.
float min_content_width(const Paragraph& p) {
    return p.logical.empty() ? widest_word(p.glyphs, p.width) : widest_word(p.logical, p.width);
}

// Where a line's text starts and ends in its paragraph, in bytes.
std::pair<std::size_t, std::size_t> line_bytes(const Paragraph& p, const VisualLine& line) {
    auto at = [&](const auto& g, std::size_t i) { return i < g.size() ? std::size_t{g[i].index} : p.length; };
    if (line.own) return {at(p.logical, line.begin), at(p.logical, line.end)};
    return {at(p.glyphs, line.begin), at(p.glyphs, line.end)};
}

// Shapes a line broken in the order of the text on its own (without its trailing
// blanks, which stand at the line's end whatever its direction).
void shape_own_line(Text::Layout& layout, const std::string& content, std::span<const TextHighlight> highlights,
                    const Paragraph& p, VisualLine& line) {
    std::size_t last = line.end;
    while (last > line.begin && p.logical[last - 1].blank)
        --last;
    const std::size_t from = line.begin < p.logical.size() ? p.logical[line.begin].index : p.length;
    const std::size_t to = last < p.logical.size() ? p.logical[last].index : p.length;
    auto runs = runs_for(layout.style, highlights, p.start + from, to - from, layout.style.color);
    layout.own_lines.push_back(layout.shaper->shape_line(std::string_view(content).substr(p.start + from, to - from),
                                                         layout.style.font_size, runs));
    line.own = static_cast<std::uint32_t>(layout.own_lines.size());
    line.width = layout.own_lines.back().width();
}

void wrap(Text::Layout& layout, const std::string& content, std::span<const TextHighlight> highlights,
          float width) {
    if (layout.wrapped_at == width) return;
    const bool no_wrap = layout.no_wrap;
    if (layout.unbroken && (no_wrap || width >= layout.unbroken_from)) {
        layout.wrapped_at = width;
        return;
    }
    layout.wrapped_at = width;
    layout.reach_known = false;
    layout.lines.clear();
    layout.own_lines.clear();
    layout.clamped.reset();
    layout.unbroken = true;
    layout.unbroken_from = 0;
    for (std::size_t i = 0; i < layout.paragraphs.size(); ++i) {
        const Paragraph& p = layout.paragraphs[i];
        if (no_wrap || p.width <= width) {
            float w = p.glyphs.empty() ? 0 : glyph_end(p, p.glyphs.size() - 1);
            layout.lines.push_back(
                VisualLine{static_cast<std::uint32_t>(i), 0, static_cast<std::uint32_t>(p.glyphs.size()), 0, w});
            layout.unbroken_from = std::max(layout.unbroken_from, p.width);
        } else if (p.logical.empty()) {
            wrap_paragraph(i, p.glyphs, p.width, width, layout.lines);
            layout.unbroken = false;
        } else {
            const std::size_t first = layout.lines.size();
            wrap_paragraph(i, p.logical, p.width, width, layout.lines);
            for (std::size_t k = first; k < layout.lines.size(); ++k)
                shape_own_line(layout, content, highlights, p, layout.lines[k]);
            layout.unbroken = false;
        }
    }
    auto clamp = layout.style.line_clamp;
    if (!clamp || layout.lines.size() <= *clamp || *clamp == 0) return;
    layout.unbroken = false;
    layout.lines.shrink_to(*clamp);
    // The last line shown ends in "…", cut where the text and the ellipsis fit.
    VisualLine& last = layout.lines.back();
    const Paragraph& p = layout.paragraphs[last.paragraph];
    auto ellipsis_runs = runs_for(layout.style, highlights, 0, ellipsis.size(), layout.style.color);
    float ellipsis_width = layout.shaper->shape_line(ellipsis, layout.style.font_size, ellipsis_runs).width();
    // (A line shaped on its own is cut in the order of the text.)
    auto cut_at = [&](const auto& g) {
        std::size_t cut = last.begin;
        for (std::size_t j = last.begin; j < last.end; ++j) {
            if (spot_end(g, p.width, j) - last.x_start + ellipsis_width > width) break;
            cut = j + 1;
        }
        while (cut > last.begin && g[cut - 1].blank)
            --cut;
        std::size_t from = last.begin < g.size() ? std::size_t{g[last.begin].index} : p.length;
        std::size_t to = cut < g.size() ? std::size_t{g[cut].index} : p.length;
        return std::pair{from, to};
    };
    const auto [from, to] = last.own ? cut_at(p.logical) : cut_at(p.glyphs);
    std::string cut_text = content.substr(p.start + from, to - from) + std::string(ellipsis);
    auto runs = runs_for(layout.style, highlights, p.start + from, to - from, layout.style.color);
    runs.back().len += ellipsis.size();
    layout.clamped.emplace();
    layout.clamped->line = layout.shaper->shape_line(cut_text, layout.style.font_size, runs);
    layout.clamped->from = p.start + from;
    layout.clamped->length = to - from;
    last.width = layout.clamped->line.width();
}

}  // namespace

namespace {

// Whether the last wrap cut the text's last line. A layout left unbroken has no cut line,
// and says so without reading the line, which lies far into the layout.
bool cut_line(const Text::Layout& layout) {
    return !layout.unbroken && layout.clamped;
}

// Whether the last wrap shaped lines on their own; as cut_line, without reading them
// when the layout was left unbroken (which shapes none).
bool own_lines(const Text::Layout& layout) {
    return !layout.unbroken && !layout.own_lines.empty();
}

}  // namespace

LayoutId Text::request_layout(detail::ElementContext& cx) {
    cx.pass_over();
    constexpr std::size_t block = detail::WindowFrames::text_layouts_per_block;
    auto& blocks = cx.frames.text_layouts;
    const std::size_t n = cx.frames.text_layouts_used++;
    if (n / block == blocks.size()) blocks.emplace_back(new Layout[block]);
    layout_ = &blocks[n / block][n % block];
    layout_slot_ = static_cast<std::uint32_t>(n % block);
    // The next texts' layouts are most likely asked for next: what the start, the shaping
    // check and the traits read of the one three ahead (its first two lines of the cache) is
    // fetched while this one is laid out (one ahead, it came too late for a screen of short
    // texts).
    if (layout_slot_ + 3 < block) {
        const Layout& next = layout_[3];
        __builtin_prefetch(&next.shaped);
        __builtin_prefetch(&next.style.line_clamp);
    }
    layout_->start(cx.shaper, cx.text_style(), cx.rem_size);
    layout_->text = this;
    // The layout measures the text's Layout (which the measures read): the element is
    // needed only to shape or wrap again.
    auto measure = [](void* self, detail::KnownSize known, detail::AvailableSize available) -> Size<float> {
        Layout& layout = *static_cast<Layout*>(self);
        // (Shaped already when its layout was requested.)
        float limit = unlimited;
        bool min_content = false;
        if (known.width) {
            limit = *known.width;
        } else if (available.width.is_definite()) {
            limit = available.width.value;
        } else if (available.width.kind == detail::AvailableSpace::Kind::min_content) {
            if (!layout.has_min_content) {
                float widest = 0;
                for (std::size_t i = 0; i < layout.paragraphs.size(); ++i)
                    widest = std::max(widest, min_content_width(layout.paragraphs[i]));
                layout.min_content = widest;
                layout.has_min_content = true;
            }
            limit = layout.min_content;
            min_content = true;
        }
        // The layout asks again at the same limit with other heights: wrap once per limit.
        const Layout::Measured* found = nullptr;
        for (std::size_t i = 0; i < std::min<std::size_t>(layout.measured_count, layout.measured.size()); ++i)
            if (layout.measured[i].limit == limit) found = &layout.measured[i];
        if (!found) {
            wrap(layout, layout.text->content_, layout.text->highlights_, limit);
            Layout::Measured& slot = layout.measured[layout.measured_count++ % layout.measured.size()];
            slot = Layout::Measured{limit, 0, static_cast<std::uint32_t>(layout.lines.size())};
            for (std::size_t i = 0; i < layout.lines.size(); ++i)
                slot.widest = std::max(slot.widest, layout.lines[i].width);
            found = &slot;
            layout.note_max_content();
        }
        float width = known.width ? *known.width : (min_content ? limit : std::min(found->widest, limit));
        return Size<float>{width, layout.line_height * static_cast<float>(found->lines)};
    };
    // One paragraph without a space or tab, starting at its left edge, is one word: its
    // min-content width (its widest word) is its width, where it does not break.
    shape(*layout_, content_, highlights_);
    // The width of text is its widest line at the width it may take, its height its lines:
    // heights known or available play no part.
    // At a width no less than its widest unbroken line no paragraph breaks, so it has as
    // many lines as there (the clamp cuts both alike).
    // Text is a leaf of the style its boxes give it.
    // What the last frame measured at max-content, where its wraps are kept: the layout
    // need not come back to this text to ask again.
    // (Found in the traits themselves: a copy of an optional written a byte at a time,
    // read back whole, waits for the bytes to reach the cache.)
    detail::LeafTraits traits{.width_ignores_height = true,
                              .height_kept_when_wider = true,
                              .unbreakable = layout_->one_word,
                              .heights_ignored = true};
    if (layout_->has_max_content)
        traits.max_content =
            Size<float>{layout_->max_content_width,
                        layout_->line_height * static_cast<float>(layout_->max_content_lines)};
    layout_id_ = cx.layout.add_leaf(layout_, measure, traits);
    return layout_id_;
}

namespace {

// The area the glyphs of the layout's lines can ink, from its top left: the span of the
// glyph origins on each line and the fonts' reach around it, as painting finds it for
// each line.
void find_reach(Text::Layout& layout, detail::ElementContext& cx) {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    Point<float> low{infinity, infinity};
    Point<float> high{-infinity, -infinity};
    float y = 0;
    layout.reach_known = true;
    layout.reach_scale = cx.scale;
    for (std::size_t i = 0; i < layout.lines.size(); ++i, y += layout.line_height) {
        const VisualLine& line = layout.lines[i];
        if (line.begin >= line.end) continue;
        Paragraph& p = layout.paragraphs[line.paragraph];
        if (p.ink_ems < 0) {
            float ems = 0;
            for (const ShapedRun& run : p.line.layout->runs)
                ems = std::max(ems, cx.ink_reach(run.font_id));
            p.ink_ems = ems;
        }
        const float ems = p.ink_ems;
        if (ems == infinity) {
            layout.reach = Bounds<float>{{-infinity, -infinity}, {infinity, infinity}};
            return;
        }
        const float margin = ems * p.font_size + 2 / cx.scale;
        const float baseline = y + (layout.line_height - (p.ascent + p.descent)) / 2 + p.ascent;
        const float x = -line.x_start;
        low = {std::min(low.x, x + p.low.x - margin), std::min(low.y, baseline + p.low.y - margin)};
        high = {std::max(high.x, x + p.high.x + margin), std::max(high.y, baseline + p.high.y + margin)};
    }
    layout.reach = low.x <= high.x ? Bounds<float>{low, {high.x - low.x, high.y - low.y}} : Bounds<float>{};
}

}  // namespace

void Text::prepaint(Bounds<float> bounds, detail::ElementContext& cx) {
    // The lines at the final width, and the area their glyphs can ink. Text with
    // highlights or a cut last line paints more than glyphs, and lines shaped on their own
    // are not where the paragraph's glyphs stand: such text answers no reach.
    Layout& layout = *layout_;
    // Texts are prepainted in the order their layouts were asked for, most often: what
    // this one reads of its layout is fetched for a text a few ahead.
    constexpr std::size_t block = detail::WindowFrames::text_layouts_per_block;
    if (layout_slot_ + 3 < block) __builtin_prefetch(&layout_[3].unbroken);
    wrap(layout, content_, highlights_, bounds.size.width + 0.001f);
    if (!highlights_.empty() || cut_line(layout) || own_lines(layout)) return;
    if (!layout.reach_known || layout.reach_scale != cx.scale) find_reach(layout, cx);
    const Bounds<float>& reach = layout.reach;
    if (reach.size.width == std::numeric_limits<float>::infinity()) return;
    cx.reach_owner = this;
    cx.reach =
        Bounds<float>{{bounds.origin.x + reach.origin.x, bounds.origin.y + reach.origin.y}, reach.size};
}

void Text::paint(Bounds<float> bounds, detail::ElementContext& cx) {
    Layout& layout = *layout_;
    // The next texts painted are most often the next ones laid out: what painting reads of
    // them is fetched while this one paints, a field from each cache line it lies in (the
    // line height; the last wrap; the first line's start, and its end with the count of
    // lines and the first paragraph's length; the paragraph's shaped line).
    constexpr std::size_t block = detail::WindowFrames::text_layouts_per_block;
    if (layout_slot_ + 2 < block) {
        const Layout& next = layout_[2];
        __builtin_prefetch(&next.line_height);
        __builtin_prefetch(&next.wrapped_at);
        __builtin_prefetch(&next.lines);
        __builtin_prefetch(&next.paragraphs[0].length);
        __builtin_prefetch(&next.paragraphs[0].line.layout);
    }
    wrap(layout, content_, highlights_, bounds.size.width + 0.001f);
    const auto& style = cx.text_style();
    if (cx.access) cx.access->add_text(content_, bounds, cx.content_mask());
    if (cx.recording()) {
        ElementDebugNode node;
        node.kind = "text";
        node.bounds = bounds;
        node.text = content_;
        node.text_size = layout.style.font_size;
        node.text_color = style.color;
        for (std::size_t i = 0; i < layout.lines.size(); ++i) {
            const VisualLine& line = layout.lines[i];
            if (layout.clamped && i + 1 == layout.lines.size()) {
                node.lines.push_back(layout.clamped->line.text);
                continue;
            }
            const Paragraph& p = layout.paragraphs[line.paragraph];
            const auto [from, to] = line_bytes(p, line);
            node.lines.push_back(content_.substr(p.start + from, to - from));
        }
        cx.pop_debug_node(cx.push_debug_node(std::move(node)));
    }
    float y = bounds.origin.y;
    const bool cut = cut_line(layout);
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        const VisualLine& line = layout.lines[i];
        Point<float> origin{bounds.origin.x, y};
        y += layout.line_height;
        if (cut && i + 1 == layout.lines.size()) {
            auto runs = runs_for(style, highlights_, layout.clamped->from, layout.clamped->length, style.color);
            runs.back().len += ellipsis.size();
            std::vector<TextDecorationRun> decorations;
            for (const TextRun& run : runs)
                decorations.push_back({run.len, run.color, run.background, run.underline, run.strikethrough});
            (void)cx.paint_glyphs(*layout.clamped->line.layout, 0, std::numeric_limits<std::size_t>::max(), 0,
                                  decorations, origin, layout.line_height);
            continue;
        }
        const Paragraph& p = layout.paragraphs[line.paragraph];
        if (line.begin >= line.end) continue;
        if (line.own) {
            const ShapedLine& own = layout.own_lines[line.own - 1];
            std::vector<TextDecorationRun> decorations;
            if (highlights_.empty()) {
                decorations.push_back({own.text.size(), style.color, {}, {}, {}});
            } else {
                for (const TextRun& run : runs_for(style, highlights_, p.start + line_bytes(p, line).first,
                                                   own.text.size(), style.color))
                    decorations.push_back({run.len, run.color, run.background, run.underline, run.strikethrough});
            }
            (void)cx.paint_glyphs(*own.layout, 0, std::numeric_limits<std::size_t>::max(), 0, decorations, origin,
                                  layout.line_height);
            continue;
        }
        if (highlights_.empty()) {
            // One run in the text's colour.
            const TextDecorationRun plain{p.length, style.color, {}, {}, {}};
            (void)cx.paint_glyphs(*p.line.layout, line.begin, line.end, line.x_start,
                                  std::span<const TextDecorationRun>(&plain, 1), origin, layout.line_height);
            continue;
        }
        auto runs = runs_for(style, highlights_, p.start, p.length, style.color);
        std::vector<TextDecorationRun> decorations;
        for (const TextRun& run : runs)
            decorations.push_back({run.len, run.color, run.background, run.underline, run.strikethrough});
        (void)cx.paint_glyphs(*p.line.layout, line.begin, line.end, line.x_start, decorations, origin,
                              layout.line_height);
    }
}

}  // namespace vela
