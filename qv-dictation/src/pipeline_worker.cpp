// A dictation's end: the stop hands the active dictation to a "dictation" worker, which stops
// the capture, notes a limit or an early end, waits for the model load, transcribes, delivers
// and keeps the outcome unless a reset superseded it. Also the progress sink (silent under two
// minutes of audio until text comes) and the transcription's parameters.

#include "pipeline_internal.h"

#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-base/path_text.h"
#include "qv-dictation/history_updates.h"
#include "qv-dictation/recording_limit.h"

#include <cmath>

namespace qv::dictation {

using base::fail;
using base::format;

namespace {

// Stopping happens in two halves. stop_recording claims the active dictation under the state lock,
// turns the phase to Busy and passes the dictation, with the generation read at that moment, to a
// detached thread. That thread runs run_dictation_worker, which feeds DictationSink during the
// transcription and sends its outcome through a one-slot channel to whoever holds the receiver,
// such as stop_and_wait. The worker compares its generation with the service's before it delivers
// and before it publishes, so a dictation overtaken by a reset ends without an outcome.
constexpr const char* not_finished_in_time =
    "the dictation did not finish in time (it carries on in the background)";

// One dictation from its stop to its outcome: stops the capture, notes a limit or an early
// end, waits for the model, transcribes, delivers, records the result in the history and
// tells the listeners. None when a recovery took it over.
std::optional<Outcome> run_dictation_worker(ActiveDictation dictation, DictationService& service,
                                            std::uint64_t generation) {
    // Past the superseded check below, an empty report means that error is set, and the failure
    // branch dereferences it on that ground. Only a skipped delivery leaves both empty, and the
    // same superseded test then returns first. A new early exit must set error too.
    std::optional<std::string> error;
    std::optional<DeliveryReport> report;
    std::uint64_t seconds = 0;
    const HistoryStore& history = service.history();

    base::Result<Recording> stopped = service.stop_source(dictation.capture);
    if (!stopped) error = stopped.error().message;

    if (stopped) {
        const Recording& audio = *stopped;
        dictation.marks.stopped = ms_since(dictation.start);
        // Whole seconds, rounded down: 119,999 ms gives 119, which still counts as under two
        // minutes for the sink. The transcription's time limit is worked out from the same number.
        seconds = audio.duration_ms / 1000;
        std::optional<std::string> device_note = service.source().device().notice;
        (void)mark_entry_transcribing(history, dictation.entry_id, device_note, seconds, dictation.model_id);

        std::optional<std::string> notice;
        // A stop at the configured limit goes before the recorder's own at_limit, so at most one
        // of the two notes is told.
        if (dictation.limit_stop) {
            notice = format("Stopped at the {} limit; everything recorded up to there was transcribed.",
                            format_recording_limit(*dictation.limit_stop));
        } else if (audio.at_limit) {
            notice =
                "The recorder ran out of time and stopped capturing there; everything it captured was "
                "transcribed.";
        }
        // A capture that failed on the way ends the recording early; what it captured
        // is still transcribed, and the failure is told beside the result.
        if (audio.notice) notice = notice ? format("{} {}", *notice, *audio.notice) : *audio.notice;
        if (notice) {
            QV_LOG_INFO(pipeline_log_target, "{}", *notice);
            dictation.notice = notice;
            (void)append_entry_note(history, dictation.entry_id, *notice);
        }

        // 99 ms is refused and 100 ms goes on. Setting error here skips the wait for the model as
        // well as the transcription, and the entry ends as failed.
        if (audio.duration_ms < 100) error = "heard nothing: the recording was under a tenth of a second";

        std::optional<stt::Ready> ready;
        if (!error) {
            if (!dictation.load) {
                error = "the speech helper could not be started";
            } else {
                // The result has two layers: an empty optional when the loader gave no answer at
                // all, and inside it either the load's error or the ready model. The outer one
                // must be tested first.
                std::optional<base::Result<stt::Ready>> loaded = dictation.load->join();
                dictation.load.reset();
                if (!loaded)
                    error = "the model loader crashed";
                else if (!*loaded)
                    error = loaded->error().message;
                else
                    ready = std::move(**loaded);
            }
        }
        if (ready) {
            dictation.marks.helper_ready = ms_since(dictation.start);
            // The lock lasts only to the end of this block, so the long transcription below runs
            // without holding the service state.
            auto state = service.state().lock();
            if (!state.poisoned()) state->last_ready = *ready;
        }

        std::optional<stt::TranscribeResult> result;
        if (!error) {
            stt::TranscribeParams params = transcribe_params(service, dictation.settings, audio.wav);
            DictationSink sink(service, dictation.entry_id, seconds);
            base::Result<stt::TranscribeResult> transcribed =
                service.engine().transcribe(std::move(params), transcribe_time_limit(seconds), sink);
            if (!transcribed) {
                // Any failed call ends the helper, not only one that ran out of time.
                service.engine().kill();
                error = transcribed.error().message;
            } else {
                result = std::move(*transcribed);
            }
        }
        if (result) {
            dictation.marks.result = ms_since(dictation.start);
            // Tested again after the long transcription: a dictation that was reset meanwhile must
            // not put its text anywhere.
            if (!service.is_superseded(generation)) {
                base::Result<DeliveryReport> delivered =
                    deliver_transcript(service, dictation, *result, audio.peak);
                if (delivered)
                    report = std::move(*delivered);
                else
                    error = delivered.error().message;
            }
        }
    }

    if (service.is_superseded(generation)) {
        QV_LOG_INFO(pipeline_log_target, "a recovery pre-empted this dictation: leaving its state alone");
        // The recovery resets the entry at once, but a worker still stopping the source
        // marks it transcribing after that: an entry the recovery left must not stay open.
        (void)reset_interrupted_entry(history, dictation.entry_id);
        return std::nullopt;
    }

    Outcome outcome;
    outcome.id = dictation.entry_id;
    outcome.model = dictation.model_id;
    outcome.notice = dictation.notice;
    if (!report) {
        (void)mark_entry_failed(history, dictation.entry_id, *error);
        // The entry is read back because it may already hold text despite the failure. The
        // normalized text is preferred unless it is missing or empty.
        if (std::optional<Entry> entry = find_entry(history, dictation.entry_id)) {
            outcome.text = entry->text_normalized && !entry->text_normalized->empty()
                               ? *entry->text_normalized
                               : entry->text;
        }
        outcome.ok = false;
        outcome.delivered = "none";
        outcome.error = error;
        outcome.seconds = 0;
    } else {
        // A report can carry an error of its own. The outcome is then not ok, yet it keeps the
        // text and how it was delivered, unlike the branch above, which says "none".
        outcome.ok = !report->error;
        outcome.text = report->text;
        outcome.delivered = report->delivered;
        outcome.error = report->error;
        outcome.seconds = seconds;
        outcome.device = report->device;
    }
    outcome.marks = dictation.marks;

    for (const std::string& notice : service.engine().take_notices()) {
        QV_LOG_WARN(pipeline_log_target, "speech helper: {}", notice);
        // Every helper notice is logged, but only the first reaches the outcome, and only when the
        // dictation has no note of its own.
        if (!outcome.notice) outcome.notice = notice;
    }

    QV_LOG_INFO(base::mark_log_target, "dictation.delivered +{:.1}ms (stop to delivered {} ms)",
                ms_since(dictation.start), stop_to_delivered_text(outcome.marks));

    {
        auto state = service.state().lock();
        // The generation is compared under the same lock that guards the writes below. A reset
        // that came after the earlier check is therefore seen here, and its state is not
        // overwritten with Idle.
        if (state->generation != generation) return std::nullopt;
        if (!state.poisoned()) {
            state->phase = ServicePhase::Idle;
            state->busy_entry.reset();
            state->last_outcome = outcome;
        }
    }
    // Listeners are told after the lock is released, so one that asks the service for its state
    // does not wait on this thread.
    if (!outcome.error) {
        service.hooks().notify(event::State{
            phase::Done{outcome.text, outcome.delivered, outcome.seconds, outcome.notice, outcome.device}});
    } else {
        service.hooks().notify(event::State{phase::Error{*outcome.error}});
    }
    return outcome;
}

}  // namespace

std::string stop_to_delivered_text(const Marks& marks) {
    // Either mark may be missing, for instance when the dictation failed before delivery. With
    // both, 1000.2 and 2450.9 differ by 1450.7, which is rounded to 1451 before it is formatted.
    if (!marks.stop || !marks.delivered) return "None";
    double rounded = std::round(*marks.delivered - *marks.stop);
    return format("Some({:.1})", rounded);
}

stt::TranscribeParams transcribe_params(DictationService& service, const config::Settings& settings,
                                        const std::filesystem::path& wav) {
    stt::TranscribeParams params;
    params.id = service.next_request_id();
    params.wav = base::path_text(wav);
    params.language = settings.dictation.language;
    params.prompt = settings.dictation.vocabulary;
    // Voice-activity detection needs both the setting and a model file that is found; without the
    // file the request goes out with it off. The search is skipped when the setting is off.
    params.vad = settings.dictation.vad && find_vad_model(service.model_locations()).has_value();
    return params;
}

void DictationSink::maybe_send(std::int32_t pct) {
    // Returning before last_percent_ is updated matters: a percentage held back here can still be
    // sent once text has arrived.
    if (seconds_ < 120 && partial_text_.empty()) return;
    // Negative percentages count as 0, and a repeat of the last one sent is dropped: 40, 40, 41
    // gives two events.
    std::uint32_t percent = pct < 0 ? 0u : static_cast<std::uint32_t>(pct);
    if (last_percent_ == percent) return;
    last_percent_ = percent;
    service_.hooks().notify(event::Progress{percent});
}

void DictationSink::progress(std::int32_t pct) {
    maybe_send(pct);
}

void DictationSink::partial(const std::string& text, std::uint32_t, std::uint32_t, std::int32_t pct) {
    // The pieces are joined with single spaces, and the whole text so far is stored each time. It
    // grows before maybe_send runs, so the first piece with text already lifts the silence for a
    // short recording.
    if (!partial_text_.empty()) partial_text_ += ' ';
    partial_text_ += text;
    (void)update_entry_partial_text(service_.history(), entry_id_, partial_text_);
    maybe_send(pct);
}

base::Result<base::Receiver<Outcome>> DictationService::stop_recording(
    std::optional<std::pair<std::string, std::uint32_t>> expected) {
    ActiveDictation dictation;
    std::uint64_t generation = 0;
    {
        auto state = state_.lock();
        if (state.poisoned()) return fail("dictation lock poisoned");
        if (state->phase != ServicePhase::Recording)
            return fail(state->phase == ServicePhase::Starting ? "the microphone is still starting"
                                                               : "not recording");
        if (!expected) {
            // Without expected, whatever is recording gets stopped. With it, the entry id must
            // match, so a late limit stop cannot end a newer recording; its second value is the
            // limit in minutes.
            if (!state->active) return fail("no dictation in flight");
        } else if (!state->active || state->active->entry_id != expected->first) {
            return fail("that recording is already over");
        }
        // Taking the dictation and leaving Recording under one lock lets a single caller win: a
        // second stop finds the phase Busy and gets "not recording".
        dictation = std::move(*state->active);
        state->active.reset();
        dictation.limit_stop = expected ? std::optional<std::uint32_t>(expected->second) : std::nullopt;
        state->phase = ServicePhase::Busy;
        state->busy_entry = dictation.entry_id;
        generation = state->generation;
    }
    if (dictation.limit_stop) hooks_->notify(event::StoppedAtLimit{*dictation.limit_stop});
    dictation.marks.stop = ms_since(dictation.start);
    QV_LOG_INFO(base::mark_log_target, "dictation.stop +{:.1}ms", *dictation.marks.stop);
    if (dictation.settings.dictation.sound_cues) cues_->stop_cue();
    hooks_->notify(event::State{phase::Busy{}});

    auto [sender, receiver] = base::bounded_channel<Outcome>(1);
    // The id and the capture are copied out because the dictation moves into the slot next, and
    // the path for a refused thread still needs both.
    std::string entry_id = dictation.entry_id;
    const std::uint64_t capture = dictation.capture;
    // The dictation waits in a shared slot, so that a refused thread leaves it here.
    auto slot = std::make_shared<std::optional<ActiveDictation>>(std::move(dictation));
    auto thread =
        spawn("dictation", [slot, service = shared_from_this(), sender = sender, generation]() mutable {
            std::optional<Outcome> outcome = run_dictation_worker(std::move(**slot), *service, generation);
            slot->reset();
            if (outcome) (void)sender.send(std::move(*outcome));
        });
    if (!thread) {
        // Nothing would ever close the microphone or leave Busy: end this dictation here.
        std::string message = format("cannot start the dictation worker: {}", thread.error().message);
        (void)stop_source(capture);
        (void)mark_entry_failed(history_, entry_id, message);
        slot->reset();
        bool reset = false;
        {
            auto state = state_.lock();
            // As in the worker, a reset in the meantime wins: the phase is left alone and no error
            // event is sent, though the caller still gets the failure.
            reset = state->generation != generation;
            if (!reset && !state.poisoned()) {
                state->phase = ServicePhase::Idle;
                state->busy_entry.reset();
            }
        }
        if (!reset) hooks_->notify(event::State{phase::Error{message}});
        return fail(std::move(message));
    }
    thread->detach();
    return std::move(receiver);
}

base::Result<Outcome> DictationService::stop_and_wait(std::chrono::nanoseconds limit) {
    auto receiver = stop_recording();
    if (!receiver) return fail(std::move(receiver.error()));
    auto outcome = receiver->recv_timeout(limit);
    // The limit bounds only this wait. The worker is detached and holds its own reference to the
    // service, so it is not cut short when the caller gives up.
    if (!outcome) return fail(not_finished_in_time);
    return std::move(*outcome);
}

}  // namespace qv::dictation
