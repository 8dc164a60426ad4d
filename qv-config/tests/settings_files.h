/*
 * Keeps a test going after a failed load and makes file names comparable as UTF-8 text: load_ok
 * records the fault and falls back to an empty record, and names passes each entry of a folder
 * through text_of.
 */
#pragma once
// What the settings file tests share: the hand-written defaults and a look into folders.

#include "qv-config/settings_file.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace qv::config::testing {

using qv::testing::read_file;
using qv::testing::TempDir;
using qv::testing::write_file;

inline std::string golden_defaults() {
    return qv::testing::read_file(qv::testing::source_dir() / "qv-config" / "tests" / "data" /
                                  "default-settings.toml");
}

// u8string gives char8_t units, which std::string does not take as they are, so they are copied
// over one by one.
inline std::string text_of(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// The names in a folder.
inline std::set<std::string> names(const std::filesystem::path& folder) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.insert(text_of(e.path().filename()));
    return out;
}

inline LoadedSettings load_ok(const std::filesystem::path& path) {
    auto loaded = load_settings(path);
    EXPECT_TRUE(loaded) << loaded.error().to_string();
    return loaded ? *loaded : LoadedSettings{};
}

}  // namespace qv::config::testing
