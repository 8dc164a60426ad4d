// UTF-8 and UTF-16 conversion, decoding, validation and cutting by code points or
// bytes. The lossy forms put one replacement character for each maximal ill-formed part.

#include "qv-base/utf.h"

#include "qv-base/format.h"

namespace qv::base {

namespace {

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Walks UTF-16; on_bad(index) decides what an unpaired surrogate does.
template <class OnBad>
bool walk_utf16(std::u16string_view text, std::string& out, OnBad on_bad) {
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if (is_high(u) && i + 1 < text.size() && is_low(text[i + 1])) {
            // Each surrogate carries 10 bits of the value above 0x10000: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600.
            char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            append_utf8(out, cp);
            ++i;
        } else if (is_high(u) || is_low(u)) {
            // When on_bad returns false the walk stops at once, leaving in out what was converted
            // so far; true carries on with the next unit.
            if (!on_bad(i)) return false;
        } else {
            append_utf8(out, u);
        }
    }
    return true;
}

void append_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += char16_t(cp);
    } else {
        // The reverse of the sum in walk_utf16: 0x1F600 leaves 0xF600, which splits into 0x3D and
        // 0x200 and gives D83D DE00.
        cp -= 0x10000;
        out += char16_t(0xD800 + (cp >> 10));
        out += char16_t(0xDC00 + (cp & 0x3FF));
    }
}

// Length of the maximal subpart of an ill-formed sequence at the start of text (at
// least 1), as the Unicode standard counts them for replacement.
std::size_t bad_subpart(std::string_view text) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unconditionally, so text must not be empty.
    unsigned char c = b(0);
    std::size_t need;
    // These bounds apply to the second byte only. They are narrowed after E0 and F0 to exclude
    // overlong forms, after ED to exclude surrogates, and after F4 to exclude values above
    // 0x10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    std::size_t i = 1;
    for (; i <= need && i < text.size(); ++i) {
        unsigned char x = b(i);
        if (i == 1 ? (x < lo || x > hi) : (x < 0x80 || x > 0xBF)) break;
    }
    // The count stops before the first byte that does not fit: E2 82 41 gives 2. A complete,
    // well-formed sequence gives its full length, and decode_utf8 relies on that.
    return i;
}

// Length of the code point or ill-formed part at the start of non-empty text.
std::size_t next_unit(std::string_view text) {
    char32_t cp;
    std::size_t n = decode_utf8(text, cp);
    return n != 0 ? n : bad_subpart(text);
}

}  // namespace

// Does not check cp: a surrogate or a value above 0x10FFFF would be written as ill-formed UTF-8,
// so callers must pass a valid code point.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Returns the number of bytes read, or 0 for empty or ill-formed text, in which case cp is not
// written.
std::size_t decode_utf8(std::string_view text, char32_t& cp) {
    if (text.empty()) return 0;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char c = b(0);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    // Serves as the validator: only a complete sequence has a length equal to need, which here
    // includes the lead byte.
    std::size_t n = bad_subpart(text);
    std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (c < 0xC2 || c > 0xF4 || n != need) return 0;
    // The mask keeps the lead byte's payload and each further byte adds 6 bits: E2 82 AC goes from
    // 0x2 through 0x82 to 0x20AC.
    char32_t v = c & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < need; ++i) v = (v << 6) | (b(i) & 0x3F);
    cp = v;
    return need;
}

// Returns text.size() when everything is well-formed, so callers compare the result with the size.
std::size_t first_invalid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        std::size_t n = decode_utf8(text.substr(i), cp);
        if (n == 0) return i;
        i += n;
    }
    return text.size();
}

Result<std::string> utf16_to_utf8(std::u16string_view text) {
    std::string out;
    std::size_t bad = 0;
    if (!walk_utf16(text, out, [&](std::size_t i) {
            bad = i;
            return false;
        })) {
        // Reached only when the callback has stopped the walk, so bad holds the index of the first
        // unpaired surrogate.
        return fail(format("invalid UTF-16: unpaired surrogate at unit {}", bad));
    }
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    std::string out;
    walk_utf16(text, out, [&](std::size_t) {
        append_utf8(out, 0xFFFD);
        return true;
    });
    return out;
}

Result<std::u16string> utf8_to_utf16(std::string_view text) {
    std::size_t bad = first_invalid_utf8(text);
    if (bad != text.size()) return fail(format("invalid UTF-8 at byte {}", bad));
    // The text has just been validated, so the lossy conversion finds nothing to replace.
    return utf8_to_utf16_lossy(text);
}

std::u16string utf8_to_utf16_lossy(std::string_view text) {
    std::u16string out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        std::size_t n = decode_utf8(text.substr(i), cp);
        if (n == 0) {
            append_utf16(out, 0xFFFD);
            // Skips the whole ill-formed part, so E2 82 41 becomes one replacement character and
            // "A".
            i += bad_subpart(text.substr(i));
        } else {
            append_utf16(out, cp);
            i += n;
        }
    }
    return out;
}

// An ill-formed part counts as one, which matches the single replacement character the lossy
// conversion writes for it.
std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += next_unit(text.substr(i))) ++count;
    return count;
}

std::string_view cut_code_points(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    // Stops at the end of the text if it holds fewer than count units, and then returns all of it.
    for (; i < text.size() && count > 0; --count) i += next_unit(text.substr(i));
    return text.substr(0, i);
}

std::string_view cut_utf8_bytes(std::string_view text, std::size_t max_bytes) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = next_unit(text.substr(i));
        // A unit that would cross the limit is left out whole: "aé" cut to 2 bytes gives "a",
        // because é needs bytes 2 and 3.
        if (i + n > max_bytes) break;
        i += n;
    }
    return text.substr(0, i);
}

}  // namespace qv::base
