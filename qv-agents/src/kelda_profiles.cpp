// Reading KELDA's terminal-profiles file through a strict JSON record: one refused record
// refuses the whole file.

#include "kelda_profiles.h"

#include "qv-base/json_record.h"

namespace qv::agents::detail {

namespace json = base::json;

namespace {

// Decodes the text into private records whose JSON rules stay in this file, then moves each into
// the public KeldaProfile, so users of the header need not know the JSON library.
struct KeldaProfileRecord {
    std::string id;
    std::string label;
    std::optional<std::string> command;
    std::vector<std::string> args;
    std::optional<std::string> cwd;
    std::optional<std::string> agent_kind;

    static constexpr auto json_record =
        json::record("KeldaProfile", json::required("id", &KeldaProfileRecord::id),
                     json::defaulted("label", &KeldaProfileRecord::label),
                     json::optional("command", &KeldaProfileRecord::command),
                     json::defaulted("args", &KeldaProfileRecord::args),
                     json::optional("cwd", &KeldaProfileRecord::cwd),
                     json::optional("agentKind", &KeldaProfileRecord::agent_kind))
            .objects_only();
};

}  // namespace

std::optional<std::vector<KeldaProfile>> read_kelda_profiles(std::string_view text) {
    auto records = json::decode<std::vector<KeldaProfileRecord>>(text);
    // An empty array is no refusal: it gives an empty vector, and nullopt stands for refused text.
    if (!records) return std::nullopt;
    std::vector<KeldaProfile> out;
    out.reserve(records->size());
    for (auto& r : *records) {
        // Filled by position, so the order must follow KeldaProfile's members. Several neighbours
        // share a type, and swapping id and label, for example, would still compile.
        out.push_back(KeldaProfile{std::move(r.id), std::move(r.label), std::move(r.command),
                                   std::move(r.args), std::move(r.cwd), std::move(r.agent_kind)});
    }
    return out;
}

}  // namespace qv::agents::detail
