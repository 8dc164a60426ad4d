// Line layout: an IDWriteTextLayout drawn into a renderer that records glyph runs.

#include "com_object.h"
#include "direct_write_internal.h"

#include "vela/log.h"
#include "vela/windows/direct_write_rules.h"
#include "vela/windows/wide_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace vela {

namespace {

// Whether the glyph of the face has colour data of any format.
bool is_emoji_glyph(IDWriteFactory5* factory, IDWriteFontFace* face, UINT16 glyph) {
    // Only the call's success matters here, so the advance, the offset and the size of the
    // one-glyph run are mere fillers. DirectWrite fails the call when the glyph has no colour
    // data.
    float advance = 0;
    DWRITE_GLYPH_OFFSET offset{};
    DWRITE_GLYPH_RUN run{};
    run.fontFace = face;
    run.fontEmSize = 14.0f;
    run.glyphCount = 1;
    run.glyphIndices = &glyph;
    run.glyphAdvances = &advance;
    run.glyphOffsets = &offset;
    auto* factory4 = static_cast<IDWriteFactory4*>(factory);
    auto ask = [&](DWRITE_GLYPH_IMAGE_FORMATS formats) {
        ComPtr<IDWriteColorGlyphRunEnumerator1> layers;
        return factory4->TranslateColorGlyphRun(D2D1_POINT_2F{0, 0}, &run, nullptr, formats,
                                                DWRITE_MEASURING_MODE_NATURAL, nullptr, 0, &layers);
    };
    auto formats = static_cast<DWRITE_GLYPH_IMAGE_FORMATS>(
        DWRITE_GLYPH_IMAGE_FORMATS_COLR | DWRITE_GLYPH_IMAGE_FORMATS_SVG | DWRITE_GLYPH_IMAGE_FORMATS_PNG |
        DWRITE_GLYPH_IMAGE_FORMATS_JPEG | DWRITE_GLYPH_IMAGE_FORMATS_PREMULTIPLIED_B8G8R8A8);
    HRESULT hr = ask(formats);
    // Some DirectWrites know only COLR layers and refuse the other formats.
    if (hr == E_NOTIMPL) hr = ask(DWRITE_GLYPH_IMAGE_FORMATS_COLR);
    return SUCCEEDED(hr);
}

// A run's glyphs stand where DirectWrite draws them from the run's origin: an odd bidi
// level's run reads right to left, each glyph's advance going leftward from the origin
// (its offset along the advance too), so the run's first character is its rightmost.
// The glyphs are kept in the run's order, the characters'.
Result<void> collect_glyph_run(TextRendererContext& context, const DWRITE_GLYPH_RUN& run,
                               const DWRITE_GLYPH_RUN_DESCRIPTION* description, float origin_x, HRESULT& hr) {
    // A run without glyphs is dropped without an error. Each recorded run therefore has at least
    // one glyph, which the sorting by the first glyph's index further down relies on.
    if (run.glyphCount == 0 || !run.fontFace) return {};
    ComPtr<IDWriteFontFace3> face;
    if (FAILED(run.fontFace->QueryInterface(__uuidof(IDWriteFontFace3),
                                            reinterpret_cast<void**>(face.GetAddressOf())))) {
        // DrawGlyphRun returns this code to DirectWrite, while the message travels in the result
        // and ends up in the context's error.
        hr = DWRITE_E_UNSUPPORTEDOPERATION;
        return fail("Failed to cast font face");
    }
    // May load a font on first use and so change the fonts and both maps: the caller must hold the
    // exclusive lock.
    auto id = context.system->font_id_of_face(face.Get());
    if (!id) {
        hr = DWRITE_E_NOFONT;
        return fail(id.error());
    }
    // Asked once per run: glyphs of a face without colour data skip the costly query for each
    // glyph.
    bool is_color = face->IsColorFont();
    std::size_t string_length = description ? description->stringLength : 0;
    // Must come before the loop, which reads all three glyph arrays without a further check, and
    // before the span over the cluster map.
    if (auto missing = missing_glyph_run_array(run.glyphIndices, run.glyphAdvances, run.glyphOffsets,
                                               string_length, description && description->clusterMap)) {
        hr = E_INVALIDARG;
        return fail(std::string(*missing));
    }
    std::vector<std::size_t> indices;
    if (string_length != 0) {
        // Uses the byte table of the line now in the shared state, so the run's text position must
        // refer to that same line.
        indices = cluster_byte_indices(context.system->state.byte_of_unit, description->textPosition,
                                       std::span(description->clusterMap, string_length), run.glyphCount);
    }
    ShapedRun shaped{*id, {}};
    shaped.right_to_left = (run.bidiLevel & 1) != 0;
    shaped.glyphs.reserve(run.glyphCount);
    // Left to right from 0 with advances 10 and 8, the glyphs stand at 0 and 10 and the pen ends
    // at 18. Right to left from an origin of 30, the pen moves first: the glyphs stand at 20 and
    // 12, and the pen ends at 12.
    float pen = origin_x;
    for (UINT32 g = 0; g < run.glyphCount; ++g) {
        ShapedGlyph glyph;
        glyph.id = run.glyphIndices[g];
        const float offset = run.glyphOffsets[g].advanceOffset;
        if (shaped.right_to_left) {
            pen -= run.glyphAdvances[g];
            // DirectWrite counts the ascender offset upward; the sign is turned because y grows
            // downward here.
            glyph.position = {pen - offset, -run.glyphOffsets[g].ascenderOffset};
        } else {
            glyph.position = {pen + offset, -run.glyphOffsets[g].ascenderOffset};
            pen += run.glyphAdvances[g];
        }
        // A glyph past the end of the table takes the table's last index. Without a description,
        // or with one of length 0, the index is 0.
        glyph.index = g < indices.size() ? indices[g] : (indices.empty() ? 0 : indices.back());
        glyph.is_emoji = is_color && is_emoji_glyph(context.system->components.factory.Get(), face.Get(),
                                                    run.glyphIndices[g]);
        shaped.glyphs.push_back(glyph);
    }
    // The right end of a run is its origin when it reads right to left, and the final pen position
    // otherwise.
    context.width = std::max(context.width, shaped.right_to_left ? origin_x : pen);
    // One place is pushed for each run, in the same order, so that in_visual_order can pair the
    // two lists by position. The advance is kept positive for both directions.
    context.places.push_back({static_cast<std::uint8_t>(run.bidiLevel), origin_x, std::abs(pen - origin_x)});
    context.runs.push_back(std::move(shaped));
    return {};
}

}  // namespace

Result<FontId> DirectWriteTextSystem::Impl::font_id_of_face(IDWriteFontFace3* face) {
    // COM gives the same IUnknown pointer for the same object whichever interface it is asked
    // through, so this pointer can serve as the map's key.
    ComPtr<IUnknown> identity;
    if (HRESULT hr =
            face->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(identity.GetAddressOf()));
        FAILED(hr))
        return fail(hresult_error(hr));
    if (auto it = state.face_map.find(identity.Get()); it != state.face_map.end()) return it->second;
    // A face DirectWrite chose through fallback: registered on first use.
    ComPtr<IDWriteLocalizedStrings> names;
    Result<std::string> family = fail("Failed to create font");
    if (HRESULT hr = face->GetFamilyNames(&names); FAILED(hr))
        family = fail(hresult_error(hr));
    else
        family = localized_string(names.Get(), components.locale);
    if (!family) {
        // The cause goes to the log here, because the caller gets only the general message.
        log_error(direct_write_target, family.error());
        return fail("Failed to create font");
    }
    Font description;
    description.family = *family;
    description.weight = float(face->GetWeight());
    description.style = font_style_from_direct_write(face->GetStyle());
    // A font already known by the same family, weight and style is reused, so a second face object
    // for it does not load it again.
    auto id = state.description_map.contains(description) ? std::optional(state.description_map[description])
                                                          : find_or_load_font(description);
    if (!id) return fail("Failed to create font");
    // The reference is kept only when the entry is new. It stops the face from being freed, and
    // its address from being reused by another face while the map still holds it.
    if (state.face_map.emplace(identity.Get(), *id).second) state.glyph_run_faces.push_back(identity);
    return *id;
}

namespace {

// Keeps no state of a line: the context comes with each Draw call as the client pointer, so one
// renderer can serve line after line.
class TextRenderer final : public ComObject<IDWriteTextRenderer, IDWritePixelSnapping> {
  public:
    explicit TextRenderer(std::wstring locale) : locale_(std::move(locale)) {}

    // Snapping left on, an identity transform and one pixel per DIP: the three answers together
    // describe a plain, unscaled surface.
    HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void*, BOOL* disabled) override {
        *disabled = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentTransform(void*, DWRITE_MATRIX* transform) override {
        *transform = DWRITE_MATRIX{1, 0, 0, 1, 0, 0};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void*, FLOAT* pixels) override {
        *pixels = 1.0f;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawGlyphRun(void* client, FLOAT baseline_origin_x, FLOAT, DWRITE_MEASURING_MODE,
                                           const DWRITE_GLYPH_RUN* run,
                                           const DWRITE_GLYPH_RUN_DESCRIPTION* description,
                                           IUnknown*) override {
        auto& context = *static_cast<TextRendererContext*>(client);
        // Filled in by collect_glyph_run with a code that fits the failure; E_FAIL covers a
        // failure that left it at success.
        HRESULT hr = S_OK;
        auto collected = collect_glyph_run(context, *run, description, baseline_origin_x, hr);
        if (!collected) {
            context.error = collected.error();
            return FAILED(hr) ? hr : E_FAIL;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawUnderline(void* client, FLOAT, FLOAT, const DWRITE_UNDERLINE*,
                                            IUnknown*) override {
        return unimplemented(client, "DrawUnderline unimplemented");
    }
    HRESULT STDMETHODCALLTYPE DrawStrikethrough(void* client, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH*,
                                                IUnknown*) override {
        return unimplemented(client, "DrawStrikethrough unimplemented");
    }
    HRESULT STDMETHODCALLTYPE DrawInlineObject(void* client, FLOAT, FLOAT, IDWriteInlineObject*, BOOL, BOOL,
                                               IUnknown*) override {
        return unimplemented(client, "DrawInlineObject unimplemented");
    }

  private:
    // Records which drawing call was met, so that lay_out can return that message instead of a
    // bare E_NOTIMPL.
    static HRESULT unimplemented(void* client, const char* message) {
        if (client) static_cast<TextRendererContext*>(client)->error = Error(message);
        return E_NOTIMPL;
    }
    std::wstring locale_;
};

}  // namespace

ComPtr<IDWriteTextRenderer> new_text_renderer(std::wstring locale) {
    ComPtr<IDWriteTextRenderer> renderer;
    // Attach takes over the reference the object was created with. Assigning the pointer instead
    // would add a second one that nobody releases.
    renderer.Attach(new TextRenderer(std::move(locale)));
    return renderer;
}

namespace {

// The table's last entry closes the text and is left out of the search, so the table must not be
// empty. With entries 0, 1, 3, 6 and 7, the bytes from 1 up to 6 give positions 1 and 3, hence 2
// units.
UINT32 units_of(const std::vector<std::size_t>& byte_of_unit, std::size_t byte_start, std::size_t byte_end) {
    // The table is sorted; the units of the byte range are those whose character starts in it.
    auto first = std::lower_bound(byte_of_unit.begin(), byte_of_unit.end() - 1, byte_start);
    auto last = std::lower_bound(byte_of_unit.begin(), byte_of_unit.end() - 1, byte_end);
    return static_cast<UINT32>(last - first);
}

// The first run's font formats the whole text, and the later runs then override their own ranges.
// It reads the UTF-16 text and the byte table from the shared state, so both must already hold
// this line, and runs must not be empty.
Result<void> lay_out(DirectWriteTextSystem::Impl& impl, TextRendererContext& context, float font_size,
                     std::span<const FontRun> runs, float& ascent, float& descent) {
    auto& c = impl.components;
    auto& state = impl.state;
    const FontInfo* first = impl.font(runs[0].font_id);
    if (!first) return fail("unknown font id " + std::to_string(runs[0].font_id.value));
    ComPtr<IDWriteTextFormat> format;
    HRESULT hr = c.factory->CreateTextFormat(
        first->family_name.c_str(), first->collection.Get(), first->face->GetWeight(),
        first->face->GetStyle(), DWRITE_FONT_STRETCH_NORMAL, font_size, c.locale.c_str(), &format);
    if (FAILED(hr)) return fail(hresult_context(hr, "CreateTextFormat"));
    ComPtr<IDWriteTextFormat1> format1;
    if (hr = format.As(&format1); FAILED(hr)) return fail(hresult_context(hr, "IDWriteTextFormat1"));
    if (first->fallback) format1->SetFontFallback(first->fallback.Get());
    ComPtr<IDWriteTextLayout> layout;
    // Without a limit on width the text is never wrapped, and without one on height it is never
    // cut.
    hr = c.factory->CreateTextLayout(
        reinterpret_cast<const wchar_t*>(state.utf16.data()), UINT32(state.utf16.size()), format.Get(),
        std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), &layout);
    if (FAILED(hr)) return fail(hresult_context(hr, "CreateTextLayout"));
    std::vector<DWRITE_TEXT_RANGE> ranges;
    ranges.reserve(runs.size());
    std::size_t byte = 0;
    UINT32 unit = 0;
    for (const auto& run : runs) {
        // Each id is checked here, before any range is changed, which is why the loop over the
        // later runs can use its font without a check.
        if (!impl.font(run.font_id)) return fail("unknown font id " + std::to_string(run.font_id.value));
        // Run lengths are in UTF-8 bytes while DirectWrite counts UTF-16 units, so both positions
        // advance side by side.
        UINT32 length = units_of(state.byte_of_unit, byte, byte + run.len);
        ranges.push_back({unit, length});
        byte += run.len;
        unit += length;
    }
    if (hr = layout->SetTypography(first->typography.Get(), ranges[0]); FAILED(hr))
        return fail(hresult_context(hr, "SetTypography"));
    // Asked again with room for every line the layout reports.
    std::vector<DWRITE_LINE_METRICS> lines(4);
    UINT32 line_count = 0;
    hr = layout->GetLineMetrics(lines.data(), UINT32(lines.size()), &line_count);
    // The failed call still reports how many lines there are, and that sizes the second attempt.
    if (hr == E_NOT_SUFFICIENT_BUFFER) {
        lines.resize(line_count);
        hr = layout->GetLineMetrics(lines.data(), UINT32(lines.size()), &line_count);
    }
    if (FAILED(hr)) return fail(hresult_context(hr, "GetLineMetrics"));
    // Read before the later runs' fonts are applied, so those fonts do not alter the line's ascent
    // and descent. Only the first line counts; with no line at all the caller's values stay as
    // they were.
    if (line_count > 0) {
        ascent = lines[0].baseline;
        descent = lines[0].height - lines[0].baseline;
    }
    for (std::size_t k = 1; k < runs.size(); ++k) {
        const FontInfo* font = impl.font(runs[k].font_id);
        auto range = ranges[k];
        layout->SetFontCollection(font->collection.Get(), range);
        layout->SetFontFamilyName(font->family_name.c_str(), range);
        // Runs 1, 3 and 5 take their size from odd_run_font_size, and runs 2 and 4 the plain one,
        // like the first run.
        layout->SetFontSize(k % 2 == 1 ? odd_run_font_size(font_size) : font_size, range);
        layout->SetFontStyle(font->face->GetStyle(), range);
        layout->SetFontWeight(font->face->GetWeight(), range);
        if (hr = layout->SetTypography(font->typography.Get(), range); FAILED(hr))
            return fail(hresult_context(hr, "SetTypography"));
    }
    hr = layout->Draw(&context, c.text_renderer.Get(), 0, 0);
    // Looked at before the HRESULT, because the renderer's own message says more than the code
    // that Draw passes on.
    if (context.error) return fail(*context.error);
    if (FAILED(hr)) return fail(hresult_context(hr, "Draw"));
    return {};
}

// A line for the text analyser: one paragraph, left to right, in the system's locale.
class AnalysedText final : public ComObject<IDWriteTextAnalysisSource> {
  public:
    // Holds a view of the text and a bare locale pointer, not copies: both must outlive the
    // analysis. In shape_simply they belong to the shared state and the components.
    AnalysedText(std::u16string_view text, const wchar_t* locale) : text_(text), locale_(locale) {}

    HRESULT STDMETHODCALLTYPE GetTextAtPosition(UINT32 position, const WCHAR** text,
                                                UINT32* length) override {
        // The text is one block, so everything from the position on is returned: for "abcde" at 2,
        // "cde" with length 3. At or past the end the answer is null and 0, still with S_OK, which
        // tells the analyser that no text is left.
        if (position >= text_.size()) {
            *text = nullptr;
            *length = 0;
        } else {
            *text = reinterpret_cast<const WCHAR*>(text_.data()) + position;
            *length = UINT32(text_.size() - position);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTextBeforePosition(UINT32 position, const WCHAR** text,
                                                    UINT32* length) override {
        // The block before the position starts at the text's beginning: for "abcde" at 2, "ab"
        // with length 2. Nothing stands before position 0.
        if (position == 0 || position > text_.size()) {
            *text = nullptr;
            *length = 0;
        } else {
            *text = reinterpret_cast<const WCHAR*>(text_.data());
            *length = position;
        }
        return S_OK;
    }
    DWRITE_READING_DIRECTION STDMETHODCALLTYPE GetParagraphReadingDirection() override {
        return DWRITE_READING_DIRECTION_LEFT_TO_RIGHT;
    }
    HRESULT STDMETHODCALLTYPE GetLocaleName(UINT32 position, UINT32* length, const WCHAR** locale) override {
        *length = position < text_.size() ? UINT32(text_.size() - position) : 0;
        *locale = locale_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNumberSubstitution(UINT32 position, UINT32* length,
                                                    IDWriteNumberSubstitution** substitution) override {
        *length = position < text_.size() ? UINT32(text_.size() - position) : 0;
        *substitution = nullptr;
        return S_OK;
    }

  private:
    std::u16string_view text_;
    const wchar_t* locale_;
};

// The script runs the analyser finds.
class ScriptRuns final : public ComObject<IDWriteTextAnalysisSink> {
  public:
    // One entry for each call of the analyser. The positions are not kept, since a line with more
    // than one entry is refused anyway.
    std::vector<DWRITE_SCRIPT_ANALYSIS> runs;

    HRESULT STDMETHODCALLTYPE SetScriptAnalysis(UINT32, UINT32,
                                                const DWRITE_SCRIPT_ANALYSIS* analysis) override {
        runs.push_back(*analysis);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetLineBreakpoints(UINT32, UINT32, const DWRITE_LINE_BREAKPOINT*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetBidiLevel(UINT32, UINT32, UINT8, UINT8) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetNumberSubstitution(UINT32, UINT32, IDWriteNumberSubstitution*) override {
        return S_OK;
    }
};

// A null typography gives an empty list, and a feature that cannot be read is left out.
std::vector<DWRITE_FONT_FEATURE> features_of(IDWriteTypography* typography) {
    std::vector<DWRITE_FONT_FEATURE> features;
    if (!typography) return features;
    for (UINT32 i = 0, count = typography->GetFontFeatureCount(); i < count; ++i) {
        DWRITE_FONT_FEATURE feature{};
        if (SUCCEEDED(typography->GetFontFeature(i, &feature))) features.push_back(feature);
    }
    return features;
}

// A line in one font that has every glyph it needs, shaped by the text analyser (script,
// glyphs and, off a grid, their placements) without a layout object, whose line metrics
// are most of a layout's cost. Its glyph run is collected as a layout's is. Nothing when
// the line needs more (a character the font lacks, several scripts) or a call fails: the
// layout road then takes it.
std::optional<std::vector<ShapedRun>> shape_simply(DirectWriteTextSystem::Impl& impl, std::string_view text,
                                                   float font_size, const FontInfo& font,
                                                   const std::vector<DWRITE_FONT_FEATURE>& features,
                                                   std::optional<float> grid_advance, float& width) {
    auto& c = impl.components;
    auto& state = impl.state;
    // Made on first use and kept in the state for the lines that follow.
    if (!state.analyzer && FAILED(c.factory->CreateTextAnalyzer(&state.analyzer))) return std::nullopt;
    const std::u16string& units = state.utf16;
    const auto length = UINT32(units.size());
    const auto* wide = reinterpret_cast<const WCHAR*>(units.data());

    ComPtr<AnalysedText> source;
    source.Attach(new AnalysedText(units, c.locale.c_str()));
    ComPtr<ScriptRuns> scripts;
    scripts.Attach(new ScriptRuns);
    if (FAILED(state.analyzer->AnalyzeScript(source.Get(), 0, length, scripts.Get())) ||
        scripts->runs.size() != 1)
        return std::nullopt;
    const DWRITE_SCRIPT_ANALYSIS script = scripts->runs[0];

    // The structure's field is not const, so the cast is there for its type.
    DWRITE_TYPOGRAPHIC_FEATURES typographic{const_cast<DWRITE_FONT_FEATURE*>(features.data()),
                                            UINT32(features.size())};
    const DWRITE_TYPOGRAPHIC_FEATURES* feature_list = &typographic;
    const UINT32 feature_lengths = length;
    // One range of features spans the whole line. Without features the count is 0 and both lists
    // are passed as null.
    const UINT32 feature_ranges = features.empty() ? 0 : 1;

    auto& [cluster_map, text_properties, glyphs, glyph_properties, advances, offsets] = state.analysed;
    cluster_map.resize(length);
    text_properties.resize(length);
    UINT32 glyph_count = 0;
    // Starts as the "too small" code so that the loop runs at least once. A line of 10 units is
    // first given room for 31 glyphs, then 62, until the call succeeds or fails for another
    // reason.
    HRESULT hr = E_NOT_SUFFICIENT_BUFFER;
    for (UINT32 room = length * 3 / 2 + 16; hr == E_NOT_SUFFICIENT_BUFFER; room *= 2) {
        glyphs.resize(room);
        glyph_properties.resize(room);
        hr = state.analyzer->GetGlyphs(wide, length, font.face.Get(), FALSE, FALSE, &script, c.locale.c_str(),
                                       nullptr, feature_ranges ? &feature_list : nullptr,
                                       feature_ranges ? &feature_lengths : nullptr, feature_ranges, room,
                                       cluster_map.data(), text_properties.data(), glyphs.data(),
                                       glyph_properties.data(), &glyph_count);
    }
    if (FAILED(hr)) return std::nullopt;
    // A glyph the font lacks: a layout would take it from a fallback font.
    if (std::find(glyphs.begin(), glyphs.begin() + glyph_count, UINT16(0)) != glyphs.begin() + glyph_count)
        return std::nullopt;

    // A grid's glyphs stand at its advance on the baseline: the font's placements, most of
    // the analyser's time, are not asked for.
    advances.assign(glyph_count, grid_advance.value_or(0));
    // Zero offsets are what a grid's line keeps. Off a grid, both arrays are only sized here and
    // then filled by the placement call.
    offsets.assign(glyph_count, DWRITE_GLYPH_OFFSET{});
    if (!grid_advance)
        hr = state.analyzer->GetGlyphPlacements(
            wide, cluster_map.data(), text_properties.data(), length, glyphs.data(), glyph_properties.data(),
            glyph_count, font.face.Get(), font_size, FALSE, FALSE, &script, c.locale.c_str(),
            feature_ranges ? &feature_list : nullptr, feature_ranges ? &feature_lengths : nullptr,
            feature_ranges, advances.data(), offsets.data());
    // On a grid this still holds the success of GetGlyphs, so the check passes.
    if (FAILED(hr)) return std::nullopt;

    DWRITE_GLYPH_RUN run{};
    run.fontFace = font.face.Get();
    run.fontEmSize = font_size;
    run.glyphCount = glyph_count;
    run.glyphIndices = glyphs.data();
    run.glyphAdvances = advances.data();
    run.glyphOffsets = offsets.data();
    DWRITE_GLYPH_RUN_DESCRIPTION description{};
    description.localeName = c.locale.c_str();
    description.string = wide;
    description.stringLength = length;
    description.clusterMap = cluster_map.data();
    // A context of its own: a run that fails to be collected leaves nothing behind in the context
    // of the layout that is tried next.
    TextRendererContext context;
    context.system = &impl;
    context.text = text;
    // The line's origin is 0, so the width comes out as the sum of the advances. The error itself
    // is dropped, as the layout will take the line.
    if (!collect_glyph_run(context, run, &description, 0, hr)) return std::nullopt;
    width = context.width;
    return std::move(context.runs);
}

// The runs of a line side by side in the order their bidi levels give (from the highest
// level down to the lowest odd one, each stretch of runs at that level or above turned
// round), from the line's start on, and listed left to right as they stand: a
// right-to-left run's glyphs from its last character to its first. DirectWrite's own
// layout may not reorder runs of different levels (Wine's draws them in the order of the
// text), so the places come from the levels it analysed, not from its origins.
void in_visual_order(TextRendererContext& context) {
    auto& runs = context.runs;
    auto& places = context.places;
    std::vector<std::size_t> order(runs.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Puts the runs in the order of the text by their first glyph's index. That glyph belongs to
    // the run's first character only while the glyphs are still in character order, so the
    // reversal further down must come later.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return runs[a].glyphs.front().index < runs[b].glyphs.front().index;
    });
    std::uint8_t highest = 0;
    // Stays at 255 when no level is odd, and the loop below then does nothing to an ordinary
    // left-to-right line.
    std::uint8_t lowest_odd = std::numeric_limits<std::uint8_t>::max();
    for (const auto& place : places) {
        highest = std::max(highest, place.level);
        if (place.level % 2 == 1) lowest_odd = std::min(lowest_odd, place.level);
    }
    // With runs a to e at levels 0, 1, 2, 2 and 1, level 2 turns c d into d c, and level 1 then
    // turns b d c e into e c d b. The line reads a e c d b: c and d, turned twice, are in reading
    // order again.
    for (unsigned level = highest; level >= lowest_odd && level > 0; --level) {
        for (std::size_t i = 0; i < order.size();) {
            if (places[order[i]].level < level) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < order.size() && places[order[end]].level >= level)
                ++end;
            // Only the list of positions is turned round. The runs and their places stay where
            // they are, so one index still fits both.
            std::reverse(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(end));
            i = end;
        }
    }
    std::vector<ShapedRun> placed;
    placed.reserve(runs.size());
    float x = 0;
    for (std::size_t i : order) {
        ShapedRun& run = runs[i];
        const auto& place = places[i];
        // Moves the run from where DirectWrite drew it to x. A right-to-left run's origin is its
        // right end: with x 30, an advance of 20 and an origin of 20, the shift is 30, and the run
        // that covered 0 to 20 now covers 30 to 50.
        const float shift = (run.right_to_left ? x + place.advance : x) - place.origin;
        for (ShapedGlyph& glyph : run.glyphs)
            glyph.position.x += shift;
        if (run.right_to_left) std::reverse(run.glyphs.begin(), run.glyphs.end());
        x += place.advance;
        // The run is moved out and the places are not reordered, so after this function the two
        // lists no longer match by position.
        placed.push_back(std::move(run));
    }
    runs = std::move(placed);
    context.width = x;
}

// A grid's line puts its glyphs in cells in the order of their characters, as a terminal
// does: the runs in the order of their text, each run's glyphs in its own, all read left
// to right in their cells.
void in_logical_order(std::vector<ShapedRun>& runs) {
    // Relies on each run's glyphs still being in character order, so it is used instead of
    // in_visual_order and not after it.
    std::stable_sort(runs.begin(), runs.end(), [](const ShapedRun& a, const ShapedRun& b) {
        return a.glyphs.front().index < b.glyphs.front().index;
    });
    for (ShapedRun& run : runs)
        run.right_to_left = false;
}

}  // namespace

LineLayout DirectWriteTextSystem::layout_line(std::string_view text, float font_size,
                                              std::span<const FontRun> runs) {
    return lay_out_line(text, font_size, runs, std::nullopt);
}

LineLayout DirectWriteTextSystem::layout_grid_line(std::string_view text, float font_size,
                                                   std::span<const FontRun> runs, float advance) {
    return lay_out_line(text, font_size, runs, advance);
}

LineLayout DirectWriteTextSystem::lay_out_line(std::string_view text, float font_size,
                                               std::span<const FontRun> runs,
                                               std::optional<float> grid_advance) {
    LineLayout empty;
    empty.font_size = font_size;
    // Both roads read the first run, so a line without runs ends here, before the lock is taken.
    if (runs.empty()) return empty;
    // Exclusive even though this looks like a query: the text buffers, the analyser's arrays, the
    // learned roads and perhaps the fonts change on the way.
    std::unique_lock guard(impl_->lock);
    auto& state = impl_->state;
    // Fills the buffers that both roads and the collecting of glyph runs read. They must keep this
    // line until the function returns.
    utf8_to_utf16_with_offsets(text, state.utf16, state.byte_of_unit);
    LineLayout line;
    line.font_size = font_size;
    line.len = text.size();

    // A line of printable ASCII in one font takes the analyser's road once that road has
    // given the layout's very glyphs for the font at this size.
    const FontInfo* simple_font = state.simple_lines && analyser_may_shape(text, runs.size(), font_size)
                                      ? impl_->font(runs[0].font_id)
                                      : nullptr;
    SimpleLineRoad* road = nullptr;
    if (simple_font) {
        // Three outcomes: no entry means the road is still to be tried, a trusted entry is used at
        // once, and an untrusted one clears simple_font so that the line is laid out without
        // another trial.
        auto found = state.simple_roads.find({runs[0].font_id.value, font_size});
        if (found != state.simple_roads.end()) {
            road = &found->second;
            if (!road->trusted) simple_font = nullptr;
        }
    }
    if (simple_font && road) {
        // The grid's advance goes in here, so the glyphs come back already in their cells. If
        // nothing comes back, the line goes on to the layout, and the road stays trusted for later
        // lines.
        if (auto shaped = shape_simply(*impl_, text, font_size, *simple_font, road->features, grid_advance,
                                       line.width)) {
            ++state.lines_laid_out_simply;
            line.runs = std::move(*shaped);
            // The analyser gives no line metrics; these were kept from the layout that the road
            // was compared with.
            line.ascent = road->ascent;
            line.descent = road->descent;
            return line;
        }
    }

    TextRendererContext context;
    context.system = impl_.get();
    context.text = text;
    auto laid_out = lay_out(*impl_, context, font_size, runs, line.ascent, line.descent);
    if (!laid_out) {
        log_error(direct_write_target, laid_out.error());
        // This line carries the font size alone, without the text's length or any metrics taken so
        // far.
        return empty;
    }
    // A grid's line skips this and is put in the order of its characters below; the two orders
    // exclude each other.
    if (!grid_advance) in_visual_order(context);
    line.runs = std::move(context.runs);
    line.width = context.width;
    if (grid_advance) in_logical_order(line.runs);
    if (simple_font && !road) {
        // The first line the analyser's road could take for the font at this size: the
        // road is trusted from now on when it gives the same.
        SimpleLineRoad tried;
        tried.ascent = line.ascent;
        tried.descent = line.descent;
        tried.features = features_of(simple_font->typography.Get());
        float width = 0;
        // Tried without the grid's advance even for a grid's line, because the layout it is
        // compared with has the font's own advances too.
        auto shaped =
            shape_simply(*impl_, text, font_size, *simple_font, tried.features, std::nullopt, width);
        // A line the road cannot take says nothing of the others.
        if (shaped) {
            // Exact equality of the floats is meant: the slightest difference in width, position
            // or glyph leaves the font at this size to the layout for good.
            tried.trusted = width == line.width && *shaped == line.runs;
            // The line's text stays out of the log: it is what a terminal showed.
            if (!tried.trusted)
                VELA_LOG_INFO(
                    direct_write_target,
                    "the text analyser shapes a line of " +
                        from_wide(simple_font->family_name.data(), simple_font->family_name.size()) +
                        " otherwise than a layout: that font's lines are laid out");
            // Stored whether trusted or not, so the comparison is made once for a font and size.
            // When nothing was shaped no entry is made, and the next suitable line tries again.
            state.simple_roads.emplace(std::pair{runs[0].font_id.value, font_size}, std::move(tried));
        }
    }
    // Must follow the comparison above, which needs the glyphs where the layout put them.
    if (grid_advance) place_at_advance(line, *grid_advance);
    return line;
}

void DirectWriteTextSystem::set_simple_lines(bool on) {
    std::unique_lock guard(impl_->lock);
    // Turning this off keeps what was learned of the fonts, so turning it on again needs no new
    // trials.
    impl_->state.simple_lines = on;
}

std::size_t DirectWriteTextSystem::lines_laid_out_simply() {
    std::unique_lock guard(impl_->lock);
    // Counts the lines that the trusted road returned; the trial beside a layout is not among
    // them.
    return impl_->state.lines_laid_out_simply;
}

Result<std::vector<ShapedRun>> DirectWriteTextSystem::collect_glyph_run_for_test(
    IDWriteFontFace* face, std::u16string_view text, std::span<const std::uint16_t> glyphs) {
    std::unique_lock guard(impl_->lock);
    std::string utf8 = utf16_to_utf8(text);
    // The run's byte indices are looked up in the shared table, so it has to be filled for this
    // text first, as for a real line.
    utf8_to_utf16_with_offsets(utf8, impl_->state.utf16, impl_->state.byte_of_unit);
    std::vector<float> advances(glyphs.size(), 1.0f);
    std::vector<DWRITE_GLYPH_OFFSET> offsets(glyphs.size());
    std::vector<UINT16> cluster_map(text.size());
    // Gives each unit a glyph of its own as far as they go, and the last glyph to the rest: 3
    // units over 2 glyphs map to 0, 1 and 1.
    for (std::size_t i = 0; i < cluster_map.size(); ++i)
        cluster_map[i] = UINT16(std::min(i, glyphs.size() - 1));
    DWRITE_GLYPH_RUN run{};
    run.fontFace = face;
    run.fontEmSize = 10;
    run.glyphCount = UINT32(glyphs.size());
    run.glyphIndices = glyphs.data();
    run.glyphAdvances = advances.data();
    run.glyphOffsets = offsets.data();
    DWRITE_GLYPH_RUN_DESCRIPTION description{};
    description.string = reinterpret_cast<const wchar_t*>(impl_->state.utf16.data());
    description.stringLength = UINT32(text.size());
    description.clusterMap = cluster_map.data();
    TextRendererContext context;
    context.system = impl_.get();
    context.text = utf8;
    // Goes through the renderer as DirectWrite would, so the error codes and the recorded message
    // are exercised along with the collecting.
    HRESULT hr = impl_->components.text_renderer->DrawGlyphRun(&context, 0, 0, DWRITE_MEASURING_MODE_NATURAL,
                                                               &run, &description, nullptr);
    if (context.error) return fail(*context.error);
    if (FAILED(hr)) return fail(hresult_error(hr));
    return std::move(context.runs);
}

}  // namespace vela
