// A transcript's delivery: a blank one (only "[BLANK_AUDIO]" markers) counts as "nothing" when
// the microphone caught sound and fails when it caught silence. Other text, cleaned when the
// setting asks, answers a waiting question first, else goes to the window in front or to a
// terminal, and onto the clipboard when no terminal takes it.

#include "pipeline_internal.h"

#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"
#include "qv-dictation/clean.h"
#include "qv-dictation/history_updates.h"

namespace qv::dictation {

using base::fail;
using base::format;

namespace {

constexpr std::string_view pipeline_deliver_log_target = "qv_dictation";
constexpr std::string_view blank_marker = "[BLANK_AUDIO]";

}  // namespace

// An id outside the catalogue gives nullopt, which is kept apart from a definite "false". It is
// handed to clean_transcript as the lookup for the model in use.
std::optional<bool> catalog_multilingual(std::string_view model_id) {
    const CatalogModel* model = find_catalog_model(model_id);
    if (!model) return std::nullopt;
    return model->multilingual;
}

// Returns a fresh set on each call, so callers may override single fields without touching the
// settings: the clipboard fallback below turns two off, and copy_entry sets auto_paste itself.
DeliverOptions deliver_options(const config::Settings& settings) {
    DeliverOptions options;
    options.auto_paste = settings.dictation.auto_paste;
    options.restore_clipboard = settings.dictation.restore_clipboard;
    options.paste_combo = settings.dictation.paste_combo;
    options.paste_method = settings.dictation.paste_method;
    return options;
}

// Only the first character of the backend is raised, so a device "X" with the backend "vulkan"
// reads "X · Vulkan". The character is decoded as UTF-8, and the rest is copied from the byte
// after it, so a character of several bytes is not split.
std::string device_label(const stt::DeviceInfo& device) {
    if (device.kind == stt::DeviceKind::cpu) return format("CPU · {}", device.name);
    std::string backend;
    if (!device.backend.empty()) {
        char32_t first = 0;
        std::size_t length = base::decode_utf8(device.backend, first);
        if (length == 0) {
            backend = device.backend;  // not text the mapping knows: left as it is
        } else {
            base::append_uppercase(backend, first);
            backend += std::string_view(device.backend).substr(length);
        }
    }
    return format("{} · {}", device.name, backend);
}

bool is_blank_transcript(std::string_view text) {
    std::string copy(text);
    // After an erase the search goes on from the same position, because the following text has
    // moved there; markers that stand side by side are all found. "[BLANK_AUDIO] [BLANK_AUDIO]"
    // leaves one space and is blank, while "[BLANK_AUDIO] hi" is not. An empty text is blank too.
    for (std::size_t at = copy.find(blank_marker); at != std::string::npos; at = copy.find(blank_marker, at))
        copy.erase(at, blank_marker.size());
    return base::trim_white_space(copy).empty();
}

// The transcript is written to the history before any delivery is tried, so the messages that send
// the user to History hold when a delivery fails. Results of the history updates are dropped on
// purpose with (void): a failed update does not stop the text from being delivered.
base::Result<DeliveryReport> deliver_transcript(DictationService& service, ActiveDictation& dictation,
                                                const stt::TranscribeResult& result, float peak) {
    const HistoryStore& history = service.history();
    const config::Settings& settings = dictation.settings;
    std::string label = device_label(result.device);
    const std::string& transcript = result.text;

    // The level is asked first so that the word count and the rerun text are not worked out for a
    // line nobody logs.
    if (base::log_enabled(base::LogLevel::info, pipeline_deliver_log_target)) {
        std::string rerun =
            result.cpu_rerun ? format(" gpu_failed=\"{}\"", *result.cpu_rerun) : std::string();
        QV_LOG_INFO(
            pipeline_deliver_log_target,
            "dictation {}: device={} backend={} audio={:.1}s decode={}ms total={}ms vad={} words={}{}",
            dictation.entry_id, label, result.device.backend,
            static_cast<double>(result.timings.audio_ms) / 1000.0, result.timings.decode_ms,
            result.timings.total_ms, result.vad_used ? "true" : "false", base::count_words(transcript),
            rerun);
    }

    if (result.cpu_rerun) {
        const std::string& failure = *result.cpu_rerun;
        QV_LOG_WARN(pipeline_log_target, "the GPU failed ({}); the CPU transcribed the same recording",
                    failure);
        std::string gpu_notice =
            format("The GPU failed ({}); the CPU transcribed the same recording.", failure);
        // A notice already set is kept and the new sentence added after it. The label is extended
        // only here, after the log line, so the log shows the plain device while the history and
        // the report tell of the failed GPU.
        dictation.notice = dictation.notice ? format("{} {}", *dictation.notice, gpu_notice) : gpu_notice;
        label += " (after the GPU failed)";
    }

    if (is_blank_transcript(transcript)) {
        // The bound belongs to the "nothing" side: a peak of 0.001 or more means the microphone
        // worked and nothing was said, which is a report and no error. A peak of 0.0005 goes on to
        // the microphone advice below.
        if (peak >= 0.001f) {
            (void)mark_entry_heard_nothing(history, dictation.entry_id);
            return DeliveryReport{"", "nothing", label, std::nullopt};
        }
        std::string message =
            "heard nothing — check your microphone (Windows: Settings > Privacy & security > Microphone must "
            "let "
            "desktop apps use it)";
        if (std::optional<std::string> note = service.source().device().notice)
            message += format(" ({})", *note);
        return fail(std::move(message));
    }

    // The trimmed text is stored as the transcript, and the cleaned form is stored separately
    // below, so copy_entry can still offer the raw one.
    std::string text(base::trim_white_space(transcript));
    (void)mark_entry_transcribed(history, dictation.entry_id, text, label);

    std::string final_text = text;
    if (std::optional<std::string> cleaned =
            clean_transcript(settings.dictation.cleanup == config::Cleanup::lite, dictation.model_id,
                             settings.dictation.language, text, catalog_multilingual)) {
        (void)set_entry_cleaned_text(history, dictation.entry_id, *cleaned);
        final_text = *cleaned;
    }

    // Comes before the target is looked at, so a spoken answer to a waiting question is neither
    // pasted nor typed anywhere. An empty result means the text was not taken as an answer, and
    // delivery goes on.
    if (std::optional<std::string> line = service.hooks().answer_approval(final_text)) {
        (void)mark_entry_answered_approval(history, dictation.entry_id, *line);
        dictation.marks.delivered = ms_since(dictation.start);
        return DeliveryReport{final_text, "approval", label, std::nullopt};
    }

    if (dictation.target == DictationTarget::Anywhere) {
        base::Result<Delivered> delivered =
            service.deliverer().deliver(final_text, deliver_options(settings));
        if (!delivered) return fail(format("{} (the transcript is in History)", delivered.error().message));
        bool copied = *delivered == Delivered::Copied;
        (void)mark_entry_pasted(history, dictation.entry_id, copied);
        dictation.marks.delivered = ms_since(dictation.start);
        return DeliveryReport{final_text, copied ? "copied" : "pasted", label, std::nullopt};
    }

    // The context is put in front only of what the terminal receives. The report and the clipboard
    // fallback carry final_text without it.
    std::string typed = dictation.context ? format("{}\n{}", *dictation.context, final_text) : final_text;
    // The second argument is true only for the target TerminalAndEnter. An empty result means no
    // terminal took the text, which leads to the clipboard below.
    if (std::optional<std::string> terminal = service.hooks().type_into_terminal(
            typed, dictation.target == DictationTarget::TerminalAndEnter)) {
        (void)mark_entry_typed_to_terminal(history, dictation.entry_id, *terminal);
        dictation.marks.delivered = ms_since(dictation.start);
        return DeliveryReport{final_text, "terminal", label, std::nullopt};
    }

    // No terminal took it: leave it on the clipboard.
    DeliverOptions options = deliver_options(settings);
    // Pasting is switched off so the text does not land in whatever window is in front. Restoring
    // is switched off as well, because putting the old contents back would take away the only copy
    // the user can paste.
    options.auto_paste = false;
    options.restore_clipboard = false;
    base::Result<Delivered> fallback = service.deliverer().deliver(final_text, options);
    if (!fallback) {
        // Nothing reached the clipboard either: say so, and never call it copied.
        dictation.marks.delivered = ms_since(dictation.start);
        // Returned as a report with an error, not as a failure, so the caller still receives the
        // text and the device along with the reason.
        return DeliveryReport{final_text, "none", label,
                              format("there was no terminal to receive it, and the clipboard failed too "
                                     "({}); the transcript is in "
                                     "History",
                                     fallback.error().message)};
    }
    (void)mark_entry_copied(history, dictation.entry_id);
    dictation.marks.delivered = ms_since(dictation.start);
    return DeliveryReport{final_text, *fallback == Delivered::Copied ? "copied" : "pasted", label,
                          "there was no terminal to receive it; the text is on the clipboard"};
}

}  // namespace qv::dictation
