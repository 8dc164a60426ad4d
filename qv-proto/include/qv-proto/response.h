#pragma once
// The reply to every control request (and to every connector hub command), and the data
// records of the control protocol's own replies: Pong for "ping", Status for "status".

#include "qv-base/json_schema.h"
#include "qv-base/json_value.h"
#include "qv-base/result.h"
#include "qv-proto/enums.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::proto {

struct Response {
    bool ok = false;
    std::optional<std::string> error;  // the reason when ok is false
    json::Value data;                  // null when there is none

    static constexpr auto json_record =
        json::record("Response", json::required("ok", &Response::ok),
                     json::optional("error", &Response::error).omit_if_absent(),
                     json::defaulted("data", &Response::data).omit_if_absent())
            .objects_only();

    friend bool operator==(const Response&, const Response&) = default;
};

// One compact line and "\n": "error" is left out when absent, "data" when null.
std::string encode_response(const Response& response);

// The reply text (surrounding white space allowed), one object: "ok" is required and a boolean,
// "error" absent, null or a string, "data" any value; other keys are skipped, a key
// given twice, trailing text or nesting deeper than 127 levels is refused.
base::Result<Response> decode_response(std::string_view text);

// The number of this control protocol, in Pong.
inline constexpr std::uint32_t control_protocol = 1;

struct Pong {
    std::uint32_t protocol = control_protocol;
    std::uint32_t pid = 0;
    std::string version;  // the program's version

    static constexpr auto json_record =
        json::record("Pong", json::required("protocol", &Pong::protocol), json::required("pid", &Pong::pid),
                     json::required("version", &Pong::version));

    friend bool operator==(const Pong&, const Pong&) = default;
};

struct ShortcutStatus {
    Action action = Action::dictate;
    std::string trigger;                // as the shortcut grammar prints it, "Ctrl+Space"
    std::string state;                  // "registered", "off", "pending" or "failed"
    std::optional<std::string> detail;  // left out when none

    static constexpr auto json_record = json::record(
        "ShortcutStatus", json::required("action", &ShortcutStatus::action),
        json::required("trigger", &ShortcutStatus::trigger), json::required("state", &ShortcutStatus::state),
        json::defaulted("detail", &ShortcutStatus::detail).omit_if_absent());

    friend bool operator==(const ShortcutStatus&, const ShortcutStatus&) = default;
};

struct Status {
    std::uint32_t pid = 0;
    std::string version;  // the program's version
    std::uint64_t uptime_secs = 0;
    std::string window_backend;  // "win32" or "headless"
    bool overlay_open = false;
    std::uint64_t tabs = 0;
    std::uint64_t panes = 0;
    DictationState dictation = DictationState::idle;
    std::string shortcut_backend;  // "windows" or "skipped"
    std::vector<ShortcutStatus> shortcuts;
    std::string tray;  // "running", "off" or "failed"

    static constexpr auto json_record = json::record(
        "Status", json::required("pid", &Status::pid), json::required("version", &Status::version),
        json::required("uptime_secs", &Status::uptime_secs),
        json::required("window_backend", &Status::window_backend),
        json::required("overlay_open", &Status::overlay_open), json::required("tabs", &Status::tabs),
        json::required("panes", &Status::panes), json::required("dictation", &Status::dictation),
        json::required("shortcut_backend", &Status::shortcut_backend),
        json::required("shortcuts", &Status::shortcuts), json::required("tray", &Status::tray));

    friend bool operator==(const Status&, const Status&) = default;
};

// Objects whose keys keep the declared order; the shell appends its own keys to the
// status object after these.
json::Value serialize_pong(const Pong& pong);
json::Value serialize_status(const Status& status);
json::Value serialize_shortcut_status(const ShortcutStatus& shortcut);

}  // namespace qv::proto
