// Spoken answers: only a whole yes or no phrase of four words at most counts, whatever its
// case, punctuation and spacing; the typographic apostrophe splits a word.

#include "qv-agents/spoken_answer.h"

#include <gtest/gtest.h>

#include <string>

using qv::agents::parse_spoken_answer;

TEST(SpokenAnswer, OnlyWholeShortPhrasesCount) {
    struct Case {
        std::string_view transcript;
        std::optional<bool> answer;
    };
    const Case cases[] = {
        {"Yes!", true},
        {"YES", true},
        {"  yes  ", true},
        {"Yes, please.", true},
        {"OK, do it.", true},
        {"Go ahead", true},
        {"yes\tdo\u00a0it", true},
        {"Affirmative.", true},
        {"No.", false},
        {"Don't.", false},
        {"Never-mind", false},
        {"no way", false},
        {"Do not do it", false},
        {"DON'T DO IT!", false},
        {"\"nope\"", false},
        {"don\u2019t", std::nullopt},  // the typographic apostrophe splits the word
        {"yes no", std::nullopt},
        {"no yes", std::nullopt},
        {"ok", std::nullopt},
        {"okay", std::nullopt},
        {"yes yes", std::nullopt},
        {"yes do it now", std::nullopt},
        {"\u2018yes\u2019", true},                    // typographic quotes stand for spaces
        {"please go ahead and do it", std::nullopt},  // six words
        {"", std::nullopt},
        {"?! \u2026", std::nullopt},
        {"yes\xff", true},  // a byte that is not text stands for a space
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_spoken_answer(c.transcript), c.answer) << c.transcript;
}
