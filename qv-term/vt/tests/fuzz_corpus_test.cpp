// Replays the committed fuzz corpus through the fuzz target, so that every input that
// once found a fault, or that the fuzzer kept for its coverage, keeps passing without
// clang.

#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(FuzzCorpus, EveryInputRunsThrough) {
    const std::filesystem::path dir = qv::testing::source_dir() / "qv-term" / "vt" / "fuzz" / "corpus";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string bytes = qv::testing::read_file(entry.path());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                  0);
        ++count;
    }
    EXPECT_GT(count, 0u);
}
