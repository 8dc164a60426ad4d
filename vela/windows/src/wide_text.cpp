// Conversions between UTF-8 and the system's UTF-16 texts.

#include "vela/windows/wide_text.h"

namespace vela {

namespace {

// Converts between UTF-8 and UTF-16 without failing: malformed input turns into U+FFFD and the
// conversion goes on. One direction joins surrogate pairs and hands code points to append_utf8;
// the other decodes and checks the bytes in append_utf16, which can also record where each unit
// came from.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_high(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if (is_high(u) && i + 1 < text.size() && is_low(text[i + 1])) {
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (is_high(u) || is_low(u)) {
            // An unpaired half is replaced alone; the unit after it is then read on its own.
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

// Strips zero units from both ends but keeps those between other units.
std::string utf16_name_to_utf8(std::u16string_view text) {
    auto first = text.find_first_not_of(u'\0');
    if (first == std::u16string_view::npos) return {};
    auto last = text.find_last_not_of(u'\0');
    return utf16_to_utf8(text.substr(first, last - first + 1));
}

namespace {

// Appends the UTF-16 form of the text; with a table, also the byte offset of each code
// unit's character and, last, the text's length.
void append_utf16(std::string_view text, std::u16string& out, std::vector<std::size_t>* byte_of_unit) {
    // Enough for the whole text, since no byte yields more than one unit.
    out.reserve(out.size() + text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        char32_t c = 0xFFFD;
        // Malformed input advances by one byte, so a text ending in the cut-off sequence E2 82
        // gives two U+FFFD.
        std::size_t length = 1;
        // The number of continuation bytes the lead byte calls for; 9 marks a byte that cannot
        // lead.
        std::size_t need = b < 0x80           ? 0
                           : (b >> 5) == 0x6  ? 1
                           : (b >> 4) == 0xE  ? 2
                           : (b >> 3) == 0x1E ? 3
                                              : 9;
        if (need == 0) {
            c = b;
        } else if (need != 9 && i + need < text.size()) {
            // Keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 continuation bytes.
            char32_t v = b & (0x3F >> need);
            bool ok = true;
            for (std::size_t k = 1; k <= need; ++k) {
                auto n = static_cast<unsigned char>(text[i + k]);
                if ((n & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                v = (v << 6) | (n & 0x3F);
            }
            // The smallest value for each length, which rejects overlong forms: C0 80 decodes to
            // 0, below 0x80.
            static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
            if (ok && v >= least[need] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                c = v;
                length = need + 1;
            }
        }
        // Both units of a pair get the same offset. An "a" followed by a four-byte character gives
        // 0, 1, 1 and the final 5.
        if (byte_of_unit) byte_of_unit->insert(byte_of_unit->end(), c >= 0x10000 ? 2 : 1, i);
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += length;
    }
    if (byte_of_unit) byte_of_unit->push_back(text.size());
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    append_utf16(text, out, nullptr);
    return out;
}

void utf8_to_utf16_with_offsets(std::string_view text, std::u16string& out,
                                std::vector<std::size_t>& byte_of_unit) {
    // append_utf16 adds to what is there, so both must be emptied for offsets and units to line
    // up.
    out.clear();
    byte_of_unit.clear();
    byte_of_unit.reserve(text.size() + 1);
    append_utf16(text, out, &byte_of_unit);
}

}  // namespace vela
