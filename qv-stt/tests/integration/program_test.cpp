// The qv-stt program run as a child: probe and transcribe with their reports, the
// calibration and its cache, the command-line errors and the injected GPU faults.

#include "program_test.h"

#include "qv-base/path_text.h"
#include "qv-proto/speech_probe.h"
#include "qv-stt/probe.h"
#include "qv-stt/verdict_cache.h"
#include "qv-testing/outside_text.h"

#include <algorithm>

namespace {

using qv::stt::testing::cpu_only_plugin_dir;
using qv::stt::testing::jfk_path;
using qv::stt::testing::model_path;
using qv::stt::testing::run_helper;
using qv::stt::testing::test_plugin_dir;

// The keys of the top-level object of an indented JSON document, in order.
std::vector<std::string> top_keys(const std::string& json) {
    std::vector<std::string> keys;
    for (const std::string& line : qv::testing::split_lines(json)) {
        // A top-level key follows exactly two spaces and a quote. A nested line has more spaces,
        // so its third character is a space and it is skipped. For the line `  "cpu": {` the
        // closing quote is found at index 6, and 6 - 3 gives the three characters of cpu. JSON
        // written on a single line would yield no keys at all.
        if (line.starts_with("  \"")) keys.push_back(line.substr(3, line.find('"', 3) - 3));
    }
    return keys;
}

// The order counts as well as the names, because the list is compared as a whole with what
// top_keys returns. A field added to the report, removed from it or moved must be changed here
// too.
const std::vector<std::string> report_keys = {
    "fingerprint", "fingerprint_parts", "devices",        "ignored",       "undriven_gpus", "cpu",
    "plugin_dir",  "plugins_loaded",    "plugins_failed", "vulkan_loader", "calibration",   "bad",
    "verdict",     "from_cache",        "pending"};

// Tests that need the GPU plug-in call this first and skip themselves when the build did not
// produce it.
bool gpu_plugin_built() {
    return std::filesystem::exists(test_plugin_dir() / "gpu");
}

// In these cases exit code 2 goes with a command line that lacks a required option, and 1 with a
// request that was understood but cannot be carried out.
TEST(HelperProgram, CommandLineErrors) {
    qv::testing::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int code;
        // Only the start of the error output, so a case can leave out whatever follows it.
        std::string err;
    };
    // The directory is new and empty, so this file cannot exist. The expected message stops after
    // the colon, which leaves the reason for the failed read unchecked.
    const std::string missing = (dir.path() / "missing.bin").string();
    const Case cases[] = {
        {{"transcribe", "--wav", "a.wav"},
         2,
         "qv-stt transcribe: --model FILE and at least one --wav FILE are required\n"},
        {{"transcribe", "--model", "m.bin"}, 2, "qv-stt transcribe: --wav FILE is required\n"},
        {{"serve", "--socket"}, 2, "qv-stt serve: --socket PATH is required\n"},
        {{"probe", "--calibrate", "--data-dir", dir.path().string()},
         1,
         "qv-stt probe: calibrating needs a model (--model)\n"},
        {{"transcribe", "--model", missing, "--wav", "a.wav", "--data-dir", dir.path().string()},
         1,
         "qv-stt transcribe: cannot read the model " + missing + ": "},
    };
    for (const Case& c : cases) {
        auto ran = run_helper(c.args, cpu_only_plugin_dir());
        EXPECT_EQ(ran.code, c.code) << c.args[0] << ran.err;
        EXPECT_TRUE(ran.err.starts_with(c.err)) << ran.err;
        // Errors go to the error output alone; a caller that reads standard output must find
        // nothing there.
        EXPECT_EQ(ran.out, "");
    }
}

TEST(HelperProgram, ProbeWithoutAGpu) {
    qv::testing::TempDir dir;
    auto ran = run_helper({"probe", "--json", "--data-dir", dir.path().string()}, cpu_only_plugin_dir());
    ASSERT_EQ(ran.code, 0) << ran.err;
    // The keys are compared in the raw text because the parsed report does not show the order they
    // were written in.
    EXPECT_EQ(top_keys(ran.out), report_keys) << ran.out;
    auto report = qv::proto::stt::read_probe_report(ran.out);
    ASSERT_TRUE(report) << report.error().message;
    // This has to stop the test on failure, since the next line reads the first element.
    ASSERT_EQ(report->devices.size(), 1u);
    EXPECT_EQ(report->devices[0].kind, qv::proto::stt::DeviceKind::cpu);
    EXPECT_NE(std::find(report->plugins_loaded.begin(), report->plugins_loaded.end(), "CPU"),
              report->plugins_loaded.end());
    EXPECT_EQ(report->verdict.why, "no usable GPU was found");
    EXPECT_FALSE(report->pending.has_value());
    EXPECT_TRUE(ran.out.ends_with("}\n"));
}

// Without the test GPU plug-in: the plug-in problem that says the Vulkan loader is missing
// (whenever GPU plug-ins were looked for, none loaded and no other problem named the
// loader), and the note on a saved verdict dropped because the machine changed.
TEST(HelperProgram, ProbeReportEntriesWithoutAGpu) {
    namespace fs = std::filesystem;
    const std::string loader_missing =
        "the Vulkan loader (vulkan-1.dll) is not installed, so the Vulkan plug-in cannot load";
    qv::testing::TempDir dir;
    // This machine's fingerprint, as a first probe finds it.
    auto first = run_helper({"probe", "--json", "--data-dir", (dir / "first").string()}, cpu_only_plugin_dir());
    ASSERT_EQ(first.code, 0) << first.err;
    auto machine = qv::proto::stt::read_probe_report(first.out);
    ASSERT_TRUE(machine) << machine.error().message;
    // Both front() and begin() + 1 below need at least one part.
    ASSERT_FALSE(machine->fingerprint_parts.empty());
    const std::string kept_out = machine->fingerprint_parts.front();

    // This cache carries the machine's real fingerprint, so its verdict still holds. As that
    // verdict is the CPU, the probe is expected not to look for GPU plug-ins.
    qv::proto::stt::Cache cpu_saved = qv::stt::new_probe_cache(machine->fingerprint, machine->fingerprint_parts);
    cpu_saved.verdicts.push_back({"none", {}, {"CPU", "the CPU was faster"}, 1});
    // An older machine is made from the present one by dropping the first part and adding an
    // invented one. If the machine has parts a, b and c, the saved list is b, c and
    // zz-retired:part:1, so the note must say that a is there now and that the retired part is
    // gone.
    std::vector<std::string> old_parts(machine->fingerprint_parts.begin() + 1, machine->fingerprint_parts.end());
    old_parts.push_back("zz-retired:part:1");
    const qv::proto::stt::Cache changed = qv::stt::new_probe_cache("0123456789abcdef", old_parts);

    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::optional<qv::proto::stt::Cache> saved;
        // Whether the probe is expected to look for GPU plug-ins; without that it has no reason to
        // report the missing loader.
        bool gpu_looked_for;
        // The exact note expected among the fingerprint parts, or nothing when there must be no
        // note.
        std::optional<std::string> note;
    };
    const Case cases[] = {
        {"nothing saved", {}, std::nullopt, true, std::nullopt},
        {"the CPU asked for", {"--device", "cpu"}, std::nullopt, false, std::nullopt},
        {"the CPU saved for this machine", {}, cpu_saved, false, std::nullopt},
        {"a verdict of the machine before a change", {}, changed, true,
         "note: the saved GPU verdict was dropped because now " + kept_out + "; gone zz-retired:part:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a directory named after it, so a cache saved for one case is not seen by
        // the next.
        const fs::path data = dir / c.name;
        if (c.saved) {
            ASSERT_TRUE(qv::stt::save_probe_cache(data, *c.saved));
        }
        std::vector<std::string> args = {"probe", "--json", "--data-dir", data.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto ran = run_helper(args, cpu_only_plugin_dir());
        ASSERT_EQ(ran.code, 0) << ran.err;
        auto report = qv::proto::stt::read_probe_report(ran.out);
        ASSERT_TRUE(report) << report.error().message;
        const auto& failed = report->plugins_failed;
        const bool named = std::find(failed.begin(), failed.end(), loader_missing) != failed.end();
        // The expected value takes the report's own vulkan_loader into account, so the test holds
        // on machines with and without the loader. If plug-ins were looked for and the loader is
        // present, the message must be absent.
        EXPECT_EQ(named, c.gpu_looked_for && !report->vulkan_loader) << ran.out;
        std::vector<std::string> notes;
        for (const std::string& part : report->fingerprint_parts) {
            if (part.starts_with("note:")) notes.push_back(part);
        }
        // The whole list is compared, so an unexpected or repeated note fails as well.
        EXPECT_EQ(notes, c.note ? std::vector<std::string>{*c.note} : std::vector<std::string>{});
    }
}

// The three runs share one data directory and must stay in this order: the first finds nothing
// saved, the second calibrates and saves, and the third reads what was saved.
TEST(HelperProgram, ProbeAndCalibrateWithTheTestGpu) {
    if (!gpu_plugin_built()) GTEST_SKIP() << "no test GPU plug-in in this build";
    qv::testing::TempDir dir;
    const std::vector<std::pair<std::string, std::string>> env = {{"QV_STT_TEST", "1"},
                                                                  {"QV_STT_CALIBRATION_THREADS", "1"}};
    auto first = run_helper({"probe", "--json", "--model", model_path(), "--data-dir", dir.path().string()},
                            test_plugin_dir(), env);
    ASSERT_EQ(first.code, 0) << first.err;
    auto report = qv::proto::stt::read_probe_report(first.out);
    ASSERT_TRUE(report) << report.error().message;
    ASSERT_EQ(report->devices.size(), 2u);
    EXPECT_EQ(report->devices[1].id, "TestGPU0");
    // Without --calibrate the probe measures nothing; it leaves a hint that calibration is still
    // to be done.
    EXPECT_EQ(report->pending, std::string(qv::stt::calibration_hint));
    EXPECT_FALSE(report->from_cache);

    // There is no --json here, so the output checked below is the text report.
    auto calibrated =
        run_helper({"probe", "--calibrate", "--model", model_path(), "--data-dir", dir.path().string()},
                   test_plugin_dir(), env);
    ASSERT_EQ(calibrated.code, 0) << calibrated.err;
    EXPECT_NE(calibrated.out.find("timings of the 3 s test clip with for-tests-ggml-tiny.en:\n"),
              std::string::npos)
        << calibrated.out;
    EXPECT_EQ(calibrated.out.find("pending"), std::string::npos);
    auto text = qv::testing::read_file(dir.path() / "gpu-probe.json");
    auto cache = qv::proto::stt::read_cache(text);
    ASSERT_TRUE(cache) << cache.error().message;
    ASSERT_EQ(cache->verdicts.size(), 1u);
    EXPECT_EQ(cache->verdicts[0].model_id, "for-tests-ggml-tiny.en");
    // One timing for each of the two devices, the CPU and the test GPU.
    EXPECT_EQ(cache->verdicts[0].calibration.size(), 2u);

    // The arguments are those of the first run, so any difference in the report comes from the
    // saved calibration.
    auto again = run_helper({"probe", "--json", "--model", model_path(), "--data-dir", dir.path().string()},
                            test_plugin_dir(), env);
    ASSERT_EQ(again.code, 0) << again.err;
    auto second = qv::proto::stt::read_probe_report(again.out);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->from_cache);
    EXPECT_FALSE(second->pending.has_value());
    EXPECT_EQ(second->calibration.size(), 2u);
    // The verdict is compared with the cache and not with a fixed device, because the faster one
    // depends on the timings of this machine.
    EXPECT_EQ(second->verdict, cache->verdicts[0].verdict);
}

// Every line of the helper's error output is a line of its log, which the app keeps in a
// file: what it quotes from outside (an argument, a model's file name) is written as every
// log line writes it, one line whatever it holds.
TEST(HelperProgram, OutsideTextInItsMessagesIsEscaped) {
    qv::testing::TempDir dir;
    // The pair holds the raw text to pass in and the form in which a log line must show it.
    const qv::testing::OutsideArgument outside = qv::testing::outside_argument();
    auto unknown = run_helper({outside.text}, cpu_only_plugin_dir());
    EXPECT_EQ(unknown.code, 2);
    EXPECT_TRUE(unknown.err.starts_with("qv-stt: unknown command " + outside.shown + "\n\n")) << unknown.err;

    const std::string missing =
        qv::base::path_text(dir.path() / qv::base::path_from_utf8("m" + outside.text + ".bin"));
    auto unread = run_helper({"transcribe", "--model", missing, "--wav", "a.wav", "--data-dir", dir.path().string()},
                             cpu_only_plugin_dir());
    EXPECT_EQ(unread.code, 1);
    EXPECT_TRUE(unread.err.starts_with("qv-stt transcribe: cannot read the model ")) << unread.err;
    // Only the file name is looked for, so the way the directory before it is written does not
    // matter here.
    EXPECT_NE(unread.err.find("m" + outside.shown + ".bin: "), std::string::npos) << unread.err;
    // The first line break must be the last character, which means exactly one line. Empty output
    // would pass this too, as npos equals size() - 1 when the size is 0; the check of the
    // message's start rules that out.
    EXPECT_EQ(unread.err.find('\n'), unread.err.size() - 1) << unread.err;
}

#ifndef _WIN32
// The helper's own log lines ("qv-stt: ..."): a language that whisper does not know is
// quoted in one, as every log line quotes outside text. (A run of whisper under Wine takes
// minutes; this one is checked natively.)
TEST(HelperProgram, ItsLogLinesEscapeOutsideText) {
    qv::testing::TempDir dir;
    const qv::testing::OutsideArgument outside = qv::testing::outside_argument();
    auto ran = run_helper({"transcribe", "--model", qv::testing::testdata("for-tests-ggml-tiny.bin").string(), "--wav",
                           jfk_path(), "--language", outside.text, "--threads", "1", "--device", "cpu", "--data-dir",
                           dir.path().string()},
                          cpu_only_plugin_dir());
    // An unknown language is not an error: the run goes on with auto-detection and succeeds.
    ASSERT_EQ(ran.code, 0) << ran.err;
    const std::vector<std::string> lines = qv::testing::split_lines(ran.err);
    // A whole line has to match, so a line break let through from the argument would split the
    // message and fail the search.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "qv-stt: unknown language " + outside.shown + ": using auto-detection"),
              lines.end())
        << ran.err;
}
#endif

TEST(HelperProgram, TranscribeRunsCycleThroughTheRecordings) {
    qv::testing::TempDir dir;
#ifdef _WIN32
    const std::string runs = "2";  // whisper runs slowly under Wine
#else
    // One more than the two --wav options, so the third run has to begin the recordings again.
    const std::string runs = "3";
#endif
    const std::vector<std::string> args = {
        "transcribe", "--model",  model_path(), "--wav",      jfk_path(),
        "--wav",      jfk_path(), "--runs",     runs,         "--threads",
        "1",          "--device", "cpu",        "--data-dir", dir.path().string()};
    auto text = run_helper(args, cpu_only_plugin_dir());
    ASSERT_EQ(text.code, 0) << text.err;
    auto lines = qv::testing::split_lines(text.out);
    const std::size_t n = std::stoul(runs);
    // One line for loading, one for each run and one for the text: 3 runs make 5 lines. It also
    // means that lines[k] below belongs to run k.
    ASSERT_EQ(lines.size(), n + 2) << text.out;
    EXPECT_TRUE(lines[0].starts_with("loaded for-tests-ggml-tiny.en on CPU \u00b7 ")) << lines[0];
    for (std::size_t k = 1; k <= n; ++k) {
        EXPECT_TRUE(lines[k].starts_with("run " + std::to_string(k) + "/" + runs + ": ")) << lines[k];
        EXPECT_NE(lines[k].find(" \u00b7 CPU \u00b7 rss "), std::string::npos) << lines[k];
    }
    EXPECT_TRUE(lines[n + 1].starts_with("text: ")) << lines[n + 1];

    auto json_args = args;
    json_args.push_back("--json");
    auto json = run_helper(json_args, cpu_only_plugin_dir());
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_EQ(top_keys(json.out), (std::vector<std::string>{"ready", "runs"})) << json.out;
    std::size_t run_objects = 0;
    // Counts the objects at an indent of four whose first key is id. Moving on by one after a
    // match keeps the search from finding the same object again.
    for (std::size_t at = 0; (at = json.out.find("\n    {\n      \"id\": ", at)) != std::string::npos; ++at)
        ++run_objects;
    EXPECT_EQ(run_objects, n);
    // With --json the lines of the text report must not be mixed into the document.
    EXPECT_EQ(json.out.find("loaded "), std::string::npos);
    EXPECT_EQ(json.out.find("text: "), std::string::npos);
}

#ifndef _WIN32
// Whisper runs under Wine take minutes each; the faults are checked natively.
TEST(HelperProgram, InjectedGpuFaultsFallBackToTheCpu) {
    if (!gpu_plugin_built()) GTEST_SKIP() << "no test GPU plug-in in this build";
    struct Case {
        std::string fault;
        std::vector<std::pair<std::string, std::string>> env;
        std::string notice;  // the start of the notice line
        // True when the GPU fails during a transcription, which is then repeated on the CPU; false
        // when it fails to start, so there is no run to repeat.
        bool run_fault;
    };
    // The short limits make the hanging cases end soon. The load limit of 1500 ms appears in the
    // notice as 1 s, in whole seconds rounded down.
    const Case cases[] = {
        {"gpu-init", {}, "notice: Tolvane Test GPU 8GB did not start (", false},
        {"gpu-load-hang",
         {{"QV_STT_LOAD_WATCHDOG_MS", "1500"}},
         "notice: Tolvane Test GPU 8GB did not start (Tolvane Test GPU 8GB did not start within 1 s); the "
         "CPU runs "
         "instead",
         false},
        {"gpu-error", {}, "notice: Tolvane Test GPU 8GB failed (", true},
        {"gpu-hang",
         {{"QV_STT_WATCHDOG_MS", "500"}},
         "notice: Tolvane Test GPU 8GB failed (it ran past its time limit); the same recording was "
         "transcribed on "
         "the CPU",
         true},
        {"gpu-freeze",
         {{"QV_STT_WATCHDOG_MS", "500"}, {"QV_STT_GPU_GRACE_MS", "300"}},
         "notice: Tolvane Test GPU 8GB failed (it ran past its time limit); the same recording was "
         "transcribed on "
         "the CPU",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // A new directory for each fault, since the GPU is recorded as bad in the cache and an
        // earlier entry would affect the next case.
        qv::testing::TempDir dir;
        auto env = c.env;
        env.emplace_back("QV_STT_TEST", "1");
        env.emplace_back("QV_STT_FAULT", c.fault);
        auto ran = run_helper({"transcribe", "--model", model_path(), "--wav", jfk_path(), "--threads", "1",
                               "--json", "--data-dir", dir.path().string()},
                              test_plugin_dir(), env);
        // A GPU fault must not fail the command; it is reported as a notice and the CPU delivers
        // the result.
        ASSERT_EQ(ran.code, 0) << ran.err;
        EXPECT_NE(ran.err.find(c.notice), std::string::npos) << ran.err;
        const std::string rerun = "\"cpu_rerun\": \"Tolvane Test GPU 8GB: ";
        // Checked in both directions: the rerun must be named after a failed run and must be
        // absent when the GPU never started.
        EXPECT_EQ(ran.out.find(rerun) != std::string::npos, c.run_fault) << ran.out;
        EXPECT_NE(ran.out.find("\"device\": {\n        \"id\": \"CPU\""), std::string::npos) << ran.out;
        auto cache = qv::proto::stt::read_cache(qv::testing::read_file(dir.path() / "gpu-probe.json"));
        ASSERT_TRUE(cache) << cache.error().message;
        // Both kinds of fault, at the start and during a run, must leave exactly one bad entry in
        // the cache.
        ASSERT_EQ(cache->bad.size(), 1u);
        EXPECT_EQ(cache->bad[0].device, "TestGPU0");
    }
}
#endif

}  // namespace
