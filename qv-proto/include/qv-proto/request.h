#pragma once
// The requests of the control socket: one JSON object per line, tagged by "cmd".
//
// Writing is compact with the fields in their declared order; an optional field that
// holds nothing is written as null (only an agent-gate's "sensitive" is left out).
// Reading takes "cmd" anywhere in the object, or the array form ["tab-read", 3, 40] with
// the fields in declared order and missing trailing fields taking their defaults; it
// skips unknown keys, refuses a key given twice, and words a refusal as one line such as
// "unknown variant `PING`, expected one of `ping`, … at line 1 column 13". Faults of the
// scan and of "cmd" carry their position; faults in the command's fields, which are read
// after the object was collected whole, do not.

#include "qv-base/json_schema.h"
#include "qv-base/json_value.h"
#include "qv-base/result.h"
#include "qv-proto/enums.h"
#include "qv-proto/gate.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qv::proto {

// The commands' fields; reach them as Request::TabSend and so on.
namespace request {

struct Ping {
    static constexpr auto json_record = json::record("Ping");
    friend bool operator==(const Ping&, const Ping&) = default;
};
struct Summon {
    static constexpr auto json_record = json::record("Summon");
    friend bool operator==(const Summon&, const Summon&) = default;
};
struct Action {
    config::Action action = config::Action::dictate;
    static constexpr auto json_record = json::record("Action", json::required("action", &Action::action));
    friend bool operator==(const Action&, const Action&) = default;
};
struct Overlay {
    OverlayOp op = OverlayOp::toggle;
    static constexpr auto json_record = json::record("Overlay", json::defaulted("op", &Overlay::op));
    friend bool operator==(const Overlay&, const Overlay&) = default;
};
struct DictationToggle {
    static constexpr auto json_record = json::record("DictationToggle");
    friend bool operator==(const DictationToggle&, const DictationToggle&) = default;
};
struct DictationStart {
    static constexpr auto json_record = json::record("DictationStart");
    friend bool operator==(const DictationStart&, const DictationStart&) = default;
};
struct DictationStop {
    static constexpr auto json_record = json::record("DictationStop");
    friend bool operator==(const DictationStop&, const DictationStop&) = default;
};
struct TerminalPaste {
    std::string text;
    bool enter = false;
    static constexpr auto json_record =
        json::record("TerminalPaste", json::required("text", &TerminalPaste::text),
                     json::defaulted("enter", &TerminalPaste::enter));
    friend bool operator==(const TerminalPaste&, const TerminalPaste&) = default;
};
struct Window {
    std::string kind;  // free text; the app opens "history", "settings" and "connectors"
    static constexpr auto json_record = json::record("Window", json::required("kind", &Window::kind));
    friend bool operator==(const Window&, const Window&) = default;
};
struct AgentMode {
    std::optional<config::AgentMode> mode;
    std::optional<std::uint32_t> minutes;  // bounds a trusted window
    std::optional<std::string> session;    // ties a trusted window to one agent session
    static constexpr auto json_record = json::record("AgentMode", json::defaulted("mode", &AgentMode::mode),
                                                     json::defaulted("minutes", &AgentMode::minutes),
                                                     json::defaulted("session", &AgentMode::session));
    friend bool operator==(const AgentMode&, const AgentMode&) = default;
};
struct AgentAnswer {
    bool yes = false;
    std::optional<std::uint64_t> id;  // none: the oldest waiting question
    static constexpr auto json_record = json::record("AgentAnswer", json::required("yes", &AgentAnswer::yes),
                                                     json::defaulted("id", &AgentAnswer::id));
    friend bool operator==(const AgentAnswer&, const AgentAnswer&) = default;
};
struct AgentStop {
    static constexpr auto json_record = json::record("AgentStop");
    friend bool operator==(const AgentStop&, const AgentStop&) = default;
};
struct AgentResume {
    static constexpr auto json_record = json::record("AgentResume");
    friend bool operator==(const AgentResume&, const AgentResume&) = default;
};
struct AgentStatus {
    static constexpr auto json_record = json::record("AgentStatus");
    friend bool operator==(const AgentStatus&, const AgentStatus&) = default;
};
struct TabList {
    static constexpr auto json_record = json::record("TabList");
    friend bool operator==(const TabList&, const TabList&) = default;
};
struct TabOpen {
    std::optional<std::string> profile;
    static constexpr auto json_record =
        json::record("TabOpen", json::defaulted("profile", &TabOpen::profile));
    friend bool operator==(const TabOpen&, const TabOpen&) = default;
};
struct TabSend {
    std::uint64_t tab = 0;
    std::string text;
    bool enter = false;
    std::optional<std::string> session;  // none: the text counts as coming from "remote"
    static constexpr auto json_record = json::record(
        "TabSend", json::required("tab", &TabSend::tab), json::required("text", &TabSend::text),
        json::defaulted("enter", &TabSend::enter), json::defaulted("session", &TabSend::session));
    friend bool operator==(const TabSend&, const TabSend&) = default;
};
struct TabRead {
    std::uint64_t tab = 0;
    std::optional<std::uint32_t> lines;
    static constexpr auto json_record = json::record("TabRead", json::required("tab", &TabRead::tab),
                                                     json::defaulted("lines", &TabRead::lines));
    friend bool operator==(const TabRead&, const TabRead&) = default;
};
struct HubStatus {
    static constexpr auto json_record = json::record("HubStatus");
    friend bool operator==(const HubStatus&, const HubStatus&) = default;
};
struct HubEnable {
    bool on = false;
    static constexpr auto json_record = json::record("HubEnable", json::required("on", &HubEnable::on));
    friend bool operator==(const HubEnable&, const HubEnable&) = default;
};
struct HubPair {
    std::string kind;  // "device" or "chat"
    std::optional<std::string> channel;
    static constexpr auto json_record = json::record("HubPair", json::required("kind", &HubPair::kind),
                                                     json::defaulted("channel", &HubPair::channel));
    friend bool operator==(const HubPair&, const HubPair&) = default;
};
struct HubDevices {
    static constexpr auto json_record = json::record("HubDevices");
    friend bool operator==(const HubDevices&, const HubDevices&) = default;
};
struct HubRevoke {
    std::string id;
    static constexpr auto json_record = json::record("HubRevoke", json::required("id", &HubRevoke::id));
    friend bool operator==(const HubRevoke&, const HubRevoke&) = default;
};
struct HubCut {
    static constexpr auto json_record = json::record("HubCut");
    friend bool operator==(const HubCut&, const HubCut&) = default;
};
struct HubUncut {
    static constexpr auto json_record = json::record("HubUncut");
    friend bool operator==(const HubUncut&, const HubUncut&) = default;
};
struct Status {
    static constexpr auto json_record = json::record("Status");
    friend bool operator==(const Status&, const Status&) = default;
};
struct Quit {
    static constexpr auto json_record = json::record("Quit");
    friend bool operator==(const Quit&, const Quit&) = default;
};
struct Debug {
    std::string op;
    json::Value args;  // null when not given
    static constexpr auto json_record =
        json::record("Debug", json::required("op", &Debug::op), json::defaulted("args", &Debug::args));
    friend bool operator==(const Debug&, const Debug&) = default;
};
}  // namespace request

// One of the 29 commands, in declared order: the variant's index is the command's place
// in request_command_names.
struct Request
    : std::variant<request::Ping, request::Summon, request::Action, request::Overlay,
                   request::DictationToggle, request::DictationStart, request::DictationStop,
                   request::TerminalPaste, request::Window, GateRequest, request::AgentMode,
                   request::AgentAnswer, request::AgentStop, request::AgentResume, request::AgentStatus,
                   request::TabList, request::TabOpen, request::TabSend, request::TabRead, request::HubStatus,
                   request::HubEnable, request::HubPair, request::HubDevices, request::HubRevoke,
                   request::HubCut, request::HubUncut, request::Status, request::Quit, request::Debug> {
    using variant::variant;

    using Ping = request::Ping;
    using Summon = request::Summon;
    using Action = request::Action;
    using Overlay = request::Overlay;
    using DictationToggle = request::DictationToggle;
    using DictationStart = request::DictationStart;
    using DictationStop = request::DictationStop;
    using TerminalPaste = request::TerminalPaste;
    using Window = request::Window;
    using AgentGate = GateRequest;
    using AgentMode = request::AgentMode;
    using AgentAnswer = request::AgentAnswer;
    using AgentStop = request::AgentStop;
    using AgentResume = request::AgentResume;
    using AgentStatus = request::AgentStatus;
    using TabList = request::TabList;
    using TabOpen = request::TabOpen;
    using TabSend = request::TabSend;
    using TabRead = request::TabRead;
    using HubStatus = request::HubStatus;
    using HubEnable = request::HubEnable;
    using HubPair = request::HubPair;
    using HubDevices = request::HubDevices;
    using HubRevoke = request::HubRevoke;
    using HubCut = request::HubCut;
    using HubUncut = request::HubUncut;
    using Status = request::Status;
    using Quit = request::Quit;
    using Debug = request::Debug;
    static constexpr auto json_union = json::tagged_union(
        "cmd", "Request", json::alt("ping", "Ping"), json::alt("summon", "Summon"),
        json::alt("action", "Action"), json::alt("overlay", "Overlay"),
        json::alt("dictation-toggle", "DictationToggle"), json::alt("dictation-start", "DictationStart"),
        json::alt("dictation-stop", "DictationStop"), json::alt("terminal-paste", "TerminalPaste"),
        json::alt("window", "Window"), json::newtype("agent-gate"), json::alt("agent-mode", "AgentMode"),
        json::alt("agent-answer", "AgentAnswer"), json::alt("agent-stop", "AgentStop"),
        json::alt("agent-resume", "AgentResume"), json::alt("agent-status", "AgentStatus"),
        json::alt("tab-list", "TabList"), json::alt("tab-open", "TabOpen"), json::alt("tab-send", "TabSend"),
        json::alt("tab-read", "TabRead"), json::alt("hub-status", "HubStatus"),
        json::alt("hub-enable", "HubEnable"), json::alt("hub-pair", "HubPair"),
        json::alt("hub-devices", "HubDevices"), json::alt("hub-revoke", "HubRevoke"),
        json::alt("hub-cut", "HubCut"), json::alt("hub-uncut", "HubUncut"), json::alt("status", "Status"),
        json::alt("quit", "Quit"), json::alt("debug", "Debug"));

    // The wire name, the value of "cmd".
    std::string_view name() const;
};

// The 29 wire names in declared order.
inline constexpr auto request_command_names = json::wire_names(Request::json_union);

// The request's line: compact JSON and one "\n". Cannot fail.
std::string encode_request(const Request& request);

// One received line, with or without its line end; the error is the reader's one-line
// message.
base::Result<Request> decode_request(std::string_view line);

// The index of the command that "cmd" names, or "unknown variant `{}`, expected one of
// `ping`, …, `debug`" (without a position).
base::Result<std::size_t> identify_request_command(std::string_view cmd);

}  // namespace qv::proto
