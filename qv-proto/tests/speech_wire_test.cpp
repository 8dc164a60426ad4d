// The speech helper's conversation: every request with its defaults and in any key
// order, device forms, fault positions only outside the fields, and compact event lines.

#include "qv-proto/speech_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::proto::stt {
namespace {

// Has no ordinal, so the ready line below must show gpu_ordinal as null.
DeviceInfo cpu_device() {
    return {"CPU", "AMD Ryzen 7 7840U", "cpu", DeviceKind::cpu, 0, 0, std::nullopt};
}

// The quotes and the tab in the name force escaping inside a nested record, and ordinal 0 must be
// written as 0, not taken for an absent value.
DeviceInfo gpu_device() {
    return {"Vulkan0", "Radeon \"780M\"\tGraphics", "vulkan", DeviceKind::igpu, 4096, 8192, 0};
}

TEST(SpeechRequest, ReadsEveryCommandWithDefaultsAndInAnyKeyOrder) {
    struct Case {
        const char* line;
        Request request;
    };
    // The cmd key may come last, so the fields before it cannot be judged until the command is
    // known. Left-out fields become empty optionals, the automatic device, empty strings or false.
    // An explicit null also counts as absent for an optional such as model_id, which is not so for
    // language, a plain string that refuses null in the fault cases.
    const std::vector<Case> cases = {
        {R"({"cmd":"load","model_id":"tiny","model_path":"/m/t.bin","data_dir":"/d"})",
         LoadParams{"tiny", "/m/t.bin", std::nullopt, AutoDevice{}, std::nullopt, "/d"}},
        {R"({"model_id":"t","model_path":"p","threads":3,"device":{"device":"Vulkan0"},"vad_model":"v","data_dir":"d","cmd":"load"})",
         LoadParams{"t", "p", 3u, NamedDevice{"Vulkan0"}, "v", "d"}},
        {R"({"cmd":"transcribe","id":7,"wav":"a.wav"})", TranscribeParams{7, "a.wav", "", "", false}},
        {R"({"id":18446744073709551615,"wav":"a.wav","language":"de","prompt":"p","vad":true,"cmd":"transcribe"})",
         TranscribeParams{18446744073709551615u, "a.wav", "de", "p", true}},
        {R"({"cmd":"cancel","id":3})", CancelParams{3}},
        {R"({"cmd":"probe","data_dir":"/d","device":"cpu","calibrate":true,"model_id":null})",
         ProbeParams{"/d", std::nullopt, std::nullopt, true, CpuDevice{}}},
        // Unknown keys are skipped, also when they repeat; ping and bye skip everything.
        {R"({"cmd":"ping","x":1,"x":2,"id":[1]})", PingParams{}},
        {R"( {"cmd":"bye","cmd2":{}} )", ByeParams{}},
        {R"({"cmd":"cancel","id":4,"later":{"deep":[null]},"later":1})", CancelParams{4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto r = parse_request(c.line);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, c.request);
    }
}

TEST(SpeechRequest, DeviceFormsAndTheirRefusals) {
    // Stops right where the device value belongs; the loop adds the value and the closing brace.
    const std::string head = R"({"cmd":"load","model_id":"m","model_path":"p","data_dir":"d","device":)";
    struct Case {
        const char* device;
        std::optional<DevicePreference> wanted;
    };
    // A device is either a bare string or a map with one key. auto and cpu take both forms, with
    // null or {} as the map's value. "device" as a bare string is refused because it carries no
    // name, and a map with no key or two keys is refused because it does not pick one choice.
    const std::vector<Case> cases = {
        {R"("auto")", AutoDevice{}},
        {R"("cpu")", CpuDevice{}},
        {R"({"device":"Vulkan1"})", NamedDevice{"Vulkan1"}},
        {R"({"cpu":null})", CpuDevice{}},
        {R"({"auto":{}})", AutoDevice{}},
        {"null", std::nullopt},
        {R"("device")", std::nullopt},
        {R"("gpu")", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"cpu":null,"auto":null})", std::nullopt},
        {R"({"device":3})", std::nullopt},
        {"7", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        auto r = parse_request(head + c.device + "}");
        if (!c.wanted) {
            EXPECT_FALSE(r);
            // A refused request holds no LoadParams, so the checks below must be skipped.
            continue;
        }
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(std::get<LoadParams>(*r).device, *c.wanted);
    }
    // These messages end without a line and column, since the fault lies in the value of a field.
    EXPECT_EQ(parse_request(head + "null}").error().message, "invalid type: null, expected string or map");
    EXPECT_EQ(parse_request(head + "{}}").error().message,
              "invalid value: map, expected map with a single key");
}

TEST(SpeechRequest, FaultsAreDescribedWithThePositionOnlyOutsideTheFields) {
    struct Case {
        const char* line;
        const char* message;
    };
    // Faults in the JSON text, the outer shape or the cmd tag carry a position, while those in a
    // command's own fields do not. In {"cmd":"hello"} the tag's closing quote is character 14. In
    // the two joined requests the first is 23 characters long, so the second begins the trailing
    // text at 24. The same duplicate fault thus reads differently for cmd, with a column, and for
    // id, without.
    const std::vector<Case> cases = {
        {R"({"cmd":"probe"})", "missing field `data_dir`"},
        {R"({"cmd":"hello"})",
         "unknown variant `hello`, expected one of `load`, `transcribe`, `cancel`, `probe`, `ping`, `bye` at "
         "line 1 "
         "column 14"},
        {R"({"id":1})", "missing field `cmd` at line 1 column 8"},
        {R"({"cmd":"ping","cmd":"ping"})", "duplicate field `cmd` at line 1 column 19"},
        {R"({"cmd":"transcribe","id":-1,"wav":"a"})", "invalid value: integer `-1`, expected u64"},
        {R"({"cmd":"transcribe","id":1.5,"wav":"a"})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"cmd":"transcribe","id":1,"wav":"a","language":null})", "invalid type: null, expected a string"},
        {R"({"cmd":"transcribe","id":1,"id":2,"wav":"a"})", "duplicate field `id`"},
        {R"({"cmd":"load","model_id":"m","model_path":"p","data_dir":"d","threads":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"cmd":"cancel","id":1}{"cmd":"cancel","id":2})", "trailing characters at line 1 column 24"},
        {R"(["cancel",1])",
         "invalid type: sequence, expected internally tagged enum Request at line 1 column 0"},
        {R"({"cmd":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 8"},
    };
    for (const Case& c : cases) {
        auto r = parse_request(c.line);
        ASSERT_FALSE(r) << c.line;
        EXPECT_EQ(r.error().message, c.message) << c.line;
    }
    // For text cut off before its closing brace just the refusal is checked, not the wording.
    EXPECT_FALSE(parse_request("{\"cmd\":\"ping\""));
}

TEST(SpeechRequest, WrittenRequestsReadBack) {
    // Backslashes, quotes and a newline in the values show that escaping is undone on reading. A
    // raw newline in the prompt would split the request in two, as one line is one request.
    const std::vector<Request> requests = {
        LoadParams{"tiny", "C:\\m\\t.bin", 4u, NamedDevice{"CUDA0"}, "vad.bin", "C:\\d"},
        TranscribeParams{9, "a b.wav", "auto", "Hello,\n\"world\"", true},
        CancelParams{9},
        ProbeParams{"/d", "m", "/m.bin", false, AutoDevice{}},
        PingParams{},
        ByeParams{},
    };
    for (const Request& r : requests) {
        std::string line = write_request(r);
        SCOPED_TRACE(line);
        ASSERT_EQ(line.back(), '\n');
        // The tag must open the line, although the parser accepts it anywhere. The expected name
        // comes from the request itself, so name() and the writer have to agree.
        EXPECT_EQ(line.rfind(std::string(R"({"cmd":")") + std::string(r.name()) + "\"", 0), 0u);
        // Removes the line ending, so the parser gets the bare request as in the tests above.
        auto back = parse_request(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(*back, r);
    }
    // Empty optionals are sent as null instead of being dropped, and a device without a name is
    // sent in its short string form.
    EXPECT_EQ(
        write_request(LoadParams{"m", "p", std::nullopt, CpuDevice{}, std::nullopt, "d"}),
        R"({"cmd":"load","model_id":"m","model_path":"p","threads":null,"device":"cpu","vad_model":null,"data_dir":"d"})"
        "\n");
}

TEST(SpeechEvent, LinesAreCompactWithTheTagFirstAndEveryField) {
    struct Case {
        Event event;
        const char* line;
    };
    // Absent values such as the error's id and cpu_rerun are written as null, and false or zero
    // values are written too, so a reader finds the same keys whatever the event holds. A newline
    // inside a text becomes \n, which keeps one event on one line.
    const std::vector<Case> cases = {
        {HelloEvent{1, 4242, "0.1.0"}, R"({"event":"hello","protocol":1,"pid":4242,"version":"0.1.0"})"},
        {ByeEvent{"idle"}, R"({"event":"bye","reason":"idle"})"},
        {ProgressEvent{5, 40}, R"({"event":"progress","id":5,"pct":40})"},
        {ErrorEvent{std::nullopt, "bad request: missing field `data_dir`"},
         R"({"event":"error","id":null,"message":"bad request: missing field `data_dir`"})"},
        {NoticeEvent{"a\nb"}, R"({"event":"notice","message":"a\nb"})"},
        {PartialEvent{2, 1, 3, "first part", 33},
         R"({"event":"partial","id":2,"chunk":1,"chunks":3,"text":"first part","pct":33})"},
        {Ready{"tiny", cpu_device(), AutoDevice{}, "no usable GPU was found", 120, "zen4", 8, {"n1"}, 51200},
         R"({"event":"ready","model_id":"tiny","device":{"id":"CPU","name":"AMD Ryzen 7 7840U","backend":"cpu","kind":"cpu","memory_free_mb":0,"memory_total_mb":0,"gpu_ordinal":null},"requested":"auto","why":"no usable GPU was found","load_ms":120,"cpu_variant":"zen4","threads":8,"notices":["n1"],"rss_kb":51200})"},
        {TranscribeResult{3,
                          "one\ntwo",
                          {{0, 1500, "one"}, {1500, 3000, "two"}},
                          {3000, 2, 900, 950},
                          gpu_device(),
                          std::nullopt,
                          false,
                          100,
                          200},
         R"({"event":"result","id":3,"text":"one\ntwo","segments":[{"start_ms":0,"end_ms":1500,"text":"one"},{"start_ms":1500,"end_ms":3000,"text":"two"}],"timings":{"audio_ms":3000,"vad_ms":2,"decode_ms":900,"total_ms":950},"device":{"id":"Vulkan0","name":"Radeon \"780M\"\tGraphics","backend":"vulkan","kind":"igpu","memory_free_mb":4096,"memory_total_mb":8192,"gpu_ordinal":0},"cpu_rerun":null,"vad_used":false,"rss_kb":100,"peak_rss_kb":200})"},
    };
    for (const Case& c : cases) {
        // The writer adds the newline that ends an event; the table holds the lines without it,
        // and read_event below is given that bare form.
        EXPECT_EQ(write_event(c.event), std::string(c.line) + "\n");
        auto back = read_event(c.line);
        ASSERT_TRUE(back) << c.line << ": " << back.error().message;
        EXPECT_EQ(*back, c.event) << c.line;
    }
}

}  // namespace
}  // namespace qv::proto::stt
