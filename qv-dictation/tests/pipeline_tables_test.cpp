// The service's rules and records: the recording limit, its warning lead and the source's
// maximum (capped on absurd minutes), ping intervals and transcription time limits, device
// preferences and labels, the preview, blank transcripts, the outcome's JSON and phase names.

#include "qv-base/json_writer.h"
#include "qv-dictation/pipeline.h"

#include <gtest/gtest.h>

namespace qv::dictation {
namespace {

using namespace std::chrono;

// Three figures come from one product, minutes times the minute's length. The limit is that
// product, the warning lead is a quarter of it but at most 300 s, and the source gets the limit's
// whole seconds plus 60. The minute's length is a parameter, so a row can use a minute of 1 s or
// even 1 ms.
TEST(DictationLimits, LimitWarningLeadAndTheSourcesMaximum) {
    struct Case {
        std::uint64_t minute_ms;
        std::uint32_t max_minutes;
        milliseconds limit, lead;
        std::uint32_t source_secs;
    };
    // Row one: 10 × 60000 ms is 600 s, a quarter is 150 s, and 600 + 60 gives 660. In row two a
    // quarter of 3600 s would be 900 s, so the cap of 300 s applies. In the last row both
    // divisions round down: a quarter of 1 ms is 0 ms, and 1 ms is 0 whole seconds, which leaves
    // 60.
    const Case cases[] = {
        {60000, 10, seconds(600), seconds(150), 660},
        {60000, 60, seconds(3600), seconds(300), 3660},
        {1000, 2, seconds(2), milliseconds(500), 62},
        {60000, 0, seconds(60), seconds(15), 120},  // 0 minutes count as 1
        {1, 1, milliseconds(1), milliseconds(0), 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_minutes);
        RecordingLimits l = recording_limits(c.minute_ms, c.max_minutes);
        EXPECT_EQ(l.limit, c.limit);
        EXPECT_EQ(l.warning_lead, c.lead);
        EXPECT_EQ(l.source_secs, c.source_secs);
    }
    // An absurd minute never overflows: the source is told the capped figure.
    RecordingLimits huge = recording_limits(UINT64_MAX / 2, 4000000000u);
    // The cap is the largest signed 32-bit value. The 60 s are added after capping, so the sum
    // needs the unsigned field.
    EXPECT_EQ(huge.source_secs, 2147483647u + 60u);
}

TEST(DictationLimits, PingIntervalsAndTranscriptionTimeLimits) {
    // The rows fit a third of the idle seconds, held between 1 and 30: 45 gives 15, 2 gives 0 and
    // is raised to 1, 600 gives 200 and is lowered to 30.
    const std::pair<std::uint64_t, seconds> pings[] = {
        {120, seconds(30)}, {45, seconds(15)}, {2, seconds(1)}, {0, seconds(1)}, {600, seconds(30)}};
    for (auto [idle, every] : pings)
        EXPECT_EQ(ping_interval(idle), every) << idle;
    // The limit is three times the audio's seconds, held between 300 and 1800. The rows at 100 and
    // 101 sit on either side of the point where the lower bound stops applying.
    const std::pair<std::uint64_t, seconds> limits[] = {
        {0, seconds(300)},   {40, seconds(300)},    {100, seconds(300)},  {101, seconds(303)},
        {150, seconds(450)}, {1200, seconds(1800)}, {3600, seconds(1800)}};
    for (auto [secs, limit] : limits)
        EXPECT_EQ(transcribe_time_limit(secs), limit) << secs;
}

// Letter case is ignored for the two reserved words, but blanks are not trimmed: " cpu" becomes a
// device name with its blank kept.
TEST(DictationDevices, DevicePreferenceFromTheSetting) {
    EXPECT_EQ(parse_device_preference(""), stt::DevicePreference(stt::AutoDevice{}));
    EXPECT_EQ(parse_device_preference("AUTO"), stt::DevicePreference(stt::AutoDevice{}));
    EXPECT_EQ(parse_device_preference("CPU"), stt::DevicePreference(stt::CpuDevice{}));
    EXPECT_EQ(parse_device_preference(" cpu"), stt::DevicePreference(stt::NamedDevice{" cpu"}));
    EXPECT_EQ(parse_device_preference("vulkan:0"), stt::DevicePreference(stt::NamedDevice{"vulkan:0"}));
}

TEST(DictationDevices, DeviceLabels) {
    struct Case {
        const char* name;
        const char* backend;
        stt::DeviceKind kind;
        const char* label;
    };
    // The kind decides the order: a CPU label starts with "CPU", a GPU label ends with the
    // backend. Just the backend's first character is put in upper case, and "ß" grows to two
    // letters there. An empty backend still leaves the separator.
    const Case cases[] = {
        {"AMD Ryzen 7", "cpu", stt::DeviceKind::cpu, "CPU · AMD Ryzen 7"},
        {"RTX 3060", "vulkan", stt::DeviceKind::gpu, "RTX 3060 · Vulkan"},
        {"Arc", "", stt::DeviceKind::gpu, "Arc · "},
        {"X", "ßycl", stt::DeviceKind::gpu, "X · SSycl"},
        {"Y", "CUDA", stt::DeviceKind::gpu, "Y · CUDA"},
    };
    for (const Case& c : cases) {
        stt::DeviceInfo d;
        d.name = c.name;
        d.backend = c.backend;
        d.kind = c.kind;
        EXPECT_EQ(device_label(d), c.label);
    }
}

// A line counts as 60 characters, so 2 lines allow 120. The cut falls on the blank at 100, and
// that blank is dropped.
TEST(DictationPreview, ShortenedAtABlankWhenOneIsNear) {
    std::string text(130, 'a');
    text[100] = ' ';
    EXPECT_EQ(shorten_preview_text(text, 2), std::string(100, 'a') + "…");
    // A blank at 50 is too far back from 120, so the text is cut at the full length instead of
    // losing more than half of it.
    std::string early(130, 'a');
    early[50] = ' ';
    EXPECT_EQ(shorten_preview_text(early, 2), early.substr(0, 120) + "…");
    // Outer white space is removed before counting, so exactly 60 characters remain and no
    // ellipsis is added.
    std::string sixty(60, 'b');
    EXPECT_EQ(shorten_preview_text("  " + sixty + "\n ", 1), sixty);
    // 0 lines count as 1; characters, not bytes, are counted.
    std::string wide;
    for (int i = 0; i < 61; ++i)
        wide += "é";
    std::string cut;
    for (int i = 0; i < 60; ++i)
        cut += "é";
    EXPECT_EQ(shorten_preview_text(wide, 0), cut + "…");
}

// White space includes the ideographic space U+3000, and the marker may occur more than once. One
// word beside the markers makes the transcript count.
TEST(DictationBlank, MarkersAndWhiteSpaceAlone) {
    EXPECT_TRUE(is_blank_transcript("[BLANK_AUDIO]"));
    EXPECT_TRUE(is_blank_transcript(" [BLANK_AUDIO] \u3000[BLANK_AUDIO]\n"));
    EXPECT_TRUE(is_blank_transcript(""));
    EXPECT_FALSE(is_blank_transcript(" [BLANK_AUDIO] word"));
}

TEST(DictationJson, FailedOutcomeGolden) {
    Outcome o;
    o.id = "1700000000000";
    o.delivered = "none";
    o.error = "the speech helper could not be started";
    o.model = "base.en";
    o.marks.origin_ms = 12;
    o.marks.recording = 1.5;
    o.marks.stop = 2000.25;
    // NaN has no form in JSON, so it is written as null, just like the marks that were never set.
    o.marks.stopped = std::numeric_limits<double>::quiet_NaN();
    auto text = base::json::write(serialize_outcome(o));
    ASSERT_TRUE(text);
    // The whole text is compared, so the order of the keys matters as well as their values. The
    // missing text is an empty string, while the missing notice and device are null.
    EXPECT_EQ(
        *text,
        R"({"ok":false,"id":"1700000000000","text":"","delivered":"none",)"
        R"("error":"the speech helper could not be started","seconds":0,"model":"base.en","notice":null,)"
        R"("device":null,"marks":{"origin_ms":12,"recording":1.5,"stop":2000.25,"stopped":null,)"
        R"("helper_ready":null,"result":null,"delivered":null}})");
}

// Without both marks there is no figure. With them, 1334.4 − 100.2 is 1234.2, shown as whole
// milliseconds with ".0" kept.
TEST(DictationJson, StopToDeliveredFigure) {
    Marks m;
    EXPECT_EQ(stop_to_delivered_text(m), "None");
    m.stop = 100.2;
    m.delivered = 1334.4;
    EXPECT_EQ(stop_to_delivered_text(m), "Some(1234.0)");
}

// These names are capitalised, whereas the status report's "phase" reads "recording" in lower
// case, so the two texts are not interchangeable.
TEST(DictationPhaseNames, AsARecoveryReportsThem) {
    EXPECT_EQ(service_phase_name(ServicePhase::Idle), "Idle");
    EXPECT_EQ(service_phase_name(ServicePhase::Starting), "Starting");
    EXPECT_EQ(service_phase_name(ServicePhase::Recording), "Recording");
    EXPECT_EQ(service_phase_name(ServicePhase::Busy), "Busy");
}

}  // namespace
}  // namespace qv::dictation
