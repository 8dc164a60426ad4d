// What the doctor says of the speech helper's last GPU probe, from gpu-probe.json.

#include "cli/doctor.h"
#include "qv-base/format.h"
#include "qv-base/json.h"

namespace qv::shell {

namespace {

using base::json::Value;

// A member's text, or the fallback when it is missing or not a string.
std::string text_of(const Value& object, std::string_view key, std::string_view fallback) {
    // The type is checked before the search, so an array element that is a number or a string
    // gives the fallback too.
    const Value* member = object.is_object() ? object.find(key) : nullptr;
    if (member != nullptr && member->is_string()) return member->get_string();
    return std::string(fallback);
}

}  // namespace

// No text and text that does not parse end in the same sentence. Text that parses but holds no
// list goes on: `{}` gives "last probe: no verdict yet".
std::string last_probe_text(std::optional<std::string_view> probe_file_text) {
    std::optional<Value> value;
    if (probe_file_text) {
        if (auto parsed = base::json::parse(*probe_file_text)) value = std::move(*parsed);
    }
    if (!value) return "not probed yet (`tolvane --stt probe` shows the GPUs and which one would run)";

    std::string verdicts;
    if (const Value* list = value->is_object() ? value->find("verdicts") : nullptr;
        list && list->is_array()) {
        for (const Value& element : list->get_array()) {
            const Value* verdict = element.is_object() ? element.find("verdict") : nullptr;
            // Stands in for a missing verdict, so that the element still gets its place in the
            // row: an element that is just 5 prints as "?: ? ()".
            static const Value none;
            const Value& inner = verdict != nullptr ? *verdict : none;
            if (!verdicts.empty()) verdicts += "; ";
            verdicts += base::format("{}: {} ({})", text_of(element, "model_id", "?"),
                                     text_of(inner, "device", "?"), text_of(inner, "why", ""));
        }
    }
    if (verdicts.empty()) verdicts = "no verdict yet";

    std::string bad;
    if (const Value* list = value->is_object() ? value->find("bad") : nullptr; list && list->is_array()) {
        for (const Value& element : list->get_array()) {
            // Each failure brings its own "; " in front, so it can follow the verdicts directly,
            // as in "last probe: no verdict yet; X failed: Y".
            bad += base::format("; {} failed: {}", text_of(element, "name", "?"),
                                text_of(element, "reason", ""));
        }
    }
    return base::format("last probe: {}{}", verdicts, bad);
}

}  // namespace qv::shell
