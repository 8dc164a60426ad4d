#include "qv-base/format.h"
#include "qv-base/result.h"

#include <gtest/gtest.h>

#include <string>

using qv::base::format;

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

TEST(Result, ContextPutsTheCauseAfterAColon) {
    qv::base::Result<int> r = qv::base::fail("not found");
    auto wrapped = qv::base::with_context(std::move(r), "cannot read settings.toml");
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error().message, "cannot read settings.toml: not found");
    EXPECT_EQ(*qv::base::with_context(qv::base::Result<int>(3), "unused"), 3);
}
