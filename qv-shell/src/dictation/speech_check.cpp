// The speech check after start: after its delay, the speech helper's probe for the
// configured device and model, logged, the settings view refreshed, and a notice with a
// way to fix it when dictation fell back to the CPU and the settings ask to be told.

#include "dictation/speech_check.h"

#include "desktop/notify.h"
#include "qv-base/log.h"
#include "qv-dictation/speech_probe.h"
#include "qv-dictation/stt_client.h"

#include <thread>

namespace qv::shell {

namespace {
constexpr std::string_view speech_check_log_target = "qv_shell::speech";
}  // namespace

SpeechCheck program_speech_check() {
    SpeechCheck check;
    check.sleep = [](std::chrono::nanoseconds wait) { std::this_thread::sleep_for(wait); };
    check.probe = dictation::run_speech_probe;
    check.notify_with_click = [](std::string_view title, std::string_view text, std::string_view link_text,
                                 AppSender app) {
        shell::notify_with_click(title, text, link_text, std::move(app));
    };
    return check;
}

void run_speech_check(const SpeechCheck& check) {
    constexpr std::chrono::seconds probe_limit{60};
    check.sleep(check.delay);
    std::filesystem::path helper = dictation::find_speech_helper();
    std::string device = dictation::probe_device_preference(check.settings.stt.device);
    std::string model = dictation::probe_model_id(check.settings, check.data_dir);
    auto status = check.probe(helper, check.data_dir, device, model, probe_limit, check.child_env);
    if (!status) {
        QV_LOG_WARN(speech_check_log_target, "could not find out which device dictation runs on: {}",
                    status.error().message);
        return;
    }
    QV_LOG_INFO(speech_check_log_target, "{} ({})", status->headline, status->hint);
    (void)post_app_command(check.commands, cmd::RefreshSettingsView{});
    if (check.settings.stt.notify_cpu_fallback && status->fell_back) {
        std::optional<std::string_view> command;
        if (status->fix && status->fix->command) command = *status->fix->command;
        Notice notice = speech_fix_notice(status->headline, status->hint, command);
        check.notify_with_click(notice.title, notice.body, "How to fix", check.commands);
    }
}

}  // namespace qv::shell
