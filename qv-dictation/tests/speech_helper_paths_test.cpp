// The first candidate of exactly the voice-activity model's size.

#include "qv-dictation/speech_helper_paths.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using qv::dictation::first_existing_path;
using qv::dictation::vad_model_bytes;
using qv::testing::TempDir;

namespace {

// Only the length counts in these tests; the content is filler and no real model.
void write_bytes(const fs::path& path, std::uint64_t size) {
    qv::testing::write_file(path, std::string(size, 'v'));
}

// Existing is not enough: a candidate one byte too long or too short is passed over, and so is a
// folder.
TEST(FirstExistingPath, TakesTheFirstFileOfExactlyTheModelSize) {
    TempDir dir;
    write_bytes(dir / "longer.bin", vad_model_bytes + 1);
    write_bytes(dir / "shorter.bin", vad_model_bytes - 1);
    write_bytes(dir / "right.bin", vad_model_bytes);
    write_bytes(dir / "also-right.bin", vad_model_bytes);
    fs::create_directory(dir / "folder.bin");

    // The four unusable candidates come first, so each must be skipped without ending the search.
    // Of the two good files the earlier one wins.
    auto found = first_existing_path({dir / "missing.bin", dir / "folder.bin", dir / "longer.bin",
                                      dir / "shorter.bin", dir / "right.bin", dir / "also-right.bin"});
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, dir / "right.bin");

    // With no exact match the result is empty; the nearest size is not taken instead.
    EXPECT_FALSE(first_existing_path({dir / "longer.bin", dir / "shorter.bin", dir / "folder.bin"}));
    EXPECT_FALSE(first_existing_path({}));
}

}  // namespace
