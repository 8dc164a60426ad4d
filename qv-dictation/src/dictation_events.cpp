// The debug text of a dictation phase: its kind and its fields in order, texts in JSON
// quotes, an optional one as Some(...) or None.

#include "qv-dictation/dictation_events.h"

#include "qv-base/json_writer.h"

namespace qv::dictation {

namespace {

std::string quoted(const std::string& text) {
    std::string out;
    base::json::Writer(out).string(text);
    return out;
}

std::string optional_text(const std::optional<std::string>& text) {
    return text ? "Some(" + quoted(*text) + ")" : std::string("None");
}

}  // namespace

std::string debug_text(const DictationPhase& phase) {
    struct Render {
        std::string operator()(const phase::Idle&) const { return "Idle"; }
        std::string operator()(const phase::Recording& r) const {
            return "Recording { started_ms: " + std::to_string(r.started_ms) + " }";
        }
        std::string operator()(const phase::Busy&) const { return "Busy"; }
        std::string operator()(const phase::Done& d) const {
            return "Done { text: " + quoted(d.text) + ", delivered: " + quoted(d.delivered) +
                   ", seconds: " + std::to_string(d.seconds) + ", notice: " + optional_text(d.notice) +
                   ", device: " + optional_text(d.device) + " }";
        }
        std::string operator()(const phase::Error& e) const {
            return "Error { message: " + quoted(e.message) + " }";
        }
    };
    return std::visit(Render{}, static_cast<const DictationPhase::variant&>(phase));
}

}  // namespace qv::dictation
