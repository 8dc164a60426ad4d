// Reading a spoken yes or no: the transcript lowercased, letters, digits and the ASCII
// apostrophe kept and anything else a word break, at most four words, then the phrase matched
// whole against the yes and no lists.

#include "qv-agents/spoken_answer.h"

#include "qv-base/unicode.h"
#include "qv-base/utf.h"
#include "rule_tables.h"
#include "rule_text.h"

#include <string>

namespace qv::agents {

std::optional<bool> parse_spoken_answer(std::string_view transcript) {
    // Longer answers are never one of the phrases.
    constexpr std::size_t max_words = 4;
    const std::string lowered = base::to_lowercase(transcript);
    std::string phrase;
    std::size_t words = 0;
    bool in_word = false;
    std::size_t i = 0;
    while (i < lowered.size()) {
        char32_t c = 0;
        std::size_t n = base::decode_utf8(std::string_view(lowered).substr(i), c);
        const bool kept = n != 0 && (base::is_alphanumeric(c) || c == U'\'');
        if (n == 0) n = 1;
        if (kept) {
            if (!in_word) {
                if (++words > max_words) return std::nullopt;
                if (words > 1) phrase += ' ';
                in_word = true;
            }
            phrase.append(lowered, i, n);
        } else {
            // White space, and every other character, which stands for a space.
            in_word = false;
        }
        i += n;
    }
    if (words == 0) return std::nullopt;
    if (rules::in(tables::yes_phrases, phrase)) return true;
    if (rules::in(tables::no_phrases, phrase)) return false;
    return std::nullopt;
}

}  // namespace qv::agents
