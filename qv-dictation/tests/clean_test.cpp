// The lite clean-up over a table of lines: fillers, repeats and the ", you know," aside taken
// out, the doublings that stay, spacing, line breaks kept, the capital test, when the clean-up
// applies, and when a cleaned transcript comes back at all.

#include "qv-dictation/clean.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace qv::dictation;

// Each row goes through clean_line alone, without the on/off switch or the language test that
// clean_transcript adds further down.
TEST(Clean, Lines) {
    // Input and expected output are plain C strings, so the expected side is written out by hand
    // and is never produced by the code under test.
    struct Case {
        const char* in;
        const char* out;
    };
    // A removed filler can pass its end mark on: in "so, um. So" the full stop replaces the comma
    // before it, giving "so. So". A filler also doesn't shield a repeat, so "the um the" becomes
    // "the". Whether a repeat merges depends on the word and its case: "a a test" shrinks while "A
    // A test" and "two two" stay. A line made of fillers only, such as "Uh, um.", is kept whole.
    const Case cases[] = {
        // Fillers go, repeats merge, and a capital taken by a dropped first word comes back.
        {"Um, so we went to the the store.", "So we went to the store."},
        {"I think, uh, we should go.", "I think, we should go."},
        {"We should go, um.", "We should go."},
        {"Is it ready, um?", "Is it ready?"},
        {"so, um. So", "so. So"},
        {"the um the", "the"},
        {"Go, uh… now", "Go… now"},
        {"Done. um.", "Done."},
        {"I was, you know, tired.", "I was, tired."},
        {"It was, you know.", "It was, you know."},
        {"you know, I think", "you know, I think"},
        {"He said you know, fine", "He said you know, fine"},
        {"I I think so.", "I think so."},
        {"I'm I'm here.", "I'm here."},
        {"The the cat sat.", "The cat sat."},
        {"Don't don't go", "Don't go"},
        {"the, the cat", "the cat"},
        {"a a test", "a test"},
        {"the the the end", "the end"},
        {"Über über alles", "Über alles"},
        {"Hello  world ,  how are you ?", "Hello world, how are you?"},
        {"word ... next", "word... next"},
        {". , Hello", "Hello"},
        // Left alone.
        {"New New York", "New New York"},
        {"He said that that was fine.", "He said that that was fine."},
        {"I have two two dogs.", "I have two two dogs."},
        {"no no no", "no no no"},
        {"bye bye", "bye bye"},
        {"Really really good", "Really really good"},
        {"A A test", "A A test"},
        {"2 2 go", "2 2 go"},
        {"well-known well-known", "well-known well-known"},
        {"3.5 3.5", "3.5 3.5"},
        {"' '", "' '"},
        {"Go. Go.", "Go. Go."},
        {"Um.", "Um."},
        {"Uh, um.", "Uh, um."},
        {"? Hello", "? Hello"},
        {"hmmm ah uh-huh", "hmmm ah uh-huh"},
        // The second pass over the joined words merges what the first left.
        {"a,  , b", "a, b"},
        {"   ", ""},
        {"", ""},
        {"trailing \r", "trailing"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the ‹ › marks
    // make blank or empty inputs visible in the message.
    for (const Case& c : cases)
        EXPECT_EQ(clean_line(c.in), c.out) << "‹" << c.in << "›";
}

// Calls the spacing step by itself, so no filler or repeat handling can hide what it does.
TEST(Clean, Spacing) {
    struct Case {
        const char* in;
        const char* out;
    };
    // One pass turns "a,  , b" into "a,, b", while clean_line takes the same input to "a, b" in
    // the table above; both results must hold. Only equal marks merge, so "a, ; b" keeps both of
    // its marks. Runs of spaces shrink, but tabs stay as they are.
    const Case cases[] = {
        {"a , , b", "a, b"}, {"a,,, b", "a, b"}, {"a,  , b", "a,, b"},
        {"a, ; b", "a,; b"}, {"a ;; b", "a; b"}, {"x  y\t\tz", "x y\t\tz"},
        {", . : ;", ",.:;"}, {" ,: x ", "x"},    {"end .", "end."},
        {"  ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalize_spacing(c.in), c.out) << "‹" << c.in << "›";
}

TEST(Clean, TextKeepsItsLines) {
    // Four line feeds go in and four come out: the line of three spaces becomes empty but keeps
    // its place, so later lines don't move up.
    EXPECT_EQ(clean_text("Um, the the first.\nA second  line.\n\n   \nlast"),
              "The first.\nA second line.\n\n\nlast");
    EXPECT_EQ(clean_text("ends with a line feed\n"), "ends with a line feed\n");
    // The carriage return is dropped both before a line feed and at the very end of the text, and
    // no line feed is added in its place.
    EXPECT_EQ(clean_text("carriage returns\r\ngo\r"), "carriage returns\ngo");
}

TEST(Clean, StartsWithCapital) {
    // Opening marks are skipped until a letter or digit decides. "3D" is false because the digit
    // settles it before the D is reached. "É" and "Ü" take more than one byte in UTF-8, so a test
    // of single ASCII bytes would fail these rows.
    const std::pair<const char*, bool> cases[] = {{"Hello", true},  {"(Hello", true}, {"\"Über", true},
                                                  {"hello", false}, {"2nd", false},   {"3D", false},
                                                  {"...", false},   {"", false},      {"«É»", true}};
    for (const auto& [word, capital] : cases)
        EXPECT_EQ(starts_with_capital(word), capital) << word;
}

TEST(Clean, WhenTheCleanUpApplies) {
    // std::less<> lets find take the string_view directly, without building a std::string for each
    // lookup.
    const std::map<std::string, bool, std::less<>> catalog = {{"tiny", true}, {"distil-large-v3.5", false}};
    // nullopt means the id has no row, which differs from a row holding false. It captures the
    // catalogue by reference, so it must not outlive this test.
    const CatalogLookup lookup = [&](std::string_view id) -> std::optional<bool> {
        auto row = catalog.find(id);
        if (row == catalog.end()) return std::nullopt;
        return row->second;
    };
    struct Case {
        const char* model;
        const char* language;
        bool applies;
    };
    // With "auto", a catalogue row decides first: false applies the clean-up, true doesn't. An id
    // without a row is judged by its ending, which must be ".en" in lower case with the dot. A
    // language of " EN " applies even to "tiny", so blanks and case don't matter there.
    const Case cases[] = {
        {"distil-large-v3.5", "auto", true},
        {"tiny", "auto", false},
        {"tiny", " EN ", true},
        {"tiny", "de", false},
        {"x.en", "auto", true},
        {"base.EN", "auto", false},
        {".en", "auto", true},
        {"en", "auto", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cleanup_is_english(c.model, c.language, lookup), c.applies) << c.model << " " << c.language;
}

TEST(Clean, TheTranscriptComesBackOnlyWhenTheCleanUpChangedIt) {
    // Knows no model, so with "auto" only the ending of the id can make the text count as English.
    const CatalogLookup none = [](std::string_view) { return std::optional<bool>(); };
    EXPECT_EQ(clean_transcript(true, "base.en", "auto", "Um, so so we go.", none), "So we go.");
    // Nothing changed, nothing left, switched off, not English.
    EXPECT_EQ(clean_transcript(true, "base.en", "auto", "So we go.", none), std::nullopt);
    // Blank input gives nullopt, not an empty string, so a caller never receives an empty
    // transcript as a change.
    EXPECT_EQ(clean_transcript(true, "base.en", "auto", "  \n ", none), std::nullopt);
    EXPECT_EQ(clean_transcript(true, "base.en", "auto", "Um.", none), std::nullopt);
    // Same text as in the first check, so only the switch can account for the different answer.
    EXPECT_EQ(clean_transcript(false, "base.en", "auto", "Um, so so we go.", none), std::nullopt);
    EXPECT_EQ(clean_transcript(true, "base", "auto", "Um, so so we go.", none), std::nullopt);
    EXPECT_EQ(clean_transcript(true, "base", "en", "Um, so so we go.", none), "So we go.");
}
