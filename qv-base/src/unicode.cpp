// Character classes, cell widths, trimming, word counts and case mapping over the
// generated Unicode tables, looked up by binary search. Lowercasing turns a capital sigma
// that ends a word into the final sigma.

#include "qv-base/unicode.h"

#include "qv-base/utf.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace qv::base {

namespace {

// Both ends belong to the range. Tables of these must be sorted and free of overlaps for the
// binary search in `in`.
struct CodeRange {
    char32_t first;
    char32_t last;
};

// Maps first, first + stride, ... up to last to the code point plus delta.
struct CaseRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    // With stride 2 a run covers every other code point, which suits blocks where capital and
    // small letters alternate.
    std::uint32_t stride;
};

struct SpecialCase {
    char32_t code_point;
    char32_t mapping[3];  // unused places are 0
};

#include "unicode_tables.inc"

template <std::size_t N>
bool in(const CodeRange (&table)[N], char32_t c) {
    // Finds the first range that starts after c; only the one before it can contain c. If there is
    // none before it, c lies below the whole table.
    auto it = std::upper_bound(std::begin(table), std::end(table), c,
                               [](char32_t v, const CodeRange& r) { return v < r.first; });
    return it != std::begin(table) && c <= std::prev(it)->last;
}

template <std::size_t R, std::size_t S>
void append_mapped(std::string& out, char32_t c, const CaseRun (&runs)[R], const SpecialCase (&special)[S]) {
    // Special mappings are tried first because they can write several characters, which a run
    // cannot; a match here keeps the runs from being consulted.
    auto sp = std::lower_bound(std::begin(special), std::end(special), c,
                               [](const SpecialCase& s, char32_t v) { return s.code_point < v; });
    if (sp != std::end(special) && sp->code_point == c) {
        for (char32_t m : sp->mapping) {
            if (m != 0) append_utf8(out, m);
        }
        return;
    }
    auto it = std::upper_bound(std::begin(runs), std::end(runs), c,
                               [](char32_t v, const CaseRun& r) { return v < r.first; });
    if (it != std::begin(runs)) {
        const CaseRun& run = *std::prev(it);
        // Take a run from 0x100 to 0x12E with delta 1 and stride 2: 0x102 is at distance 2 and
        // maps to 0x103, while 0x101 leaves remainder 1 and is written unchanged below.
        if (c <= run.last && (c - run.first) % run.stride == 0) {
            append_utf8(out, static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta));
            return;
        }
    }
    append_utf8(out, c);
}

bool is_cased(char32_t c) {
    return in(cased, c);
}
bool is_case_ignorable(char32_t c) {
    return in(case_ignorable, c);
}

constexpr char32_t capital_sigma = 0x03A3;

// Whether a cased letter follows, past any case-ignorable characters: then a sigma
// before it does not end a word.
bool cased_letter_follows(std::string_view rest) {
    while (!rest.empty()) {
        char32_t c;
        std::size_t n = decode_utf8(rest, c);
        // Ill-formed bytes end the search as the end of the text does: no letter follows.
        if (n == 0) return false;
        if (!is_case_ignorable(c)) return is_cased(c);
        rest.remove_prefix(n);
    }
    return false;
}

// Walks text by code points; ill-formed bytes are handed over one at a time.
template <class OnChar, class OnBadByte>
void walk(std::string_view text, OnChar on_char, OnBadByte on_bad) {
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c;
        std::size_t n = decode_utf8(text.substr(i), c);
        if (n == 0) {
            on_bad(text[i]);
            ++i;
        } else {
            // The callback also gets the offset just past the character, so that it can look ahead
            // in the text.
            on_char(c, i + n);
            i += n;
        }
    }
}

}  // namespace

bool is_white_space(char32_t c) {
    return in(white_space, c);
}
bool is_alphabetic(char32_t c) {
    return in(alphabetic, c);
}
bool is_numeric(char32_t c) {
    return in(numeric, c);
}
bool is_alphanumeric(char32_t c) {
    return is_alphabetic(c) || is_numeric(c);
}
bool is_lowercase(char32_t c) {
    return in(lowercase, c);
}
bool is_uppercase(char32_t c) {
    return in(uppercase, c);
}

int cell_width(char32_t c) {
    // Below the combining diacritics only the soft hyphen is a format character, and it
    // keeps its cell.
    if (c < 0x300) return 1;
    // Tested before the wide table, so a code point found in both takes no cell.
    if (in(zero_width, c)) return 0;
    return in(wide, c) ? 2 : 1;
}

std::string_view trim_white_space_start(std::string_view text) {
    while (!text.empty()) {
        char32_t c;
        std::size_t n = decode_utf8(text, c);
        // Ill-formed bytes are not white space and stop the trimming.
        if (n == 0 || !is_white_space(c)) break;
        text.remove_prefix(n);
    }
    return text;
}

std::string_view trim_white_space_end(std::string_view text) {
    while (!text.empty()) {
        // The last sequence starts at the last byte that is not a continuation byte.
        std::size_t start = text.size() - 1;
        // Steps back over three continuation bytes at most, as a UTF-8 sequence has no more than
        // four bytes.
        while (start > 0 && text.size() - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        char32_t c;
        std::size_t n = decode_utf8(text.substr(start), c);
        // The decoded sequence must reach exactly to the end. For a space followed by a stray
        // 0x80, start moves back to the space, but decoding gives 1 byte where 2 remain, so
        // nothing is trimmed. A result of 0 for ill-formed bytes fails the same test.
        if (n != text.size() - start || !is_white_space(c)) break;
        text.remove_suffix(n);
    }
    return text;
}

std::string_view trim_white_space(std::string_view text) {
    return trim_white_space_end(trim_white_space_start(text));
}

std::size_t count_words(std::string_view text) {
    std::size_t words = 0;
    bool in_word = false;
    while (!text.empty()) {
        char32_t c = 0;
        std::size_t length = decode_utf8(text, c);
        if (length == 0) {
            // An ill-formed byte counts as a visible character: it starts a word or continues one,
            // and never separates two.
            c = U'\uFFFD';
            length = 1;
        }
        const bool blank = is_white_space(c);
        // A word is counted at its first character, so runs of blanks and blanks at either end add
        // nothing.
        if (!blank && !in_word) ++words;
        in_word = !blank;
        text.remove_prefix(length);
    }
    return words;
}

void append_lowercase(std::string& out, char32_t c) {
    append_mapped(out, c, to_lower_runs, to_lower_special);
}

void append_uppercase(std::string& out, char32_t c) {
    append_mapped(out, c, to_upper_runs, to_upper_special);
}

// Maps each character on its own except the capital sigma, whose form depends on its neighbours:
// after_cased remembers what came before, and cased_letter_follows looks ahead. Ill-formed bytes
// are copied unchanged.
std::string to_lowercase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Whether a cased letter comes before, past any case-ignorable characters.
    bool after_cased = false;
    walk(
        text,
        [&](char32_t c, std::size_t end) {
            if (c < 0x80) {
                out += c >= 'A' && c <= 'Z' ? char(c + 32) : char(c);
            } else if (c == capital_sigma && after_cased && !cased_letter_follows(text.substr(end))) {
                // U+03C2 is the final sigma. In "ΟΔΟΣ" the last letter has a cased letter before
                // it and none after, giving "οδος"; a sigma standing alone has none before it and
                // takes the ordinary mapping.
                append_utf8(out, 0x03C2);
            } else {
                append_lowercase(out, c);
            }
            // A case-ignorable character leaves the flag as it was, so a combining mark between a
            // letter and a sigma does not hide the letter.
            if (!is_case_ignorable(c)) after_cased = is_cased(c);
        },
        [&](char byte) {
            out += byte;
            // An ill-formed byte breaks the word, so a sigma right after it is not treated as
            // final.
            after_cased = false;
        });
    return out;
}

std::string to_uppercase(std::string_view text) {
    std::string out;
    // Only a first guess: a special mapping may write up to three characters for one, and the
    // string then grows.
    out.reserve(text.size());
    walk(
        text,
        [&](char32_t c, std::size_t) {
            if (c < 0x80) {
                out += c >= 'a' && c <= 'z' ? char(c - 32) : char(c);
            } else {
                append_uppercase(out, c);
            }
        },
        [&](char byte) { out += byte; });
    return out;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes of multi-byte UTF-8 sequences lie outside A to Z and stay as they are.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // ASCII folding never changes the length, so texts of different sizes cannot be equal.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace qv::base
