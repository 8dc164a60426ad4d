// The formatter's placeholders and specs, and the error context of results.

#include "qv-base/format.h"
#include "qv-base/seconds_text.h"
#include "qv-base/result.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

using qv::base::format;

// The text decides how many arguments are used, taken from left to right. "{}{}" with the one
// argument "a" gives "a{}", since a placeholder with nothing left for it stays as written, and
// "plain" ignores both of its arguments. Doubled braces give one, and a single brace that belongs
// to no placeholder is kept.
TEST(Format, FillsPlaceholdersInOrder) {
    struct Case {
        std::string got;
        std::string want;
    };
    const Case cases[] = {
        {format("cannot read {}: {}", "a.toml", "not found"), "cannot read a.toml: not found"},
        {format("{} s", 12), "12 s"},
        {format("{}", -7), "-7"},
        {format("{}", std::uint64_t{18446744073709551615ull}), "18446744073709551615"},
        {format("{}", 1.5), "1.5"},
        {format("{} {}", true, 'x'), "true x"},
        {format("{{}} {}", 1), "{} 1"},
        {format("{}{}", "a"), "a{}"},
        {format("plain", 1, 2), "plain"},
        {format("{", 1), "{"},
        {format("}", 1), "}"},
        {format(""), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The input is in milliseconds. Trailing zeros go, so 1050 becomes 1.05 and 200 becomes 0.2, and
// the singular is for exactly 1000.
TEST(SecondsText, NamesAWaitInSeconds) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {8000, "8 seconds"},   {1000, "1 second"},     {1500, "1.5 seconds"},
        {250, "0.25 seconds"}, {1050, "1.05 seconds"}, {200, "0.2 seconds"},
    };
    for (const auto& [ms, want] : cases) EXPECT_EQ(qv::base::seconds_text(ms), want) << ms;
}

TEST(Format, SpecsShapeNumbersAndText) {
    struct Case {
        std::string got;
        std::string want;
    };
    // Numbers lean right and text leans left when no alignment is given. A width includes the sign
    // and the decimals: -1.5 under {:08.3} is the six characters "-1.500", so two zeros go in
    // after the sign. "\xC3\x9F" stands apart from "abc" because the hex escape would otherwise
    // take a, b and c as further digits.
    const Case cases[] = {
        {format("audio={:.1}s", 2.25), "audio=2.2s"},  // round half to even on the binary value
        {format("{:.1}", 2.35), "2.4"},
        {format("{:.0}", 0.5), "0"},
        {format("{:.3}", 1.0f), "1.000"},
        {format("{:02}:{:02}", 1, 5), "01:05"},
        {format("{:#X}", 0xC0000005u), "0XC0000005"},
        {format("{:#x}", 255), "0xff"},
        {format("{:x}", -255), "-ff"},
        {format("{:08.3}", -1.5), "-001.500"},
        {format("{:5}|", 42), "   42|"},
        {format("{:<5}|", 42), "42   |"},
        {format("{:5}|", "ab"), "ab   |"},
        {format("{:>5}|", "ab"), "   ab|"},
        {format("{:*^6}", "ab"), "**ab**"},
        {format("{:4}|", "\xC3\x9F\xC3\x9F"), "\xC3\x9F\xC3\x9F  |"},  // width counts code points
        {format("{:.2}", "\xC3\x9F" "abc"), "\xC3\x9F" "a"},
        {format("{:+}", 3), "+3"},
        {format("{:b}", 5u), "101"},
        {format("{:1}", "longer"), "longer"},
        {format("{:?}", 7), "7"},  // an unknown spec is ignored
        {format("{:5", 1), "{:5"},  // not a placeholder
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Result, ContextPutsTheCauseAfterAColon) {
    qv::base::Result<int> r = qv::base::fail("not found");
    auto wrapped = qv::base::with_context(std::move(r), "cannot read settings.toml");
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error().message, "cannot read settings.toml: not found");
    // A result that holds a value passes through with that value, and the context is dropped.
    EXPECT_EQ(*qv::base::with_context(qv::base::Result<int>(3), "unused"), 3);
}
