// The program's memory figures and their JSON, the flood file's size and numbered lines
// for a table of sizes, and (on POSIX) a flood file refused at a link.

#include "shell/diagnostics.h"
#include "qv-base/json_writer.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using qv::shell::Mem;
using qv::testing::read_file;
using qv::testing::TempDir;

// The reader has no separate figures for pss and swap here: pss repeats rss and swap is 0. The
// live figures change from run to run, so the JSON is checked with a made-up Mem, whose values
// also fix the order of the fields.
TEST(Diagnostics, MemoryFigures) {
    Mem mem = qv::shell::read_mem_stats();
    EXPECT_GT(mem.rss_kb, 0u);
    EXPECT_EQ(mem.pss_kb, mem.rss_kb);
    EXPECT_EQ(mem.swap_kb, 0u);
    EXPECT_GE(mem.threads, 1u);
    std::string text;
    qv::base::json::Writer(text).value(qv::shell::serialize_mem_stats(Mem{10, 10, 4, 0, 3}));
    EXPECT_EQ(text, R"({"rss_kb":10,"pss_kb":10,"anon_kb":4,"swap_kb":0,"threads":3})");
}

TEST(Diagnostics, FloodFileLines) {
    TempDir dir;
    const std::string first =
        "00000000 the quick brown fox jumps over the lazy dog 0123456789 abcdefghijklmnopqrstuvwxyz\n";
    ASSERT_EQ(first.size(), 91u);
    struct Case {
        std::uint64_t asked;
        std::uint64_t size;
    };
    for (Case c : {Case{0, 0}, Case{91, 91}, Case{92, 182}, Case{100'000, 100'009}}) {
        auto path = dir / "flood.txt";
        ASSERT_TRUE(qv::shell::write_flood_file(path, c.asked)) << c.asked;
        std::string written = read_file(path);
        EXPECT_EQ(written.size(), c.size) << c.asked;
        if (c.size > 0) {
            EXPECT_EQ(written.substr(0, 91), first);
        }
        if (c.size == 182) {
            EXPECT_EQ(written.substr(91, 9), "00000001 ");
        }
        if (c.size > 182) {
            EXPECT_EQ(written.substr(written.size() - 91, 9), "00001098 ");
        }
    }
}

#ifndef _WIN32
// Opening the link for writing would empty or overwrite the file behind it, so the target's text
// is checked as well as the error.
TEST(Diagnostics, AFloodFileIsNeverWrittenThroughALink) {
    TempDir dir;
    auto target = dir / "precious";
    qv::testing::write_file(target, "keep me");
    auto link = dir / "flood.txt";
    std::filesystem::create_symlink(target, link);
    auto refused = qv::shell::write_flood_file(link, 200);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, link.string() + " is a link or not a regular file");
    EXPECT_EQ(read_file(target), "keep me");
}
#endif

}  // namespace
