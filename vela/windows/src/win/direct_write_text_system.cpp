// Creation, fonts and metrics of the DirectWrite text system.

#include "direct_write_internal.h"

#include "vela/log.h"
#include "vela/windows/direct_write_rules.h"
#include "vela/windows/wide_text.h"

#include <mutex>

namespace vela {

// Sets up text on DirectWrite and answers font lookups and metric queries. The factory function
// fills an Impl with the DirectWrite objects and the system and custom collections; font_id then
// turns a description into a FontId, from the description map or by searching the collections and
// storing the accepted face. That id is what the metric and glyph queries use to reach the face
// again. The state is guarded by one reader-writer lock: queries share it, while adding fonts and
// resolving a new description hold it exclusively. The Impl helpers take no lock themselves and
// rely on their caller's.
Error hresult_context(HRESULT hr, std::string context) {
    return Error(std::move(context), hresult_error(hr));
}

std::wstring to_wide(std::string_view text) {
    auto units = utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

// The cast holds because wchar_t is a 16-bit UTF-16 unit on Windows. The length is explicit, so
// the text needs no terminator.
std::string from_wide(const wchar_t* text, std::size_t length) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

// Looks for the given locale first and for en-US second; it fails when neither is present, so a
// string in some third language is not picked up.
Result<std::string> localized_string(IDWriteLocalizedStrings* strings, const std::wstring& locale) {
    UINT32 index = 0;
    BOOL exists = FALSE;
    HRESULT hr = strings->FindLocaleName(locale.c_str(), &index, &exists);
    if (FAILED(hr) || !exists) {
        hr = strings->FindLocaleName(L"en-US", &index, &exists);
        if (FAILED(hr) || !exists)
            return fail("No localised string for " + from_wide(locale.data(), locale.size()));
    }
    UINT32 length = 0;
    if (HRESULT h = strings->GetStringLength(index, &length); FAILED(h)) return fail(hresult_error(h));
    // GetStringLength leaves out the terminator but GetString writes it: for "Arial" the length is
    // 5, the buffer holds 6, and 5 units are converted.
    std::vector<wchar_t> buffer(length + 1, L'\0');
    if (HRESULT h = strings->GetString(index, buffer.data(), length + 1); FAILED(h))
        return fail(hresult_error(h));
    return from_wide(buffer.data(), length);
}

namespace {

// The default argument is evaluated where log_failure is called, so the log entry points at the
// failing call and not at this helper.
void log_failure(HRESULT hr, std::string context,
                 std::source_location location = std::source_location::current()) {
    log_error(direct_write_target, hresult_context(hr, std::move(context)), location);
}

}  // namespace

// The body runs before the members are released, so factory and loader are both still alive here.
// A loader is stored only once registered, which makes a non-null one the sign that there is
// something to undo.
DirectWriteTextSystem::Impl::~Impl() {
    if (components.factory && components.loader)
        components.factory->UnregisterFontFileLoader(components.loader.Get());
}

DirectWriteTextSystem::DirectWriteTextSystem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DirectWriteTextSystem::~DirectWriteTextSystem() = default;

// A failed DirectWrite or GPU step ends creation, and dropping the Impl cleans up what was made so
// far. The two SystemParametersInfoW queries are different: their failure is logged and an empty
// optional goes to the rule that picks the default.
Result<std::shared_ptr<DirectWriteTextSystem>> new_direct_write_text_system(const DirectXDevices* devices) {
    auto impl = std::make_unique<DirectWriteTextSystem::Impl>();
    auto& c = impl->components;
    HRESULT hr = DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory5),
                                     reinterpret_cast<IUnknown**>(c.factory.GetAddressOf()));
    if (FAILED(hr)) return fail(hresult_error(hr));
    if (!c.factory) return fail("DWriteCreateFactory returned no factory");
    // Kept in a local until registration succeeds; stored earlier, a failed registration would
    // make the destructor unregister a loader that was never registered.
    ComPtr<IDWriteInMemoryFontFileLoader> loader;
    if (hr = c.factory->CreateInMemoryFontFileLoader(&loader); FAILED(hr)) return fail(hresult_error(hr));
    if (hr = c.factory->RegisterFontFileLoader(loader.Get()); FAILED(hr)) return fail(hresult_error(hr));
    // From here on, releasing the components unregisters the loader.
    c.loader = loader;
    if (hr = static_cast<IDWriteFactory5*>(c.factory.Get())->CreateFontSetBuilder(&c.builder); FAILED(hr))
        return fail(hresult_error(hr));
    wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
    int locale_length = GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH);
    // The returned length counts the terminator and is 0 on failure: "en-US" gives 6 and keeps 5
    // characters, while a failure gives an empty locale instead of a length of -1.
    c.locale = std::wstring(locale, locale_length > 0 ? std::size_t(locale_length - 1) : 0);
    c.text_renderer = new_text_renderer(c.locale);
    // Without devices the GPU state stays unset, and creation still succeeds.
    if (devices) {
        auto state = new_text_gpu_state(*devices);
        if (!state) return fail(state.error());
        impl->state.gpu_state = std::move(*state);
    }
    UINT smoothing = 0;
    std::optional<std::uint32_t> smoothing_type;
    if (SystemParametersInfoW(SPI_GETFONTSMOOTHINGTYPE, 0, &smoothing, 0))
        smoothing_type = smoothing;
    else
        log_error(direct_write_target, last_error());
    impl->cleartype_enabled = rendering_mode_for_smoothing(smoothing_type) == TextRenderingMode::subpixel;
    LOGFONTW icon_font{};
    std::optional<std::string> face;
    // The length is bounded by the array, so a face name that fills it without a terminator is not
    // read past its end.
    if (SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(icon_font), &icon_font, 0))
        face = from_wide(icon_font.lfFaceName, wcsnlen(icon_font.lfFaceName, LF_FACESIZE));
    else
        log_error(direct_write_target, last_error());
    c.ui_font_name = ui_font_name_from(face);
    VELA_LOG_INFO(direct_write_target, "Use " + c.ui_font_name + " as UI font.");
    // FALSE leaves out downloadable fonts; TRUE makes DirectWrite check for changes to the
    // installed fonts before it answers.
    hr = static_cast<IDWriteFactory3*>(c.factory.Get())
             ->GetSystemFontCollection(FALSE, &impl->state.system_collection, TRUE);
    if (FAILED(hr)) return fail(hresult_context(hr, "Failed to get system font collection"));
    ComPtr<IDWriteFontSet> set;
    // Nothing has been added to the builder yet, so this makes an empty custom collection, and
    // lookups before the first add_fonts have one to search.
    if (hr = c.builder->CreateFontSet(&set); FAILED(hr)) return fail(hresult_error(hr));
    if (hr = c.factory->CreateFontCollectionFromFontSet(set.Get(), &impl->state.custom_collection);
        FAILED(hr))
        return fail(hresult_error(hr));
    return std::make_shared<DirectWriteTextSystem>(std::move(impl));
}

// The builder lives as long as the text system and gathers fonts over all calls, so each rebuilt
// collection holds the earlier fonts as well as the new ones. Descriptions already resolved keep
// their FontId, since font_id asks the map first.
Result<void> DirectWriteTextSystem::add_fonts(std::vector<FontData> fonts) {
    std::unique_lock guard(impl_->lock);
    auto& c = impl_->components;
    for (const auto& font : fonts) {
        ComPtr<IDWriteFontFile> file;
        auto bytes = font.bytes();
        // With no owner object passed (the nullptr), the in-memory loader copies the data, so the
        // caller's bytes need not outlive this call.
        HRESULT hr = c.loader->CreateInMemoryFontFileReference(c.factory.Get(), bytes.data(),
                                                               UINT32(bytes.size()), nullptr, &file);
        if (FAILED(hr)) return fail(hresult_error(hr));
        if (hr = c.builder->AddFontFile(file.Get()); FAILED(hr)) return fail(hresult_error(hr));
    }
    ComPtr<IDWriteFontSet> set;
    if (HRESULT hr = c.builder->CreateFontSet(&set); FAILED(hr)) return fail(hresult_error(hr));
    ComPtr<IDWriteFontCollection1> collection;
    if (HRESULT hr = c.factory->CreateFontCollectionFromFontSet(set.Get(), &collection); FAILED(hr))
        return fail(hresult_error(hr));
    // Replaced only after every step has succeeded; an early return above leaves the previous
    // collection in use.
    impl_->state.custom_collection = collection;
    return {};
}

// Names come from the system collection first, then the custom one. They are neither sorted nor
// made unique, so a family in both appears twice. A family whose name cannot be read is logged and
// left out.
std::vector<std::string> DirectWriteTextSystem::all_font_names() {
    std::shared_lock guard(impl_->lock);
    std::vector<std::string> names;
    for (auto* collection : {impl_->state.system_collection.Get(), impl_->state.custom_collection.Get()}) {
        if (!collection) continue;
        UINT32 count = collection->GetFontFamilyCount();
        for (UINT32 i = 0; i < count; ++i) {
            ComPtr<IDWriteFontFamily> family;
            ComPtr<IDWriteLocalizedStrings> strings;
            // IDWriteFontCollection1 has its own GetFontFamily for a newer family interface; the
            // cast selects the base version that fills an IDWriteFontFamily.
            if (HRESULT hr = static_cast<IDWriteFontCollection*>(collection)->GetFontFamily(i, &family);
                FAILED(hr)) {
                log_failure(hr, "GetFontFamily");
                continue;
            }
            if (HRESULT hr = family->GetFamilyNames(&strings); FAILED(hr)) {
                log_failure(hr, "GetFamilyNames");
                continue;
            }
            auto name = localized_string(strings.Get(), impl_->components.locale);
            if (!name) {
                log_error(direct_write_target, name.error());
                continue;
            }
            names.push_back(std::move(*name));
        }
    }
    return names;
}

// Known descriptions are answered under the shared lock, so lookups can run side by side; only a
// miss pays for the exclusive one. The inner scope releases the shared lock before the exclusive
// one is taken, as holding both would deadlock the thread with itself.
Result<FontId> DirectWriteTextSystem::font_id(const Font& font) {
    {
        std::shared_lock guard(impl_->lock);
        auto& map = impl_->state.description_map;
        if (!map.empty())
            if (auto it = map.find(font); it != map.end()) return it->second;
    }
    // The shared lock cannot be upgraded: take the exclusive one and look again.
    std::unique_lock guard(impl_->lock);
    auto& map = impl_->state.description_map;
    // Another thread may have resolved the same description between the two locks. Without this
    // second look the font would be stored twice, under two ids.
    if (auto it = map.find(font); it != map.end()) return it->second;
    auto found = impl_->find_or_load_font(font);
    if (!found) return fail("Failed to select font: " + font.debug_text());
    return *found;
}

// Needs the exclusive lock, because it may replace the system collection and adds to the fonts and
// maps. A miss fetches the system collection again and searches once more, which finds fonts
// installed since the last fetch.
std::optional<FontId> DirectWriteTextSystem::Impl::find_or_load_font(const Font& font) {
    auto found = find_font(font);
    if (!found) {
        ComPtr<IDWriteFontCollection1> refreshed;
        HRESULT hr = static_cast<IDWriteFactory3*>(components.factory.Get())
                         ->GetSystemFontCollection(FALSE, &refreshed, TRUE);
        if (FAILED(hr))
            log_failure(hr, "Failed to refresh the system font collection");
        else
            state.system_collection = refreshed;
        found = find_font(font);
    }
    // Only hits are remembered. A description that failed is searched anew next time, so it can
    // succeed once its font has been added or installed.
    if (found) state.description_map.emplace(font, *found);
    return found;
}

// The custom collection comes first, so a font added by the program wins over an installed one of
// the same family.
std::optional<FontId> DirectWriteTextSystem::Impl::find_font(const Font& font) {
    std::wstring family = to_wide(matching_family_name(font.family, components.ui_font_name));
    for (auto* collection : {state.custom_collection.Get(), state.system_collection.Get()}) {
        if (!collection) continue;
        if (auto id = find_font_in(collection, font, family)) return id;
    }
    return std::nullopt;
}

namespace {

// One feature that cannot be added fails the whole typography, so a font is not accepted with part
// of its features.
Result<ComPtr<IDWriteTypography>> make_typography(IDWriteFactory5* factory, const Font& font) {
    ComPtr<IDWriteTypography> typography;
    if (HRESULT hr = factory->CreateTypography(&typography); FAILED(hr)) return fail(hresult_error(hr));
    for (const auto& feature : typography_features(font.features)) {
        DWRITE_FONT_FEATURE f{static_cast<DWRITE_FONT_FEATURE_TAG>(feature.tag), feature.value};
        if (HRESULT hr = typography->AddFontFeature(f); FAILED(hr)) return fail(hresult_error(hr));
    }
    return typography;
}

// The faces of the family in the collection that match weight and style: through the
// collection's font set, or, where the font set cannot be had, the family's first match.
std::vector<ComPtr<IDWriteFontFace3>> matching_faces(IDWriteFontCollection1* collection,
                                                     const std::wstring& family, DWRITE_FONT_WEIGHT weight,
                                                     DWRITE_FONT_STYLE style) {
    std::vector<ComPtr<IDWriteFontFace3>> faces;
    ComPtr<IDWriteFontSet> set;
    ComPtr<IDWriteFontSet> matched;
    HRESULT hr = collection->GetFontSet(&set);
    if (SUCCEEDED(hr)) {
        hr = set->GetMatchingFonts_(family.c_str(), weight, DWRITE_FONT_STRETCH_NORMAL, style, &matched);
        // Success without a set is turned into a failure so that the family search below takes
        // over. The code itself is not reported; hr only chooses the branch.
        if (SUCCEEDED(hr) && !matched) hr = E_POINTER;
    }
    // Once the font set has answered, its result stands, even when empty: the family search is for
    // a failed query, not for a query without matches.
    if (SUCCEEDED(hr)) {
        UINT32 count = matched->GetFontCount();
        for (UINT32 i = 0; i < count; ++i) {
            ComPtr<IDWriteFontFaceReference> reference;
            ComPtr<IDWriteFontFace3> face;
            if (HRESULT h = matched->GetFontFaceReference(i, &reference); FAILED(h)) {
                log_failure(h, "GetFontFaceReference");
                continue;
            }
            if (HRESULT h = reference->CreateFontFace(&face); FAILED(h)) {
                log_failure(h, "CreateFontFace");
                continue;
            }
            faces.push_back(face);
        }
        return faces;
    }
    // Where the font-set road is missing, the family's road of the same collection.
    UINT32 index = 0;
    BOOL exists = FALSE;
    // A family that is not in the collection is an ordinary miss and returns an empty list
    // silently; only a failed call is logged.
    HRESULT find = collection->FindFamilyName(family.c_str(), &index, &exists);
    if (FAILED(find) || !exists) {
        if (FAILED(find)) log_failure(find, "Failed to match fonts");
        return faces;
    }
    ComPtr<IDWriteFontFamily> font_family;
    ComPtr<IDWriteFont> font;
    ComPtr<IDWriteFontFace> face;
    ComPtr<IDWriteFontFace3> face3;
    HRESULT h = static_cast<IDWriteFontCollection*>(collection)->GetFontFamily(index, &font_family);
    // Each step runs only if the one before succeeded, so h keeps the first failure.
    // GetFirstMatchingFont answers the closest font in the family, whose weight or style can
    // differ from the one asked for.
    if (SUCCEEDED(h)) h = font_family->GetFirstMatchingFont(weight, DWRITE_FONT_STRETCH_NORMAL, style, &font);
    if (SUCCEEDED(h)) h = font->CreateFontFace(&face);
    if (SUCCEEDED(h)) h = face.As(&face3);
    if (FAILED(h)) {
        log_failure(h, "Failed to match fonts");
        return faces;
    }
    faces.push_back(face3);
    return faces;
}

}  // namespace

// Takes the first matching face whose typography can be built and ignores the rest. If accept_face
// refuses that face, the search of this collection ends and find_font moves on to the next.
std::optional<FontId> DirectWriteTextSystem::Impl::find_font_in(IDWriteFontCollection1* collection,
                                                                const Font& font,
                                                                const std::wstring& family) {
    auto weight = static_cast<DWRITE_FONT_WEIGHT>(saturated_font_weight(font.weight));
    auto style = static_cast<DWRITE_FONT_STYLE>(direct_write_style(font.style));
    for (auto& face : matching_faces(collection, family, weight, style)) {
        auto typography = make_typography(components.factory.Get(), font);
        if (!typography) {
            log_error(direct_write_target, typography.error());
            continue;
        }
        ComPtr<IDWriteFontFallback> fallback;
        // The fallback stays null when none are listed or when building it fails; the font is
        // accepted either way.
        if (font.fallbacks && !font.fallbacks->empty()) fallback = build_font_fallback(*font.fallbacks);
        return accept_face(face, *typography, collection, family, fallback);
    }
    return std::nullopt;
}

std::optional<FontId> DirectWriteTextSystem::Impl::accept_face(ComPtr<IDWriteFontFace3> face,
                                                               ComPtr<IDWriteTypography> typography,
                                                               IDWriteFontCollection1* collection,
                                                               std::wstring family,
                                                               ComPtr<IDWriteFontFallback> fallback) {
    ComPtr<IUnknown> identity;
    // COM gives the same IUnknown pointer for an object whichever interface is asked, so it can
    // serve as the face's key. Asking before anything is stored means a failure leaves the state
    // unchanged.
    if (HRESULT hr = face.As(&identity); FAILED(hr)) {
        log_failure(hr, "QueryInterface");
        return std::nullopt;
    }
    // The id is the index the entry is about to get, so it must be taken before the push: with 3
    // fonts held, the new one gets id 3 and sits at fonts[3].
    FontId id{static_cast<std::uint32_t>(state.fonts.size())};
    state.fonts.push_back(FontInfo{face, typography, collection, std::move(family), fallback});
    state.face_map[identity.Get()] = id;
    return id;
}

// Maps each listed family to the characters its face covers, in list order, then appends the
// system's own fallback. Families are looked up in the system collection only. A family that is
// missing or whose ranges cannot be read is skipped; a failure of the builder gives up the whole
// fallback with null.
ComPtr<IDWriteFontFallback> DirectWriteTextSystem::Impl::build_font_fallback(
    const std::vector<std::string>& families) {
    auto* factory = components.factory.Get();
    ComPtr<IDWriteFontFallbackBuilder> builder;
    if (HRESULT hr = factory->CreateFontFallbackBuilder(&builder); FAILED(hr)) {
        log_failure(hr, "Failed to create font fallback builder");
        return nullptr;
    }
    for (const auto& name : families) {
        std::wstring family = to_wide(name);
        auto faces = matching_faces(state.system_collection.Get(), family, DWRITE_FONT_WEIGHT_NORMAL,
                                    DWRITE_FONT_STYLE_NORMAL);
        if (faces.empty()) continue;
        ComPtr<IDWriteFontFace1> face1;
        if (HRESULT hr = faces.front().As(&face1); FAILED(hr)) {
            log_failure(hr, "Failed to create font face");
            return nullptr;
        }
        UINT32 count = 0;
        // The first call has no room for ranges and only asks for their count. It reports a too
        // small buffer whenever there are any, so its result is not checked.
        face1->GetUnicodeRanges(0, nullptr, &count);
        if (count == 0) continue;
        std::vector<DWRITE_UNICODE_RANGE> ranges(count);
        if (HRESULT hr = face1->GetUnicodeRanges(count, ranges.data(), &count); FAILED(hr)) {
            log_failure(hr, "GetUnicodeRanges");
            continue;
        }
        const wchar_t* names[] = {family.c_str()};
        if (HRESULT hr = builder->AddMapping(ranges.data(), count, names, 1, nullptr, nullptr, nullptr, 1.0f);
            FAILED(hr)) {
            log_failure(hr, "Failed to add font fallback mapping");
            return nullptr;
        }
    }
    ComPtr<IDWriteFontFallback> system_fallback;
    HRESULT hr = factory->GetSystemFontFallback(&system_fallback);
    // Added last because mappings are tried in order: the listed families must come before the
    // system's choices.
    if (SUCCEEDED(hr)) hr = builder->AddMappings(system_fallback.Get());
    if (FAILED(hr)) {
        // A partly built fallback is never set.
        log_failure(hr, "Failed to add the system font fallback");
        return nullptr;
    }
    ComPtr<IDWriteFontFallback> fallback;
    if (hr = builder->CreateFontFallback(&fallback); FAILED(hr)) {
        log_failure(hr, "Failed to create font fallback");
        return nullptr;
    }
    return fallback;
}

// Values are in the font's design units, to be scaled by size / units_per_em. An unknown id is
// logged and gives default metrics.
FontMetrics DirectWriteTextSystem::font_metrics(FontId id) {
    std::shared_lock guard(impl_->lock);
    const FontInfo* font = impl_->font(id);
    if (!font) {
        log_error(direct_write_target, Error("unknown font id " + std::to_string(id.value)));
        return {};
    }
    DWRITE_FONT_METRICS1 m{};
    font->face->GetMetrics(&m);
    FontMetrics out;
    out.units_per_em = m.designUnitsPerEm;
    out.ascent = m.ascent;
    // DirectWrite gives the descent as a positive distance below the baseline; here it is
    // negative: 400 becomes -400.
    out.descent = -float(m.descent);
    out.line_gap = m.lineGap;
    out.underline_position = m.underlinePosition;
    out.underline_thickness = m.underlineThickness;
    out.cap_height = m.capHeight;
    out.x_height = m.xHeight;
    // The origin is the box's lower left corner with y pointing up. Left -100, right 1500, bottom
    // -400 and top 1900 give the origin (-100, -400) and the size 1600 by 2300.
    out.bounding_box = {{float(m.glyphBoxLeft), float(m.glyphBoxBottom)},
                        {float(m.glyphBoxRight - m.glyphBoxLeft), float(m.glyphBoxTop - m.glyphBoxBottom)}};
    return out;
}

namespace {

// Takes the result of the font lookup as it is, so a null font becomes the error here for both
// callers. They hold the shared lock while the pointer is in use.
Result<DWRITE_GLYPH_METRICS> design_metrics(const FontInfo* font, FontId id, GlyphId glyph) {
    if (!font) return fail("unknown font id " + std::to_string(id.value));
    UINT16 index = static_cast<UINT16>(glyph);
    DWRITE_GLYPH_METRICS metrics{};
    if (HRESULT hr = font->face->GetDesignGlyphMetrics(&index, 1, &metrics, FALSE); FAILED(hr))
        return fail(hresult_error(hr));
    return metrics;
}

}  // namespace

Result<Bounds<float>> DirectWriteTextSystem::typographic_bounds(FontId id, GlyphId glyph) {
    std::shared_lock guard(impl_->lock);
    auto m = design_metrics(impl_->font(id), id, glyph);
    if (!m) return fail(m.error());
    // The y origin is the lower edge of the ink above the baseline: vertical origin 1800, bottom
    // bearing 300 and advance height 2000 give 100. With a top bearing of 400 the height is 2000 -
    // 400 - 300 = 1300. The advances are unsigned, so they are cast first; otherwise a negative
    // result would wrap to a huge number.
    return Bounds<float>{{float(m->leftSideBearing),
                          float(m->verticalOriginY + m->bottomSideBearing - std::int32_t(m->advanceHeight))},
                         {float(std::int32_t(m->advanceWidth) - m->leftSideBearing - m->rightSideBearing),
                          float(std::int32_t(m->advanceHeight) - m->topSideBearing - m->bottomSideBearing)}};
}

Result<Size<float>> DirectWriteTextSystem::advance(FontId id, GlyphId glyph) {
    std::shared_lock guard(impl_->lock);
    auto m = design_metrics(impl_->font(id), id, glyph);
    if (!m) return fail(m.error());
    // In design units, like the bounds. The height is 0 because the advance is for horizontal
    // text.
    return Size<float>{float(m->advanceWidth), 0};
}

std::optional<GlyphId> DirectWriteTextSystem::glyph_for_char(FontId id, char32_t character) {
    std::shared_lock guard(impl_->lock);
    const FontInfo* font = impl_->font(id);
    if (!font) return std::nullopt;
    UINT32 code_point = character;
    UINT16 index = 0;
    // A character the font lacks is not a failure: DirectWrite answers index 0, the missing-glyph
    // slot, and that is returned as a glyph. An empty result means an unknown font or a failed
    // call.
    if (HRESULT hr = font->face->GetGlyphIndices(&code_point, 1, &index); FAILED(hr)) {
        log_failure(hr, "GetGlyphIndices");
        return std::nullopt;
    }
    return GlyphId(index);
}

TextRenderingMode DirectWriteTextSystem::text_rendering_mode() {
    return impl_->cleartype_enabled ? TextRenderingMode::subpixel : TextRenderingMode::grayscale;
}

}  // namespace vela
