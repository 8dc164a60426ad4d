// The service's status as JSON: the phase, the last outcome with its timing marks, and the
// engine. Whether the model is on disk is asked of one "model-ready" thread at a time and
// waited for 150 ms at most, else the last answer stands. Also the preview of a transcript,
// cut to 60 characters a line, at a blank when one lies past the middle.

#include "pipeline_internal.h"

#include "qv-base/unicode.h"
#include "qv-base/utf.h"

#include <cmath>

namespace qv::dictation {

namespace json = base::json;

namespace {

json::Value optional_mark(const std::optional<double>& mark) {
    // JSON has no way to write NaN or infinity, so such a mark becomes null, just like one that
    // was not reached.
    if (!mark || !std::isfinite(*mark)) return nullptr;
    return *mark;
}

json::Value optional_text(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return *text;
}

}  // namespace

json::Value serialize_marks(const Marks& marks) {
    // Marks without a value are written as null and not left out, so a reader finds the same keys
    // each time.
    json::Value out = json::Value::object();
    out.push("origin_ms", marks.origin_ms);
    out.push("recording", optional_mark(marks.recording));
    out.push("stop", optional_mark(marks.stop));
    out.push("stopped", optional_mark(marks.stopped));
    out.push("helper_ready", optional_mark(marks.helper_ready));
    out.push("result", optional_mark(marks.result));
    out.push("delivered", optional_mark(marks.delivered));
    return out;
}

json::Value serialize_outcome(const Outcome& outcome) {
    json::Value out = json::Value::object();
    out.push("ok", outcome.ok);
    out.push("id", outcome.id);
    out.push("text", outcome.text);
    out.push("delivered", outcome.delivered);
    out.push("error", optional_text(outcome.error));
    out.push("seconds", outcome.seconds);
    out.push("model", outcome.model);
    out.push("notice", optional_text(outcome.notice));
    out.push("device", optional_text(outcome.device));
    out.push("marks", serialize_marks(outcome.marks));
    return out;
}

json::Value DictationService::build_status_json() {
    config::Settings settings = settings_snapshot();
    std::string model_id = resolve_model_id(settings);
    ModelLocations locations = model_locations();

    std::optional<bool> model_ready;
    {
        // Starts from the last known answer, which stays null in the output until a first check
        // has finished.
        auto guard = model_ready_.lock();
        model_ready = *guard;
    }
    // The exchange sets the flag and returns its old value in one step, so only the caller that
    // saw false starts a check; others report the last answer.
    if (!check_running_.exchange(true)) {
        // There is room for the one answer the thread sends, so it need not wait for a caller that
        // has given up.
        auto [sender, receiver] = base::bounded_channel<bool>(1);
        auto thread =
            spawn("model-ready", [service = shared_from_this(), locations, model_id, sender]() mutable {
                run_model_ready_check(std::move(service), std::move(locations), std::move(model_id),
                                      std::move(sender));
            });
        if (!thread) {
            // No thread will clear the flag now; left set, it would keep later calls from checking
            // again.
            check_running_.store(false);
        } else {
            thread->detach();
            if (auto answer = receiver.recv_timeout(std::chrono::milliseconds(150))) model_ready = *answer;
        }
    }

    json::Value out = json::Value::object();
    // Locked only after the wait above, so a slow disk does not hold up a start or a stop.
    auto state = state_.lock();
    const char* phase = "idle";
    if (state->phase == ServicePhase::Starting || state->phase == ServicePhase::Recording)
        phase = "recording";
    if (state->phase == ServicePhase::Busy) phase = "busy";
    out.push("phase", phase);
    // While starting, the phase already reads "recording" but the time is null, as it is given
    // only once the recording runs.
    out.push("startedMs",
             state->phase == ServicePhase::Recording ? json::Value(state->started_ms) : json::Value());
    out.push("last", state->last_outcome ? serialize_outcome(*state->last_outcome) : json::Value());
    json::Value engine = json::Value::object();
    engine.push("model", model_id);
    engine.push("modelReady", model_ready ? json::Value(*model_ready) : json::Value());
    // Device and reason come from the last successful load, not from the settings, and are null
    // without one.
    engine.push("device",
                state->last_ready ? json::Value(device_label(state->last_ready->device)) : json::Value());
    engine.push("why", state->last_ready ? json::Value(state->last_ready->why) : json::Value());
    std::optional<std::uint32_t> pid = engine_->is_running();
    engine.push("helperPid", pid ? json::Value(*pid) : json::Value());
    out.push("engine", std::move(engine));
    out.push("port", settings.dictation.http_port);
    return out;
}

std::string shorten_preview_text(std::string_view text, std::size_t lines) {
    std::string_view trimmed = base::trim_white_space(text);
    if (lines == 0) lines = 1;
    const std::size_t limit = lines * 60;
    // Text that fits is returned whole, without an ellipsis: for one line, up to 60 characters.
    if (base::count_code_points(trimmed) <= limit) return std::string(trimmed);
    std::string_view taken = base::cut_code_points(trimmed, limit);
    // The last white space among the taken characters, by its byte offset.
    std::size_t last_space = std::string_view::npos;
    for (std::size_t at = 0; at < taken.size();) {
        char32_t c = 0;
        std::size_t length = base::decode_utf8(taken.substr(at), c);
        // A byte that cannot be decoded counts as one step, or the loop would never end.
        if (length == 0)
            length = 1;
        else if (base::is_white_space(c))
            last_space = at;
        at += length;
    }
    // For one line of plain ASCII, a last blank at 42 cuts there, so no word is split. One at 12
    // would lose too much, so all 60 characters stay.
    if (last_space != std::string_view::npos && last_space > lines * 30) taken = taken.substr(0, last_space);
    // Trimmed so the ellipsis follows the last word directly; it comes on top of the limit.
    std::string out(base::trim_white_space_end(taken));
    out += "…";
    return out;
}

}  // namespace qv::dictation
