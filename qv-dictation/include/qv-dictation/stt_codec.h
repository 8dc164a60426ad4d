#pragma once
// The main program's side of the speech helper's wire: request lines written, event
// lines and the printed probe report read. Thin names over the records of qv-proto,
// which hold the rules; here only what the client adds: the diagnostic rendering of an
// event and the codecs of paths.

#include "qv-base/json_record.h"
#include "qv-base/path_text.h"
#include "qv-base/result.h"
#include "qv-proto/speech_wire.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::dictation {

namespace stt = qv::proto::stt;

// Appends the request's compact JSON text (no line feed) to the buffer.
void serialize_request(const stt::Request& request, std::string& buffer);
// Appends "auto", "cpu" or {"device":"<id>"}.
void serialize_device_preference(const stt::DevicePreference& preference, std::string& buffer);
// One received line, without its line feed.
base::Result<stt::Event> deserialize_event(std::string_view line);
// The whole standard output of `qv-stt probe --json`.
base::Result<stt::ProbeReport> deserialize_probe_report(std::string_view text);

// The event as messages show it: Bye { reason: "the connection closed" },
// Progress { id: 3, pct: 50 }, Ready(Ready { model_id: "base", ... }).
std::string render_event(const stt::Event& event);

// A path carried as its text (through path_text and path_from_utf8), unchanged.
struct JsonPath {
    std::filesystem::path path;
    friend bool operator==(const JsonPath&, const JsonPath&) = default;
};
// Exactly two paths, in array order.
struct JsonPathPair {
    std::array<std::filesystem::path, 2> paths;
    friend bool operator==(const JsonPathPair&, const JsonPathPair&) = default;
};

// What the import from the earlier dictation program switched off (migration.json's
// "disabled").
struct Disabled {
    std::vector<std::string> keybindings;
    std::optional<JsonPathPair> autostart;

    static constexpr auto json_record =
        base::json::record("Disabled", base::json::required("keybindings", &Disabled::keybindings),
                           base::json::optional("autostart", &Disabled::autostart));
    friend bool operator==(const Disabled&, const Disabled&) = default;
};

// One whole text holding the `Disabled` record (object or array form).
base::Result<Disabled> decode_migration_disabled(std::string_view text);

}  // namespace qv::dictation

namespace qv::base::json {

template <>
struct Codec<qv::dictation::JsonPath> {
    static bool read(Source& src, qv::dictation::JsonPath& out);
    template <class W>
    static void write(W& w, const qv::dictation::JsonPath& v) {
        w.string(qv::base::path_text(v.path));
    }
};

template <>
struct Codec<qv::dictation::JsonPathPair> {
    static bool read(Source& src, qv::dictation::JsonPathPair& out);
    template <class W>
    static void write(W& w, const qv::dictation::JsonPathPair& v) {
        w.begin_array();
        for (const auto& path : v.paths)
            w.string(qv::base::path_text(path));
        w.end_array();
    }
};

}  // namespace qv::base::json
