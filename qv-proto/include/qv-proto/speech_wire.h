#pragma once
// The conversation with the speech helper qv-stt on its socket: JSON lines, requests
// tagged by "cmd" from the main program, events tagged by "event" from the helper.
// Protocol 1.
//
// Events are written compact, the tag first, then the fields in declared order, every
// field always (null for an empty optional). Requests are read from objects only; "cmd"
// may stand anywhere; a command's unknown keys are skipped, a known key or "cmd" twice
// is refused. Faults of the syntax, of the object and of "cmd" end with
// " at line L column C"; faults in the command's own fields carry no position.

#include "qv-base/json_schema.h"
#include "qv-base/result.h"
#include "qv-proto/speech_probe.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::proto::stt {

inline constexpr std::uint32_t speech_protocol = 1;

// The device a caller asks for: "auto", "cpu", or {"device": id}. Read also as {"auto":
// null}, {"cpu": {}} and the like; null and the bare "device" are refused.
struct AutoDevice {
    friend bool operator==(const AutoDevice&, const AutoDevice&) = default;
};
struct CpuDevice {
    friend bool operator==(const CpuDevice&, const CpuDevice&) = default;
};
struct NamedDevice {
    std::string id;
    static constexpr auto json_payload = &NamedDevice::id;
    friend bool operator==(const NamedDevice&, const NamedDevice&) = default;
};
struct DevicePreference : std::variant<AutoDevice, CpuDevice, NamedDevice> {
    using variant::variant;
    static constexpr auto json_variants = json::variant_names("auto", "cpu", "device");

    bool is_auto() const { return index() == 0; }
    bool is_cpu() const { return index() == 1; }
    // The device text of a named preference; none for auto and cpu.
    const std::string* device() const {
        const NamedDevice* named = std::get_if<NamedDevice>(this);
        return named ? &named->id : nullptr;
    }
    friend bool operator==(const DevicePreference& a, const DevicePreference& b) {
        return static_cast<const variant&>(a) == static_cast<const variant&>(b);
    }
};

struct LoadParams {
    std::string model_id;
    std::string model_path;
    std::optional<std::uint32_t> threads;  // none and 0 leave it to the loader
    DevicePreference device;
    std::optional<std::string> vad_model;
    std::string data_dir;

    static constexpr auto json_record =
        json::record("LoadParams", json::required("model_id", &LoadParams::model_id),
                     json::required("model_path", &LoadParams::model_path),
                     json::optional("threads", &LoadParams::threads),
                     json::defaulted("device", &LoadParams::device),
                     json::optional("vad_model", &LoadParams::vad_model),
                     json::required("data_dir", &LoadParams::data_dir))
            .objects_only();
    friend bool operator==(const LoadParams&, const LoadParams&) = default;
};

struct TranscribeParams {
    std::uint64_t id = 0;
    std::string wav;
    std::string language;  // empty or "auto": detect
    std::string prompt;
    bool vad = false;

    static constexpr auto json_record =
        json::record("TranscribeParams", json::required("id", &TranscribeParams::id),
                     json::required("wav", &TranscribeParams::wav),
                     json::defaulted("language", &TranscribeParams::language),
                     json::defaulted("prompt", &TranscribeParams::prompt),
                     json::defaulted("vad", &TranscribeParams::vad))
            .objects_only();
    friend bool operator==(const TranscribeParams&, const TranscribeParams&) = default;
};

struct CancelParams {
    std::uint64_t id = 0;
    static constexpr auto json_record = json::record("CancelParams", json::required("id", &CancelParams::id));
    friend bool operator==(const CancelParams&, const CancelParams&) = default;
};

struct ProbeParams {
    std::string data_dir;
    std::optional<std::string> model_id;
    std::optional<std::string> model_path;
    bool calibrate = false;
    DevicePreference device;

    static constexpr auto json_record =
        json::record("ProbeParams", json::required("data_dir", &ProbeParams::data_dir),
                     json::optional("model_id", &ProbeParams::model_id),
                     json::optional("model_path", &ProbeParams::model_path),
                     json::defaulted("calibrate", &ProbeParams::calibrate),
                     json::defaulted("device", &ProbeParams::device))
            .objects_only();
    friend bool operator==(const ProbeParams&, const ProbeParams&) = default;
};

struct PingParams {
    static constexpr auto json_record = json::record("PingParams");
    friend bool operator==(const PingParams&, const PingParams&) = default;
};

struct ByeParams {
    static constexpr auto json_record = json::record("ByeParams");
    friend bool operator==(const ByeParams&, const ByeParams&) = default;
};

inline constexpr std::array<std::string_view, 6> request_command_names = {"load",  "transcribe", "cancel",
                                                                          "probe", "ping",       "bye"};

// One request line of the main program.
struct Request
    : std::variant<LoadParams, TranscribeParams, CancelParams, ProbeParams, PingParams, ByeParams> {
    using variant::variant;
    using Load = LoadParams;
    using Transcribe = TranscribeParams;
    using Cancel = CancelParams;
    using Probe = ProbeParams;
    using Ping = PingParams;
    using Bye = ByeParams;

    static constexpr auto json_union =
        json::tagged_union("cmd", "Request", json::newtype("load"), json::newtype("transcribe"),
                           json::newtype("cancel"), json::newtype("probe"), json::newtype("ping"),
                           json::newtype("bye"))
            .objects_only();

    std::string_view name() const { return request_command_names[index()]; }
    friend bool operator==(const Request& a, const Request& b) {
        return static_cast<const variant&>(a) == static_cast<const variant&>(b);
    }
};

struct Segment {
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::string text;

    static constexpr auto json_record =
        json::record("Segment", json::required("start_ms", &Segment::start_ms),
                     json::required("end_ms", &Segment::end_ms), json::required("text", &Segment::text))
            .objects_only();
    friend bool operator==(const Segment&, const Segment&) = default;
};

struct Timings {
    std::uint64_t audio_ms = 0;
    std::uint64_t vad_ms = 0;
    std::uint64_t decode_ms = 0;
    std::uint64_t total_ms = 0;

    static constexpr auto json_record =
        json::record("Timings", json::required("audio_ms", &Timings::audio_ms),
                     json::required("vad_ms", &Timings::vad_ms),
                     json::required("decode_ms", &Timings::decode_ms),
                     json::required("total_ms", &Timings::total_ms))
            .objects_only();
    friend bool operator==(const Timings&, const Timings&) = default;
};

// The answer to load.
struct Ready {
    std::string model_id;
    DeviceInfo device;
    DevicePreference requested;
    std::string why;
    std::uint64_t load_ms = 0;
    std::optional<std::string> cpu_variant;  // none for a GPU
    std::uint32_t threads = 0;
    std::vector<std::string> notices;
    std::uint64_t rss_kb = 0;

    static constexpr auto json_record =
        json::record("Ready", json::required("model_id", &Ready::model_id),
                     json::required("device", &Ready::device), json::required("requested", &Ready::requested),
                     json::required("why", &Ready::why), json::required("load_ms", &Ready::load_ms),
                     json::optional("cpu_variant", &Ready::cpu_variant),
                     json::required("threads", &Ready::threads), json::required("notices", &Ready::notices),
                     json::required("rss_kb", &Ready::rss_kb))
            .objects_only();
    friend bool operator==(const Ready&, const Ready&) = default;
};

// The answer to transcribe.
struct TranscribeResult {
    std::uint64_t id = 0;
    std::string text;
    std::vector<Segment> segments;
    Timings timings;
    DeviceInfo device;
    std::optional<std::string> cpu_rerun;  // why the CPU ran the recording again
    bool vad_used = false;
    std::uint64_t rss_kb = 0;
    std::uint64_t peak_rss_kb = 0;

    static constexpr auto json_record =
        json::record("TranscribeResult", json::required("id", &TranscribeResult::id),
                     json::required("text", &TranscribeResult::text),
                     json::required("segments", &TranscribeResult::segments),
                     json::required("timings", &TranscribeResult::timings),
                     json::required("device", &TranscribeResult::device),
                     json::optional("cpu_rerun", &TranscribeResult::cpu_rerun),
                     json::required("vad_used", &TranscribeResult::vad_used),
                     json::required("rss_kb", &TranscribeResult::rss_kb),
                     json::required("peak_rss_kb", &TranscribeResult::peak_rss_kb))
            .objects_only();
    friend bool operator==(const TranscribeResult&, const TranscribeResult&) = default;
};

struct HelloEvent {
    std::uint32_t protocol = speech_protocol;
    std::uint32_t pid = 0;
    std::string version;
    static constexpr auto json_record =
        json::record("HelloEvent", json::required("protocol", &HelloEvent::protocol),
                     json::required("pid", &HelloEvent::pid), json::required("version", &HelloEvent::version))
            .objects_only();
    friend bool operator==(const HelloEvent&, const HelloEvent&) = default;
};

struct ProgressEvent {
    std::uint64_t id = 0;
    std::int32_t pct = 0;
    static constexpr auto json_record =
        json::record("ProgressEvent", json::required("id", &ProgressEvent::id),
                     json::required("pct", &ProgressEvent::pct))
            .objects_only();
    friend bool operator==(const ProgressEvent&, const ProgressEvent&) = default;
};

// One finished chunk of a recording transcribed in chunks.
struct PartialEvent {
    std::uint64_t id = 0;
    std::uint32_t chunk = 0;  // chunks finished so far, from 1
    std::uint32_t chunks = 0;
    std::string text;
    std::int32_t pct = 0;
    static constexpr auto json_record =
        json::record("PartialEvent", json::required("id", &PartialEvent::id),
                     json::required("chunk", &PartialEvent::chunk),
                     json::required("chunks", &PartialEvent::chunks),
                     json::required("text", &PartialEvent::text), json::required("pct", &PartialEvent::pct))
            .objects_only();
    friend bool operator==(const PartialEvent&, const PartialEvent&) = default;
};

struct ErrorEvent {
    std::optional<std::uint64_t> id;  // the transcription's; none for load, probe and bad lines
    std::string message;
    static constexpr auto json_record = json::record("ErrorEvent", json::optional("id", &ErrorEvent::id),
                                                     json::required("message", &ErrorEvent::message))
                                            .objects_only();
    friend bool operator==(const ErrorEvent&, const ErrorEvent&) = default;
};

struct NoticeEvent {
    std::string message;
    static constexpr auto json_record =
        json::record("NoticeEvent", json::required("message", &NoticeEvent::message)).objects_only();
    friend bool operator==(const NoticeEvent&, const NoticeEvent&) = default;
};

struct ByeEvent {
    std::string reason;  // "idle" or "asked to leave"
    static constexpr auto json_record =
        json::record("ByeEvent", json::required("reason", &ByeEvent::reason)).objects_only();
    friend bool operator==(const ByeEvent&, const ByeEvent&) = default;
};

inline constexpr std::array<std::string_view, 9> event_names = {
    "hello", "ready", "progress", "result", "partial", "error", "probe", "notice", "bye"};

// One event line of the helper. "ready", "result" and "probe" put their record's fields
// right after the tag.
struct Event : std::variant<HelloEvent, Ready, ProgressEvent, TranscribeResult, PartialEvent, ErrorEvent,
                            ProbeReport, NoticeEvent, ByeEvent> {
    using variant::variant;
    using Hello = HelloEvent;
    using Progress = ProgressEvent;
    using Partial = PartialEvent;
    using Error = ErrorEvent;
    using Notice = NoticeEvent;
    using Bye = ByeEvent;

    static constexpr auto json_union =
        json::tagged_union("event", "Event", json::newtype("hello"), json::newtype("ready"),
                           json::newtype("progress"), json::newtype("result"), json::newtype("partial"),
                           json::newtype("error"), json::newtype("probe"), json::newtype("notice"),
                           json::newtype("bye"))
            .objects_only();

    std::string_view name() const { return event_names[index()]; }
    friend bool operator==(const Event& a, const Event& b) {
        return static_cast<const variant&>(a) == static_cast<const variant&>(b);
    }
};

// One request line: its JSON text, with no line end (the reader has taken it off).
// The error is the fault's description; the helper answers it as "bad request: {}".
base::Result<Request> parse_request(std::string_view line);

// A request as the main program writes it: compact, "cmd" first, and "\n".
std::string write_request(const Request& request);

// An event's line: compact, "event" first, and "\n". An event that has no JSON form
// gives the empty line "\n".
std::string write_event(const Event& event);

// One event line as the main program reads it (white space around it allowed): every
// record also in its array form, the kinds and preferences also as {"cpu":null}, and, in
// the members around the tag, as {"cpu":{}}.
base::Result<Event> read_event(std::string_view line);

}  // namespace qv::proto::stt
