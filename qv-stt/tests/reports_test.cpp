// The command line's option reading and model ids, and the text of its reports.

#include "qv-stt/helper_main.h"
#include "qv-stt/reports.h"
#include "qv-testing/outside_text.h"

#include <gtest/gtest.h>

namespace {

using qv::proto::stt::DeviceKind;

// The id is the last name in the path, less its "ggml-" prefix and ".bin" suffix, and each is
// stripped repeatedly: "ggml-ggml-tiny.bin.bin" comes down to "tiny". Both slashes separate names,
// and a slash at the end is ignored. A path that ends in "..", a bare drive or a share root has no
// last name and gives an empty id, so "share" is not taken for one. A byte that is not UTF-8
// becomes the replacement character.
TEST(CommandLine, ModelIdsFromPaths) {
    const std::pair<const char*, const char*> cases[] = {
        {"ggml-base.en.bin", "base.en"},
        {"C:\\models\\ggml-ggml-tiny.bin.bin", "tiny"},
        {"/m/ggml-small.bin/", "small"},
        {"models/other", "other"},
        {"models/..", ""},
        {"C:", ""},
        {"C:\\", ""},
        {"\\\\server\\share\\", ""},
        {"\\\\server\\share\\ggml-x.bin", "x"},
        {"a/./ggml-medium.bin", "medium"},
        {"m/ggml-\xff.bin", "\xef\xbf\xbd"},
    };
    for (const auto& [path, id] : cases)
        EXPECT_EQ(qv::stt::model_id_from_path(path), id) << path;
}

TEST(CommandLine, OptionsTakeTheFirstOccurrenceAndFlagsAnyElement) {
    // One list sets up several collisions: a value that looks like an option, a repeated option,
    // and an option name at the very end with nothing after it.
    qv::stt::CommandOptions o{
        {"--model", "--json", "--socket", "a", "--socket", "b", "--wav", "x", "--wav", "y", "--wav"}};
    // The element after the name is taken as it stands, even when it starts with "--". The same
    // element still counts as a flag in the next check, because flags are looked for at every
    // position.
    EXPECT_EQ(o.value("--model"), "--json");
    EXPECT_TRUE(o.flag("--json"));
    EXPECT_FALSE(o.flag("--JSON"));
    EXPECT_EQ(o.value("--socket"), "a");
    // The third "--wav" is the last element and has no value, so it adds nothing; the two before
    // it keep their order.
    EXPECT_EQ(o.values("--wav"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(o.value("--runs"), std::nullopt);
    qv::stt::CommandOptions last{{"--socket"}};
    EXPECT_EQ(last.value("--socket"), std::nullopt);
    EXPECT_EQ(qv::stt::parse_unsigned("+30"), 30u);
    EXPECT_EQ(qv::stt::parse_unsigned("abc"), std::nullopt);
    EXPECT_EQ(qv::stt::parse_unsigned(""), std::nullopt);
    // Twenty nines exceed the largest 64-bit number, 18446744073709551615. The result is no value,
    // not a wrapped or clamped one.
    EXPECT_EQ(qv::stt::parse_unsigned("99999999999999999999"), std::nullopt);
}

// Both probe report tests start from this report; the second changes its own copy, so a new value
// here can alter the expected text of either.
qv::proto::stt::ProbeReport fixture_report() {
    qv::proto::stt::ProbeReport r;
    r.fingerprint = "00112233aabbccdd";
    r.fingerprint_parts = {"app:0.1.0", "note: the saved GPU verdict was dropped because now x"};
    // Vulkan0 has no ordinal, which the report prints as nothing after the word "ordinal", while
    // Vulkan1 prints its 1.
    r.devices = {{"CPU", "Some CPU", "cpu", DeviceKind::cpu, 0, 0, std::nullopt},
                 {"Vulkan0", "Big GPU", "vulkan", DeviceKind::gpu, 7000, 8192, std::nullopt},
                 {"Vulkan1", "Small iGPU", "vulkan", DeviceKind::igpu, 100, 512, 1}};
    r.ignored = {"llvmpipe (LLVM) is a software renderer, the CPU in disguise"};
    // 16896 MB is exactly 16.5 GB. The tie goes to the even number, so the report says 16 GB.
    r.cpu = {"Some CPU", 8, 16, 16896, std::nullopt, false};
    r.plugin_dir = "C:\\tolvane\\ggml";
    r.plugins_loaded = {};
    r.plugins_failed = {"gpu: no plug-ins here"};
    r.vulkan_loader = false;
    // Milliseconds are printed as seconds with two decimals: 1234 becomes 1.23 s. The failed
    // entry's zeros are not printed; its reason takes their place.
    r.calibration = {{"CPU", "Some CPU", DeviceKind::cpu, 1234, 2000, "tiny", std::nullopt},
                     {"Vulkan0", "A GPU whose name is longer than forty characters in all", DeviceKind::gpu,
                      0, 0, "tiny", "it ran past its time limit"}};
    r.bad = {{"Vulkan0", "Big GPU", "it ran past its time limit"}};
    r.verdict = {"CPU", "the CPU runs"};
    r.from_cache = true;
    r.pending = "time it";
    return r;
}

TEST(Reports, ProbeTextReport) {
    // The whole text is compared, so the order of the lines and the padding of the columns count
    // too. A device name wider than its column is printed in full and pushes the rest to the
    // right.
    const std::string expected =
        "qv-stt 0.1.0 \u00b7 whisper.cpp 1.9.1 \u00b7 plug-ins in C:\\tolvane\\ggml\n"
        "CPU      Some CPU \u00b7 8 cores (16 threads) \u00b7 16 GB RAM \u00b7 plug-in ?\n"
        "GPU      Big GPU \u00b7 vulkan discrete \u00b7 7000 MB free of 8192 MB (ggml id Vulkan0, ordinal )\n"
        "GPU      Small iGPU \u00b7 vulkan integrated \u00b7 100 MB free of 512 MB (ggml id Vulkan1, ordinal "
        "1)\n"
        "not used llvmpipe (LLVM) is a software renderer, the CPU in disguise\n"
        "plug-ins loaded:    (no Vulkan loader on this machine)\n"
        "plug-in problem: gpu: no plug-ins here\n"
        "timings of the 3 s test clip with tiny:\n"
        "  CPU       Some CPU                                 1.23 s   (first run 2.00 s)\n"
        "  Vulkan0   A GPU whose name is longer than forty characters in all FAILED: it ran past its time "
        "limit\n"
        "marked bad: Vulkan0 (Big GPU): it ran past its time limit\n"
        "verdict  CPU \u2014 the CPU runs\n"
        "machine  00112233aabbccdd (verdict from gpu-probe.json)\n"
        "         note: the saved GPU verdict was dropped because now x\n"
        "pending  time it\n";
    EXPECT_EQ(qv::stt::probe_text_report(fixture_report(), std::string("tiny")), expected);
}

TEST(Reports, ProbeTextReportEdges) {
    auto r = fixture_report();
    // Only the CPU entry stays, which makes the report say that no GPU is usable.
    r.devices.resize(1);
    r.cpu.ram_mb = 17920;  // 17.5 GB: to the even 18
    r.cpu.variant = "haswell";
    r.cpu.avx2 = true;
    r.calibration.clear();
    r.plugins_loaded = {"CPU", "Vulkan"};
    r.vulkan_loader = true;
    r.from_cache = false;
    r.pending.reset();
    // With no calibration entries and no model name the timings heading must vanish as well, not
    // stand over an empty list.
    std::string text = qv::stt::probe_text_report(r, std::nullopt);
    EXPECT_NE(text.find("\u00b7 18 GB RAM \u00b7 plug-in haswell (AVX2)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nGPUs     none usable\n"), std::string::npos);
    EXPECT_NE(text.find("\nplug-ins loaded: CPU, Vulkan\n"), std::string::npos);
    EXPECT_EQ(text.find("timings"), std::string::npos);
    EXPECT_EQ(text.find("pending"), std::string::npos);
    EXPECT_NE(text.find("(not cached yet)"), std::string::npos);
}

TEST(Reports, TranscribeLines) {
    qv::proto::stt::Ready ready;
    ready.model_id = "tiny";
    ready.device = {"Vulkan0", "Big GPU", "vulkan", DeviceKind::gpu, 1, 2, 0};
    ready.load_ms = 321;
    ready.why = "it is fast";
    ready.rss_kb = 2048;
    // Kilobytes are cut down to whole megabytes: 2048 gives 2 and 1023 gives 0.
    EXPECT_EQ(qv::stt::load_line(ready, 1023),
              "loaded tiny on Big GPU \u00b7 Vulkan in 321 ms (why: it is fast); rss 2 MB (before 0 MB)\n");
    qv::proto::stt::TranscribeResult r;
    r.timings = {11000, 5, 40, 60};
    r.device = {"CPU", "Some CPU", "cpu", DeviceKind::cpu, 0, 0, std::nullopt};
    r.rss_kb = 3 * 1024;
    // 5119 KB, one short of 5 MB, so the line shows a peak of 4 MB.
    r.peak_rss_kb = 4 * 1024 + 1023;
    r.cpu_rerun = "Big GPU: it ran past its time limit";
    r.text = "hello";
    EXPECT_EQ(qv::stt::run_line(2, 3, r),
              "run 2/3: 60 ms total (40 decode, 5 vad) \u00b7 CPU \u00b7 rss 3 MB, peak 4 MB \u00b7 CPU "
              "rerun after: Big "
              "GPU: it ran past its time limit\n");
    EXPECT_EQ(qv::stt::text_line(r), "text: hello\n");
    EXPECT_EQ(qv::stt::describe_device(r.device), "CPU \u00b7 Some CPU");
    // An empty backend name still leaves the separator and its space at the end.
    EXPECT_EQ(qv::stt::describe_device({"x", "N", "", DeviceKind::gpu, 0, 0, std::nullopt}), "N \u00b7 ");
    // The first letter is raised beyond ASCII too.
    EXPECT_EQ(qv::stt::describe_device({"x", "N", "\u00e9gpu", DeviceKind::gpu, 0, 0, std::nullopt}),
              "N \u00b7 \u00c9gpu");
    // The no-break space parts words like a plain one, and the double and outer spaces add none,
    // hence 3 words.
    EXPECT_EQ(qv::stt::chunk_line(1, 2, 12.34, 66, " one  two\u00a0three ", 2048, 4096),
              "chunk 1/2 done at 12.3 s (66% of the audio): 3 words; rss 2 MB, peak 4 MB\n");
    EXPECT_EQ(qv::stt::notice_line("n"), "notice: n\n");
    // Each table entry pairs a raw text with the form that may be shown, and the notice line must
    // print the second.
    for (const qv::testing::OutsideText& t : qv::testing::outside_texts)
        EXPECT_EQ(qv::stt::notice_line(t.text), "notice: " + std::string(t.shown) + "\n");
}

TEST(Reports, TranscribeJsonHoldsReadyThenRuns) {
    qv::proto::stt::Ready ready;
    ready.model_id = "tiny";
    ready.requested = qv::proto::stt::NamedDevice{"Vulkan0"};
    // A default run is enough here: it gives id 0 and an empty list of segments. The checks pin
    // the indentation and that "model_id" comes first in "ready".
    std::string json = qv::stt::transcribe_json_report(ready, {qv::proto::stt::TranscribeResult{}});
    EXPECT_TRUE(json.starts_with("{\n  \"ready\": {\n    \"model_id\": \"tiny\",\n")) << json;
    EXPECT_NE(json.find("\"requested\": {\n      \"device\": \"Vulkan0\"\n    },"), std::string::npos)
        << json;
    EXPECT_NE(json.find("\n  \"runs\": [\n    {\n      \"id\": 0,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"segments\": [],"), std::string::npos);
    EXPECT_TRUE(json.ends_with("\n  ]\n}\n"));
}

}  // namespace
