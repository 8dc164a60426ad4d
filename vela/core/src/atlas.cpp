// Atlas keys: made from glyph, SVG or image parameters, compared and hashed, and the
// texture kind each one goes into.

#include "vela/backend/atlas.h"

#include "hash.h"

#include <utility>

namespace vela {

// Builds tagged keys: each factory sets the kind and fills only the parameters that belong to it,
// leaving the others as constructed. The kind then steers everything else: it chooses the texture
// kind, decides which parameters equality compares and picks the fields that go into the hash. A
// new kind therefore needs a case in all three switches.
AtlasKey AtlasKey::for_glyph(const RenderGlyphParams& params) {
    AtlasKey key;
    key.kind_ = Kind::glyph;
    key.glyph_ = params;
    return key;
}

AtlasKey AtlasKey::for_svg(RenderSvgParams params) {
    AtlasKey key;
    key.kind_ = Kind::svg;
    key.svg_ = std::move(params);
    return key;
}

AtlasKey AtlasKey::for_image(const RenderImageParams& params) {
    AtlasKey key;
    key.kind_ = Kind::image;
    key.image_ = params;
    return key;
}

AtlasTextureKind AtlasKey::texture_kind() const {
    switch (kind_) {
        case Kind::glyph:
            // Emoji is tested first, so an emoji glyph goes to polychrome even when
            // subpixel_rendering is set too.
            if (glyph_.is_emoji) return AtlasTextureKind::polychrome;
            return glyph_.subpixel_rendering ? AtlasTextureKind::subpixel : AtlasTextureKind::monochrome;
        case Kind::svg:
            return AtlasTextureKind::monochrome;
        case Kind::image:
            return AtlasTextureKind::polychrome;
    }
    return AtlasTextureKind::monochrome;
}

bool operator==(const AtlasKey& a, const AtlasKey& b) {
    // Parameters of the other kinds are never filled in, so only keys of one kind are worth
    // comparing further.
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case AtlasKey::Kind::glyph:
            return a.glyph_ == b.glyph_;
        case AtlasKey::Kind::svg:
            return a.svg_ == b.svg_;
        case AtlasKey::Kind::image:
            return a.image_ == b.image_;
    }
    return false;
}

std::size_t AtlasKeyHash::operator()(const AtlasKey& key) const {
    // Seeding with the kind starts an SVG key and an image key apart even when the numbers mixed
    // in later agree.
    std::size_t seed = static_cast<std::size_t>(key.kind());
    switch (key.kind()) {
        case AtlasKey::Kind::glyph:
            detail::hash_mix(seed, RenderGlyphParamsHash{}(key.glyph()));
            break;
        case AtlasKey::Kind::svg:
            detail::hash_mix(seed, detail::hash_text(key.svg().path));
            detail::hash_mix(seed, static_cast<std::size_t>(key.svg().size.width));
            detail::hash_mix(seed, static_cast<std::size_t>(key.svg().size.height));
            break;
        case AtlasKey::Kind::image:
            detail::hash_mix(seed, key.image().image_id);
            detail::hash_mix(seed, key.image().frame_index);
            break;
    }
    return seed;
}

}  // namespace vela
