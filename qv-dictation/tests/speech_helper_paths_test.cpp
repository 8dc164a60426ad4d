// The first candidate of exactly the voice-activity model's size, and the owner read only
// from socket names as the client writes them.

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

void write_bytes(const fs::path& path, std::uint64_t size) {
    qv::testing::write_file(path, std::string(size, 'v'));
}

TEST(FirstExistingPath, TakesTheFirstFileOfExactlyTheModelSize) {
    TempDir dir;
    write_bytes(dir / "longer.bin", vad_model_bytes + 1);
    write_bytes(dir / "shorter.bin", vad_model_bytes - 1);
    write_bytes(dir / "right.bin", vad_model_bytes);
    write_bytes(dir / "also-right.bin", vad_model_bytes);
    fs::create_directory(dir / "folder.bin");

    auto found = first_existing_path({dir / "missing.bin", dir / "folder.bin", dir / "longer.bin",
                                      dir / "shorter.bin", dir / "right.bin", dir / "also-right.bin"});
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, dir / "right.bin");

    EXPECT_FALSE(first_existing_path({dir / "longer.bin", dir / "shorter.bin", dir / "folder.bin"}));
    EXPECT_FALSE(first_existing_path({}));
}

// Only the names the client gives its helper sockets name an owner.
TEST(HelperSocketOwner, OnlyOurOwnSocketNamesNameAProcess) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> owner;
    };
    const Case cases[] = {
        {"qv-stt-4120-0.sock", 4120u},
        {"qv-stt-4120-12.sock", 4120u},
        {"qv-stt-4294967295-0.sock", 4294967295u},
        {"qv-stt-4294967296-0.sock", std::nullopt},
        {"qv-stt-04120-0.sock", std::nullopt},
        {"qv-stt-4120-00.sock", std::nullopt},
        {"qv-stt-4120-10.sock", 4120u},
        {"qv-stt-4120.sock", std::nullopt},
        {"qv-stt--0.sock", std::nullopt},
        {"qv-stt-4120-.sock", std::nullopt},
        {"qv-stt-4120-0-1.sock", std::nullopt},
        {"qv-stt-41a0-0.sock", std::nullopt},
        {"qv-stt-+4120-0.sock", std::nullopt},
        {"qv-stt-4120-0.sock.old", std::nullopt},
        {"QV-STT-4120-0.sock", std::nullopt},
        {"qv-stt-4120-0.SOCK", std::nullopt},
        {"tolvane-4120-0.sock", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::dictation::helper_socket_owner(c.name), c.owner) << c.name;
}

}  // namespace
