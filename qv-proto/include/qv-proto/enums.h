#pragma once
// The closed sets of words of the control protocol and layout.json. Each value travels
// as its lower-case text, matched exactly, case included; the order of the texts is the
// order in "unknown variant" messages. AgentMode and Action are the settings' own
// types: the settings file and the socket carry the same words.
//
// config::to_text and config::enum_from_text give the texts of all of them; JSON reads
// them as a name or as an object whose one key is the name ({"hide":null}).

#include "qv-base/json_schema.h"
#include "qv-config/enums.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::proto {

namespace json = base::json;

using config::Action;
using config::AgentMode;

// What "overlay" asks of the terminal overlay.
enum class OverlayOp : std::uint8_t { show, hide, toggle };
// The dictation state as the app reports it in its status.
enum class DictationState : std::uint8_t { idle, recording, busy, error };
// What kind of action an agent is about to take.
enum class ActionClass : std::uint8_t { observe, input, command, system };
// The direction of a split: horizontal puts the children side by side, vertical stacks
// them.
enum class Axis : std::uint8_t { horizontal, vertical };

}  // namespace qv::proto

namespace qv::config {

template <>
struct EnumTexts<proto::OverlayOp> {
    static constexpr auto texts = detail::text_array("show", "hide", "toggle");
};
template <>
struct EnumTexts<proto::DictationState> {
    static constexpr auto texts = detail::text_array("idle", "recording", "busy", "error");
};
template <>
struct EnumTexts<proto::ActionClass> {
    static constexpr auto texts = detail::text_array("observe", "input", "command", "system");
};
template <>
struct EnumTexts<proto::Axis> {
    static constexpr auto texts = detail::text_array("horizontal", "vertical");
};

// The JSON form of an enumeration, from its one table of texts: read from the text or
// from an object whose one key is the text, or with string_only from the text alone.
template <TextEnum E>
constexpr auto json_enum_from_texts(bool string_only = false) {
    constexpr const auto& texts = EnumTexts<E>::texts;
    return base::json::EnumDef<texts.size()>{texts, string_only};
}

// Found by argument-dependent lookup from the JSON records.
constexpr auto json_enum(AgentMode) {
    return json_enum_from_texts<AgentMode>();
}
constexpr auto json_enum(Action) {
    return json_enum_from_texts<Action>();
}

}  // namespace qv::config

namespace qv::proto {

constexpr auto json_enum(OverlayOp) {
    return config::json_enum_from_texts<OverlayOp>();
}
constexpr auto json_enum(DictationState) {
    return config::json_enum_from_texts<DictationState>();
}
constexpr auto json_enum(ActionClass) {
    return config::json_enum_from_texts<ActionClass>();
}
// layout.json holds an axis as one of its two texts, nothing else.
constexpr auto json_enum(Axis) {
    return config::json_enum_from_texts<Axis>(true);
}

// A mode typed by a person ("--agent mode  Trusted "): white space around it dropped and
// ASCII capitals made small; none when it names no mode.
std::optional<AgentMode> parse_agent_mode(std::string_view text);

}  // namespace qv::proto
