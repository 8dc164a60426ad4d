// The lite clean-up line by line: fillers dropped (a closing sentence mark moves to the word
// before), a ", you know," aside taken out, and a word said twice kept once unless the doubling
// may be meant (numbers, a few listed words, two capitalised words). A line of fillers alone
// is only re-spaced, and a capital lost with a dropped first word is put back.

#include "qv-dictation/clean.h"

#include "qv-base/unicode.h"
#include "qv-base/utf.h"

#include <algorithm>
#include <array>

using qv::base::is_alphabetic;
using qv::base::is_alphanumeric;
using qv::base::is_lowercase;
using qv::base::is_uppercase;
using qv::base::is_white_space;

namespace qv::dictation {

namespace {

// Compared whole with the output of core_of, so entries must be lower case and bare of outer
// punctuation: "Um," matches "um", while "um-hum" keeps its inner hyphen and does not.
constexpr std::array<std::string_view, 6> fillers = {"um", "uh", "erm", "uhm", "hmm", "ehm"};

// Words whose doubling is meant.
constexpr std::array<std::string_view, 11> kept_words = {"no",   "ha",   "had",  "bye",   "boo",   "tut",
                                                         "that", "very", "blah", "night", "really"};

// Spoken numbers may repeat a digit on purpose, as in "five five"; "oh" and "o" are here because
// they can be read out for zero. Numbers written in digits need no entry, since is_repeat turns
// down a core with a non-letter in it.
constexpr std::array<std::string_view, 38> number_words = {
    "zero",    "one",       "two",      "three",    "four",    "five",     "six",      "seven",
    "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen", "fourteen", "fifteen",
    "sixteen", "seventeen", "eighteen", "nineteen", "twenty",  "thirty",   "forty",    "fifty",
    "sixty",   "seventy",   "eighty",   "ninety",   "hundred", "thousand", "million",  "billion",
    "oh",      "o",         "nought",   "point",    "double",  "triple"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// One character of UTF-8 text; a byte that starts no well-formed sequence is a character
// of its own that belongs to no class.
struct Char {
    char32_t code;
    std::size_t size;
};

constexpr char32_t no_character = 0xFFFD;

// The size returned is at least 1 even for malformed input, which is what lets the loops that step
// by it reach the end of the text.
Char char_at(std::string_view text, std::size_t at) {
    char32_t code = 0;
    std::size_t size = qv::base::decode_utf8(text.substr(at), code);
    if (size == 0) return {no_character, 1};
    return {code, size};
}

// The last character of a non-empty text.
Char last_char(std::string_view text) {
    // An empty text would wrap this subtraction round, so callers check for emptiness first or
    // pass a word from split_words, which yields no empty ones.
    std::size_t start = text.size() - 1;
    // Steps back over continuation bytes (10xxxxxx), three at most because a UTF-8 character has
    // no more than four bytes.
    for (int back = 0; back < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80;
         ++back)
        --start;
    Char c = char_at(text, start);
    // The character found must end exactly at the end of the text. In "a" followed by a stray 0x80
    // the search lands on "a", whose size 1 falls short of 2, so the stray byte is reported
    // instead.
    if (start + c.size != text.size()) return {no_character, 1};
    return c;
}

bool is_sentence_mark(char32_t c) {
    return c == U'.' || c == U'!' || c == U'?' || c == U'\u2026';
}

bool is_clause_mark(char32_t c) {
    return c == U',' || c == U':' || c == U';';
}

bool ends_with_sentence_mark(std::string_view word) {
    return !word.empty() && is_sentence_mark(last_char(word).code);
}

bool counts_in_core(char32_t c) {
    return is_alphanumeric(c) || c == U'\'';
}

// The word without the leading and trailing characters that are neither letters, digits
// nor the ASCII apostrophe, lower-cased.
std::string core_of(std::string_view word) {
    // Starts as an inverted range, so a word of punctuation alone leaves begin past end and gives
    // an empty core.
    std::size_t begin = word.size(), end = 0;
    for (std::size_t at = 0; at < word.size();) {
        Char c = char_at(word, at);
        if (counts_in_core(c.code)) {
            begin = std::min(begin, at);
            end = at + c.size;
        }
        at += c.size;
    }
    if (begin >= end) return {};
    return qv::base::to_lowercase(word.substr(begin, end - begin));
}

// The views point into the line, which must outlive them.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    for (std::size_t at = 0; at < line.size();) {
        Char c = char_at(line, at);
        if (is_white_space(c.code)) {
            if (start != std::string_view::npos) words.push_back(line.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
        at += c.size;
    }
    if (start != std::string_view::npos) words.push_back(line.substr(start));
    return words;
}

// Whether W repeats P by accident, so that only W is kept.
bool is_repeat(std::string_view previous, std::string_view word) {
    const std::string core = core_of(word);
    if (core.empty() || core != core_of(previous)) return false;
    if (ends_with_sentence_mark(previous)) return false;
    bool only_apostrophes = true;
    for (std::size_t at = 0; at < core.size();) {
        Char c = char_at(core, at);
        at += c.size;
        if (c.code == U'\'') continue;
        only_apostrophes = false;
        // Digits and inner punctuation rule a repeat out: "5 5" and "mid-term mid-term" stay
        // doubled.
        if (!is_alphabetic(c.code)) return false;
    }
    if (only_apostrophes) return false;
    if (among(kept_words, core) || among(number_words, core)) return false;
    // A core of a single character: "a a" becomes "a", but "A A" may be spelled-out letters and
    // stays. "I I" is the exception, as the pronoun is a capital anyway.
    if (char_at(core, 0).size == core.size()) {
        if (core == "i") return true;
        return !starts_with_capital(word);
    }
    if (core.starts_with("i'")) return true;
    return !(starts_with_capital(previous) && starts_with_capital(word));
}

// A filler's closing sentence mark moves to the word before it.
void move_mark(std::string& previous, std::string_view mark) {
    if (ends_with_sentence_mark(previous)) return;
    // "so," followed by "um." becomes "so." and not "so,.". The clause marks are ASCII, so popping
    // single bytes cannot cut a longer character in two.
    while (!previous.empty() && is_clause_mark(static_cast<unsigned char>(previous.back())))
        previous.pop_back();
    previous += mark;
}

std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

bool is_spacing_punctuation(char c) {
    return c == '!' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?';
}

bool is_leading_junk(char c) {
    return c == ' ' || c == ',' || c == '.' || c == ':' || c == ';';
}

}  // namespace

// Leading quotes and brackets are skipped and the first letter or digit decides: "(Hello" is true,
// "3D" is false.
bool starts_with_capital(std::string_view word) {
    for (std::size_t at = 0; at < word.size();) {
        Char c = char_at(word, at);
        if (is_alphanumeric(c.code)) return is_uppercase(c.code);
        at += c.size;
    }
    return false;
}

// Runs of spaces shrink to one, or to none before punctuation, so "a  , b" becomes "a, b". Only
// the ASCII space is handled here; tabs inside the text pass through.
std::string normalize_spacing(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == ' ') {
            std::size_t end = at;
            while (end < text.size() && text[end] == ' ')
                ++end;
            if (end == text.size() || !is_spacing_punctuation(text[end])) out += ' ';
            at = end;
        } else if (c == ',' || c == ';') {
            out += c;
            ++at;
            // Joins a mark to its twin across one space: "a, , b" becomes "a, b". Different marks
            // side by side are left alone.
            if (at + 1 < text.size() && text[at] == ' ' && text[at + 1] == c) ++at;
            while (at < text.size() && text[at] == c)
                ++at;
        } else {
            out += c;
            ++at;
        }
    }
    std::string_view result = out;
    const std::size_t junk = std::find_if_not(result.begin(), result.end(), is_leading_junk) - result.begin();
    // A text made only of junk, such as "...", is kept rather than emptied.
    if (junk < result.size()) result.remove_prefix(junk);
    return std::string(qv::base::trim_white_space(result));
}

std::string clean_line(std::string_view line) {
    const std::string normalized = normalize_spacing(line);
    const std::vector<std::string_view> words = split_words(normalized);
    if (words.empty()) return {};
    std::vector<std::string> cores;
    cores.reserve(words.size());
    for (auto word : words)
        cores.push_back(core_of(word));
    // Without this early return a line such as "Um." would come out empty. Words of bare
    // punctuation have empty cores and do not prevent it.
    if (std::all_of(cores.begin(), cores.end(),
                    [](const std::string& core) { return core.empty() || among(fillers, core); })) {
        return normalized;
    }

    std::vector<std::string> out;
    for (std::size_t i = 0; i < words.size();) {
        const std::string_view word = words[i];
        if (among(fillers, cores[i])) {
            const Char mark = last_char(word);
            // With nothing kept yet there is no word to take the mark, and it goes with the
            // filler.
            if (is_sentence_mark(mark.code) && !out.empty()) {
                move_mark(out.back(), word.substr(word.size() - mark.size));
            }
            // The filler's own comma goes too: "I, um, think" becomes "I, think".
            i += 1;
        } else if (cores[i] == "you" && i + 1 < words.size() && cores[i + 1] == "know" &&
                   words[i + 1].back() == ',' && !out.empty() && out.back().ends_with(',')) {
            i += 2;
        } else {
            // The comparison is with the last word kept, not the last word read, so "the um the"
            // also becomes "the".
            if (!out.empty() && is_repeat(out.back(), word)) {
                // The later copy wins and brings its punctuation: "home home." becomes "home.".
                out.back() = std::string(word);
            } else {
                out.emplace_back(word);
            }
            i += 1;
        }
    }
    // Joining can put a space before punctuation that a tab had set apart: "a", tab, ", b" is
    // joined as "a , b" and becomes "a, b" here.
    std::string result = normalize_spacing(join(out));

    // A dropped first word takes its capital with it: put it back.
    if (!result.empty()) {
        const Char first = char_at(normalized, 0);
        const Char now = char_at(result, 0);
        // Also covers a repeat that replaced the first word: "The the cat" is "the cat" at this
        // point and becomes "The cat".
        if (is_uppercase(first.code) && is_lowercase(now.code)) {
            std::string upper;
            qv::base::append_uppercase(upper, now.code);
            result.replace(0, now.size, upper);
        }
    }
    return result;
}

// Gives one result for each line, in the same order, empty ones included; clean_text relies on
// this to keep its line feeds.
std::vector<std::string> clean_each_line(const std::vector<std::string_view>& lines) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (auto line : lines)
        out.push_back(clean_line(line));
    return out;
}

std::string clean_text(std::string_view text) {
    std::vector<std::string_view> lines;
    // Adds at least one line even for an empty text, so the pop_back below has a line feed to
    // remove. "a\n" gives "a" and an empty line, and is put together again as "a\n".
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::string out;
    for (const auto& line : clean_each_line(lines)) {
        out += line;
        out += '\n';
    }
    out.pop_back();  // one line feed fewer than lines
    return out;
}

// A model known to be English-only decides the matter whatever the language setting. Otherwise,
// also when the lookup has no answer, the setting itself must be "en" apart from case and outer
// white space; "en-US" does not count.
bool cleanup_is_english(std::string_view model_id, std::string_view language, const CatalogLookup& lookup) {
    if (model_id.size() >= 3 && model_id.ends_with(".en")) return true;
    if (lookup) {
        if (auto multilingual = lookup(model_id); multilingual && !*multilingual) return true;
    }
    std::string lang(qv::base::trim_white_space(language));
    std::transform(lang.begin(), lang.end(), lang.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lang == "en";
}

// No value means that the caller has no new text to use: clean-up is off or not for this language,
// nothing changed, or only white space is left. A change in spacing alone does return a text.
std::optional<std::string> clean_transcript(bool enabled, std::string_view model_id,
                                            std::string_view language, std::string_view transcript,
                                            const CatalogLookup& lookup) {
    if (!enabled || !cleanup_is_english(model_id, language, lookup)) return std::nullopt;
    std::string cleaned = clean_text(transcript);
    if (cleaned == transcript) return std::nullopt;
    if (qv::base::trim_white_space(cleaned).empty()) return std::nullopt;
    return cleaned;
}

}  // namespace qv::dictation
