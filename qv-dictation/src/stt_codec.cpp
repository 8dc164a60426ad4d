// The client's side of the helper's wire over the shared records: requests written without
// their line feed, events and probe reports read, an event rendered for messages through its
// JSON tree ("Name { key: value }", null as None), and the path codecs.

#include "qv-dictation/stt_codec.h"

#include "qv-base/format.h"
#include "qv-base/json_writer.h"

#include <variant>

namespace qv::dictation {

namespace json = base::json;

// Appends to the buffer without clearing it. The line feed goes because send_request adds its own,
// and a second one would send an empty line.
void serialize_request(const stt::Request& request, std::string& buffer) {
    std::string line = stt::write_request(request);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    buffer += line;
}

// A preference that cannot be encoded leaves the buffer as it was, with no error for the caller.
void serialize_device_preference(const stt::DevicePreference& preference, std::string& buffer) {
    auto text = json::encode(preference);
    if (text) buffer += *text;
}

base::Result<stt::Event> deserialize_event(std::string_view line) {
    return stt::read_event(line);
}

base::Result<stt::ProbeReport> deserialize_probe_report(std::string_view text) {
    return stt::read_probe_report(text);
}

namespace {

// Appends the value to out and calls itself for items and members. An object with pct 40 and note
// null comes out as "{ pct: 40, note: None }".
void render_value(const json::Value& value, std::string& out) {
    switch (value.kind()) {
        case json::Kind::null:
            out += "None";
            return;
        case json::Kind::string: {
            // A string as a JSON string shows it with its backslash escapes.
            json::Value copy = value;
            // The encoder adds the quotes and escapes, so a line break inside a string cannot
            // split the message over two lines.
            out += json::encode(copy).value_or("\"\"");
            return;
        }
        case json::Kind::array: {
            out += '[';
            bool first = true;
            for (const json::Value& item : value.get_array()) {
                if (!first) out += ", ";
                first = false;
                render_value(item, out);
            }
            out += ']';
            return;
        }
        case json::Kind::object: {
            const json::Object& members = value.get_object();
            // Only a nested empty object gets here, since render_record leaves out an empty outer
            // one. Without this case it would show as "{  }" with two spaces.
            if (members.empty()) {
                out += "{}";
                return;
            }
            out += "{ ";
            bool first = true;
            for (const json::Member& m : members) {
                if (!first) out += ", ";
                first = false;
                out += m.key;
                out += ": ";
                render_value(m.value, out);
            }
            out += " }";
            return;
        }
        // The remaining kinds, such as numbers and booleans, look the same as in JSON.
        default:
            out += json::encode(value).value_or("?");
            return;
    }
}

// "Name { a: 1, b: \"x\" }", or the bare name for a record without members.
template <class R>
std::string render_record(std::string_view name, const R& record) {
    std::string out(name);
    json::Value tree = json::to_value(record);
    // Only an empty object is left out. A record whose tree is not an object still has its value
    // written after the name.
    if (tree.is_object() && tree.get_object().empty()) return out;
    out += ' ';
    render_value(tree, out);
    return out;
}

}  // namespace

// Builds the text for messages such as the one for a missing hello. Ready, results and probe
// reports show a variant name around the record, as in "Result(TranscribeResult { ... })"; the
// other listed events show the record alone.
std::string render_event(const stt::Event& event) {
    return std::visit(
        [&](const auto& e) -> std::string {
            using E = std::remove_cvref_t<decltype(e)>;
            // The type is fixed at compile time for each alternative, so only the matching line is
            // built into its visitor.
            if constexpr (std::is_same_v<E, stt::HelloEvent>) return render_record("Hello", e);
            if constexpr (std::is_same_v<E, stt::ProgressEvent>) return render_record("Progress", e);
            if constexpr (std::is_same_v<E, stt::PartialEvent>) return render_record("Partial", e);
            if constexpr (std::is_same_v<E, stt::ErrorEvent>) return render_record("Error", e);
            if constexpr (std::is_same_v<E, stt::NoticeEvent>) return render_record("Notice", e);
            if constexpr (std::is_same_v<E, stt::ByeEvent>) return render_record("Bye", e);
            if constexpr (std::is_same_v<E, stt::Ready>) return "Ready(" + render_record("Ready", e) + ")";
            if constexpr (std::is_same_v<E, stt::TranscribeResult>)
                return "Result(" + render_record("TranscribeResult", e) + ")";
            if constexpr (std::is_same_v<E, stt::ProbeReport>)
                return "Probe(" + render_record("ProbeReport", e) + ")";
            // An event type not listed above shows its name without its members, so a new one
            // still renders until it gets a line here.
            return std::string(event.name());
        },
        static_cast<const stt::Event::variant&>(event));
}

base::Result<Disabled> decode_migration_disabled(std::string_view text) {
    return json::decode<Disabled>(text);
}

}  // namespace qv::dictation

namespace qv::base::json {

// A value that is not a string fails the read and leaves out untouched. The text is taken as UTF-8
// and turned into the platform's own form of path.
bool Codec<qv::dictation::JsonPath>::read(Source& src, qv::dictation::JsonPath& out) {
    std::string text;
    if (!src.read_string(text, "a string")) return false;
    out.path = qv::base::path_from_utf8(text);
    return true;
}

// Reads the whole list before counting, so the error can give the real length: three strings fail
// with a length of 3. Since the count is checked first, out is not changed by a list of the wrong
// size.
bool Codec<qv::dictation::JsonPathPair>::read(Source& src, qv::dictation::JsonPathPair& out) {
    std::vector<std::string> texts;
    if (!Codec<std::vector<std::string>>::read(src, texts)) return false;
    if (texts.size() != 2) {
        src.fail(msg::invalid_length(texts.size(), "2 elements in sequence"));
        return false;
    }
    // The order is kept: the first string becomes paths[0] and the second paths[1].
    for (std::size_t i = 0; i < 2; ++i)
        out.paths[i] = qv::base::path_from_utf8(texts[i]);
    return true;
}

}  // namespace qv::base::json
