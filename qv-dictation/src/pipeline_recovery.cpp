// The service's second chances: the reset that ends the dictation under way (a new generation,
// its capture stopped, its entry marked failed, the helper ended), a history recording
// transcribed again, and an entry's text copied or pasted again.

#include "pipeline_internal.h"

#include "qv-base/format.h"
#include "qv-base/unicode.h"
#include "qv-dictation/clean.h"
#include "qv-dictation/history_updates.h"

#include <system_error>

namespace qv::dictation {

using base::fail;
using base::format;
namespace json = base::json;

// The shared state is changed in one short locked step, and the slower work on the source, the
// history and the helper follows with the lock released. What is needed later is therefore moved
// or copied out first.
json::Value DictationService::recover_dictation() {
    ServicePhase was = ServicePhase::Idle;
    std::optional<ActiveDictation> active;
    std::optional<std::string> busy_entry;
    std::uint64_t generation = 0;
    {
        auto state = state_.lock();
        // Marks earlier work as outdated. A transcribe_again that began under the old number sees
        // the difference at its end and leaves the phase alone.
        state->generation += 1;
        generation = state->generation;
        was = state->phase;
        state->phase = ServicePhase::Idle;
        active = std::move(state->active);
        // Moving from an optional leaves it engaged with a moved-from value, so the reset is
        // needed to make the state really empty; the same goes for busy_entry.
        state->active.reset();
        busy_entry = std::move(state->busy_entry);
        state->busy_entry.reset();
    }
    // Only the capture of the recording this reset left: a press that came since may
    // already have started its own.
    if (was == ServicePhase::Starting || was == ServicePhase::Recording) stop_source_before(generation);
    std::optional<std::string> active_entry;
    if (active) {
        // The id is copied first because the reset on the next line destroys the dictation that
        // holds it.
        active_entry = active->entry_id;
        active.reset();  // the load thread runs out alone
    }
    if (active_entry) (void)reset_interrupted_entry(history_, *active_entry);
    if (busy_entry) (void)reset_interrupted_entry(history_, *busy_entry);
    engine_->kill();
    hooks_->notify(event::State{phase::Idle{}});
    json::Value out = json::Value::object();
    out.push("ok", true);
    // Reports the phase found on entry, not the idle one the service has now.
    out.push("was", service_phase_name(was));
    return out;
}

// Claims the service by moving it from Idle to Busy, runs the work without holding the lock, and
// releases the claim at the end. The returned text is the cleaned one when the clean-up gave one,
// else the trimmed transcript.
base::Result<std::string> DictationService::transcribe_again(const std::string& entry_id) {
    std::uint64_t generation = 0;
    {
        auto state = state_.lock();
        if (state.poisoned()) return fail("dictation lock poisoned");
        if (state->phase != ServicePhase::Idle) return fail("busy with a dictation");
        // Set under the same lock as the check above, so two callers cannot both find the service
        // idle and start.
        state->phase = ServicePhase::Busy;
        state->busy_entry = entry_id;
        generation = state->generation;
    }
    hooks_->notify(event::State{phase::Busy{}});

    // The work sits in a lambda so that each early return inside it still reaches the code below
    // that frees the service and announces Idle.
    auto run = [&]() -> base::Result<std::string> {
        std::optional<Entry> entry = find_entry(history_, entry_id);
        if (!entry) return fail("no such history entry");
        if (!entry->audio) return fail("the audio for this entry is no longer on disk");
        // The store resolves only a full path or a bare name in its audio folder; any
        // other value in the history file is no recording of its own.
        std::optional<std::filesystem::path> wav = entry_audio_file(history_, *entry->audio);
        if (!wav) return fail("the audio for this entry is no longer on disk");
        (void)entry_audio_exists(history_, *entry->audio);
        std::error_code ec;
        (void)std::filesystem::status(*wav, ec);
        if (ec || !std::filesystem::exists(*wav, ec))
            return fail("the audio for this entry is no longer on disk");

        config::Settings settings = settings_snapshot();
        std::string model_id = resolve_model_id(settings);
        ModelLocations locations = model_locations();
        // Checked before the entry is marked as being transcribed, so a missing model leaves the
        // entry as it was.
        if (!find_model_file(locations, model_id))
            return fail(format("the speech model '{}' is not on this machine", model_id));

        (void)mark_entry_retranscribing(history_, entry_id);
        // From here on the entry is marked as under way, so errors must go through this helper,
        // which records the failure in the history too. The plain fail calls above leave the entry
        // unmarked.
        auto failed = [&](std::string message) -> base::Result<std::string> {
            (void)mark_entry_failed(history_, entry_id, message);
            return fail(std::move(message));
        };

        base::Result<stt::LoadParams> params = build_load_params(settings, model_id, locations, dirs_);
        if (!params) return failed(params.error().message);
        base::Result<stt::Ready> ready = engine_->request(*params);
        if (!ready) return failed(ready.error().message);

        // An entry with no recorded length counts as 1 second for the time limit, while the sink
        // is given the stored value unchanged.
        std::uint64_t seconds = entry->seconds == 0 ? 1 : entry->seconds;
        DictationSink sink(*this, entry_id, entry->seconds);
        base::Result<stt::TranscribeResult> result = engine_->transcribe(
            transcribe_params(*this, settings, *wav), transcribe_time_limit(seconds), sink);
        if (!result) {
            // The helper is ended after a failed transcription, so the next request does not meet
            // one still caught in this job.
            engine_->kill();
            return failed(result.error().message);
        }
        {
            auto state = state_.lock();
            if (!state.poisoned()) state->last_ready = *ready;
        }
        if (is_blank_transcript(result->text)) return failed("still heard nothing in this recording");
        std::string text(base::trim_white_space(result->text));
        (void)mark_entry_retranscribed(history_, entry_id, text, model_id, device_label(ready->device));
        std::optional<std::string> cleaned =
            clean_transcript(settings.dictation.cleanup == config::Cleanup::lite, model_id,
                             settings.dictation.language, text, catalog_multilingual);
        // The raw transcript has already been stored at this point; the cleaned form is added
        // beside it and is what the caller gets.
        if (cleaned) {
            (void)replace_entry_cleaned_text(history_, entry_id, cleaned);
            return *cleaned;
        }
        return text;
    };
    base::Result<std::string> answer = run();

    {
        auto state = state_.lock();
        // Only the run that still owns the state may release it. If it began at generation 7 and a
        // reset has made it 8, the phase may already belong to a new dictation, and setting Idle
        // here would break into that one.
        if (state->generation == generation) {
            state->phase = ServicePhase::Idle;
            state->busy_entry.reset();
        }
    }
    hooks_->notify(event::State{phase::Idle{}});
    return answer;
}

// Delivers stored text without transcribing and without changing the entry. An entry with an empty
// transcript is refused, so the clipboard is not overwritten with nothing.
base::Result<std::string> DictationService::copy_entry(const std::string& entry_id, bool paste, bool raw) {
    std::optional<Entry> entry = find_entry(history_, entry_id);
    if (!entry) return fail("no such history entry");
    if (entry->text.empty()) return fail("this entry has no transcript yet");
    // The cleaned text is preferred; the raw one is used when asked for or when no cleaned text
    // exists.
    const std::string& text = raw || !entry->text_normalized ? entry->text : *entry->text_normalized;
    DeliverOptions options = deliver_options(settings_snapshot());
    // The caller's choice replaces the auto-paste setting for this one delivery; the other options
    // still come from the settings.
    options.auto_paste = paste;
    base::Result<Delivered> delivered = deliverer_->deliver(text, options);
    if (!delivered) return fail(std::move(delivered.error()));
    // Tells what the deliverer reports, not what was asked, so a requested paste can come back as
    // "copied".
    return std::string(*delivered == Delivered::Pasted ? "pasted" : "copied");
}

}  // namespace qv::dictation
