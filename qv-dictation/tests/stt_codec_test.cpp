// The helper's wire as the client uses it: request lines, which event lines read (forms, keys,
// trailing text, depth), device kinds in events and probe reports, rendered events, and the
// record of what an earlier import switched off.

#include "qv-dictation/stt_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace stt = qv::proto::stt;
using qv::dictation::decode_migration_disabled;
using qv::dictation::deserialize_event;
using qv::dictation::deserialize_probe_report;
using qv::dictation::render_event;
using qv::dictation::serialize_device_preference;
using qv::dictation::serialize_request;

namespace {

// Holds the codec to exact text when writing, comparing requests and rendered events character by
// character, and mostly to a yes or no when reading event lines, probe reports and the migration
// record. The reading rules sit in tables that pair an input with its expected verdict, so a new
// rule is a new row. Longer inputs are assembled from string pieces by small helpers.
std::string line_of(const stt::Request& r) {
    std::string out;
    serialize_request(r, out);
    return out;
}

TEST(SttCodec, RequestLines) {
    stt::LoadParams load{"base",       "/m/base.bin",
                         std::nullopt, stt::DevicePreference(stt::NamedDevice{"Vulkan0"}),
                         std::nullopt, "/d"};
    // An unset threads or vad_model is written as null, not left out. The whole line is compared,
    // so key order and the absence of spaces are fixed too.
    EXPECT_EQ(line_of(load), R"({"cmd":"load","model_id":"base","model_path":"/m/base.bin","threads":null,)"
                             R"("device":{"device":"Vulkan0"},"vad_model":null,"data_dir":"/d"})");
    EXPECT_EQ(line_of(stt::PingParams{}), R"({"cmd":"ping"})");
    EXPECT_EQ(line_of(stt::ByeParams{}), R"({"cmd":"bye"})");
    // The tab and the quote get short escapes, and byte 0x01 becomes a four-digit one. The dot
    // also ends the C++ hex escape; a hex digit there would be taken into it.
    EXPECT_EQ(
        line_of(stt::TranscribeParams{3, "a\t\"\x01.wav", "en", "", true}),
        R"({"cmd":"transcribe","id":3,"wav":"a\t\"\u0001.wav","language":"en","prompt":"","vad":true})");
    std::string pref;
    serialize_device_preference(stt::CpuDevice{}, pref);
    EXPECT_EQ(pref, "\"cpu\"");
}

// Depth must be at least 2: at 1 no array is left and "extra" has no value. A depth of 127 gives
// 126 open brackets inside the object.
std::string nested(int depth) {
    // The event object is level 1; "extra" adds depth - 1 arrays.
    return R"({"event":"bye","reason":"x","extra":)" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + "}";
}

TEST(SttCodec, EventLines) {
    struct Case {
        std::string line;
        bool reads;
    };
    // An id refuses -1 while pct takes it, but pct refuses 50.0. Event names are case-sensitive, a
    // repeated key fails and an unknown key is skipped. Nesting reads at 127 levels and fails at
    // 128.
    const Case cases[] = {
        {R"({"pct":50,"id":3,"event":"progress"})", true},
        {R"({"event":"Progress","id":3,"pct":50})", false},
        {R"({"event":"progress","event":"progress","id":3,"pct":50})", false},
        {R"({"event":"progress","id":3,"pct":50.0})", false},
        {R"({"event":"progress","id":3,"pct":-1})", true},
        {R"({"event":"progress","id":-1,"pct":1})", false},
        {R"({"event":"progress","id":3,"pct":50} x)", false},
        {R"({"event":"progress","id":3,"pct":50}   )", true},
        {R"(["progress",3,50])", true},
        {R"(["progress",3])", false},
        {"[]", false},
        {"", false},
        {R"({"event":"hello","protocol":1,"pid":42,"version":"0.1.0","extra":{"a":[1,2]}})", true},
        {R"({"event":"error","message":"no model"})", true},
        {R"({"event":"error","id":5})", false},
        {R"(["partial",9,1,3,"hello",33])", true},
        {nested(127), true},
        {nested(128), false},
    };
    for (const Case& c : cases) {
        // Every row fails at the same source line, so the trace is what names the row.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(deserialize_event(c.line).has_value(), c.reads);
    }
}

const char* device_fields =
    R"("id":"Vulkan0","name":"Card","backend":"vulkan","memory_free_mb":1,"memory_total_mb":2)";

// The kind is pasted in as raw JSON, so a string must bring its own quotes. The outer braces are
// left off so that the same fields can form a bare report or follow an event key.
std::string probe_fields(const std::string& kind) {
    return std::string(R"("fingerprint":"f","fingerprint_parts":[],"devices":[{)") + device_fields +
           R"(,"kind":)" + kind +
           R"(}],"ignored":[],"cpu":{"name":"c","physical_cores":4,"logical_cores":8,"ram_mb":0,"variant":null,)"
           R"("avx2":true},"plugin_dir":"p","plugins_loaded":[],"plugins_failed":[],"vulkan_loader":true,)"
           R"("calibration":[],"bad":[],"verdict":{"device":"CPU","why":"w"},"from_cache":false)";
}

TEST(SttCodec, DeviceKindsAndRecordForms) {
    // {"gpu":{}} only inside an event.
    for (const char* kind : {R"("gpu")", R"({"gpu":null})", R"({"gpu":{}})"}) {
        SCOPED_TRACE(kind);
        auto event = deserialize_event("{\"event\":\"probe\"," + probe_fields(kind) + "}");
        ASSERT_TRUE(event) << event.error().message;
        EXPECT_EQ(std::get<stt::ProbeReport>(*event).devices.at(0).kind, stt::DeviceKind::gpu);
        auto report = deserialize_probe_report("{" + probe_fields(kind) + "}");
        EXPECT_EQ(report.has_value(), std::string(kind) != R"({"gpu":{}})");
    }
    EXPECT_FALSE(deserialize_probe_report("{" + probe_fields(R"({"gpu":null,"cpu":null})") + "}"));
    EXPECT_FALSE(deserialize_probe_report("{" + probe_fields(R"("GPU")") + "}"));
    // A device in its array form: seven values read, six do not.
    std::string seven = probe_fields(R"("gpu")");
    // Puts an array in place of the one device object. The first "[{" and "}]" belong to devices,
    // and cutting at a + 1 and b + 1 keeps the list's own brackets.
    auto swap = [&](const std::string& array) {
        std::string text = "{" + seven + "}";
        std::size_t a = text.find("[{"), b = text.find("}]");
        return text.substr(0, a + 1) + array + text.substr(b + 1);
    };
    // The last value may be null, and the object form above reads without it, but the array form
    // needs its place filled.
    EXPECT_TRUE(deserialize_probe_report(swap(R"(["Vulkan0","Card","vulkan","gpu",1,2,null])")));
    EXPECT_FALSE(deserialize_probe_report(swap(R"(["Vulkan0","Card","vulkan","gpu",1,2])")));
}

TEST(SttCodec, RenderedEvents) {
    EXPECT_EQ(render_event(stt::ByeEvent{"the connection closed"}),
              R"(Bye { reason: "the connection closed" })");
    EXPECT_EQ(render_event(stt::ErrorEvent{std::nullopt, "a\"b"}), R"(Error { id: None, message: "a\"b" })");
}

TEST(SttCodec, MigrationDisabled) {
    struct Case {
        const char* text;
        bool reads;
    };
    // keybindings is required and must be a list. autostart may be missing or null, but when given
    // it needs exactly two strings.
    const Case cases[] = {
        {R"({"keybindings":["a"],"autostart":["x","y"]})", true},
        {R"({"keybindings":[],"autostart":null,"other":1})", true},
        {R"({"keybindings":["a"]})", true},
        {R"([["a"],["x","y"]])", true},
        {R"({"autostart":["x","y"]})", false},
        {R"({"keybindings":null})", false},
        {R"({"keybindings":[],"autostart":["x"]})", false},
        {R"({"keybindings":[],"autostart":["x","y","z"]})", false},
        {R"({"keybindings":[],"autostart":["x",1]})", false},
        {R"({"keybindings":[],"autostart":"x"})", false},
        {R"({"keybindings":[],"keybindings":[]})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode_migration_disabled(c.text).has_value(), c.reads);
    }
    // The raw literal gives the JSON two backslashes, which decode to the single one in the
    // expected path.
    auto read = decode_migration_disabled(R"({"keybindings":["k"],"autostart":["C:\\a b","/x"]})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->keybindings, std::vector<std::string>{"k"});
    ASSERT_TRUE(read->autostart);
    EXPECT_EQ(read->autostart->paths[0], std::filesystem::path("C:\\a b"));
    EXPECT_EQ(read->autostart->paths[1], std::filesystem::path("/x"));
}

}  // namespace
