// The machine fingerprint (parts sorted and hashed, the variables and plug-ins that change it,
// the lines naming what changed) and gpu-probe.json: verdicts and failed devices changed,
// the file saved and loaded per fingerprint, and files that count as missing.

#include "qv-stt/verdict_cache.h"
#include "qv-stt/fingerprint.h"

#include "qv-base/path_text.h"
#include "qv-os/machine.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qv::stt {
namespace {

namespace fs = std::filesystem;
using proto::stt::DeviceKind;

// The tests work in two groups joined by the fingerprint string. The first builds fingerprints
// from part lists, from a made-up environment and from a temporary plug-in folder, and compares
// them before and after one small change. The second builds a Cache in memory, alters it, then
// writes it to disk and reads it back, where the fingerprint decides whether the saved verdicts
// still count. Each test makes its own state, so none depends on another having run.
EnvReader env_of(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

bool is_hex16(const std::string& text) {
    // The length test also turns away an empty text, which has no foreign character either.
    // Upper-case digits fail.
    return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(Fingerprint, PartsAreSortedAndHashed) {
    // The first list repeats "app:0.1.0" and the second does not, so equal fingerprints need the
    // repeat dropped as well as the order ignored.
    std::vector<std::string> a = {"windows:22631.4169", "app:0.1.0", "gpu:x:1:2", "app:0.1.0"};
    std::vector<std::string> b = {"gpu:x:1:2", "windows:22631.4169", "app:0.1.0"};
    std::string fa = fingerprint_of(a), fb = fingerprint_of(b);
    EXPECT_EQ(fa, fb);
    EXPECT_TRUE(is_hex16(fa)) << fa;
    // fingerprint_of changes its argument in place: four entries went in, and three sorted ones
    // are left.
    EXPECT_EQ(a, (std::vector<std::string>{"app:0.1.0", "gpu:x:1:2", "windows:22631.4169"}));
    // The first 8 bytes of the SHA-256 of "app:0.1.0\n" (sha256sum agrees).
    std::vector<std::string> one = {"app:0.1.0"};
    // A fixed value catches a change of separator or hash, which would alter both sides of the
    // comparison above alike. Eight bytes give sixteen hex digits.
    EXPECT_EQ(fingerprint_of(one), "c1c42679ded985b3");
}

TEST(Fingerprint, EnvironmentPluginsAndTheLoader) {
    qv::testing::TempDir tmp;
    const fs::path plugins = tmp / "ggml";
    fs::create_directories(plugins / "gpu");
    fs::create_directories(plugins / "cpu");
    // The baseline is taken while both plug-in folders are empty; the later fingerprints are
    // compared with it.
    MachineFingerprint plain = machine_fingerprint(env_of({}), plugins);
    EXPECT_TRUE(is_hex16(plain.fingerprint));
    EXPECT_NE(std::find(plain.parts.begin(), plain.parts.end(), "app:0.1.0"), plain.parts.end());
#ifndef _WIN32
    // No registry on Linux: the Windows part reads as an unreadable version key.
    EXPECT_NE(std::find(plain.parts.begin(), plain.parts.end(), "windows:.0"), plain.parts.end());
#endif
    // A variable set to an empty text counts the same as one not set.
    EXPECT_EQ(machine_fingerprint(env_of({{"CUDA_VISIBLE_DEVICES", ""}}), plugins).fingerprint,
              plain.fingerprint);
    MachineFingerprint cuda = machine_fingerprint(env_of({{"CUDA_VISIBLE_DEVICES", "1"}}), plugins);
    EXPECT_NE(cuda.fingerprint, plain.fingerprint);
    EXPECT_NE(std::find(cuda.parts.begin(), cuda.parts.end(), "env:CUDA_VISIBLE_DEVICES=1"),
              cuda.parts.end());

    // A missing loader still counts, in its ":missing" form.
    MachineFingerprint root =
        machine_fingerprint(env_of({{"SystemRoot", base::path_text(tmp.path())}}), plugins);
    // The temporary folder given as SystemRoot holds no loader file.
    EXPECT_NE(std::find(root.parts.begin(), root.parts.end(), "vulkan-loader:vulkan-1.dll:missing"),
              root.parts.end());

    // The GPU plug-in's file is a part; a file in "cpu" is not.
    const std::string vulkan(gpu_plugin_file_names()[0]);
    qv::testing::write_file(plugins / "gpu" / vulkan, "1234");
    qv::testing::write_file(plugins / "cpu" / "other", "1234");
    // The time is set after the write, which would otherwise stamp the file with the present.
    // from_sys is needed because the file clock may count from another epoch than the system
    // clock.
    fs::last_write_time(
        plugins / "gpu" / vulkan,
        std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1700000000))));
    MachineFingerprint with = machine_fingerprint(env_of({}), plugins);
    // The part reads label, file name, size in bytes, then seconds since 1970: four characters
    // written give ":4:1700000000".
    EXPECT_NE(std::find(with.parts.begin(), with.parts.end(), "plugin:" + vulkan + ":4:1700000000"),
              with.parts.end());
    EXPECT_NE(with.fingerprint, plain.fingerprint);
    qv::testing::write_file(plugins / "gpu" / vulkan, "12345");
    EXPECT_NE(machine_fingerprint(env_of({}), plugins).fingerprint, with.fingerprint);
    // Only the file's name enters the part, not its folder.
    EXPECT_EQ(file_part("plugin", plugins / "gpu" / "none.dll"), "plugin:none.dll:missing");
}

TEST(Fingerprint, WhatChanged) {
    struct Case {
        const char* why;
        std::vector<std::string> before, after, lines;
    };
    // New parts come first as "now", then lost ones as "gone", and the list stops at four: with
    // five new and one lost, both "e" and "x:1" are left out. An adapter that stays under the same
    // name with another driver gets just its "now" line, while a changed Windows part gets both.
    const std::vector<Case> cases = {
        {"a driver update",
         {"app:0.1.0", "gpu:RTX:1.0:d1"},
         {"app:0.1.0", "gpu:RTX:2.0:d2"},
         {"now gpu:RTX:2.0:d2"}},
        {"a removed adapter", {"app:0.1.0", "gpu:RTX:1.0:d1"}, {"app:0.1.0"}, {"gone gpu:RTX:1.0:d1"}},
        {"one of two adapters removed",
         {"gpu:Arc:1.0:d1", "gpu:RTX:1.0:d1"},
         {"gpu:Arc:1.0:d1"},
         {"gone gpu:RTX:1.0:d1"}},
        {"a Windows update",
         {"windows:22631.4169"},
         {"windows:22631.4317"},
         {"now windows:22631.4317", "gone windows:22631.4169"}},
        {"five new and one gone", {"x:1"}, {"a", "b", "c", "d", "e"}, {"now a", "now b", "now c", "now d"}},
        {"nothing", {"a", "b"}, {"b", "a"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fingerprint_changes(c.before, c.after), c.lines) << c.why;
}

// One time fills both number fields, and the kind is gpu even for "CPU", which does not hinder the
// lookups below: they find a timing by its device id.
Calibration timing(std::string device, std::uint64_t ms, std::optional<std::string> error = std::nullopt) {
    return {device, device + " name", DeviceKind::gpu, ms, ms, "tiny", std::move(error)};
}

TEST(VerdictCache, ChangesToTheCache) {
    Cache cache = new_probe_cache("f", {"app:0.1.0"});
    EXPECT_EQ(cache.version, 1u);
    EXPECT_EQ(cache.app, "0.1.0");
    cache.verdicts = {
        {"tiny", {timing("CPU", 0, "x"), timing("CPU", 400), timing("Vulkan0", 300)}, {"Vulkan0", "w"}, 1},
        {"base", {}, {"CPU", "w"}, 2},
        {"small", {}, {"Vulkan0", "w"}, 3}};
    // "tiny" has two CPU timings. The first carries an error and 0 ms and is passed over, so the
    // answer is 400.
    EXPECT_EQ(calibrated_ms(cache, "tiny", "CPU"), std::optional<std::uint64_t>(400));
    EXPECT_EQ(calibrated_ms(cache, "tiny", "Vulkan1"), std::nullopt);
    // A verdict without timings gives no value rather than 0, which would read as an instant
    // device.
    EXPECT_EQ(calibrated_ms(cache, "base", "CPU"), std::nullopt);
    EXPECT_EQ(calibrated_ms(cache, "none", "CPU"), std::nullopt);

    add_bad_device(cache, "Vulkan0", "RTX", "first reason");
    // The verdicts for "tiny" and "small" named Vulkan0 and went with it; "base" named the CPU and
    // stays. The size is asserted because the next line indexes the first element.
    ASSERT_EQ(cache.verdicts.size(), 1u);
    EXPECT_EQ(cache.verdicts[0].model_id, "base");
    add_bad_device(cache, "Vulkan0", "RTX", "second reason");
    // Marking the same device again neither adds an entry nor replaces the first reason.
    EXPECT_EQ(cache.bad, (std::vector<BadDevice>{{"Vulkan0", "RTX", "first reason"}}));
    remove_model_verdicts(cache, "base");
    EXPECT_TRUE(cache.verdicts.empty());
    EXPECT_EQ(saved_verdict(cache, "base"), nullptr);
}

TEST(VerdictCache, SavedAndLoadedPerFingerprint) {
    qv::testing::TempDir tmp;
    // Neither "new" nor "data" exists yet, so saving has to create both levels.
    const fs::path data = tmp / "new" / "data";
    Cache cache = new_probe_cache("0123456789abcdef", {"app:0.1.0", "gpu:x:1:2"});
    cache.bad = {{"Vulkan0", "RTX", "reason"}};
    ASSERT_TRUE(save_probe_cache(data, cache));
    const std::string text = qv::testing::read_file(data / "gpu-probe.json");
    EXPECT_EQ(text.front(), '{');
    // Together with the first character this rules out a byte order mark and a closing newline.
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(text, proto::stt::write_cache(cache));
    // The temporary file of this process is gone after the rename.
    EXPECT_FALSE(fs::exists(data / (".gpu-probe.json." + std::to_string(os::current_process_id()) + ".tmp")));

    CacheLoad loaded = load_probe_cache(data, "0123456789abcdef");
    EXPECT_EQ(loaded.kind, CacheLoad::Kind::loaded);
    EXPECT_EQ(loaded.cache, cache);
    // Another fingerprint yields the old parts, the "before" list that fingerprint_changes takes.
    CacheLoad changed = load_probe_cache(data, "ffffffffffffffff");
    EXPECT_EQ(changed.kind, CacheLoad::Kind::changed);
    EXPECT_EQ(changed.parts, cache.parts);
    EXPECT_EQ(load_probe_cache(tmp / "none", "x").kind, CacheLoad::Kind::missing);

    struct Bad {
        const char* why;
        std::string text;
    };
    // The first text carries the fingerprint asked for, so its version alone must turn it away.
    // The byte FF cannot occur in UTF-8. Each text overwrites the file saved above, and the result
    // is missing, not changed.
    for (
        const Bad& b : std::vector<Bad>{
            {"version 2",
             R"({"version":2,"fingerprint":"0123456789abcdef","parts":[],"app":"0.1.0","verdicts":[],"bad":[]})"},
            {"not a cache", "{}"},
            {"not UTF-8", "{\"version\":1,\"fingerprint\":\"\xFF\"}"},
            {"empty", ""}}) {
        qv::testing::write_file(data / "gpu-probe.json", b.text);
        EXPECT_EQ(load_probe_cache(data, "0123456789abcdef").kind, CacheLoad::Kind::missing) << b.why;
    }
}

}  // namespace
}  // namespace qv::stt
