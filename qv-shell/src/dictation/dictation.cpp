// The app's dictation service put together: audio source, silent cues, the speech helper
// client (no helper started yet), the shell's hooks, the clipboard deliverer, history and
// machine facts, and in debug runs a shorter minute from QV_MINUTE_MS. The shell's view of
// the service forwards a stopped recording's outcome to its waiter on a thread of its own.

#include "dictation/dictation.h"

#include "common/run_switches.h"
#include "dictation/dictation_source.h"
#include "dictation/dictation_speech.h"
#include "qv-base/log.h"
#include "qv-dictation/history.h"
#include "qv-dictation/history_export.h"
#include "qv-dictation/http_mirror.h"
#include "qv-dictation/model_recommendation.h"
#include "qv-dictation/pipeline.h"
#include "qv-os/thread.h"

#include <algorithm>
#include <utility>

namespace qv::shell {

namespace {

constexpr const char* dictation_log_target = "qv_shell::dictation";

class ShellDictation final : public DictationService {
  public:
    explicit ShellDictation(dictation::DictationServiceRef service) : service_(std::move(service)) {}

    base::Result<base::ReplyReceiver<base::json::Value>> stop_any_recording() override {
        auto stopped = service_->stop_any_recording();
        if (!stopped) return base::fail(stopped.error().message);
        // The outcome arrives on the worker's channel; the waiter wants it written.
        auto [sender, receiver] = base::reply_channel<base::json::Value>();
        struct Forward {
            base::Receiver<dictation::Outcome> outcome;
            base::ReplySender<base::json::Value> answer;
        };
        auto forward = [road = std::make_shared<Forward>(std::move(*stopped), std::move(sender))] {
            if (auto received = road->outcome.recv())
                (void)road->answer.send(dictation::serialize_outcome(*received));
        };
        // A thread that cannot start leaves the waiter without an answer, as a lost
        // outcome would; the dictation itself goes on.
        if (auto thread = os::start_thread("dictation-outcome", std::move(forward))) thread->detach();
        return std::move(receiver);
    }
    DictationActivity dictation_phase() override {
        switch (service_->dictation_phase()) {
            case dictation::PhaseSummary::idle:
                return DictationActivity::idle;
            case dictation::PhaseSummary::recording:
                return DictationActivity::recording;
            case dictation::PhaseSummary::busy:
                break;
        }
        return DictationActivity::busy;
    }
    base::Status toggle_recording(dictation::DictationTarget target) override {
        return service_->toggle_recording(target);
    }
    base::Status start_recording(dictation::DictationTarget target) override {
        return service_->start_recording(target);
    }
    void apply_dictation_settings(const config::Settings& settings) override {
        service_->apply_dictation_settings(settings);
    }
    base::json::Value build_status_json() override { return service_->build_status_json(); }
    std::optional<std::string> last_speech_device() override {
        std::optional<proto::stt::Ready> ready = service_->read_last_ready();
        if (!ready) return std::nullopt;
        return dictation::device_label(ready->device);
    }
    std::size_t recover_interrupted_entries() override {
        return dictation::recover_interrupted_entries(service_->history());
    }
    std::shared_ptr<dictation::MirrorService> mirror_service() override {
        return dictation::mirror_service(service_);
    }

  private:
    dictation::DictationServiceRef service_;
};

}  // namespace

std::optional<std::chrono::milliseconds> parse_minute_length(std::string_view text) {
    std::optional<std::chrono::milliseconds> length = parse_delay_ms(text);
    if (!length || length->count() <= 0) return std::nullopt;
    // The service keeps its minute in nanoseconds: a longer one would wrap round to a
    // minute of a millisecond, so it is as long as the service can count instead.
    constexpr auto longest =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds::max());
    return std::min(*length, longest);
}

dictation::DictationServiceRef start_dictation(DictationSetup setup) {
    // Audio source and sound cues.
    std::shared_ptr<dictation::AudioSource> source = choose_audio_source(setup.switches);
    auto cues = std::make_shared<SilentSoundCues>();
    // The speech helper client, its log in the state folder made here; no helper runs yet.
    auto engine = std::make_shared<dictation::SpeechHelperClient>(
        speech_client_config(setup.dirs, setup.settings, setup.child_env));
    // Shell hooks.
    std::shared_ptr<DictationAgents> agents =
        setup.agents ? std::move(setup.agents) : desk_dictation_agents(setup.desk);
    auto hooks = std::make_shared<ShellHooks>(setup.commands, std::move(agents), setup.terminal_wait, setup.effects);
    // Text deliverer, its cache empty.
    auto deliverer = std::make_shared<ClipboardDeliverer>(std::move(setup.paste_setup));
    // History, and the machine's facts.
    dictation::HistoryStore history = dictation::open_history(setup.dirs);
    dictation::MachineFacts facts = dictation::read_machine_facts();
    // The service.
    dictation::DictationServiceRef service = dictation::new_dictation(
        setup.settings, setup.dirs, std::move(source), std::move(cues), std::move(engine),
        std::move(deliverer), std::move(hooks), std::move(history), facts);
    // A shorter minute for test runs.
    if (setup.switches.debug) {
        const std::optional<std::string>& text = setup.switches.minute_ms;
        if (std::optional<std::chrono::milliseconds> minute =
                text ? parse_minute_length(*text) : std::nullopt) {
            QV_LOG_WARN(dictation_log_target, "a minute of the recording limit is {} ms (QV_MINUTE_MS)",
                        minute->count());
            service->set_minute_length(*minute);
        }
    }
    return service;
}

std::shared_ptr<DictationService> shell_dictation_service(dictation::DictationServiceRef service) {
    return std::make_shared<ShellDictation>(std::move(service));
}

}  // namespace qv::shell
