// The engine's rules that need no model: the GPU check, faults, languages, VAD stitching
// and the clean-up of the transcript.

#include "qv-base/log_capture.h"
#include "qv-stt/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::stt {
namespace {

TEST(EngineRules, GpuCheckReadsWhisperLogLines) {
    struct Case {
        std::vector<std::string> lines;
        // The exact message expected, so a case also fails when the check fails for a different
        // reason.
        const char* error;  // null: passes
    };
    // A failure line outweighs an earlier "using" line, and its text is trimmed before it becomes
    // the error. Vulkan1 does not satisfy a request for Vulkan0, and an empty log is a failure
    // too, because the GPU must be confirmed.
    const std::vector<Case> cases = {
        {{"whisper_backend_init_gpu: using Vulkan0 backend"}, nullptr},
        {{"whisper_backend_init_gpu: using Vulkan0 backend",
          "  whisper: failed to initialize Vulkan0 backend  "},
         "whisper: failed to initialize Vulkan0 backend"},
        {{"whisper_backend_init_gpu: no GPU found", "using CPU backend"},
         "whisper.cpp found no GPU at the ordinal it was asked for"},
        {{"using Vulkan1 backend"}, "whisper.cpp did not report using Vulkan0"},
        {{}, "whisper.cpp did not report using Vulkan0"},
    };
    for (const Case& c : cases) {
        auto r = verify_gpu_use(c.lines, "Vulkan0");
        if (!c.error) {
            EXPECT_TRUE(r);
        } else {
            // Stops here if the check passed, since there would be no error to read on the next
            // line.
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.error);
        }
    }
}

// The first argument is the switch and must be exactly "1", so "1 " turns faults off. The fault's
// name is trimmed first, but its letter case must match.
TEST(EngineRules, FaultsActOnlyUnderTheTestSwitch) {
    EXPECT_EQ(parse_fault("1", " gpu-error\n"), FaultMode::gpu_error);
    EXPECT_EQ(parse_fault("1", "gpu-load-hang"), FaultMode::gpu_load_hang);
    EXPECT_EQ(parse_fault("1", "gpu-freeze"), FaultMode::gpu_freeze);
    EXPECT_EQ(parse_fault("1 ", "gpu-init"), std::nullopt);
    EXPECT_EQ(parse_fault(std::nullopt, "gpu-init"), std::nullopt);
    EXPECT_EQ(parse_fault("1", "GPU-INIT"), std::nullopt);
    EXPECT_EQ(parse_fault("1", std::nullopt), std::nullopt);
    EXPECT_EQ(RunError::cancelled().text(), "cancelled");
    EXPECT_EQ(RunError::timed_out().text(), "it ran past its time limit");
    EXPECT_EQ(RunError::failed("x").text(), "x");
}

TEST(EngineRules, LanguagesForTheDecoder) {
    base::CapturingLogger* logs = base::capture_logs();
    ASSERT_NE(logs, nullptr);
    // Empties the shared logger, so that records left by earlier tests are not counted below.
    logs->take();
    // With false as the first argument the requested language is ignored and English is used.
    EXPECT_EQ(pick_language(false, "de"), std::optional<std::string>("en"));
    EXPECT_EQ(pick_language(true, " de "), std::optional<std::string>("de"));
    EXPECT_EQ(pick_language(true, " auto "), std::nullopt);
    EXPECT_EQ(pick_language(true, ""), std::nullopt);
    // None of the calls so far may log, not even the one with the padded "auto".
    EXPECT_TRUE(logs->take().empty());
    // The keyword is case-sensitive: "Auto" still ends in auto-detection, but as an unknown
    // language with a warning.
    EXPECT_EQ(pick_language(true, "Auto"), std::nullopt);
    // The explicit length keeps the NUL inside the string, and the log must show it escaped as \0.
    EXPECT_EQ(pick_language(true, std::string("d\0e", 3)), std::nullopt);
    auto records = logs->take();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "unknown language Auto: using auto-detection");
    EXPECT_EQ(records[1].message, "unknown language d\\0e: using auto-detection");
    EXPECT_EQ(records[1].target, "qv_stt::engine");
}

TEST(EngineRules, SpeechIsStitchedWithPaddingAndSilence) {
    // Five seconds at 16000 samples a second. Each sample holds its own index, so an output value
    // tells where it was copied from.
    Samples five(80000);
    for (std::size_t i = 0; i < five.size(); ++i)
        five[i] = float(i);
    // Times are in hundredths of a second, so 100 is sample 16000. The first segment runs to 32000
    // plus 1600 of padding, giving 17600 samples; 1600 zeros follow; the last one, without
    // padding, adds 48000 to 63999. That makes 17600 + 1600 + 16000 = 35200.
    auto speech = stitch_speech(five, {{100.0f, 200.0f}, {300.0f, 400.0f}});
    ASSERT_TRUE(speech);
    ASSERT_EQ(speech->size(), 35200u);
    EXPECT_EQ((*speech)[0], 16000.0f);
    EXPECT_EQ((*speech)[17599], 33599.0f);
    EXPECT_EQ((*speech)[17600], 0.0f);
    EXPECT_EQ((*speech)[19199], 0.0f);
    EXPECT_EQ((*speech)[19200], 48000.0f);
    EXPECT_EQ(speech->back(), 63999.0f);
    // A last segment reaching the end stops one sample before it.
    auto tail = stitch_speech(five, {{490.0f, 500.0f}});
    ASSERT_TRUE(tail);
    // 490 is sample 78400 and the end is held to 79999, which leaves 1599.
    EXPECT_EQ(tail->size(), 1599u);
    // Segments that end where they start add nothing, not even silence.
    EXPECT_EQ(stitch_speech(five, {{200.0f, 100.0f}, {300.0f, 300.0f}}), std::nullopt);
    EXPECT_EQ(stitch_speech(five, {}), std::nullopt);
}

TEST(EngineRules, BlankMarkersLeaveTheTextAndEmptySegmentsGo) {
    EXPECT_EQ(clean_text(" [BLANK_AUDIO] hello [BLANK_AUDIO]\n"), "hello");
    EXPECT_EQ(clean_text("[BLANK_AUDIO]"), "");
    std::vector<Segment> segments = {
        {0, 10, "[BLANK_AUDIO]"}, {10, 20, "word [BLANK_AUDIO]"}, {20, 30, "  "}};
    // A segment is judged by its cleaned text but kept as it was, so the marker stays in the
    // second one.
    drop_blank_segments(segments);
    EXPECT_EQ(segments, (std::vector<Segment>{{10, 20, "word [BLANK_AUDIO]"}}));

    std::vector<Segment> all = {{0, 5, "a"}};
    // Appends the new segments with the offset added to both start and end, and leaves those
    // already in the list alone.
    shift_segments(all, {{0, 100, "b"}, {100, 200, "c"}}, 600000);
    EXPECT_EQ(all, (std::vector<Segment>{{0, 5, "a"}, {600000, 600100, "b"}, {600100, 600200, "c"}}));

    const DeviceInfo cpu{"CPU", "c", "cpu", proto::stt::DeviceKind::cpu, 0, 0, std::nullopt};
    const DeviceInfo gpu{"Vulkan0", "g", "vulkan", proto::stt::DeviceKind::gpu, 0, 0, 0};
    EXPECT_EQ(find_device({cpu, gpu}, "Vulkan0"), gpu);
    // Ids are compared exactly, unlike adapter names.
    EXPECT_EQ(find_device({cpu, gpu}, "vulkan0"), std::nullopt);
}

}  // namespace
}  // namespace qv::stt
