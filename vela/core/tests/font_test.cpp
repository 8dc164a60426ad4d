// Tests of font descriptions: the family aliases, hashing and debug text.

#include "vela/font.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

using namespace vela;

// Pins how a Font behaves as a value: the alias lookup on its family name, its use as an
// unordered_map key, and its debug text. The map finds a key only when FontHash and equality
// agree, so each variant differs from the stored font in a single field. Fields left out of an
// initializer keep the defaults that the last debug text spells out.
TEST(Font, TheMonospaceAliasResolvesToAFamilyEveryWindowsHas) {
    struct Case {
        const char* family;
        const char* resolved;
    };
    // The match is exact and case-sensitive: "Monospace" and the empty name come back unchanged.
    for (Case c : {Case{"monospace", "Consolas"}, Case{"DejaVu Sans Mono", "DejaVu Sans Mono"},
                   Case{".SystemUIFont", ".SystemUIFont"}, Case{"Monospace", "Monospace"}, Case{"", ""}}) {
        EXPECT_EQ(resolve_family_alias(c.family), c.resolved) << c.family;
    }
}

TEST(Font, EqualDescriptionsShareOneCacheEntry) {
    Font terminal{.family = "monospace", .features = {{"calt", 0}}, .weight = 400};
    std::unordered_map<Font, int, FontHash> ids;
    ids[terminal] = 1;
    Font same = terminal;
    EXPECT_EQ(ids.count(same), 1u);
    Font bold = terminal;
    bold.weight = 700;
    Font no_fallbacks_but_empty_list = terminal;
    // A list that is set but empty makes a different key from no list at all.
    no_fallbacks_but_empty_list.fallbacks = std::vector<std::string>{};
    Font italic = terminal;
    italic.style = FontStyle::italic;
    EXPECT_EQ(ids.count(bold), 0u);
    EXPECT_EQ(ids.count(no_fallbacks_but_empty_list), 0u);
    EXPECT_EQ(ids.count(italic), 0u);
    Font negative_zero = terminal;
    negative_zero.weight = 0.0f;
    Font positive_zero = terminal;
    positive_zero.weight = -0.0f;
    // 0.0f and -0.0f compare equal although their bits differ, so a hash over the raw bits would
    // give equal fonts different hashes.
    EXPECT_EQ(FontHash{}(negative_zero), FontHash{}(positive_zero)) << "equal weights hash alike";
}

TEST(Font, DebugTextNamesEveryField) {
    Font font{.family = "Vela Test",
              .features = {{"calt", 0}, {"liga", 2}},
              .fallbacks = std::vector<std::string>{"DejaVu Sans Mono"},
              .weight = 700.5f,
              .style = FontStyle::oblique};
    EXPECT_EQ(font.debug_text(),
              "Font { family: \"Vela Test\", features: [calt=0, liga=2], fallbacks: [\"DejaVu Sans Mono\"], "
              "weight: 700.5, style: oblique }");
    EXPECT_EQ(Font{.family = "x"}.debug_text(),
              "Font { family: \"x\", features: [], fallbacks: none, weight: 400, style: normal }");
}
