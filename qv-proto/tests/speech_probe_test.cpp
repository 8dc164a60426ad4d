// The probe report and the verdict cache: round trips in both forms, their keys in
// order, the indented form's depth, and the reading rules.

#include "qv-proto/speech_probe.h"
#include "qv-base/json.h"
#include "qv-proto/speech_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::proto::stt {
namespace {

// Fills most fields with values that are hard to carry: Cyrillic text, a tab and quotes,
// backslashes, the largest u64 and a negative ordinal. undriven_gpus and pending stay at their
// defaults on purpose of ReadingRules, which cuts exactly "undriven_gpus":[] and "pending":null
// out of the written text. Give them values here and those searches find nothing.
ProbeReport sample_report() {
    ProbeReport r;
    r.fingerprint = "0123456789abcdef";
    r.fingerprint_parts = {"app:0.1.0", "windows:22631.4169"};
    r.devices = {
        {"CPU", "Процессор", "cpu", DeviceKind::cpu, 0, 0, std::nullopt},
        {"Vulkan0", "Radeon\t\"RX\" café", "vulkan", DeviceKind::gpu, 18446744073709551615u, 16384, -1}};
    r.ignored = {"llvmpipe (LLVM 15) is a software renderer, the CPU in disguise"};
    r.cpu = {"Процессор", 8, 16, 31999, "zen4", true};
    r.plugin_dir = "C:\\Program Files\\Tolvane\\ggml";
    r.plugins_loaded = {"CPU", "Vulkan"};
    r.calibration = {{"CPU", "Процессор", DeviceKind::cpu, 412, 530, "tiny", std::nullopt},
                     {"Vulkan0", "GPU", DeviceKind::gpu, 0, 0, "tiny", "it ran past its time limit"}};
    r.bad = {{"Vulkan0", "GPU", "it ran past its time limit"}};
    r.verdict = {"CPU", "no GPU was found; the CPU runs"};
    r.from_cache = true;
    return r;
}

// Reuses the devices, calibration and bad list of sample_report, so a change there reaches the
// cache tests too. The version is left at its default, which write_cache puts out as 1.
Cache sample_cache() {
    Cache c;
    c.fingerprint = "fedcba9876543210";
    c.parts = {"app:0.1.0"};
    c.app = "0.1.0";
    c.devices = sample_report().devices;
    c.verdicts = {{"tiny", sample_report().calibration, {"CPU", "why"}, 1700000000}};
    c.bad = sample_report().bad;
    return c;
}

// Collects the keys in the order the parser stored them, so a comparison checks order as well as
// presence. Text that does not parse, or is not an object, gives an empty list and the caller's
// comparison fails. The check is an EXPECT because ASSERT returns without a value, which does not
// compile in a function that returns one.
std::vector<std::string> top_level_keys(const std::string& text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << value.error().message;
    std::vector<std::string> keys;
    if (value && value->as_object()) {
        for (const json::Member& m : *value->as_object())
            keys.push_back(m.key);
    }
    return keys;
}

TEST(SpeechProbeRecords, RoundTripInBothForms) {
    const ProbeReport report = sample_report();
    for (bool indented : {false, true}) {
        std::string text = write_probe_report(report, indented);
        auto back = read_probe_report(text);
        ASSERT_TRUE(back) << back.error().message;
        // Equality of the whole record is what catches a field that is written but not read, or
        // the reverse.
        EXPECT_EQ(*back, report) << text;
        // Non-ASCII text goes out raw; the tab and the quotes are escaped.
        EXPECT_NE(text.find("Процессор"), std::string::npos);
        EXPECT_NE(text.find(R"(Radeon\t\"RX\" café)"), std::string::npos);
    }
    const Cache cache = sample_cache();
    auto back = read_cache(write_cache(cache));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, cache);
    // The probe event carries the same report after its tag, on one line.
    std::string line = write_event(Event(report));
    // substr(1) drops the report's own opening brace, so its fields follow the tag inside a single
    // object: {"event":"probe", is joined to "fingerprint":... and the report's last brace closes
    // the line. The report therefore has to be in its compact form.
    EXPECT_EQ(line, R"({"event":"probe",)" + write_probe_report(report).substr(1) + "\n");
    auto event = read_event(line);
    ASSERT_TRUE(event) << event.error().message;
    EXPECT_EQ(std::get<ProbeReport>(*event), report);
}

TEST(SpeechProbeRecords, TheReportHasItsFifteenKeysInOrderAndTheCacheItsEight) {
    // A default report must show the same fifteen keys as a filled one, so empty values are
    // written out rather than dropped, unlike the optional parts of a Response.
    ProbeReport empty;
    const std::vector<std::string> report_keys = {
        "fingerprint", "fingerprint_parts", "devices",        "ignored",       "undriven_gpus", "cpu",
        "plugin_dir",  "plugins_loaded",    "plugins_failed", "vulkan_loader", "calibration",   "bad",
        "verdict",     "from_cache",        "pending"};
    EXPECT_EQ(top_level_keys(write_probe_report(empty)), report_keys);
    EXPECT_EQ(top_level_keys(write_probe_report(sample_report(), true)), report_keys);
    EXPECT_EQ(top_level_keys(write_cache(Cache{})),
              (std::vector<std::string>{"version", "fingerprint", "parts", "app", "devices", "ignored",
                                        "verdicts", "bad"}));
    // An absent pending is spelled as null, the exact text that ReadingRules later removes.
    EXPECT_EQ(write_probe_report(empty).find(R"("pending":null)") != std::string::npos, true);
}

TEST(SpeechProbeRecords, IndentedFormNestsAtTheGivenDepthAndTheFileEndsWithABrace) {
    // Each level is two spaces. At depth 1 the fields sit at 2 * (1 + 1) = 4 spaces and the
    // closing brace at 2. The opening brace gets no indentation, since it is meant to follow a key
    // on a line already begun.
    EXPECT_EQ(write_verdict({"CPU", "why"}, true, 1),
              "{\n    \"device\": \"CPU\",\n    \"why\": \"why\"\n  }");
    Cache c;
    c.fingerprint = "f";
    c.app = "0.1.0";
    c.bad = {{"Vulkan0", "GPU", "r"}};
    // Empty lists stay as [] on one line even in the indented form, while a filled one opens a
    // level for the list and another for its record. The text stops at the brace, with no newline
    // after it.
    EXPECT_EQ(write_cache(c),
              "{\n"
              "  \"version\": 1,\n"
              "  \"fingerprint\": \"f\",\n"
              "  \"parts\": [],\n"
              "  \"app\": \"0.1.0\",\n"
              "  \"devices\": [],\n"
              "  \"ignored\": [],\n"
              "  \"verdicts\": [],\n"
              "  \"bad\": [\n"
              "    {\n"
              "      \"device\": \"Vulkan0\",\n"
              "      \"name\": \"GPU\",\n"
              "      \"reason\": \"r\"\n"
              "    }\n"
              "  ]\n"
              "}");
    // Without the extra arguments these writers give the compact form, and an empty optional such
    // as error or variant appears as null.
    EXPECT_EQ(write_calibration({"CPU", "c", DeviceKind::cpu, 1, 2, "m", std::nullopt}),
              R"({"device":"CPU","name":"c","kind":"cpu","ms":1,"warmup_ms":2,"model_id":"m","error":null})");
    EXPECT_EQ(write_cpu_info({"c", 1, 2, 3, std::nullopt, false}),
              R"({"name":"c","physical_cores":1,"logical_cores":2,"ram_mb":3,"variant":null,"avx2":false})");
    EXPECT_EQ(write_bad_device({"d", "n", "r"}), R"({"device":"d","name":"n","reason":"r"})");
}

TEST(SpeechProbeRecords, ReadingRules) {
    // Left without its closing brace so that cases can add fields or end it. It is 90 characters
    // long, which the expected columns depend on: with "} {}" added, the brace is column 91, the
    // space 92 and the stray second object starts at 93.
    const std::string device =
        R"({"id":"CPU","name":"c","backend":"cpu","kind":"cpu","memory_free_mb":0,"memory_total_mb":0)";
    struct Case {
        std::string text;
        const char* message;  // null: reads
    };
    // Columns count from 1 and point at the last character read. For the ordinal, 90 characters
    // plus the 25 of ,"gpu_ordinal":2147483648 give 115. That value is one above the i32 maximum,
    // so it must be refused rather than wrapped to a negative number. Kinds are case-sensitive, a
    // missing field is reported at the closing brace, and a list in place of the object is
    // reported at column 0, before anything in it is read.
    const std::vector<Case> cases = {
        {device + "}", nullptr},
        {device + R"(,"gpu_ordinal":null})", nullptr},
        {device + R"(,"gpu_ordinal":-1,"later":{"x":[1,{"y":null}]},"later":2})", nullptr},
        {device + "}\n", nullptr},
        {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
        {device + R"(,"gpu_ordinal":2147483648})",
         "invalid value: integer `2147483648`, expected i32 at line 1 column 115"},
        {R"({"id":"CPU","name":"c","backend":"cpu","kind":"GPU","memory_free_mb":0,"memory_total_mb":0})",
         "unknown variant `GPU`, expected one of `cpu`, `gpu`, `igpu` at line 1 column 51"},
        {R"({"id":"CPU","name":"c","backend":"cpu","kind":"cpu","memory_free_mb":-1,"memory_total_mb":0})",
         "invalid value: integer `-1`, expected u64 at line 1 column 71"},
        {R"({"id":"CPU","name":"c","backend":"cpu","kind":"cpu","memory_free_mb":1.5,"memory_total_mb":0})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 72"},
        {R"({"id":"CPU","name":"c","backend":"cpu","kind":"cpu","memory_free_mb":0})",
         "missing field `memory_total_mb` at line 1 column 71"},
        {R"({"id":null,"name":"c"})", "invalid type: null, expected a string at line 1 column 10"},
        {device + "} {}", "trailing characters at line 1 column 93"},
        {R"(["CPU","c","cpu","cpu",0,0,null])",
         "invalid type: sequence, expected struct DeviceInfo at line 1 column 0"},
    };
    for (const Case& c : cases) {
        auto r = read_device_info(c.text);
        // A null message marks a case that must read. The others must fail with exactly the given
        // text, so rewording a message or moving a column breaks this test.
        if (!c.message) {
            EXPECT_TRUE(r) << c.text << ": " << r.error().message;
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().message, c.message) << c.text;
        }
    }
    // The largest u64 has to survive exactly; going through a double would round it.
    auto big = read_device_info(
        R"({"id":"CPU","name":"c","backend":"cpu","kind":"cpu","memory_free_mb":18446744073709551615,"memory_total_mb":0})");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->memory_free_mb, 18446744073709551615u);

    // The cache's device snapshot and notes default to empty; its verdicts and bad list
    // must be there; a later version still reads as a record.
    auto cache =
        read_cache(R"({"version":2,"fingerprint":"f","parts":[],"app":"0.1.0","verdicts":[],"bad":[]})");
    ASSERT_TRUE(cache) << cache.error().message;
    EXPECT_EQ(cache->version, 2u);
    EXPECT_TRUE(cache->devices.empty() && cache->ignored.empty());
    // The text is 61 characters long and the fault is noticed at its closing brace, when no more
    // keys can supply verdicts.
    EXPECT_EQ(read_cache(R"({"version":1,"fingerprint":"f","parts":[],"app":"a","bad":[]})").error().message,
              "missing field `verdicts` at line 1 column 61");
    // The default applies to a missing key only. An explicit null for devices is a type error,
    // reported at the last letter of null.
    EXPECT_EQ(
        read_cache(
            R"({"version":1,"fingerprint":"f","parts":[],"app":"a","devices":null,"verdicts":[],"bad":[]})")
            .error()
            .message,
        "invalid type: null, expected a sequence at line 1 column 66");

    // A report without undriven_gpus or pending reads; one without cpu does not.
    std::string text = write_probe_report(sample_report());
    std::string trimmed = text;
    // undriven_gpus stands mid-object, so its trailing comma goes with it; pending is the last
    // key, so the comma before it is cut instead. Either way the rest remains valid JSON.
    trimmed.erase(trimmed.find(R"("undriven_gpus":[],)"), std::string(R"("undriven_gpus":[],)").size());
    trimmed.erase(trimmed.find(R"(,"pending":null)"), std::string(R"(,"pending":null)").size());
    auto report = read_probe_report(trimmed);
    ASSERT_TRUE(report) << report.error().message;
    // Equality holds because the sample left both removed fields at the defaults that the reader
    // fills in.
    EXPECT_EQ(*report, sample_report());
    auto cpu_at = text.find(R"("cpu":{)");
    // The first closing brace after the key ends the cpu object, as it has no nested object and no
    // brace in its strings. Adding 2 steps over that brace and the comma behind it, so the text
    // resumes at plugin_dir. A nested object in the cpu record would make this cut land too early.
    std::string no_cpu = text.substr(0, cpu_at) + text.substr(text.find('}', cpu_at) + 2);
    auto refused = read_probe_report(no_cpu);
    ASSERT_FALSE(refused);
    // rfind with position 0 tests for a prefix. The column is left open because it shifts with the
    // length of the sample report.
    EXPECT_EQ(refused.error().message.rfind("missing field `cpu` at line 1 column ", 0), 0u)
        << refused.error().message;
}

}  // namespace
}  // namespace qv::proto::stt
